#pragma once
// Lots of an open leg: held, sold or to be sold. Kept as whole units of the option
// with the lot size, so that a count the broker has lowered to part of a lot (97 units
// of a 65-unit lot) stays exact and becomes an order quantity again without losing a
// unit.
#include <QString>
#include <QtGlobal>

struct LotQty {
    qint64 units = 0;
    int lotSize = 1;
    // The count was read back from the broker's position: console lines write it as a
    // decimal number ("2.0", "1.5") rather than as a whole count ("2").
    bool readBack = false;

    // A whole count of lots, as the entry bought them.
    static LotQty whole(int lots, int lotSize);
    // Units an order reports (its quantity or filled quantity; negative counts as
    // none): a whole number of lots prints as a whole count, as bought.
    static LotQty ofUnits(qint64 units, int lotSize);
    // Units the broker's day positions hold (negative counts as none): read back.
    static LotQty readBackUnits(qint64 units, int lotSize);

    // The count of lots (fractional when the units are not whole lots).
    double count() const;
    bool none() const { return units <= 0; }
    // How a console line or B9 writes the count: "2" for a whole count, the shortest
    // decimal form for one read back ("2.0", "1.4923076923076923").
    QString text() const;

    LotQty minus(const LotQty &sold) const;
    bool operator==(const LotQty &o) const { return units == o.units && lotSize == o.lotSize; }
    bool operator!=(const LotQty &o) const { return !(*this == o); }
};
