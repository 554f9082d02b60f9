// Day high/low levels, their marks and beeps, and the scalp bands.
#include "feed/day_levels.h"

#include <gtest/gtest.h>

namespace {

struct Records {
    std::array<IndexMarket, 3> mkt;
    std::array<GuiLeg, 3> gui;
    std::array<bool, 3> idle{true, true, true};

    Records() {
        const double base[] = {24500, 51200, 82000};
        for (Leg l : ALL_LEGS) {
            mkt[l].Und_Low = base[l] - 100;
            mkt[l].Und_High = base[l] + 100;
            mkt[l].Und_Value = base[l];
        }
    }
    DayLevelOutcome pass(const QString &frame = "DHL", bool clipHeld = false) {
        return updateDayLevels(mkt, gui, frame, idle, "10:15:30", clipHeld);
    }
};

TEST(DayLevels, FirstValuesTakeTheDayLevelsWhateverTheRow) {
    Records r;
    r.idle = {false, false, false};  // legs open: the first values still apply
    r.gui[BNF].E17flag = "SCALP-20";
    r.gui[SNX].G_Value = 81000;      // already set: no first values
    r.gui[SNX].I_Value = 83000;
    const DayLevelOutcome o = r.pass();
    EXPECT_EQ(r.gui[NF].G_Value, 24400);
    EXPECT_EQ(r.gui[NF].I_Value, 24600);
    EXPECT_EQ(r.mkt[NF].Und_PLow, 24400);
    EXPECT_EQ(r.mkt[NF].Und_PHigh, 24600);
    EXPECT_EQ(r.gui[BNF].G_Value, 51100);
    EXPECT_EQ(r.gui[SNX].G_Value, 81000);
    EXPECT_EQ(o.levelsChanged, (std::array<bool, 3>{true, true, false}));
    EXPECT_EQ(o.markChanged, (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(o.beeps, 0);
    EXPECT_TRUE(r.gui[NF].DHL_Text.isEmpty());
}

TEST(DayLevels, NewLowAndHighOnIdleNormalRows) {
    Records r;
    r.pass();
    // A new low on NIFTY, a new high on BANKNIFTY, nothing on SENSEX.
    r.mkt[NF].Und_Low = 24350;
    r.mkt[BNF].Und_High = 51400;
    DayLevelOutcome o = r.pass();
    EXPECT_EQ(r.gui[NF].DHL_Text, "DL-10:15:30");
    EXPECT_EQ(r.gui[NF].G_Value, 24350);
    EXPECT_EQ(r.gui[NF].I_Value, 24600);
    EXPECT_EQ(r.mkt[NF].Und_PLow, 24350);
    EXPECT_EQ(r.gui[BNF].DHL_Text, "DH-10:15:30");
    EXPECT_EQ(r.gui[BNF].I_Value, 51400);
    EXPECT_EQ(r.mkt[BNF].Und_PHigh, 51400);
    EXPECT_TRUE(r.gui[SNX].DHL_Text.isEmpty());
    EXPECT_EQ(o.markChanged, (std::array<bool, 3>{true, true, false}));
    EXPECT_EQ(o.beeps, 2);

    // All three move: three beeps; with a clip held none at all, the levels still move.
    for (Leg l : ALL_LEGS)
        r.mkt[l].Und_Low -= 10;
    EXPECT_EQ(r.pass().beeps, 3);
    for (Leg l : ALL_LEGS)
        r.mkt[l].Und_High += 10;
    o = r.pass("DHL", true);
    EXPECT_EQ(o.beeps, 0);
    EXPECT_EQ(r.gui[SNX].I_Value, 82110);
    EXPECT_EQ(r.gui[SNX].DHL_Text, "DH-10:15:30");

    // Both levels differ (a level typed by hand): the mark is DL- and only the low is recorded.
    r.gui[NF].G_Value = 24000;
    r.gui[NF].I_Value = 25000;
    r.mkt[NF].Und_PHigh = 1;
    o = r.pass();
    EXPECT_EQ(r.gui[NF].DHL_Text.left(3), "DL-");
    EXPECT_EQ(r.gui[NF].G_Value, r.mkt[NF].Und_Low);
    EXPECT_EQ(r.gui[NF].I_Value, r.mkt[NF].Und_High);
    EXPECT_EQ(r.mkt[NF].Und_PHigh, 1);
    EXPECT_EQ(o.beeps, 1);
}

TEST(DayLevels, FrozenRowsKeepTheirLevels) {
    Records r;
    r.pass();
    r.idle[NF] = false;                 // leg open, or an armed break-out
    r.gui[BNF].E17flag = "SCALP-10";    // scalp mode
    for (Leg l : ALL_LEGS)
        r.mkt[l].Und_Low -= 50;
    const DayLevelOutcome o = r.pass();
    EXPECT_EQ(r.gui[NF].G_Value, 24400);
    EXPECT_EQ(r.gui[BNF].G_Value, 51100);
    EXPECT_EQ(r.gui[SNX].G_Value, 81850);
    EXPECT_EQ(o.beeps, 1);
    // Idle again: the next pass moves it.
    r.idle[NF] = true;
    r.pass();
    EXPECT_EQ(r.gui[NF].G_Value, 24350);
}

TEST(DayLevels, OtherTimeFramesOnlyRecordTheMarks) {
    Records r;
    r.gui[NF].G_Value = 24000;
    r.gui[NF].I_Value = 25000;
    DayLevelOutcome o = r.pass("5");
    // Low first: PLow was 0, so the low is recorded; the high waits for the next pass.
    EXPECT_EQ(r.gui[NF].DHL_Text, "DL-10:15:30");
    EXPECT_EQ(r.mkt[NF].Und_PLow, 24400);
    EXPECT_EQ(r.mkt[NF].Und_PHigh, 0);
    EXPECT_EQ(r.gui[NF].G_Value, 24000);
    EXPECT_EQ(r.gui[BNF].G_Value, 0);
    EXPECT_EQ(o.levelsChanged, (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(o.beeps, 0);
    r.pass("5");
    EXPECT_EQ(r.gui[NF].DHL_Text, "DH-10:15:30");
    EXPECT_EQ(r.mkt[NF].Und_PHigh, 24600);
}

TEST(ScalpBands, StepsAndBands) {
    EXPECT_EQ(scalpStep(NF, "SCALP-5"), 5);
    EXPECT_EQ(scalpStep(NF, "SCALP-20"), 20);
    EXPECT_EQ(scalpStep(NF, "SCALP-40"), 0);
    EXPECT_EQ(scalpStep(BNF, "SCALP-30"), 30);
    EXPECT_EQ(scalpStep(SNX, "SCALP-5"), 0);
    EXPECT_EQ(scalpStep(SNX, "NORMAL"), 0);

    GuiLeg g;
    g.E17flag = "SCALP-15";
    auto band = scalpBand(NF, g, 24512.35, true, false);
    ASSERT_TRUE(band);
    EXPECT_DOUBLE_EQ(band->bull, 24497.35);
    EXPECT_DOUBLE_EQ(band->bear, 24527.35);
    EXPECT_FALSE(scalpBand(NF, g, 24512.35, false, false));  // not on display
    EXPECT_FALSE(scalpBand(NF, g, 24512.35, true, true));    // leg open
    g.E17flag = "NORMAL";
    EXPECT_FALSE(scalpBand(NF, g, 24512.35, true, false));

    // Break-out / pull-back: around the typed level, only when it is above 0.
    GuiLeg b;
    b.E17flag = "SCALP-30";
    b.E7flag = "CHART ( PB )";
    b.E_Value = 51200;
    band = scalpBand(BNF, b, 51333, true, false);
    ASSERT_TRUE(band);
    EXPECT_DOUBLE_EQ(band->bull, 51170);
    EXPECT_DOUBLE_EQ(band->bear, 51230);
    b.E7flag = "CHART ( BO )";
    EXPECT_TRUE(scalpBand(BNF, b, 51333, true, false));
    b.E_Value = 0;
    EXPECT_FALSE(scalpBand(BNF, b, 51333, true, false));
}

} // namespace
