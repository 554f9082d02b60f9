#pragma once
// The browser login's cookie file (cookies.txt in the Downloads folder) as text: a map
// literal such as {'user_id': 'AB1234', 'enctoken': '...'}, read without any file,
// dialog or state; session/session_token.cpp takes the token it gives.
#include <QMap>
#include <QString>
#include <optional>

// The part of the cookie file that is read: from the first "{" to the first "}", both
// included; the whole text when either is missing; nothing when the first "}" comes
// before the first "{".
QString cookieStretch(const QString &text);
// That stretch read as a map literal of quoted texts or numbers; absent when it does
// not read as one.
std::optional<QMap<QString, QString>> parseCookieMap(const QString &text);

namespace CookieFile {

enum class Outcome {
    Found,       // the user id matches and the map has an enctoken
    Unreadable,  // the stretch does not read as a map literal
    OtherUser,   // no user id, or another one than asked for
    NoToken,     // the user id matches, without an enctoken
};

struct Token {
    Outcome outcome = Outcome::Unreadable;
    QString enctoken;  // as the file gives it (Found only)
};

// The enctoken the file's text gives for `userId`.
Token token(const QString &text, const QString &userId);

} // namespace CookieFile
