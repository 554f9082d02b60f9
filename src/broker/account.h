#pragma once
// Account queries: the broker's balances into F17 / G17, and the lots a REAL exit may
// sell.
#include "broker/kite_app.h"
#include "shell/lot_qty.h"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

class QObject;

// The live balance in a balance answer (margins): the equity's net with collateral
// counted, else the available live balance. Absent when that member is not a number.
std::optional<double> liveBalanceOf(const QJsonObject &margins);

// Reads the broker's balances into F17, G17 and their fields of GUI. A failed read is
// tried again after 5 s, at most 12 times in all, each failed try with a console line;
// false when every try failed (the caller decides: the sign-in then fails, Refresh
// skips the read). Callers set JOL->NO_Response to 2 first. Holds the window thread.
bool Get_OB_LB();
// The same read with its requests on the broker worker and its 5-second waits on the
// event loop, so that the window goes on meanwhile (the sign-in's read): `done` gets
// the outcome on the window thread. Nothing happens any more once `context` is gone.
void Get_OB_LB(QObject *context, std::function<void(bool)> done);

// The console line of a failed try of a read that is tried again:
// "{time}, {what} failed (try {attempt} of {tries}): {why}", in red.
QString failedTryLine(const QString &what, int attempt, int tries, const QString &why);

// The lots that may be sold of `Trade_Symbol` under the product `Order_Type`: the lots
// wanted, or fewer (the broker's units, which need not be whole lots) when the day
// position holds fewer, or none when the day positions lack it. Throws KiteException
// when the positions cannot be read, or when the position's quantity does not read as
// a whole number of units: a quantity the check cannot read is never taken for none.
// The read is bounded by `bound`.
LotQty Get_Positions(const LotQty &JOL_Qty, const QString &Trade_Symbol, const QString &Order_Type, int Lot_Size,
                     const RequestBound &bound = RequestBound::standard());

// The positions check of a leg inside its trading pass, where the window waits on it:
// bounded as a read in a pass, except that after two such checks in a row ran out of
// that bound the next one gets the standard bound, so that a broker that answers slowly
// but surely still lets the sale out. `timeoutsInRow` is the leg's count of short
// checks in a row that timed out: it chooses this check's bound and the check keeps it
// up to date (an answer, any other failure or a check on the standard bound starts it
// again). Fails as Get_Positions does.
LotQty passPositionsCheck(const LotQty &JOL_Qty, const QString &Trade_Symbol, const QString &Order_Type,
                          int Lot_Size, int &timeoutsInRow);
