/*
 * Labels each candle row with the first pattern rule it meets and attaches two stop levels.
 * Candle_Pattern scans the table once for its price extremes, then passes each row to classify
 * with up to two rows before it. classify tries the three-candle shapes first, then the two-candle
 * ones, then the single-candle ones, so the order of the tests is part of the result. The rule it
 * returns carries a Levels value, which decides whether the stops come from the table's extremes
 * or from the row itself. No state survives a call except the constant rule table.
 */
#include "candles/patterns.h"

#include <cmath>
#include <limits>

namespace {

// The fields start at the infinities so that the first real price replaces them; a field that
// meets no real price stays infinite.
struct Window {
    double lowest3_low = std::numeric_limits<double>::infinity();
    double highest3_high = -std::numeric_limits<double>::infinity();
    double lowest2_low = std::numeric_limits<double>::infinity();
    double highest2_high = -std::numeric_limits<double>::infinity();
};

// One scan in row order; only a strictly lower low or strictly higher high replaces the
// running value, so a missing price never does.
Window windowOf(const CandleTable &rows) {
    Window w;
    for (int i = 0; i < rows.size(); ++i) {
        const Candle &c = rows[i];
        if (c.low < w.lowest3_low)
            w.lowest3_low = c.low;
        if (c.high > w.highest3_high)
            w.highest3_high = c.high;
        // Row 0 counts only towards the lowest3 and highest3 pair; the other pair covers row 1 to
        // the end. Lows of 10, 12 and 11 give a lowest3_low of 10 and a lowest2_low of 11.
        if (i == 0)
            continue;
        if (c.low < w.lowest2_low)
            w.lowest2_low = c.low;
        if (c.high > w.highest2_high)
            w.highest2_high = c.high;
    }
    return w;
}

// Takes the size without direction. A missing open or close makes it NaN, and the comparisons that
// use it then fail.
double body(const Candle &x) { return std::fabs(x.open - x.close); }
bool bullish(const Candle &x) { return x.close > x.open; }
bool bearish(const Candle &x) { return x.close < x.open; }

// Tells Candle_Pattern where the stops come from: Three and Two pick the matching Window pair, Own
// keeps the row's low and high.
enum class Levels { Three, Two, Own };

struct Rule {
    const char *name;
    Levels levels;
};

// The first rule that holds for c with p1 and p2 (either may be absent), or none.
const Rule *classify(const Candle *p2, const Candle *p1, const Candle &c) {
    // The returns below pick entries by position, so a reordered or inserted entry needs every
    // index after it adjusted. The table is static because the returned pointer is used after the
    // call ends.
    static const Rule rules[] = {
        {"BU_IOBar", Levels::Three},    {"BE_IOBar", Levels::Three},    {"MS3", Levels::Three},
        {"ES3", Levels::Three},         {"BU_BCC", Levels::Three},      {"BE_DCC", Levels::Three},
        {"BU_PIERCING", Levels::Two},   {"BE_PIERCING", Levels::Two},   {"BU_ENGULF", Levels::Two},
        {"BE_ENGULF", Levels::Two},     {"BU_HARAMI", Levels::Two},     {"BE_HARAMI", Levels::Two},
        {"BU_MARUBOZU", Levels::Own},   {"BE_MARUBOZU", Levels::Own},   {"DOJI", Levels::Own},
        {"FP_DOJI", Levels::Own},       {"BU", Levels::Own},            {"BE", Levels::Own},
    };
    if (p2 && p1) {
        const Candle &a = *p2, &b = *p1;
        // The middle candle must lie strictly inside the ranges of both neighbours; an equal high
        // or low on either side fails.
        const bool insideOutside = a.high > b.high && a.low < b.low && b.high < c.high && b.low > c.low;
        // c has to close above the upper end of both earlier bodies, which is the close of a
        // rising candle and the open of a falling one. An earlier candle with equal open and close
        // fails both branches.
        if (insideOutside && c.close > c.open && ((bullish(b) && c.close > b.close) || (bearish(b) && c.close > b.open)) &&
            ((bullish(a) && c.close > a.close) || (bearish(a) && c.close > a.open)))
            return &rules[0];
        if (insideOutside && c.close < c.open && ((bullish(b) && c.close < b.open) || (bearish(b) && c.close < b.close)) &&
            ((bullish(a) && c.close < a.open) || (bearish(a) && c.close < a.close)))
            return &rules[1];
        // For a falling a this is the middle of its body: open 110 and close 100 give 105. As
        // a.close lies below it, the two alternatives in the test come down to b opening and
        // closing under the middle.
        const double upMid = a.close + body(a) / 2;
        if (a.open > a.close && ((b.open <= a.close && b.close < upMid) || (b.open < upMid && b.close < upMid)) &&
            body(b) < body(a) && body(b) < body(c) && c.close > a.open && c.close > b.close && c.close > b.open &&
            c.open < c.close)
            return &rules[2];
        const double downMid = a.close - body(a) / 2;
        if (a.open < a.close && ((b.open >= a.close && b.close > downMid) || (b.open > downMid && b.close > downMid)) &&
            body(b) < body(a) && body(b) < body(c) && c.close < a.open && c.close < b.open && c.close < b.close &&
            c.open > c.close)
            return &rules[3];
        // With a falling from 110 to 100, b must open below 100 and close between 105 and 110,
        // both excluded; c must then rise and close above b's high.
        if (a.open > a.close && b.open < a.close && b.close > a.open - body(a) / 2 && b.close < a.open &&
            b.open < b.close && c.close > b.high && c.open < c.close)
            return &rules[4];
        if (a.open < a.close && b.open > a.close && b.close < a.open + body(a) / 2 && b.close > a.open &&
            b.open > b.close && c.close < b.low && c.open > c.close)
            return &rules[5];
    }
    // These need only one earlier row, so row 1 can already match them.
    if (p1) {
        const Candle &b = *p1;
        if (b.open > b.close && c.open <= b.close && c.close > b.open - body(b) / 2 && c.close < b.open &&
            c.open < c.close)
            return &rules[6];
        if (b.open < b.close && c.open >= b.close && c.close < b.open + body(b) / 2 && c.close > b.open &&
            c.open > c.close)
            return &rules[7];
        // Starts where the rule at index 6 stops. With b falling from 110 to 100 and c opening at
        // 99, a close of 106 gives BU_PIERCING and a close of 110 gives BU_ENGULF.
        if (b.open > b.close && c.open <= b.close && c.close >= b.open && c.open < c.close)
            return &rules[8];
        if (b.open < b.close && c.open >= b.close && c.close <= b.open && c.open > c.close)
            return &rules[9];
        // The whole range of c, not just its body, must fit in the body of b; touching the edges
        // is allowed.
        if (b.open > b.close && c.high <= b.open && c.low >= b.close && c.open < c.close)
            return &rules[10];
        if (b.open < b.close && c.high <= b.close && c.low >= b.open && c.open > c.close)
            return &rules[11];
    }
    if (c.open == c.low && c.close == c.high && c.open < c.close)
        return &rules[12];
    if (c.open == c.high && c.close == c.low && c.open > c.close)
        return &rules[13];
    // Open equals close and there is a wick on at least one side; with no wick at all the next
    // test takes the row.
    if (c.open == c.close && ((c.high > c.open && c.low < c.open) || (c.high > c.open && c.low == c.open) ||
                              (c.high == c.open && c.low < c.open)))
        return &rules[14];
    if (c.open == c.close && c.high == c.open && c.low == c.open)
        return &rules[15];
    if (c.open < c.close)
        return &rules[16];
    if (c.open > c.close)
        return &rules[17];
    // Reached, for example, when the open or close is missing, or when they are equal and the high
    // or low is missing.
    return nullptr;
}

} // namespace

QVector<PatternRow> Candle_Pattern(const CandleTable &rows) {
    // Taken over the whole table, so all rows matching a Three rule in one call share the same
    // stops, and likewise for Two.
    const Window w = windowOf(rows);
    QVector<PatternRow> out;
    out.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const Candle &c = rows[i];
        const Candle *p1 = i >= 1 ? &rows[i - 1] : nullptr;
        const Candle *p2 = i >= 2 ? &rows[i - 2] : nullptr;
        PatternRow r;
        r.candle = c;
        r.CP = " ";
        // The row's own extremes are the starting value; they stay for Own rules and for rows
        // without a rule.
        r.BU_SL = c.low;
        r.BE_SL = c.high;
        if (const Rule *rule = classify(p2, p1, c)) {
            r.CP = rule->name;
            if (rule->levels == Levels::Three) {
                r.BU_SL = w.lowest3_low;
                r.BE_SL = w.highest3_high;
            } else if (rule->levels == Levels::Two) {
                r.BU_SL = w.lowest2_low;
                r.BE_SL = w.highest2_high;
            }
        }
        out.push_back(r);
    }
    return out;
}

QString patternColor(const QString &name) {
    if (name.startsWith(QLatin1String("BU")) || name.startsWith(QLatin1String("MS")))
        return "green";
    if (name.startsWith(QLatin1String("BE")) || name.startsWith(QLatin1String("ES")))
        return "red";
    return "black";
}
