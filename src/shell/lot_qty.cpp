/*
 * Does the lot arithmetic in whole units and divides by the lot size only to give a count. The
 * factories raise the lot size to at least 1, which keeps that division from a zero divisor.
 */
#include "shell/lot_qty.h"

#include "shell/numbers.h"

#include <algorithm>

LotQty LotQty::whole(int lots, int lotSize) {
    LotQty q;
    q.lotSize = std::max(1, lotSize);
    q.units = static_cast<qint64>(std::max(0, lots)) * q.lotSize;
    return q;
}

LotQty LotQty::ofUnits(qint64 units, int lotSize) {
    LotQty q;
    q.lotSize = std::max(1, lotSize);
    q.units = std::max<qint64>(0, units);
    return q;
}

LotQty LotQty::readBackUnits(qint64 units, int lotSize) {
    LotQty q = ofUnits(units, lotSize);
    q.readBack = true;
    return q;
}

double LotQty::count() const { return static_cast<double>(units) / lotSize; }

QString LotQty::text() const {
    // As bought, 130 units of a 65-unit lot give "2"; 97 units take the decimal form of 97 / 65.
    if (!readBack && units % lotSize == 0)
        return QString::number(units / lotSize);
    return Num::shortest(count());
}

LotQty LotQty::minus(const LotQty &sold) const {
    LotQty q = *this;
    // Selling more than is held leaves 0, not a negative count.
    q.units = std::max<qint64>(0, units - sold.units);
    q.readBack = readBack || sold.readBack;
    return q;
}
