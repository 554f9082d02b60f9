// The trade-cost model on worked examples; the rates come from the trading state.
#include "entry/trade_cost.h"
#include "shell/qel_jol.h"

#include <gtest/gtest.h>

namespace {

TradeCost::Rates rates() {
    static const QEL_JOL jol(nullptr);
    return TradeCost::ratesOf(jol);
}

} // namespace

TEST(TradeCostModel, SidesOfTheNiftyExample) {
    // 2 lots of 65 at 100.0: stamp duty 0.39 rounds to 0.
    EXPECT_NEAR(TradeCost::buySide(rates(), 13000.0), 28.988942, 1e-9);
    // Sold at 99.5: transaction tax 12.935 rounds to 13.
    EXPECT_NEAR(TradeCost::sellSide(rates(), 12935.0), 41.96199729, 1e-9);
}

TEST(TradeCostModel, WholeRupeesHalfToEven) {
    struct Case {
        const char *what;
        double buy, bid;
        int lots, lotSize;
        double cost;
    };
    const Case cases[] = {
        {"NIFTY 2 lots, tax 12.935 -> 13", 100.0, 99.5, 2, 65, 71.0},
        {"SENSEX 1 lot, tax 12.5 -> 12 (ties to even)", 630.0, 625.0, 1, 20, 70.0},
        {"NIFTY 10 lots, stamp 4.875 -> 5, tax 161.85 -> 162", 250.0, 249.0, 10, 65, 349.0},
    };
    for (const Case &c : cases) {
        const double investment = c.buy * c.lots * c.lotSize;
        EXPECT_EQ(TradeCost::atFill(rates(), c.buy, c.bid, c.lots, c.lotSize, investment), c.cost) << c.what;
        EXPECT_EQ(TradeCost::tradeCost(rates(), 0.0, c.buy, c.bid, c.lots, c.lotSize), c.cost) << c.what;
    }
}

TEST(TradeCostModel, StampDutyRoundsToWholeRupees) {
    // 2 lots of 20 at 1250.0: turnover 50000, stamp duty 1.5 rounds to 2.
    TradeCost::Rates noStamp = rates();
    noStamp.stamp = 0.0;
    EXPECT_NEAR(TradeCost::buySide(rates(), 50000.0) - TradeCost::buySide(noStamp, 50000.0), 2.0, 1e-9);
    // 2 lots of 65 at 100.0: 0.39 rounds to 0.
    EXPECT_NEAR(TradeCost::buySide(rates(), 13000.0) - TradeCost::buySide(noStamp, 13000.0), 0.0, 1e-9);
}

TEST(TradeCostModel, RunningCostValuesTheSellSideAtLeastAtOneTenth) {
    // Bid 0.05 is valued at 0.1: 2 lots of 65 bought at 100.0 cost 53.
    EXPECT_EQ(TradeCost::runningCost(rates(), 0.0, 100.0, 0.05, 2, 65), 53.0);
    EXPECT_EQ(TradeCost::runningCost(rates(), 0.0, 100.0, 0.1, 2, 65), 53.0);
    // Booked costs are added before rounding.
    EXPECT_EQ(TradeCost::runningCost(rates(), 30.0, 100.0, 99.5, 2, 65), 101.0);
}
