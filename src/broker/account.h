#pragma once
// Account queries: the broker's balances into F17 / G17, and the lots a REAL exit may
// sell.
#include <QJsonObject>
#include <QString>
#include <optional>

// The live balance in a balance answer (margins): the equity's net with collateral
// counted, else the available live balance. Absent when that member is not a number.
std::optional<double> liveBalanceOf(const QJsonObject &margins);

// Reads the broker's balances into F17, G17 and their fields of GUI. A failed read is
// tried again after 5 s, at most 12 times in all; false when every try failed (the
// caller decides: the sign-in then fails, Refresh skips the read). Callers set
// JOL->NO_Response to 2 first.
bool Get_OB_LB();

// The lots that may be sold of `Trade_Symbol` under the product `Order_Type`: the lots
// wanted, or fewer (fractional when the broker's quantity is not whole lots) when the
// day position holds fewer, or 0 when the day positions lack it. Throws KiteException
// when the positions cannot be read.
double Get_Positions(int JOL_Qty, const QString &Trade_Symbol, const QString &Order_Type, int Lot_Size);
