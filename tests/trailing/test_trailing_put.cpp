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
        leg = BNF;
        JOL->oc_symbol = "BANKNIFTY";
        JOL->SharedPVar = {{0, "BANKNIFTY"}, {1, "BANKNIFTY"}};
        addOption(BNF, 22100, "PE", 149.0, 150.0);
        setLadder(BNF, 22050.0);
        GUI->leg[BNF].H_Value = 25.0;
        GUI->leg[BNF].I_Value = 22110.0;
        GUI->leg[BNF].G12flag = "F ( P / L )";
        JOL->PE_ITM_ASK = 150.0;
        JOL->PE_ITM_DELTA = 0.6;
        request(BNF, "PE", "ITM", 22100);
        EntryCycle(BNF);
        stop_schedule("BNF_BUY");
        ASSERT_TRUE(JOL->leg[BNF].LEG) << console().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !trailingStarts.empty(); }, 3000));
        caseNumber = trailingStarts.back().second;
    }
    void putMarket(double underlying, double bid) {
        JOL->mkt[BNF].Und_Value = underlying;
        quote(BNF, 22100, "PE", bid, bid + 1.0);
    }
};

} // namespace

TEST_F(OnePutOnBankNifty, StepsDownwardsAndIsStoppedFromBelow) {
    ASSERT_EQ(caseNumber, 1);
    LegFields &f = JOL->leg[BNF];
    ASSERT_DOUBLE_EQ(f.My_UTarget, 22025.0);
    ASSERT_DOUBLE_EQ(f.Current_USL, 22110.0);
    putMarket(22050.0, 149.0);
    pass();
    EXPECT_EQ(txt("A14"), "BNF(00:00)");
    EXPECT_EQ(txt("G14"), QString("0.00 (%1)").arg(static_cast<qint64>(f.TradeCost)));

    // At the target from above, the premium up: the first step, to break-even.
    putMarket(22025.0, 151.0);
    pass();
    EXPECT_EQ(f.Trail_Count, 1);
    EXPECT_EQ(txt("I14"), "0.00");
    EXPECT_EQ(txt("E14"), "22000.00(180.00)");
    EXPECT_EQ(txt("H14"), "22050.00 (1)");

    // The next one: 25 points locked below the entry reference.
    putMarket(22000.0, 181.0);
    pass();
    EXPECT_EQ(f.Trail_Count, 2);
    EXPECT_EQ(txt("I14"), "+25.00");
    EXPECT_EQ(txt("E14"), "21975.00(195.00)");
    EXPECT_EQ(txt("H14"), "22025.00 (2)");
    EXPECT_DOUBLE_EQ(f.Risk, 25.0 * 0.6 * 30);

    // The underlying back up to the stop: U_SL.
    putMarket(22025.0, 170.0);
    pass();
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(txt("I14"), "SL HIT (U)");
    EXPECT_EQ(bg("D14"), "#FF99FF");
    EXPECT_EQ(txt("G14"), QString("600.00(%1)").arg(static_cast<qint64>(f.TradeCost)));
    EXPECT_TRUE(console().contains("Stopped BANKNIFTY Trailing Position"));
}
