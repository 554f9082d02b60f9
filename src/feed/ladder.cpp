/*
 * Matches option quotes to the three ladder strikes, and turns price comparisons into the colours
 * of a cell's style sheet.
 */
#include "feed/ladder.h"

#include <cmath>

bool fillLadderSide(const QMap<QString, OptQuote> &quotes, const QString &symbolPrefix, const QDate &expiry,
                    const QVector<LadderRow> &table, const QString &type, LadderSide &side) {
    if (table.size() < 3)
        return false;
    std::array<const OptQuote *, 3> found{};
    int candidates = 0;
    for (auto it = quotes.cbegin(); it != quotes.cend(); ++it) {
        const OptQuote &q = it.value();
        if (q.instrumentType != type || q.expiry != expiry || !it.key().startsWith(symbolPrefix))
            continue;
        for (int r = 0; r < 3; ++r) {
            if (q.strike == table[r].strike) {
                ++candidates;
                // QMap iterates in key order, so of several quotes at one strike the first symbol
                // in that order is kept.
                if (!found[r])
                    found[r] = &q;
                break;
            }
        }
    }
    // The count alone does not prove coverage: two quotes on row 0 and one on row 1 also make 3,
    // but leave found[2] null.
    if (candidates < 3 || !found[0] || !found[1] || !found[2])
        return false;
    const bool call = type == QLatin1String("CE");
    for (int r = 0; r < 3; ++r) {
        // Cuts off any fraction: 102.5 becomes 102.
        side.strike[r] = static_cast<int>(std::trunc(table[r].strike));
        side.ask[r] = found[r]->ask;
        side.delta[r] = call ? table[r].CE_Delta : table[r].PE_Delta;
    }
    return true;
}

UnderlyingColors underlyingColors(double underlying, double dayOpen, double spot, bool futureUnderlying) {
    UnderlyingColors c;
    if (underlying > dayOpen)
        c = {"green", "white", {}};
    else if (underlying < dayOpen)
        c = {"red", "white", {}};
    else
        c = {"yellow", "black", {}};
    // Independent of the background: a future at 101 with day open 100 and spot 102 is green with
    // a red border.
    if (!futureUnderlying)
        c.border = "black";
    else if (underlying == spot)
        c.border = "yellow";
    else
        c.border = underlying > spot ? "green" : "red";
    return c;
}

QString underlyingCellStyle(const UnderlyingColors &c) {
    return QString("background-color:%1; color:%2; border: 3px solid %3;").arg(c.background, c.text, c.border);
}
