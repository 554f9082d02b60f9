// The index buttons and the expiry combos: the handshake, the cells they show and the
// restart of the main cycle.
#include "entry/entry_env.h"
#include "shell/handlers.h"
#include "shell/timers.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Each test presses an index button or changes an expiry combo, then checks the shared request
// slots, the cells and the main cycle's timer. SetUp arms that timer at 60000 ms: a cancelled pass
// shows as an inactive schedule, a restart as another interval and a refused press as no change.
// Checks made right after a click see its immediate effects, while the two polling helpers run the
// event loop for up to a second to catch the restart.
class IndexButtons : public EntryShell {
protected:
    void SetUp() override {
        EntryShell::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // checked for here.
        if (HasFatalFailure())
            return;
        // A pending main-cycle pass, far away, so that a stop and a restart show.
        start_schedule("QEL_MAIN", 60000);
    }
    // Runs the event loop until the main cycle's timer was restarted with `interval`.
    static bool mainCycleRestartedWith(int interval) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1000) {
            QCoreApplication::processEvents();
            if (schedule_interval("QEL_MAIN") == interval)
                return true;
        }
        return false;
    }
    // Runs the event loop until the far-away pass was replaced by a restart (a 0 ms
    // restart may already have run its pass, which arms the timer anew).
    static bool mainCycleRestarted() {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1000) {
            QCoreApplication::processEvents();
            if (schedule_interval("QEL_MAIN") != 60000)
                return true;
        }
        return false;
    }
};

} // namespace

TEST_F(IndexButtons, SwitchingShowsTheNewIndexAndRestartsTheMainCycle) {
    GuiLeg &g = GUI->leg[BNF];
    g.E17flag = "SCALP-20";
    g.E7flag = "CHART";
    g.G12flag = "F ( P / L )-33%";
    // Seeded with a nonzero level, so that the 0.0 expected below proves the switch cleared it.
    g.E_Value = 48100.0;
    Win->setText("C2", "22000");
    Win->button("H3")->click();

    EXPECT_EQ(JOL->SharedPVar.value(0), "BANKNIFTY");
    EXPECT_EQ(JOL->SharedPVar.value(1), "NIFTY") << "slot 1 is the main cycle's";
    EXPECT_EQ(bg("H3"), "green");
    EXPECT_EQ(fg("H3"), "white");
    EXPECT_EQ(bg("H2"), "white");
    EXPECT_EQ(fg("H2"), "blue");
    EXPECT_EQ(txt("E17"), "SCALP-20");
    EXPECT_EQ(fg("E17"), "red");
    EXPECT_EQ(bg("E17"), "#FFE6E6");
    EXPECT_EQ(txt("E7"), "CHART");
    EXPECT_EQ(txt("G12"), "F ( P / L )-33%");
    EXPECT_EQ(g.E_Value, 0.0);
    EXPECT_EQ(txt("E10"), "0.0");
    EXPECT_EQ(bg("C2"), "white");
    EXPECT_EQ(fg("C2"), "blue");
    // Has to come before anything runs the event loop, since the restart would arm the timer
    // again.
    EXPECT_FALSE(schedule_active("QEL_MAIN")) << "the pending pass is cancelled at once";
    EXPECT_TRUE(mainCycleRestarted());
}

TEST_F(IndexButtons, ABreakOutIndexWithoutALevelInvitesOne) {
    GUI->leg[SNX].E7flag = "CHART ( BO )";
    Win->setText("E11", "");
    Win->button("H4")->click();
    EXPECT_EQ(GUI->leg[SNX].E_Value, 0.0);
    QLineEdit *e11 = Win->edit("E11");
    EXPECT_EQ(e11->text(), "0.0");
    EXPECT_TRUE(e11->isEnabled());
    // The whole text is selected, so the first key typed replaces the 0.0.
    EXPECT_EQ(e11->selectedText(), "0.0");
    EXPECT_EQ(styleValue("E11", "selection-background-color"), "red");
}

TEST_F(IndexButtons, AnOpenLegKeepsItsEntryReference) {
    GUI->leg[BNF].E_Value = 48123.5;
    Win->setText("E10", "48123.50");
    // The open leg makes the difference: without it, the first test's switch to the same index
    // resets E_Value to 0.0.
    JOL->leg[BNF].LEG = true;
    Win->button("H3")->click();
    EXPECT_DOUBLE_EQ(GUI->leg[BNF].E_Value, 48123.5);
    EXPECT_EQ(txt("E10"), "48123.50");
}

TEST_F(IndexButtons, RefusedWithoutAnyEffect) {
    struct Case {
        const char *what;
        const char *button;
        std::function<void()> setUp;
    };
    const Case cases[] = {
        {"the index already displayed", "H2", [] {}},
        {"requested, not yet shown", "H4", [] { JOL->SharedPVar[0] = "BANKNIFTY"; }},
        {"switching", "H4",
         [] {
             JOL->SharedPVar[0] = "BANKNIFTY";
             JOL->oc_symbol = "BANKNIFTY";
         }},
        {"not signed in", "H3", [] { GUI->I0Status = "Logout"; }},
    };
    for (const Case &c : cases) {
        c.setUp();
        // Copied after the case's own setup, so that the comparison sees only what the click
        // changed.
        const auto handshake = JOL->SharedPVar;
        const QString h2 = Win->cell("H2")->styleSheet();
        Win->button(c.button)->click();
        EXPECT_EQ(JOL->SharedPVar, handshake) << c.what;
        EXPECT_EQ(Win->cell("H2")->styleSheet(), h2) << c.what;
        EXPECT_TRUE(schedule_active("QEL_MAIN")) << c.what << ": the main cycle is left alone";
        // All cases share one fixture, so the settled NIFTY state is put back before the next. The
        // timer is not armed again: one wrongly accepted click could fail the later cases too.
        JOL->SharedPVar = {{0, "NIFTY"}, {1, "NIFTY"}};
        JOL->oc_symbol = "NIFTY";
        GUI->I0Status = "AB1234";
    }
}

TEST_F(IndexButtons, ExpiryCombosRestartTheMainCycleWhenSignedIn) {
    QComboBox *b17 = Win->combo("B17");
    b17->addItem("2026-12-31");
    b17->setCurrentIndex(1);
    EXPECT_FALSE(schedule_active("QEL_MAIN"));
    EXPECT_TRUE(mainCycleRestartedWith(10));

    // Armed far away again, so that an unchanged 60000 shows the second combo change restarted
    // nothing.
    start_schedule("QEL_MAIN", 60000);
    GUI->I0Status = "Logging";
    // Going from 1 back to 0 is a real index change, so only the sign-in status differs from the
    // first half.
    b17->setCurrentIndex(0);
    EXPECT_TRUE(schedule_active("QEL_MAIN"));
    EXPECT_EQ(schedule_interval("QEL_MAIN"), 60000);
}
