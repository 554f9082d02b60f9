#pragma once
// The strike ladder of the displayed index, from its strike table and the option
// quote store, and the colours of the underlying cell D3. No widgets here.
#include "shell/records.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QVector>
#include <array>

// One side of the ladder in strike-table order (lowest strike first): for the calls
// ITM, ATM, OTM; for the puts OTM, ATM, ITM.
struct LadderSide {
    std::array<int, 3> strike{};
    std::array<double, 3> ask{};
    std::array<double, 3> delta{};
};

// Fills `side` from the quotes of `type` ("CE" or "PE") whose symbol starts with the
// index's option prefix, whose expiry is `expiry` and whose strike is one of the
// table's. Only when three such quotes exist and each of the table's three rows has
// one; otherwise `side` is left alone and false returned.
bool fillLadderSide(const QMap<QString, OptQuote> &quotes, const QString &symbolPrefix, const QDate &expiry,
                    const QVector<LadderRow> &table, const QString &type, LadderSide &side);

struct UnderlyingColors {
    QString background;
    QString text;
    QString border;
};

// Green above the day open, red below, yellow at it; the border compares the future
// with the spot (FUTURE underlying) or is black (SPOT).
UnderlyingColors underlyingColors(double underlying, double dayOpen, double spot, bool futureUnderlying);
// D3's whole style sheet: "background-color:{}; color:{}; border: 3px solid {};".
QString underlyingCellStyle(const UnderlyingColors &c);
