#include "session/session_token.h"

#include "broker/account.h"
#include "broker/broker_worker.h"
#include "broker/kite_app.h"
#include "shell/delay.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/modal.h"
#include "shell/print.h"
#include "shell/secrets.h"
#include "shell/sound.h"
#include "shell/token_file.h"
#include "shell/whole_file.h"

#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <memory>

namespace {

// A broker that does not answer ends the token checks after this many tries, so that
// the window thread is never held without end.
constexpr int kMaxFailedTries = 12;

const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool tokenChar(QChar c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=' || c == '_' || c == '-';
}

enum class Answer { Accepted, Refused, Failed };

struct CheckResult {
    Answer answer = Answer::Failed;
    QString why;  // of a failed check
};

// One check on the broker worker: the balance request with the token in force.
CheckResult checkOnce(KiteApp *k) {
    CheckResult r;
    try {
        if (!k)
            throw KiteException("No broker client");
        r.answer = k->margins() ? Answer::Accepted : Answer::Refused;
    } catch (const std::exception &e) {
        r.answer = Answer::Failed;
        r.why = QString::fromUtf8(e.what());
    }
    return r;
}

QString cookieToken() {
    QFile f(Paths::CookiesPath());
    if (!f.exists()) {
        Print("Cookie File Not Found");
        return {};
    }
    QString text;
    if (f.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(f.readAll());
    const CookieFile::Token t = CookieFile::token(text, JOL->your_user_id);
    switch (t.outcome) {
    case CookieFile::Outcome::Unreadable:
        Print("Error while parsing cookies content");
        return {};
    case CookieFile::Outcome::OtherUser:
        return {};
    case CookieFile::Outcome::NoToken:
        Print("No Enctoken found for user_id " + JOL->your_user_id);
        return {};
    case CookieFile::Outcome::Found:
        break;
    }
    Secrets::remember(t.enctoken);
    return t.enctoken + "==";
}

void dropTokenFile() {
    if (!JOL->Etoken_File_Exists)
        return;
    QFile::remove(Paths::EtokenFilePath());
    JOL->Etoken_File_Exists = false;
}

void refuseInvalid() {
    // Refused without asking the broker: nothing but these characters may go into a
    // request header or the market-data URL.
    Print(red("E-Token refused: it is empty or holds characters other than A-Z a-z 0-9 + / = _ -"));
}

// One verification: the token in force checked and, after each refusal (at most three
// in all), a new one obtained and checked. The checks run on the broker worker and the
// 5-second waits after a failed try on the event loop, so the window goes on and the
// console shows each failed try; the token dialog is the only box that waits here.
class TokenSequence : public std::enable_shared_from_this<TokenSequence> {
public:
    TokenSequence(bool browser, QObject *context, std::function<void(TokenCheck)> done)
        : browser_(browser), context_(context), done_(std::move(done)) {}

    void start() {
        // A saved token that was edited by hand is refused like any other invalid one.
        if (isValidToken(JOL->enctoken)) {
            check();
        } else {
            refuseInvalid();
            nextToken();
        }
    }

private:
    void check() {
        auto self = shared_from_this();
        BrokerWorker::post<CheckResult>(BrokerWorker::Kind::SignIn, checkOnce,
                                        [self](CheckResult r) { self->checked(r); });
    }

    void checked(const CheckResult &r) {
        if (!alive())
            return;
        switch (r.answer) {
        case Answer::Accepted:
            finish(TokenCheck::Accepted);
            return;
        case Answer::Refused:
            failures_ = 0;
            nextToken();
            return;
        case Answer::Failed:
            failedTry("E-Token check", r.why, [](TokenSequence &s) { s.check(); });
            return;
        }
    }

    void nextToken() {
        JOL->My_try += 1;
        if (JOL->My_try >= 3) {
            finish(TokenCheck::Refused);
            return;
        }
        QString token;
        if (!browser_) {
            playManualEtoken();
            dropTokenFile();
            Print(QString("Please Provide New E-Token Mannuly, (Attempt : %1/2)").arg(JOL->My_try));
            token = get_enctoken();
        } else {
            dropTokenFile();
            if (JOL->My_try == 1) {
                token = cookieToken();
            } else {
                playManualEtoken();
                Print("Trying Manual Login (Browser Failed), for User-ID : " + JOL->your_user_id);
                token = get_enctoken();
            }
        }
        if (!alive())
            return;  // the run ended while the dialog was open
        token = token.trimmed();
        Secrets::remember(token);
        if (!isValidToken(token)) {
            refuseInvalid();
            nextToken();
            return;
        }
        if (token == JOL->User_Prv_Etoken) {
            check();
            return;
        }
        // The new token is the one in force, with a client made for it and Etoken.txt.
        JOL->enctoken = token;
        JOL->User_Prv_Etoken = token;
        adopt();
    }

    void adopt() {
        auto self = shared_from_this();
        BrokerWorker::post<std::optional<QString>>(BrokerWorker::Kind::SignIn, reachOnce,
                                                   [self](std::optional<QString> why) { self->reached(why); });
    }

    void reached(const std::optional<QString> &why) {
        if (!alive())
            return;
        if (why) {
            failedTry("Connecting with the new E-Token", *why, [](TokenSequence &s) { s.adopt(); });
            return;
        }
        failures_ = 0;
        try {
            kite = std::make_unique<KiteApp>(KiteApp::Quiet{}, JOL->enctoken);
        } catch (const std::exception &e) {
            failedTry("Connecting with the new E-Token", QString::fromUtf8(e.what()),
                      [](TokenSequence &s) { s.adopt(); });
            return;
        }
        JOL->Etoken_File_Exists = writeTokenFile(Paths::EtokenFilePath(), JOL->your_user_id, JOL->enctoken);
        check();
    }

    // A try that got no answer: a line for it, then the same step again 5 s later; the
    // sequence gives up after 12 such tries in a row.
    void failedTry(const QString &what, const QString &why, void (*again)(TokenSequence &)) {
        ++failures_;
        Print(failedTryLine(what, failures_, kMaxFailedTries, why));
        if (failures_ >= kMaxFailedTries) {
            finish(TokenCheck::NoAnswer);
            return;
        }
        auto self = shared_from_this();
        QEL_Delay(5, context_, [self, again] {
            if (self->alive())
                again(*self);
        });
    }

    void finish(TokenCheck outcome) {
        if (done_)
            done_(outcome);
    }

    bool alive() const { return context_ && JOL; }

    const bool browser_;
    QPointer<QObject> context_;
    std::function<void(TokenCheck)> done_;
    int failures_ = 0;  // failed tries in a row; an answer of the broker starts it again
};

} // namespace

std::optional<QString> reachOnce(KiteApp *k) {
    try {
        if (!k)
            throw KiteException("No broker client");
        k->ping();
        return std::nullopt;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

bool writeTokenFile(const QString &path, const QString &user_id, const QString &token) {
    QString why;
    if (writeWholeFile(path, TokenFile::text(user_id, token), kOwnerOnly, &why))
        return true;
    Print(red("Could not write " + path + ": " + why));
    return false;
}

bool isValidToken(const QString &token) {
    if (token.isEmpty())
        return false;
    for (QChar c : token)
        if (!tokenChar(c))
            return false;
    return true;
}

bool isValidUserId(const QString &user_id) {
    if (user_id.isEmpty())
        return false;
    for (QChar c : user_id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

QString get_enctoken() {
    QInputDialog d;
    d.setWindowFlags((d.windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowCloseButtonHint);
    d.setWindowTitle("Provide Enctoken Manually for User-ID: " + JOL->your_user_id);
    d.setInputMode(QInputDialog::TextInput);
    d.setLabelText(QString("Enctoken (Attempt: %1/3)").arg(JOL->My_try + 1));
    // The token is a password in all but name: it is not shown in clear.
    d.setTextEchoMode(QLineEdit::Password);
    if (Win)
        d.setGeometry(Win->x() + 100, Win->y() + 270, 830, 400);
    if (Modal::exec(&d) != QDialog::Accepted)
        return {};
    return d.textValue();
}

void Verify_Manual_Enctoken(QObject *context, std::function<void(TokenCheck)> done) {
    std::make_shared<TokenSequence>(false, context, std::move(done))->start();
}

void Verify_Browser_Enctoken(QObject *context, std::function<void(TokenCheck)> done) {
    std::make_shared<TokenSequence>(true, context, std::move(done))->start();
}
