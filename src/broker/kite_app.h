#pragma once
// The broker web client: one persistent HTTP session per client, every request
// authorised by the session token.
#include <QString>
#include <stdexcept>

// A failed broker request. `message` is the broker's text where it gave one.
class KiteException : public std::runtime_error {
public:
    explicit KiteException(const QString &message, const QString &code = QString())
        : std::runtime_error(message.toStdString()), message_(message), code_(code) {}
    const QString &message() const { return message_; }
    const QString &code() const { return code_; }

private:
    QString message_;
    QString code_;
};

class KiteApp {
public:
    // Makes the client and sends one GET to the REST root (its answer is ignored);
    // throws KiteException when that request cannot be made at all.
    explicit KiteApp(const QString &enctoken, const QString &userid = "      ");
    ~KiteApp();
    KiteApp(const KiteApp &) = delete;
    KiteApp &operator=(const KiteApp &) = delete;

    QString user_id;
    QString enctoken;
    QString root_url;

private:
    struct Session;
    Session *session_;
};
