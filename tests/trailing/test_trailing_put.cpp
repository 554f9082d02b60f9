// A put leg trails the other way round: its targets and stop move down, its stop is hit
// from below, and its row ends on the put's colour.
#include "trailing/trailing_env.h"

namespace {

// One BANKNIFTY lot (30 units) of the 22100 put bought at 150 with the underlying at
// 22050: 60 points of bear stop at delta 0.6 lose 1080 a lot, 2 % of 100000 covers
// one. 25 points a step: target 22025, premium target 165.
class OnePutOnBankNifty : public TrailingShell {
protected:
    void fill() override {
        GUI->leg[BNF].H_Value = 25.0;
        fillPut(22110.0, 0.6, "F ( P / L )", BNF);
    }
};

} // namespace

TEST_F(OnePutOnBankNifty, StepsDownwardsAndIsStoppedFromBelow) {
    ASSERT_EQ(caseNumber, 1);
    LegFields &f = JOL->leg[BNF];
    ASSERT_DOUBLE_EQ(f.My_UTarget, 22025.0);
    ASSERT_DOUBLE_EQ(f.Current_USL, 22110.0);
    market(22050.0, 149.0);
    pass();
    EXPECT_EQ(txt("A14"), "BNF(00:00)");
    EXPECT_EQ(txt("G14"), QString("0.00 (%1)").arg(static_cast<qint64>(f.TradeCost)));

    // Each target reached from above with the premium up: the first step to break-even,
    // the next locks 25 points below the entry reference.
    struct Step {
        double underlying, bid;
        const char *exitCell, *targets, *stop;
        double risk;
    };
    const Step steps[] = {
        {22025.0, 151.0, "0.00", "22000.00(180.00)", "22050.00 (1)", 0.0},
        {22000.0, 181.0, "+25.00", "21975.00(195.00)", "22025.00 (2)", 25.0 * 0.6 * 30},
    };
    for (const Step &s : steps) {
        market(s.underlying, s.bid);
        pass();
        EXPECT_EQ(txt("I14"), s.exitCell) << s.underlying;
        EXPECT_EQ(txt("E14"), s.targets) << s.underlying;
        EXPECT_EQ(txt("H14"), s.stop) << s.underlying;
        EXPECT_DOUBLE_EQ(f.Risk, s.risk) << s.underlying;
    }

    // The underlying back up to the stop: U_SL.
    market(22025.0, 170.0);
    pass();
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(txt("I14"), "SL HIT (U)");
    EXPECT_EQ(bg("D14"), "#FF99FF");
    EXPECT_EQ(txt("G14"), QString("600.00(%1)").arg(static_cast<qint64>(f.TradeCost)));
    EXPECT_TRUE(console().contains("Stopped BANKNIFTY Trailing Position"));
}
