/*
 * Holds the legs' constant differences in one table, built on first use, and finds a row by leg or
 * by index name; cell names are put together from the row numbers kept there.
 */
#include "shell/index_info.h"

namespace {

const std::array<IndexInfo, 3> &table() {
    // The rows must stand in the order of the Leg values, since the lookup uses the leg as the
    // position.
    static const std::array<IndexInfo, 3> t{{
        {NF, "NIFTY", "NF", "NIFTY 50", "NIFTY", "H2", "I2", 9, 13, "B17", "NFO", 65, 27, 5.0, 15.0, 8.0,
         {50, 100, 200, 300, 400, 500}, 50, {5, 10, 15, 20}, "NF_BUY", "111100000", "1111", 100, 275, false},
        {BNF, "BANKNIFTY", "BNF", "NIFTY BANK", "BANKN", "H3", "I3", 10, 14, "C17", "NFO", 30, 20, 10.0, 25.0,
         16.0, {100, 200, 300, 400, 500}, 100, {10, 20, 30, 40}, "BNF_BUY", "222200000", "2222", 300, 245, true},
        {SNX, "SENSEX", "SNX", "SENSEX", "SENSEX", "H4", "I4", 11, 15, "D17", "BFO", 20, 50, 10.0, 30.0, 16.0,
         {100, 200, 300, 400, 500}, 100, {10, 20, 30, 40}, "SNX_BUY", "111100000", "3333", 500, 275, true},
    }};
    return t;
}

} // namespace

const IndexInfo &indexInfo(Leg leg) { return table()[static_cast<size_t>(leg)]; }
// There is no range check: a -1 from legOf() must be caught before it gets here.
const IndexInfo &indexInfo(int leg) { return table()[static_cast<size_t>(leg)]; }

int legOf(const QString &indexName) {
    for (const IndexInfo &s : table())
        if (indexName == QLatin1String(s.name))
            return s.leg;
    return -1;
}

// For example, cellOf('D', SNX, Row::Position) takes positionRow 15 and gives "D15".
QString cellOf(char column, Leg leg, Row row) {
    const IndexInfo &s = indexInfo(leg);
    return QString(QChar(column)) + QString::number(row == Row::Input ? s.inputRow : s.positionRow);
}
