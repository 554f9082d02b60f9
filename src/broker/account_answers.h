#pragma once
// The balance (margins) and positions answers read into what the account reads need,
// with no widget, state or request: broker/account.cpp takes them into the grid.
#include <QJsonObject>
#include <QString>
#include <optional>

namespace AccountAnswer {

// The live balance: the equity's net when collateral counts, else the available live
// balance. Absent when that member is not a number.
std::optional<double> liveBalance(const QJsonObject &margins, bool collateral);

struct Balances {
    double opening = 0;  // opening balance plus the day's pay-in (and collateral when it counts)
    double live = 0;
};
// Both balances of an answer; throws KiteException when it is none (absent) or lacks a
// member that must be a number.
Balances balances(const std::optional<QJsonObject> &margins, bool collateral);

// The units of the first day position of `symbol` under `product`; absent when the day
// positions hold none. Throws KiteException when its quantity is not a whole number of
// units (given as a number or as text): a quantity that does not read is never taken
// for none.
std::optional<qint64> dayPositionUnits(const QJsonObject &positions, const QString &symbol, const QString &product);

} // namespace AccountAnswer
