#pragma once
// Etoken.txt as text: the user id and a line feed, then the session token without one.
// start-up reads it (shell/startup.cpp), the sign-in writes it (session/session_token.cpp).
#include <QByteArray>
#include <QString>
#include <optional>

namespace TokenFile {

struct Content {
    QString userId;  // at most its first six characters are taken
    QString token;
};

// The file's bytes read: exactly two lines (a line feed after the token is no third
// line; a carriage return ending a line is dropped), the user id cut to six characters.
// Absent for anything else.
std::optional<Content> read(const QByteArray &bytes);

// The bytes written for a user id and a token.
QByteArray text(const QString &userId, const QString &token);

} // namespace TokenFile
