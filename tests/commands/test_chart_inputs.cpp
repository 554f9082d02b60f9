// The chart inputs of rows 9 to 11, the chart mode and the 1:1 switch.
#include "entry/entry_env.h"
#include "shell/handlers.h"

#include <QLineEdit>
#include <QTest>

namespace {

// Drives the cells through their real line edits, so the connected signals run the handlers, and
// then compares the stored field with the text echoed in the cell. The buttons E7 and H8 are run
// by handler name instead.
class ChartInputs : public EntryShell {
protected:
    // Types into a cell and confirms with Return, as the trader does.
    static void type(const QString &cell, const QString &text) {
        // The cell is enabled first because a disabled line edit ignores key presses, and E9 to
        // E11 or H9 to H11 may be disabled by the chart mode or the 1:1 switch. Setting the text
        // emits neither returnPressed nor editingFinished, so nothing is stored before the Return.
        QLineEdit *e = Win->edit(cell);
        e->setEnabled(true);
        e->setText(text);
        QTest::keyClick(e, Qt::Key_Return);
    }
};

} // namespace

TEST_F(ChartInputs, StopLevelsStoreTheNumberAndEchoIt) {
    struct Case {
        const char *typed;
        double stored;
        const char *shown;
    };
    // Return runs the handler twice (returnPressed, editingFinished): the second run
    // reads the first one's two-decimal echo.
    const Case cases[] = {
        {"22030.456", 22030.46, "22030.46"}, {"22030", 22030.0, "22030.00"}, {"0", 0.0, "0.0"},
        {"-5", -5.0, "-5.00"},                {"abc", 0.0, "0.0"},           {" 24500.5 ", 24500.5, "24500.50"},
    };
    for (const Case &c : cases) {
        for (Leg l : ALL_LEGS) {
            for (char col : {'G', 'I'}) {
                const QString cell = cellOf(col, l, Row::Input);
                type(cell, c.typed);
                const double stored = col == 'G' ? GUI->leg[l].G_Value : GUI->leg[l].I_Value;
                EXPECT_DOUBLE_EQ(stored, c.stored) << cell.toStdString() << " " << c.typed;
                EXPECT_EQ(txt(cell), c.shown) << cell.toStdString() << " " << c.typed;
            }
        }
    }
    // The selected index and the mode play no part for the stop levels.
    JOL->SharedPVar[0] = "SENSEX";
    type("G9", "22000");
    EXPECT_DOUBLE_EQ(GUI->leg[NF].G_Value, 22000.0);
}

TEST_F(ChartInputs, AnOpenLegsRowIsFrozen) {
    GUI->leg[NF].G_Value = 22030.0;
    GUI->leg[NF].I_Value = 22075.0;
    GUI->leg[NF].H_Value = 15.0;
    GUI->leg[NF].E_Value = 22050.0;
    // Break-out mode is needed for the E9 check: in plain chart mode E9 falls to 0.0 anyway, which
    // would hide whether the open leg protects its level.
    GUI->leg[NF].E7flag = "CHART ( BO )";
    JOL->leg[NF].LEG = true;
    type("G9", "1");
    type("I9", "2");
    type("H9", "99");
    type("E9", "3");
    EXPECT_DOUBLE_EQ(GUI->leg[NF].G_Value, 22030.0);
    // A refusal also writes the stored value back, so the cell does not go on showing the 1 just
    // typed.
    EXPECT_EQ(txt("G9"), "22030.00");
    EXPECT_DOUBLE_EQ(GUI->leg[NF].I_Value, 22075.0);
    EXPECT_DOUBLE_EQ(GUI->leg[NF].H_Value, 15.0);
    EXPECT_EQ(txt("H9"), "15.00");
    EXPECT_DOUBLE_EQ(GUI->leg[NF].E_Value, 22050.0);
    EXPECT_EQ(txt("E9"), "22050.00");
    // The other rows stay editable.
    type("G10", "48000");
    EXPECT_DOUBLE_EQ(GUI->leg[BNF].G_Value, 48000.0);
}

TEST_F(ChartInputs, ProfitPointsHaveAMinimumAndADefault) {
    struct Case {
        const char *cell;
        const char *typed;
        double stored;
        const char *shown;
    };
    // A number that is too small is raised to the row's minimum, 5 to 8 in H9 and 10 to 16 in H10.
    // Empty or unreadable text gives the row's default instead, 25 in H10 and 30 in H11.
    const Case cases[] = {
        {"H9", "5", 8.0, "8.00"},      {"H10", "10", 16.0, "16.00"}, {"H11", "abc", 30.0, "30.00"},
        {"H9", "12.5", 12.5, "12.50"}, {"H10", "", 25.0, "25.00"},   {"H11", "16", 16.0, "16.00"},
    };
    for (const Case &c : cases) {
        type(c.cell, c.typed);
        // The QString makes this a comparison of text; two plain char pointers would be compared
        // by address.
        const Leg l = c.cell == QString("H9") ? NF : c.cell == QString("H10") ? BNF : SNX;
        EXPECT_DOUBLE_EQ(GUI->leg[l].H_Value, c.stored) << c.cell << " " << c.typed;
        EXPECT_EQ(txt(c.cell), c.shown) << c.cell << " " << c.typed;
    }
}

TEST_F(ChartInputs, EntryLevelFollowsTheModeAndTheSelectedIndex) {
    // Plain chart mode uses no level.
    type("E9", "22100");
    EXPECT_EQ(GUI->leg[NF].E_Value, 0.0);
    EXPECT_EQ(txt("E9"), "0.0");
    EXPECT_EQ(fg("E9"), "black");
    // Break-out: stored and echoed in blue.
    GUI->leg[NF].E7flag = "CHART ( BO )";
    type("E9", "22100");
    EXPECT_DOUBLE_EQ(GUI->leg[NF].E_Value, 22100.0);
    EXPECT_EQ(txt("E9"), "22100.00");
    EXPECT_EQ(fg("E9"), "blue");
    // Unreadable text clears the level even in a mode that uses one, so the 22100 stored just
    // before does not survive.
    type("E9", "x");
    EXPECT_EQ(GUI->leg[NF].E_Value, 0.0);
    EXPECT_EQ(txt("E9"), "0.0");
    // Another index selected: E9 shows its stored level again and stores nothing.
    GUI->leg[NF].E_Value = 22100.0;
    JOL->SharedPVar[0] = "BANKNIFTY";
    type("E9", "1");
    EXPECT_DOUBLE_EQ(GUI->leg[NF].E_Value, 22100.0);
    EXPECT_EQ(txt("E9"), "22100.00");
}

TEST_F(ChartInputs, ReturnAndFocusLossBothEchoTheSameValue) {
    // Emits the signals by hand, the last one standing for a later loss of focus. Rounding happens
    // once, 22030.126 to 22030.13, and reading that echo again gives the same number, so repeated
    // runs do not drift.
    QLineEdit *e = Win->edit("G9");
    e->setText("22030.126");
    emit e->returnPressed();
    emit e->editingFinished();
    emit e->editingFinished();
    EXPECT_DOUBLE_EQ(GUI->leg[NF].G_Value, 22030.13) << "the second run reads the first one's echo";
    EXPECT_EQ(txt("G9"), "22030.13");
}

TEST_F(ChartInputs, ChartModeCycles) {
    JOL->SharedPVar = {{0, "BANKNIFTY"}, {1, "BANKNIFTY"}};
    GUI->leg[BNF].E_Value = 48100.0;  // a stale level with an empty risk cell
    Handlers::call("E7Pressed");
    EXPECT_EQ(GUI->leg[BNF].E7flag, "CHART ( BO )");
    EXPECT_EQ(txt("E7"), "CHART ( BO )");
    // Entering break-out mode without a waiting request drops the old level, so a new one has to
    // be typed.
    EXPECT_EQ(GUI->leg[BNF].E_Value, 0.0);
    EXPECT_EQ(txt("E10"), "0.0");
    QLineEdit *e10 = Win->edit("E10");
    EXPECT_TRUE(e10->isEnabled());
    // The 0.0 is selected so that the first key typed replaces it.
    EXPECT_EQ(e10->selectedText(), "0.0");
    EXPECT_EQ(styleValue("E10", "selection-background-color"), "red");
    Handlers::call("E7Pressed");
    EXPECT_EQ(GUI->leg[BNF].E7flag, "CHART ( PB )");
    Handlers::call("E7Pressed");
    EXPECT_EQ(GUI->leg[BNF].E7flag, "CHART");
    // Plain chart mode uses no entry level, so the cell is closed again.
    EXPECT_FALSE(e10->isEnabled());
    EXPECT_EQ(fg("E10"), "black");
    EXPECT_EQ(GUI->leg[NF].E7flag, "CHART") << "only the selected index's mode moves";
}

TEST_F(ChartInputs, AWaitingRequestGoesFromBreakOutBackToChart) {
    GUI->leg[NF].E7flag = "CHART ( BO )";
    // A waiting request changes both rules of the plain cycle: the press skips CHART ( PB ) and
    // goes straight to CHART, and the level is not cleared.
    JOL->leg[NF].BOPB_Active = true;
    GUI->leg[NF].E_Value = 22100.0;
    Win->setText("C13", "-1950.00");
    Handlers::call("E7Pressed");
    EXPECT_EQ(GUI->leg[NF].E7flag, "CHART");
    EXPECT_DOUBLE_EQ(GUI->leg[NF].E_Value, 22100.0) << "the waiting request keeps its level";
}

TEST_F(ChartInputs, ChartModeIsRefusedWhenItCannotApply) {
    struct Case {
        const char *what;
        std::function<void()> setUp;
    };
    const Case cases[] = {
        {"not signed in", [] { GUI->I0Status = "Logout"; }},
        {"leg open", [] { JOL->leg[NF].LEG = true; }},
        {"entry released for placement", [] { JOL->leg[NF].Intreasted_Trade = true; }},
    };
    // Each condition must block the press alone, so the sign-in status and the whole leg are put
    // back after each row. The mode is already CHART, so a press that got through would show as
    // CHART ( BO ).
    for (const Case &c : cases) {
        c.setUp();
        Handlers::call("E7Pressed");
        EXPECT_EQ(GUI->leg[NF].E7flag, "CHART") << c.what;
        GUI->I0Status = "AB1234";
        JOL->leg[NF] = LegFields();
    }
}

TEST_F(ChartInputs, OneToOneSwitch) {
    // Differs from the default of 15, so the return to the default at switching off can be told
    // from points that were merely kept.
    GUI->leg[NF].H_Value = 20.0;
    Handlers::call("H8Pressed");
    EXPECT_TRUE(GUI->PP_equ_SL);
    EXPECT_EQ(txt("H8"), "PROFIT\nPOINTS ( 1 : 1 )");
    // The switch belongs to no single index: it closes the points cells of the three rows
    // together.
    for (const char *c : {"H9", "H10", "H11"}) {
        EXPECT_FALSE(Win->cell(c)->isEnabled()) << c;
        EXPECT_EQ(fg(c), "black") << c;
    }
    EXPECT_DOUBLE_EQ(GUI->leg[NF].H_Value, 20.0) << "switching on leaves the points";
    Handlers::call("H8Pressed");
    EXPECT_FALSE(GUI->PP_equ_SL);
    EXPECT_EQ(txt("H8"), "PROFIT\nPOINTS");
    // Switching off does not bring back the 20 held before; the rows return to the defaults 15, 25
    // and 30.
    EXPECT_EQ(txt("H9"), "15.00");
    EXPECT_EQ(txt("H10"), "25.00");
    EXPECT_EQ(txt("H11"), "30.00");
    EXPECT_DOUBLE_EQ(GUI->leg[NF].H_Value, 15.0);
    EXPECT_TRUE(Win->cell("H10")->isEnabled());
    EXPECT_EQ(fg("H10"), "blue");
}

TEST_F(ChartInputs, OneToOneSwitchWaitsForClearedRows) {
    // Any text in the risk cell counts as a row not cleared yet, even a zero, and the row need not
    // be that of the selected index.
    Win->setText("C14", "0.00");  // a finished trade's risk cell
    Handlers::call("H8Pressed");
    EXPECT_FALSE(GUI->PP_equ_SL);
    Win->setText("C14", "");
    JOL->leg[SNX].LEG = true;
    Handlers::call("H8Pressed");
    EXPECT_FALSE(GUI->PP_equ_SL);
    JOL->leg[SNX].LEG = false;
    // With the risk cell empty and the leg closed the same press works, which shows that those two
    // were what held it back.
    Handlers::call("H8Pressed");
    EXPECT_TRUE(GUI->PP_equ_SL);
}
