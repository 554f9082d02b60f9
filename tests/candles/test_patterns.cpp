// The candlestick classifier on typed rows: one worked example per pattern in one table, each
// also reflected (prices K - p, high and low swapped) to check its bearish twin, and
// the colour rule.
#include "candles/patterns.h"

#include <QHash>
#include <cmath>
#include <gtest/gtest.h>

namespace {

Candle c(double o, double h, double l, double cl) {
    Candle x;
    x.open = o;
    x.high = h;
    x.low = l;
    x.close = cl;
    return x;
}

// The mirror image of a candle about K/2: a rise becomes a fall of the same size.
constexpr double K = 1000.0;
Candle reflect(const Candle &x) { return c(K - x.open, K - x.low, K - x.high, K - x.close); }

QString twin(const QString &name) {
    static const QHash<QString, QString> t{{"BU_IOBar", "BE_IOBar"},     {"MS3", "ES3"},
                                           {"BU_BCC", "BE_DCC"},         {"BU_PIERCING", "BE_PIERCING"},
                                           {"BU_ENGULF", "BE_ENGULF"},   {"BU_HARAMI", "BE_HARAMI"},
                                           {"BU_MARUBOZU", "BE_MARUBOZU"}, {"BU", "BE"}};
    for (auto it = t.begin(); it != t.end(); ++it) {
        if (it.key() == name)
            return it.value();
        if (it.value() == name)
            return it.key();
    }
    return name;  // DOJI, FP_DOJI and the blank are their own twins
}

struct Case {
    const char *what;
    CandleTable rows;  // oldest first; the newest is classified
    const char *name;
    double bull, bear;
};

const Candle P2{c(103, 104, 101, 102)}, P1{c(106, 107, 99, 100)};

const Case cases[] = {
    {"inside bar then outside bar", {c(100, 110, 90, 95), c(97, 105, 94, 101), c(99, 112, 88, 108)}, "BU_IOBar", 88, 112},
    {"morning star", {c(110, 111, 99, 100), c(101, 102, 98, 102), c(103, 113, 102, 112)}, "MS3", 98, 113},
    {"confirmed piercing", {c(110, 111, 99, 100), c(98, 107, 97, 106), c(106, 109, 105, 108)}, "BU_BCC", 97, 111},
    {"engulfing beats a plain rise", {P2, P1, c(99, 108, 98, 107)}, "BU_ENGULF", 98, 108},
    {"piercing: bear level from p1's high", {P2, P1, c(99, 105, 98, 104)}, "BU_PIERCING", 98, 107},
    {"closing exactly at the middle is no piercing", {P2, P1, c(99, 105, 98, 103)}, "BU", 98, 105},
    {"marubozu", {P2, P1, c(101, 101, 97, 97)}, "BE_MARUBOZU", 97, 101},
    {"four-price doji", {P2, P1, c(100, 100, 100, 100)}, "FP_DOJI", 100, 100},
    {"doji", {P2, P1, c(100, 101, 100, 100)}, "DOJI", 100, 101},
    {"malformed candle: high below open", {P2, P1, c(100, 99, 98, 100)}, " ", 98, 99},
    {"missing close", {P2, P1, c(99, 105, 98, NAN)}, " ", 98, 105},
    {"one row: own rules only", {c(99, 108, 98, 107)}, "BU", 98, 108},
    {"harami", {c(100, 101, 99, 100.5), c(110, 111, 99, 100), c(102, 108, 101, 106)}, "BU_HARAMI", 99, 111},
};

TEST(CandlePattern, ThePartsExamplesAndTheirBearishTwins) {
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const QVector<PatternRow> out = Candle_Pattern(k.rows);
        ASSERT_EQ(out.size(), k.rows.size());
        EXPECT_EQ(out.last().CP, k.name);
        EXPECT_EQ(out.last().BU_SL, k.bull);
        EXPECT_EQ(out.last().BE_SL, k.bear);

        CandleTable mirrored;
        for (const Candle &x : k.rows)
            mirrored.push_back(reflect(x));
        const QVector<PatternRow> m = Candle_Pattern(mirrored);
        EXPECT_EQ(m.last().CP, twin(k.name)) << "reflected";
        // The bull level of the twin mirrors the bear level of the original, and back.
        if (!std::isnan(k.rows.last().close)) {
            EXPECT_EQ(m.last().BU_SL, K - k.bear);
            EXPECT_EQ(m.last().BE_SL, K - k.bull);
        }
    }
}

TEST(CandlePattern, EarlierRowsUseTheirOwnNeighboursAndTheWholeWindow) {
    const CandleTable rows{c(110, 111, 99, 100), c(98, 107, 97, 106), c(106, 109, 105, 108)};
    const QVector<PatternRow> out = Candle_Pattern(rows);
    EXPECT_EQ(out[0].CP, "BE");
    EXPECT_EQ(out[1].CP, "BU_PIERCING");
    // A two-candle level of row 1 spans row 2 too: the window is the whole call's.
    EXPECT_EQ(out[1].BU_SL, 97);
    EXPECT_EQ(out[1].BE_SL, 109);
    // The input is carried along unchanged.
    EXPECT_EQ(out[2].candle.open, 106);
    EXPECT_TRUE(Candle_Pattern({}).isEmpty());
}

TEST(CandlePattern, ColourRule) {
    const QPair<QString, QString> table[] = {{"BU_IOBar", "green"}, {"MS3", "green"},  {"BU", "green"},
                                             {"BE_HARAMI", "red"},  {"ES3", "red"},    {"BE", "red"},
                                             {"DOJI", "black"},     {"FP_DOJI", "black"}, {" ", "black"},
                                             {"", "black"}};
    for (const auto &t : table)
        EXPECT_EQ(patternColor(t.first), t.second) << t.first.toStdString();
}

} // namespace
