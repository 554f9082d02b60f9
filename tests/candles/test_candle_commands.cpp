// The commands of the candle analysis on the grid: the time-frame combo H0, the scalp
// switch E17 and the pattern buttons I2 to I4, with their edge cases.
#include "candle_grid.h"

#include "shell/handlers.h"
#include "shell/modal.h"
#include "shell/style.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace {

class CandleCommands : public CandleGrid {
protected:
    void SetUp() override {
        CandleGrid::SetUp();
        Modal::setAnswerer([this](QDialog *d) {
            boxes << d->windowTitle();
            if (auto *b = qobject_cast<QMessageBox *>(d))
                texts << b->text();
            return static_cast<int>(QMessageBox::Ok);
        });
        JOL->mkt[NF].Und_Value = 24510;
        JOL->mkt[BNF].Und_Value = 51230;
        for (Leg l : ALL_LEGS) {
            IndexCandles &c = JOL->candle[l];
            c.Low5m = 100 + l, c.High5m = 200 + l;
            c.CP5m = "BE";
        }
    }
    static void chooseFrame(const QString &item) { Win->combo("H0")->setCurrentText(item); }
    static QWidget *focused() { return QApplication::focusWidget(); }

    QStringList boxes, texts;
};

TEST_F(CandleCommands, TimeFrameComboSetsTheSourceAndThePatternCells) {
    QComboBox *h0 = Win->combo("H0");
    // Before sign-in the combo shows the item but the time frame stays.
    GUI->I0Status = "Profile";
    chooseFrame("5");
    EXPECT_EQ(GUI->H0Status, "DHL");
    EXPECT_EQ(h0->currentText(), "5");
    EXPECT_EQ(h0->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(GUI->leg[NF].G_Value, 0.0);

    GUI->I0Status = "AB1234";
    chooseFrame("15");
    chooseFrame("5");
    EXPECT_EQ(GUI->H0Status, "5");
    for (Leg l : ALL_LEGS) {
        const QString cell = indexInfo(l).patternButton;
        EXPECT_TRUE(Win->cell(cell)->isEnabled());
        EXPECT_EQ(Win->text(cell), "BE");
        EXPECT_TRUE(colours(cell, "#D6D6D2", "red"));
        EXPECT_EQ(GUI->leg[l].G_Value, 100 + l);
    }
    EXPECT_EQ(Win->text("I11"), "202.00");

    // "0": the box, then empty, disabled cells; stop levels already in the cells stay.
    chooseFrame("0");
    EXPECT_EQ(boxes, QStringList{"Time Frame Selection"});
    EXPECT_EQ(texts, QStringList{"BULL / BEAR SL Autoupdate Stopped\n"});
    for (const char *c : {"I2", "I3", "I4"}) {
        EXPECT_EQ(Win->text(c), "");
        EXPECT_FALSE(Win->cell(c)->isEnabled());
        EXPECT_TRUE(colours(c, "#D6D6D2", "black"));
    }
    EXPECT_EQ(Win->text("G9"), "100.00");

    // "DHL": the day-level marks, disabled, and the day levels in the rows.
    GUI->leg[BNF].DHL_Text = "DH-09:41:10";
    JOL->mkt[BNF].Und_Low = 51000;
    JOL->mkt[BNF].Und_High = 51500;
    chooseFrame("DHL");
    EXPECT_EQ(Win->text("I3"), "DH-09:41:10");
    EXPECT_FALSE(Win->cell("I3")->isEnabled());
    EXPECT_EQ(Win->text("G10"), "51000.00");
    EXPECT_EQ(focused(), Win);
}

TEST_F(CandleCommands, ScalpSwitchStepsTheBandsAndReturnsThroughTheTimeFrame) {
    GUI->H0Status = "5";
    struct Step {
        const char *mode;
        double bull, bear;
    };
    const Step steps[] = {{"SCALP-5", 24505, 24515},
                          {"SCALP-10", 24500, 24520},
                          {"SCALP-15", 24495, 24525},
                          {"SCALP-20", 24490, 24530},
                          {"NORMAL", 100, 200}};
    for (const Step &s : steps) {
        Handlers::call("E17Pressed");
        EXPECT_EQ(Win->text("E17"), s.mode);
        EXPECT_EQ(GUI->leg[NF].E17flag, s.mode);
        EXPECT_EQ(GUI->leg[NF].G_Value, s.bull) << s.mode;
        EXPECT_EQ(GUI->leg[NF].I_Value, s.bear) << s.mode;
        EXPECT_EQ(Win->text("G9"), QString::number(s.bull, 'f', 2));
        const bool scalp = QString(s.mode) != "NORMAL";
        EXPECT_TRUE(colours("E17", scalp ? "#FFE6E6" : "white", scalp ? "red" : "blue"));
        EXPECT_TRUE(style("I9").contains(QString("color: ") + (scalp ? "red" : "blue")));
        EXPECT_EQ(focused(), Win->cell("D0"));
    }

    // A press while NIFTY's position is open steps and colours, the levels stay.
    JOL->leg[NF].LEG = true;
    Handlers::call("E17Pressed");
    EXPECT_EQ(GUI->leg[NF].E17flag, "SCALP-5");
    EXPECT_EQ(GUI->leg[NF].G_Value, 100);
    EXPECT_TRUE(style("G9").contains("; color: red") || style("G9").startsWith("color: red"));

    // With the time frame "0", the return to "NORMAL" keeps the last band, in blue.
    JOL->leg[NF].LEG = false;
    GUI->H0Status = "0";
    for (int i = 0; i < 4; ++i)
        Handlers::call("E17Pressed");
    EXPECT_EQ(GUI->leg[NF].E17flag, "NORMAL");
    EXPECT_EQ(GUI->leg[NF].G_Value, 24490);
    EXPECT_TRUE(style("G9").contains("color: blue"));
}

TEST_F(CandleCommands, ScalpSwitchInvitesALevelAndActsOnlyOnASettledIndex) {
    // BANKNIFTY on display in pull-back mode without a level.
    JOL->oc_symbol = "BANKNIFTY";
    JOL->SharedPVar = {{0, "BANKNIFTY"}, {1, "BANKNIFTY"}};
    GUI->leg[BNF].E7flag = "CHART ( PB )";
    GUI->leg[BNF].G_Value = 51000;
    Win->setText("E10", "");
    Handlers::call("E17Pressed");
    EXPECT_EQ(GUI->leg[BNF].E17flag, "SCALP-10");
    EXPECT_EQ(GUI->leg[BNF].G_Value, 51000);
    EXPECT_TRUE(style("G10").contains("color: red"));
    EXPECT_EQ(Win->text("E10"), "0.0");
    EXPECT_EQ(focused(), Win->cell("E10"));
    EXPECT_EQ(Win->edit("E10")->selectedText(), "0.0");

    // A typed level: the band goes around it.
    GUI->leg[BNF].E_Value = 51300;
    Handlers::call("E17Pressed");
    EXPECT_EQ(GUI->leg[BNF].G_Value, 51280);
    EXPECT_EQ(GUI->leg[BNF].I_Value, 51320);

    // Not settled, not signed in, or before the sign-in completed: nothing.
    JOL->SharedPVar[1] = "NIFTY";
    Handlers::call("E17Pressed");
    JOL->SharedPVar[1] = "BANKNIFTY";
    GUI->I0Status = "Settings";
    Handlers::call("E17Pressed");
    GUI->I0Status = "AB1234";
    JOL->Ready_Once = true;
    Handlers::call("E17Pressed");
    EXPECT_EQ(GUI->leg[BNF].E17flag, "SCALP-20");
}

TEST_F(CandleCommands, PatternButtonsOfferTheLevelsAsTextOnly) {
    GUI->H0Status = "5";
    JOL->df_BU_BE_SL["NF5M"] = {24480.1, 24560.5};
    JOL->df_BU_BE_SL["BNF5M"] = {51100, 51400};
    GUI->leg[NF].G_Value = 1;
    Handlers::call("I2Pressed");
    EXPECT_EQ(Win->text("G9"), "24480.10");
    EXPECT_EQ(Win->text("I9"), "24560.50");
    EXPECT_EQ(GUI->leg[NF].G_Value, 1) << "a suggestion until confirmed";
    EXPECT_TRUE(colours("G9", "#99FF99", "blue"));
    EXPECT_TRUE(colours("I9", "#FF99FF", "blue"));
    EXPECT_EQ(focused(), Win->cell("D0"));
    // The trader confirms the cell: now the level is stored.
    Win->edit("G9")->setFocus();
    emit Win->edit("G9")->returnPressed();
    EXPECT_DOUBLE_EQ(GUI->leg[NF].G_Value, 24480.1);
    // One second later all six stop cells are blue on white, the red of a scalp band too.
    setCellColors("I11", QString("white"), QString("red"));
    ASSERT_TRUE(QTest::qWaitFor([] { return colours("G9", "white", "blue") && colours("I11", "white", "blue"); },
                                3000));

    struct Case {
        const char *what;
        const char *chart;
        bool open, requested;
        QString shown;
        bool copies;
    };
    const Case cases[] = {
        {"pull-back mode on display", "CHART ( PB )", false, false, "NIFTY", false},
        {"pull-back mode, another index on display", "CHART ( PB )", false, false, "BANKNIFTY", true},
        {"a released entry on display", "CHART", false, true, "NIFTY", false},
        {"an open position", "CHART", true, false, "BANKNIFTY", false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        GUI->leg[NF].E7flag = k.chart;
        JOL->leg[NF].LEG = k.open;
        JOL->leg[NF].Intreasted_Trade = k.requested;
        JOL->oc_symbol = k.shown;
        Win->setText("G9", "kept");
        setCellColors("G9", QString("white"), QString("blue"));
        Handlers::call("I2Pressed");
        EXPECT_EQ(Win->text("G9"), k.copies ? "24480.10" : "kept");
        EXPECT_TRUE(colours("G9", "#99FF99", "blue")) << "flashes whether or not it copied";
    }
    GUI->leg[NF].E7flag = "CHART";
    JOL->leg[NF].LEG = false;
    JOL->leg[NF].Intreasted_Trade = false;
    JOL->oc_symbol = "NIFTY";

    // A frame whose patterns were never computed: no copy, no flash.
    GUI->H0Status = "75";
    Win->setText("G9", "kept");
    setCellColors("G9", QString("white"), QString("blue"));
    Handlers::call("I2Pressed");
    EXPECT_EQ(Win->text("G9"), "kept");
    EXPECT_TRUE(colours("G9", "white", "blue"));
    // "DHL" (the time frame at sign-in): no copy, but the flash.
    GUI->H0Status = "DHL";
    Handlers::call("I2Pressed");
    EXPECT_EQ(Win->text("G9"), "kept");
    EXPECT_TRUE(colours("G9", "#99FF99", "blue"));
    // Before sign-in only the focus moves.
    GUI->I0Status = "Profile";
    GUI->H0Status = "5";
    setCellColors("G10", QString("white"), QString("blue"));
    Win->cell("H2")->setFocus();
    Handlers::call("I3Pressed");
    EXPECT_EQ(Win->text("G10"), "0.0");
    EXPECT_TRUE(colours("G10", "white", "blue"));
    EXPECT_EQ(focused(), Win->cell("D0"));
}

} // namespace
