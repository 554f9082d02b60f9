#pragma once
// An in-process sandbox broker for tests past start-up: it stands still at a chosen
// exchange time, the program's clock is frozen at the same instant, and the
// program's settings (JOL_OMS_HOST, JOL_INSTRUMENTS_HOST, JOL_WS_HOST, JOL_WS_API_KEY,
// JOL_CLOCK) point at it until the environment goes out of scope.
#ifdef JOL_HAVE_SANDBOX
#include "sandbox_broker.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QVector>

// A placement whose answer the sandbox holds back 5 s (past a short client time-out, so
// the answer is lost); the broker makes the order `madeAfterMs` after the request on
// its own clock, or never (OrderScript::kNeverMade), and it then behaves as `outcome`.
OrderScript lateAnswerScript(const QString &symbol, int madeAfterMs, OrderScript::Outcome outcome);

// The form of a regular limit order exactly as the broker should receive it: these
// fields and no other, beside the placement's tag (compare formWithoutTag).
QMap<QString, QString> limitOrderForm(const QString &exchange, const QString &symbol, const QString &side,
                                      const QString &quantity, const QString &price, const QString &product = "MIS");
// A posted form without its "tag" field.
QMap<QString, QString> formWithoutTag(QMap<QString, QString> form);
// A placement's tag as the program makes it: "J" and 7 digits or capitals.
bool isOrderTag(const QString &tag);
// Another session's limit order of an NFO option, MIS, under that session's own tag:
// OPEN with all of it pending, or COMPLETE with all of it filled at `price`.
SandboxOrder anotherSessionsOrder(const QString &symbol, const QString &side, int quantity, double price,
                                  bool filled);
// A test's name for the fate of an order made late: "Open" or "Filled".
std::string outcomeName(OrderScript::Outcome outcome);

class SandboxEnv {
public:
    // Monday 2026-12-14 10:00 exchange time: market hours, no index expires that day.
    static QDateTime defaultInstant();

    explicit SandboxEnv(const QDateTime &at = defaultInstant(), SandboxOptions options = SandboxOptions());
    ~SandboxEnv();
    SandboxEnv(const SandboxEnv &) = delete;
    SandboxEnv &operator=(const SandboxEnv &) = delete;

    SandboxBroker &sb() { return *sb_; }
    SandboxBroker *operator->() { return sb_.get(); }
    bool started() const { return started_; }

    // Moves both clocks (the sandbox's and the program's) together.
    void setClock(const QDateTime &at);
    void advance(qint64 ms);

private:
    std::unique_ptr<SandboxBroker> sb_;
    bool started_ = false;
    QVector<QPair<QByteArray, QByteArray>> saved_;  // variable, previous value ("\0" when unset)
};
#endif
