/*
 * Turns the broker's margins and positions JSON into plain numbers. Missing objects and arrays
 * read as empty ones, so a gap in an answer shows only where the final value is looked up, as an
 * exception or an absent result. balances takes its live figure from liveBalance, so both follow
 * the same collateral choice.
 */
#include "broker/account_answers.h"

#include "broker/kite_app.h"
#include "shell/numbers.h"

#include <QJsonArray>
#include <QJsonValue>
#include <cmath>

namespace {

double member(const QJsonObject &o, const char *name) {
    const QJsonValue v = o.value(name);
    if (!v.isDouble())
        throw KiteException(QString("Balance without %1").arg(name), "DataException");
    return v.toDouble();
}

// A quantity of units: a whole number, given as a number or as text.
std::optional<qint64> wholeUnits(const QJsonValue &v) {
    double d = 0;
    if (v.isDouble())
        d = v.toDouble();
    else if (!v.isString() || !Num::parse(v.toString(), &d))
        return std::nullopt;
    // Up to 9.0e15, just under 2^53, a double holds each whole number exactly, so the cast loses
    // nothing; 75.5 is refused rather than rounded.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(d);
}

} // namespace

namespace AccountAnswer {

std::optional<double> liveBalance(const QJsonObject &margins, bool collateral) {
    const QJsonObject equity = margins.value("equity").toObject();
    const QJsonValue v = collateral ? equity.value("net") : equity.value("available").toObject().value("live_balance");
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

Balances balances(const std::optional<QJsonObject> &m, bool collateral) {
    if (!m)
        throw KiteException("No balances");
    const QJsonObject equity = m->value("equity").toObject();
    const QJsonObject available = equity.value("available").toObject();
    Balances b;
    b.opening = member(available, "opening_balance") + member(available, "intraday_payin");
    // With an opening balance of 1000, a pay-in of 200 and collateral of 300, the result is 1500
    // when collateral counts and 1200 otherwise.
    if (collateral)
        b.opening += member(available, "collateral");
    const std::optional<double> live = liveBalance(*m, collateral);
    if (!live)
        throw KiteException("Balance without a live balance", "DataException");
    b.live = *live;
    return b;
}

std::optional<qint64> dayPositionUnits(const QJsonObject &positions, const QString &symbol, const QString &product) {
    for (const QJsonValue &v : positions.value("day").toArray()) {
        const QJsonObject e = v.toObject();
        if (e.value("tradingsymbol").toString() != symbol || e.value("product").toString() != product)
            continue;
        const std::optional<qint64> units = wholeUnits(e.value("quantity"));
        if (!units)
            throw KiteException("A day position whose quantity does not read", "DataException");
        // A matching row with quantity 0 gives 0, which callers can tell from the absent value of
        // no match.
        return units;
    }
    return std::nullopt;
}

} // namespace AccountAnswer
