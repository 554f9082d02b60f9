/*
 * Runs a sandbox broker inside the test process and builds the orders, forms and scripts that
 * tests feed to it or compare with. The constructor starts the broker, saves and replaces the
 * environment variables that lead to it, and freezes the program's clock; the destructor undoes
 * this. Two clocks are involved, so time should be moved through setClock() and advance(), which
 * keep them equal.
 */
#ifdef JOL_HAVE_SANDBOX
#include "support/sandbox_env.h"

#include "shell/clock.h"

#include <QRegularExpression>
#include <QTimeZone>

QDateTime SandboxEnv::defaultInstant() { return QDateTime(QDate(2026, 12, 14), QTime(10, 0), QTimeZone(19800)); }

SandboxEnv::SandboxEnv(const QDateTime &at, SandboxOptions options) {
    options.clock = at;
    options.clockSpeed = 0.0;
    // An interval equal to the default counts as not chosen, so passing the default explicitly
    // also gives 100 ms.
    if (options.tickIntervalMs == SandboxOptions().tickIntervalMs)
        options.tickIntervalMs = 100;  // tests wait for batches; keep them coming
    sb_.reset(new SandboxBroker(options));
    // A failed start does not throw; the result is kept for the test to check through started().
    started_ = sb_->start();
    const QList<QPair<QByteArray, QByteArray>> vars = {
        {"JOL_OMS_HOST", sb_->restUrl().toUtf8()},
        {"JOL_INSTRUMENTS_HOST", sb_->restUrl().toUtf8()},
        {"JOL_WS_HOST", sb_->wsUrl().toUtf8()},
        {"JOL_WS_API_KEY", sb_->apiKey().toUtf8()},
        {"JOL_CLOCK", at.toString(Qt::ISODate).toUtf8()},
    };
    for (const auto &v : vars) {
        // A single zero byte marks a variable that was unset, so one that was set but empty is put
        // back as empty and not removed.
        saved_.append({v.first, qEnvironmentVariableIsSet(v.first.constData()) ? qgetenv(v.first.constData())
                                                                               : QByteArray(1, '\0')});
        qputenv(v.first.constData(), v.second);
    }
    Clock::freeze(at);
}

SandboxEnv::~SandboxEnv() {
    sb_->stop();
    for (const auto &v : saved_) {
        if (v.second == QByteArray(1, '\0'))
            qunsetenv(v.first.constData());
        else
            qputenv(v.first.constData(), v.second);
    }
    // Reset comes after the variables are restored, so the clock does not pick up this
    // environment's JOL_CLOCK.
    Clock::reset();
}

OrderScript lateAnswerScript(const QString &symbol, int madeAfterMs, OrderScript::Outcome outcome) {
    OrderScript s;
    s.symbol = symbol;
    s.answer = OrderScript::Answer::Late;
    s.answerDelayMs = 5000;
    s.madeAfterMs = madeAfterMs;
    s.outcome = outcome;
    return s;
}

QMap<QString, QString> limitOrderForm(const QString &exchange, const QString &symbol, const QString &side,
                                      const QString &quantity, const QString &price, const QString &product) {
    return {{"variety", "regular"},   {"exchange", exchange}, {"tradingsymbol", symbol},
            {"transaction_type", side}, {"quantity", quantity}, {"product", product},
            {"order_type", "LIMIT"},  {"price", price}};
}

QMap<QString, QString> formWithoutTag(QMap<QString, QString> form) {
    form.remove("tag");
    return form;
}

// Eight characters in all: "J0A1B2C" is one too short and "J0A1B2C3" matches.
bool isOrderTag(const QString &tag) { return QRegularExpression("^J[0-9A-Z]{7}$").match(tag).hasMatch(); }

SandboxOrder anotherSessionsOrder(const QString &symbol, const QString &side, int quantity, double price,
                                  bool filled) {
    SandboxOrder o;
    o.tradingsymbol = symbol;
    o.exchange = "NFO";
    o.transaction_type = side;
    o.product = "MIS";
    o.quantity = quantity;
    o.price = price;
    if (filled) {
        o.filled_quantity = quantity;
        o.average_price = price;
        o.status = "COMPLETE";
    } else {
        o.pending_quantity = quantity;
        o.status = "OPEN";
    }
    // Nine characters starting with "O", so isOrderTag() rejects it and the order cannot pass for
    // the program's own.
    o.tag = "OTHERSES1";
    return o;
}

std::string outcomeName(OrderScript::Outcome outcome) {
    return outcome == OrderScript::Outcome::Open ? "Open" : "Filled";
}

void SandboxEnv::setClock(const QDateTime &at) {
    // Speed 0.0 keeps the sandbox's clock standing still at the new instant, like the frozen one.
    sb_->setClock(at, 0.0);
    Clock::freeze(at);
}

// From 10:00:00, advance(2000) leaves both clocks at 10:00:02.
void SandboxEnv::advance(qint64 ms) {
    sb_->advanceClock(ms);
    Clock::advance(ms);
}
#endif
