// The candle analysis on the grid without a broker: the pattern step, the stop-level
// flash, the time-frame application, the level-change test and the reset.
#include "candle_grid.h"

#include "candles/patterns.h"
#include "shell/numbers.h"
#include "shell/style.h"

#include <gtest/gtest.h>

namespace {

// Three-candle tables: NIFTY a morning star, BANKNIFTY an inside bar then
// an outside bar, SENSEX only two rows.
const CandleTable MS3{CandleGrid::candle(110, 111, 99, 100), CandleGrid::candle(101, 102, 98, 102),
                      CandleGrid::candle(103, 113, 102, 112)};
// The middle candle, 94 to 105, lies inside the first, 90 to 110, and the last, 88 to 112, reaches
// beyond it on both sides. The last one closes at 108 above its open of 99, hence the BU in the
// expected name.
const CandleTable IOBar{CandleGrid::candle(100, 110, 90, 95), CandleGrid::candle(97, 105, 94, 101),
                        CandleGrid::candle(99, 112, 88, 108)};

TEST_F(CandleGrid, PatternStepKeepsWhatAShortTableCannotRenewAndGoesOnToTheNextFrame) {
    GUI->H0Status = "15";
    // An older 15-minute candle in front: only the last three rows are classified.
    JOL->candle[NF].M15_df = CandleTable{candle(1, 2, 0, 1)} + MS3;
    JOL->candle[BNF].M15_df = IOBar;
    // Dropping the first row leaves two, one short of what the classification needs.
    JOL->candle[SNX].M15_df = MS3.mid(1);
    // An earlier pattern and earlier levels, to show that a failed index keeps what it had.
    JOL->candle[SNX].CP15m = "DOJI";
    JOL->df_BU_BE_SL["SNX15M"] = {5.5, 6.5};
    JOL->candle[NF].M75_df = IOBar;
    JOL->candle[BNF].M75_df = MS3;
    JOL->candle[SNX].M75_df = IOBar;
    // A marker text: a cell that still shows it was not painted.
    for (const char *c : {"I2", "I3", "I4"})
        Win->setText(c, "was");
    // Two frames are due at once. One run serves one flag and leaves the other to a deferred run.
    JOL->Update_15mSLP = true;
    JOL->Update_75mSLP = true;

    Update_Candle();
    EXPECT_EQ(JOL->candle[NF].CP15m, "MS3");
    EXPECT_EQ(JOL->candle[BNF].CP15m, "BU_IOBar");
    EXPECT_EQ(JOL->candle[SNX].CP15m, "DOJI");
    // The pair is the lowest low and the highest high of the last three candles: min(99, 98, 102)
    // = 98 and max(111, 102, 113) = 113. Had the older candle counted, the low would be 0.
    EXPECT_EQ(JOL->df_BU_BE_SL.value("NF15M"), (std::array<double, 2>{98, 113}));
    EXPECT_EQ(JOL->df_BU_BE_SL.value("BNF15M"), (std::array<double, 2>{88, 112}));
    EXPECT_EQ(JOL->df_BU_BE_SL.value("SNX15M"), (std::array<double, 2>{5.5, 6.5}));
    EXPECT_EQ(JOL->candle[SNX].df15M.size(), 2) << "the pattern table is already replaced";
    EXPECT_TRUE(console().contains("Can not find CandleStick Patterns(CB_15m)"));
    // NIFTY's pattern was found, yet its cell is not painted: one index that fails keeps the step
    // from reaching the cells of this frame.
    EXPECT_EQ(Win->text("I2"), "was");
    // The flag falls although the frame failed, so the step does not try the same short table
    // again and again.
    EXPECT_FALSE(JOL->Update_15mSLP);
    EXPECT_FALSE(JOL->df_BU_BE_SL.contains("NF75M"));

    // The 75-minute flag is served by the next run, 0 ms later; a run without a flag
    // does nothing.
    ASSERT_TRUE(QTest::qWaitFor([] { return !JOL->Update_75mSLP; }, 2000));
    // Exactly one deferred run was heard, the one for the 75-minute flag. The call below, made
    // with no flag up, must not add another.
    EXPECT_EQ(heard.count("Update_Candle"), 1);
    EXPECT_EQ(JOL->candle[BNF].CP75m, "MS3");
    EXPECT_EQ(Win->text("I3"), "was") << "H0 shows another frame";
    Update_Candle();
    QTest::qWait(20);
    EXPECT_EQ(heard.count("Update_Candle"), 1);
}

TEST_F(CandleGrid, PatternStepPaintsTheCellsOfTheFrameOnShowTextColourOnly) {
    GUI->H0Status = "3";
    JOL->candle[NF].HistCandle_3mData = MS3;
    // The last candle opens at its high of 101 and closes at its low of 97. It has no shadows and
    // falls, which makes it the bearish marubozu.
    JOL->candle[BNF].HistCandle_3mData = {candle(100, 100, 100, 100), candle(100, 100, 100, 100),
                                          candle(101, 101, 97, 97)};
    // Open, high, low and close are all equal, the four-price doji, and its text is black because
    // it points neither way.
    JOL->candle[SNX].HistCandle_3mData = {candle(100, 100, 100, 100), candle(100, 100, 100, 100),
                                          candle(100, 100, 100, 100)};
    JOL->Update_3mSLP = true;
    Update_Candle();
    EXPECT_EQ(Win->text("I2"), "MS3");
    EXPECT_EQ(Win->text("I3"), "BE_MARUBOZU");
    EXPECT_EQ(Win->text("I4"), "FP_DOJI");
    EXPECT_TRUE(colours("I2", "#D6D6D2", "green"));
    EXPECT_TRUE(colours("I3", "#D6D6D2", "red"));
    EXPECT_TRUE(colours("I4", "#D6D6D2", "black"));
    EXPECT_TRUE(style("I2").contains("border: none"));
    // Unrounded levels.
    JOL->candle[NF].HistCandle_3mData[2].low = 101.123;
    // The flag has to be raised again for each call, since the run before has taken it down.
    JOL->Update_3mSLP = true;
    Update_Candle();
    // The lowest low is still the middle candle's 98. The third candle's 101.123 does not become
    // the level, but it must stand in the pattern table with all its decimals.
    EXPECT_DOUBLE_EQ(JOL->df_BU_BE_SL.value("NF3M")[0], 98);
    EXPECT_DOUBLE_EQ(JOL->candle[NF].df3M[2].candle.low, 101.123);

    // An empty cache fails the frame at that index.
    JOL->candle[BNF].HistCandle_3mData.clear();
    JOL->Update_3mSLP = true;
    Update_Candle();
    EXPECT_TRUE(console().contains("Can not find CandleStick Patterns(CB_3m)"));
    EXPECT_EQ(JOL->candle[BNF].CP3m, "BE_MARUBOZU");
    // Compare the two-row table of the test above, which did replace the pattern table before it
    // failed. With no rows at all the old three stay, and so does the pattern name.
    EXPECT_EQ(JOL->candle[BNF].df3M.size(), 3) << "nothing to classify: its pattern table stays";
}

// Six stop cells, their values "1.00" .. "6.00" and their texts "old".
void prepareStops() {
    // The legs count from 0, so the values run through the rows: G9 is 1, I9 is 2, G10 is 3 and so
    // on up to I11 with 6. The text "old" differs from every value, which shows whether a cell was
    // written. The change flags are lowered, and a test raises those it needs.
    for (Leg l : ALL_LEGS) {
        GUI->leg[l].G_Value = 1 + 2 * l;
        GUI->leg[l].I_Value = 2 + 2 * l;
        Win->setText(cellOf('G', l, Row::Input), "old");
        Win->setText(cellOf('I', l, Row::Input), "old");
        JOL->candle[l].Change_SL = false;
    }
}

// Colour and text follow different rules. The colours go to the rows flagged in Change_SL, while
// the deferred write asked for by ctrl_pressed fills all six cells. With "5", "15" and "75" that
// write happens as the flash starts, with "3" and "DHL" only when it ends.
TEST_F(CandleGrid, FlashByTimeFrameWithTheDeferredWrite) {
    struct Case {
        const char *frame;
        bool writesAtStart;
    };
    for (const Case &k : {Case{"3", false}, Case{"5", true}, Case{"15", true}, Case{"75", true}, Case{"DHL", false}}) {
        SCOPED_TRACE(k.frame);
        GUI->H0Status = k.frame;
        prepareStops();
        JOL->candle[NF].Change_SL = true;
        JOL->ctrl_pressed = true;
        SL_Color_Start();
        EXPECT_TRUE(colours("G9", "#99FF99", "blue"));
        EXPECT_TRUE(colours("I9", "#FF99FF", "blue"));
        // I11 belongs to SENSEX, whose row is not flagged, so its text proves that the write does
        // not depend on the flag.
        EXPECT_EQ(Win->text("I11"), k.writesAtStart ? "6.00" : "old");
        // The write takes the request down with it, so the two always change together here.
        EXPECT_EQ(JOL->ctrl_pressed, !k.writesAtStart);
        // The stop restores the rows flagged when it runs.
        JOL->candle[NF].Change_SL = false;
        JOL->candle[BNF].Change_SL = true;
        // BANKNIFTY was not flagged at the start and has no flash colour, so it is painted by hand
        // to make the restoring visible.
        setCellColors("G10", QString("#99FF99"), QString("blue"));
        ASSERT_TRUE(QTest::qWaitFor([] { return colours("G10", "white", "blue"); }, 3000));
        // NIFTY's flag was lowered in the meantime, so its cell keeps the flash colour.
        EXPECT_TRUE(colours("G9", "#99FF99", "blue"));
        EXPECT_EQ(Win->text("G9"), "1.00");
        EXPECT_EQ(Win->text("I11"), "6.00");
        EXPECT_FALSE(JOL->ctrl_pressed);
    }
    // Without the deferred write nothing is written; the frame "0" writes nothing either.
    GUI->H0Status = "0";
    prepareStops();
    JOL->ctrl_pressed = true;
    SL_Color_Start();
    QTest::qWait(1200);
    EXPECT_EQ(Win->text("G9"), "old");
    EXPECT_TRUE(JOL->ctrl_pressed);
}

TEST_F(CandleGrid, LevelChangeTest) {
    struct Case {
        const char *scalp, *chart;
        bool open;
        const char *risk, *underlying;
        bool changes;
    };
    // An open position or a scalp band blocks the change outright. In the BO and PB modes the risk
    // in C13 and the underlying in F9 count too, and either one being filled is enough to block.
    // In the plain CHART mode those two cells are ignored, as the second row shows.
    const Case cases[] = {
        {"NORMAL", "CHART", false, "", "", true},
        {"NORMAL", "CHART", false, "-120.00", "24510.00", true},  // a plain chart request may move
        {"NORMAL", "CHART", true, "", "", false},
        {"SCALP-5", "CHART", false, "", "", false},
        {"NORMAL", "CHART ( BO )", false, "", "", true},
        {"NORMAL", "CHART ( BO )", false, "-120.00", "", false},
        {"NORMAL", "CHART ( PB )", false, "", "24510.00", false},
    };
    for (const Case &k : cases) {
        GUI->leg[NF].E17flag = k.scalp;
        GUI->leg[NF].E7flag = k.chart;
        JOL->leg[NF].LEG = k.open;
        Win->setText("C13", k.risk);
        Win->setText("F9", k.underlying);
        EXPECT_EQ(levelMayChange(NF), k.changes) << k.scalp << " " << k.chart << " " << k.open << " " << k.risk;
    }
}

TEST_F(CandleGrid, TimeFrameChangedAppliesTheChosenSourceToTheRowsThatMayChange) {
    for (Leg l : ALL_LEGS) {
        IndexCandles &c = JOL->candle[l];
        // The base is 1000, 2000 or 3000 by index and each frame adds its own offsets, so a wrong
        // index or a wrong frame gives a number that no other source has.
        const double b = 1000 * (l + 1);
        c.Low3m = b + 3, c.High3m = b + 33;
        c.Low5m = b + 5, c.High5m = b + 55;
        c.Low15m = b + 15, c.High15m = b + 155;
        c.Low75m = b + 75, c.High75m = b + 755;
        c.CP3m = "BU", c.CP5m = "ES3", c.CP15m = " ", c.CP75m = "";
        JOL->mkt[l].Und_Low = b - 1;
        JOL->mkt[l].Und_High = b + 1;
    }
    JOL->leg[BNF].LEG = true;           // an open leg keeps its levels
    GUI->leg[SNX].E17flag = "SCALP-10";  // so does a scalp band
    struct Case {
        const char *frame;
        double low, high;  // NIFTY's new levels (0: unchanged)
        const char *pattern, *colour;
    };
    // For "5", NIFTY's levels are 1000 + 5 and 1000 + 55. "DHL" takes the day's low and high from
    // the market data, 999 and 1001. A null pattern means that the pattern cells are not touched.
    const Case cases[] = {{"3", 1003, 1033, "BU", "green"},   {"5", 1005, 1055, "ES3", "red"},
                          {"15", 1015, 1155, " ", "black"},   {"75", 1075, 1755, "", "black"},
                          {"DHL", 999, 1001, nullptr, nullptr}, {"0", 0, 0, nullptr, nullptr}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.frame);
        GUI->H0Status = k.frame;
        // Puts 1 to 6 and "old" back for each frame, so that one frame's levels cannot pass for
        // the next one's.
        prepareStops();
        for (const char *c : {"I2", "I3", "I4"})
            Win->setText(c, "was");
        TimeFrame_Changed();
        EXPECT_EQ(JOL->candle[NF].Change_SL, k.low != 0);
        EXPECT_EQ(GUI->leg[NF].G_Value, k.low != 0 ? k.low : 1);
        EXPECT_EQ(Win->text("I9"), k.low != 0 ? Num::fixed2(k.high) : "old");
        // 3 and 6 are the values from prepareStops: BANKNIFTY is held back by its open leg and
        // SENSEX by its scalp band.
        EXPECT_EQ(GUI->leg[BNF].G_Value, 3);
        EXPECT_EQ(GUI->leg[SNX].I_Value, 6);
        EXPECT_EQ(Win->text("G10"), "old");
        if (k.pattern) {
            // Pattern cells of every index, eligible or not.
            EXPECT_EQ(Win->text("I2"), k.pattern);
            EXPECT_EQ(Win->text("I3"), k.pattern);
            EXPECT_TRUE(colours("I4", "#D6D6D2", k.colour));
        } else {
            EXPECT_EQ(Win->text("I2"), "was");
        }
    }
    // "DHL" after Ctrl + Refresh: values now, texts when the flash ends.
    GUI->H0Status = "DHL";
    prepareStops();
    // The pending write delays the text but not the value: G_Value is 999 at once, while G9 still
    // reads "old" until the flash ends.
    JOL->ctrl_pressed = true;
    TimeFrame_Changed();
    EXPECT_EQ(GUI->leg[NF].G_Value, 999);
    EXPECT_EQ(Win->text("G9"), "old");
    ASSERT_TRUE(QTest::qWaitFor([] { return Win->text("G9") == "999.00"; }, 3000));
    // BANKNIFTY's level did not change, but the closing write covers its cell as well and shows
    // the stored 3.
    EXPECT_EQ(Win->text("G10"), "3.00");
    EXPECT_FALSE(JOL->ctrl_pressed);
}

TEST_F(CandleGrid, ResetAtNineOhOneNineOhFourAndTen) {
    struct Case {
        QTime at;
        bool f3, f5, f15;
    };
    // The flags say whether the first candle of each frame, begun at 9:00, is still running. At
    // 9:01 all are; at 9:04 the 3-minute candle is over and the 5-minute one is not; at 10:00 only
    // the 75-minute candle runs on, to 10:14:59.
    for (const Case &k : {Case{QTime(9, 1), true, true, true}, Case{QTime(9, 4), false, true, true},
                          Case{QTime(10, 0), false, false, false}}) {
        SCOPED_TRACE(k.at.toString().toStdString());
        // The clock has to be set before Reset_Defaults, because the forming flags depend on the
        // time at which it runs.
        Clock::freeze(QDateTime(QDate(2026, 12, 14), k.at, QTimeZone(19800)));
        for (Leg l : ALL_LEGS) {
            IndexCandles &c = JOL->candle[l];
            // Every field checked below first gets a value that differs from its reset state, anew
            // for each time of day, so a field the reset forgets cannot pass by chance.
            c.M5_df = c.M15_df = c.M75_df = c.HistCandle_3mData = c.HistCandle_5mData = MS3;
            c.df3M = Candle_Pattern(MS3);
            c.Low15m = 5;
            c.CP75m = "BU";
            c.M3_Update = c.M5_Update = c.Change_SL = true;
            GUI->leg[l].G_Value = 7;
            GUI->leg[l].I_Value = 8;
            GUI->leg[l].E17flag = "SCALP-10";  // reset all the same
            GUI->leg[l].DHL_Text = "DL-09:30:00";
        }
        JOL->df_BU_BE_SL["NF3M"] = {1, 2};
        // The retry counter starts below zero and must come back as 5.
        JOL->HistData_Retry = -1;
        JOL->Update_SL_Signal = JOL->Update_3mSLP = JOL->Update_75mSLP = true;
        // Set to false against the expectation, so that the true below must come from the reset.
        JOL->curr_75mCandle_forming = false;
        JOL->ctrl_pressed = true;
        Win->setText("I3", "BU");
        Reset_Defaults();
        EXPECT_TRUE(JOL->df_BU_BE_SL.isEmpty());
        for (Leg l : ALL_LEGS) {
            const IndexCandles &c = JOL->candle[l];
            EXPECT_TRUE(c.M5_df.isEmpty() && c.M15_df.isEmpty() && c.M75_df.isEmpty());
            EXPECT_TRUE(c.HistCandle_3mData.isEmpty() && c.HistCandle_5mData.isEmpty() && c.df3M.isEmpty());
            EXPECT_EQ(c.Low15m, 0.0);
            EXPECT_TRUE(c.CP75m.isEmpty());
            EXPECT_FALSE(c.M3_Update || c.M5_Update || c.Change_SL);
            EXPECT_EQ(GUI->leg[l].G_Value, 0.0);
            EXPECT_EQ(Win->text(cellOf('I', l, Row::Input)), "0.00");
            EXPECT_TRUE(GUI->leg[l].DHL_Text.isEmpty());
            EXPECT_EQ(Win->text(indexInfo(l).patternButton), "");
        }
        EXPECT_EQ(JOL->HistData_Retry, 5);
        EXPECT_FALSE(JOL->Update_SL_Signal || JOL->Update_3mSLP || JOL->Update_75mSLP);
        // The candle times go back to the first candles of the day whatever the clock says, at
        // 10:00 too: the start is 9:00 and the 15-minute end is its last second, 9:14:59.
        EXPECT_EQ(JOL->start_5mCandle_time.time(), QTime(9, 0));
        EXPECT_EQ(JOL->end_15mCandle_time.time(), QTime(9, 14, 59));
        EXPECT_EQ(JOL->curr_3mCandle_forming, k.f3);
        EXPECT_EQ(JOL->curr_5mCandle_forming, k.f5);
        EXPECT_EQ(JOL->curr_15mCandle_forming, k.f15);
        EXPECT_TRUE(JOL->curr_75mCandle_forming);
        EXPECT_TRUE(JOL->ctrl_pressed) << "left to the flash";
    }
}

} // namespace
