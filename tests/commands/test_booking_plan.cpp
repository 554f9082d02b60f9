// The booking-plan button G12 and the manual exit buttons I13 to I15: the plan's cycle
// and when it may change, and the gate of a manual exit request.
#include "commands/booking_plan.h"
#include "entry/entry_env.h"
#include "shell/style.h"

#include <QPushButton>
#include <functional>

namespace {

// Clicks the real buttons of the entry shell and reads the result from the leg fields, the cells,
// the focus and the console. A click is judged by all four, since a refused one must leave the
// first two and the console alone but still move the focus.
class PlanAndExitButtons : public EntryShell {
protected:
    // Parks the focus on C17 first, because QPushButton::click() does not move it: if the handler
    // fails to send it on, focusOnD0 notices.
    void click(const QString &cell) {
        Win->activateWindow();
        Win->cell("C17")->setFocus();
        Win->button(cell)->click();
    }
    // A widget reports no focus while its window is inactive, so on a platform that does not
    // activate the window this check passes without testing anything.
    static bool focusOnD0() { return Win->cell("D0")->hasFocus() || !Win->isActiveWindow(); }
};

} // namespace

TEST(BookingPlanCycle, FivePlansAndBack) {
    using Commands::nextBookingPlan;
    // The plan's text is itself the state, so the next plan is found from the text alone. A text
    // that is not in the cycle leads to the plain plan, which is also where the 100% plan wraps
    // to.
    EXPECT_EQ(nextBookingPlan("F ( P / L )"), "F ( P / L )-20%");
    EXPECT_EQ(nextBookingPlan("F ( P / L )-20%"), "F ( P / L )-33%");
    EXPECT_EQ(nextBookingPlan("F ( P / L )-33%"), "F ( P / L )-50%");
    EXPECT_EQ(nextBookingPlan("F ( P / L )-50%"), "F ( P / L )-100%");
    EXPECT_EQ(nextBookingPlan("F ( P / L )-100%"), "F ( P / L )");
    EXPECT_EQ(nextBookingPlan("anything"), "F ( P / L )");
}

TEST_F(PlanAndExitButtons, G12CyclesTheDisplayedIndexsPlanAndShowsIt) {
    // Begins at -20% because the leg starts on the plain plan; the fifth click proves the wrap.
    const QStringList shown{"F ( P / L )-20%", "F ( P / L )-33%", "F ( P / L )-50%", "F ( P / L )-100%",
                            "F ( P / L )"};
    for (const QString &plan : shown) {
        click("G12");
        EXPECT_EQ(GUI->leg[NF].G12flag, plan);
        EXPECT_EQ(txt("G12"), plan);
        EXPECT_TRUE(focusOnD0());
    }
    EXPECT_EQ(GUI->leg[BNF].G12flag, "F ( P / L )");
    EXPECT_EQ(GUI->leg[SNX].G12flag, "F ( P / L )");
    EXPECT_TRUE(console().indexOf("F ( P / L )") < 0) << "the button prints nothing";
}

TEST_F(PlanAndExitButtons, EachIndexHasItsOwnPlan) {
    // The displayed index and both shared entries are moved together, since a click is refused
    // while one of them disagrees.
    JOL->oc_symbol = "SENSEX";
    JOL->SharedPVar = {{0, "SENSEX"}, {1, "SENSEX"}};
    click("G12");
    click("G12");
    EXPECT_EQ(GUI->leg[SNX].G12flag, "F ( P / L )-33%");
    EXPECT_EQ(txt("G12"), "F ( P / L )-33%");
    EXPECT_EQ(GUI->leg[NF].G12flag, "F ( P / L )");
}

TEST_F(PlanAndExitButtons, G12IsRefusedWhileThePlanIsInUseOrTheIndexNotSettled) {
    // Each make breaks a single condition of a state in which the click would be accepted, so a
    // refusal can only come from that condition.
    struct Case {
        const char *what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a leg is open", [] { JOL->leg[NF].LEG = true; }},
        {"an entry request is accepted", [] { JOL->leg[NF].Intreasted_Trade = true; }},
        {"the lots cell shows the lots", [] { Win->setText("B9", "3"); }},
        {"the lots cell shows 0 after an exit", [] { Win->setText("B9", "0"); }},
        {"an index change is not settled", [] { JOL->SharedPVar[0] = "BANKNIFTY"; }},
        {"the main cycle has not shown the index yet", [] { JOL->SharedPVar[1] = "SENSEX"; }},
        {"before sign-in no index is displayed", [] { JOL->oc_symbol.clear(); }},
    };
    // Everything a former row may have changed is put back before make runs. The plan starts at
    // -20% rather than at the plain one, so both a step forward to -33% and a reset to the plain
    // plan would be seen.
    for (const Case &c : cases) {
        JOL->leg[NF].LEG = false;
        JOL->leg[NF].Intreasted_Trade = false;
        Win->setText("B9", "");
        JOL->oc_symbol = "NIFTY";
        JOL->SharedPVar = {{0, "NIFTY"}, {1, "NIFTY"}};
        GUI->leg[NF].G12flag = "F ( P / L )-20%";
        Win->setText("G12", "F ( P / L )-20%");
        c.make();
        const int lines = console().size();
        click("G12");
        EXPECT_EQ(GUI->leg[NF].G12flag, "F ( P / L )-20%") << c.what;
        EXPECT_EQ(txt("G12"), "F ( P / L )-20%") << c.what;
        EXPECT_TRUE(focusOnD0()) << c.what;
        EXPECT_EQ(console().size(), lines) << c.what;
    }
}

TEST_F(PlanAndExitButtons, AManualExitIsAcceptedOnlyForAnOpenLegWithNothingPending) {
    struct Case {
        const char *what;
        std::function<void(LegFields &)> make;
        bool accepted;
    };
    // Captured by value in the three order rows below, which put it into the booking or the exit
    // order of the leg.
    const OrderIntent sell{"NIFTY22000CE", OrderSide::Sell, 130};
    const Case cases[] = {
        {"an open leg, nothing pending", [](LegFields &) {}, true},
        {"no leg", [](LegFields &f) { f.LEG = false; }, false},
        {"no stop shown", [](LegFields &) { Win->setText("H13", ""); }, false},
        {"a target step not yet in place", [](LegFields &f) { f.MayBook = true; }, false},
        {"a booking order working",
         [sell](LegFields &f) { f.bookingOrder = Orders::placed(f.bookingOrder, sell, "250101000000001"); }, false},
        {"a booking whose answer was lost",
         [sell](LegFields &f) { f.bookingOrder = Orders::unanswered(f.bookingOrder, sell, Clock::now()); }, false},
        {"an exit order working",
         [sell](LegFields &f) { f.exitOrder = Orders::placed(f.exitOrder, sell, "111100003"); }, false},
    };
    // Restores the acceptable state on the same leg each time: an open leg, a stop shown in H13
    // and no order in either slot. This is needed because the accepted row leaves I_flag set,
    // Exit_SL at 15 and the button on Wait, and the order rows leave an order behind.
    for (const Case &c : cases) {
        LegFields &f = JOL->leg[NF];
        f.LEG = true;
        f.MayBook = false;
        f.bookingOrder = Orders::release(f.bookingOrder);
        f.exitOrder = Orders::release(f.exitOrder);
        f.SL_in_Points = 15.0;
        f.Exit_SL = 0.0;
        GUI->leg[NF].I_flag = false;
        Win->setText("H13", "22050.00 (1)");
        Win->setText("I13", "+15.00");
        setCellColors("I13", QString("#C6ECC6"), QString("black"));
        c.make(f);
        const int lines = console().size();
        click("I13");
        EXPECT_EQ(GUI->leg[NF].I_flag, c.accepted) << c.what;
        // Accepting copies the points of SL_in_Points into Exit_SL; a refusal leaves the 0.0 set
        // above.
        EXPECT_DOUBLE_EQ(f.Exit_SL, c.accepted ? 15.0 : 0.0) << c.what;
        EXPECT_EQ(txt("I13"), c.accepted ? "Wait" : "+15.00") << c.what;
        EXPECT_EQ(bg("I13"), c.accepted ? "yellow" : "#C6ECC6") << c.what;
        EXPECT_EQ(fg("I13"), "black") << c.what;
        EXPECT_TRUE(focusOnD0()) << c.what;
        EXPECT_EQ(console().size(), lines) << c.what;
    }
}

TEST_F(PlanAndExitButtons, EachExitButtonActsOnItsOwnLeg) {
    for (Leg l : ALL_LEGS) {
        JOL->leg[l].LEG = true;
        // Gives each leg its own points, 10, 20 and 30, so a button that read a neighbour's leg
        // would store the wrong number. The H cell must not be empty either, or the exit is
        // refused.
        JOL->leg[l].SL_in_Points = 10.0 * (l + 1);
        Win->setText(cellOf('H', l, Row::Position), "1.00");
    }
    click("I14");
    EXPECT_TRUE(GUI->leg[BNF].I_flag);
    EXPECT_DOUBLE_EQ(JOL->leg[BNF].Exit_SL, 20.0);
    EXPECT_EQ(txt("I14"), "Wait");
    EXPECT_FALSE(GUI->leg[NF].I_flag);
    EXPECT_FALSE(GUI->leg[SNX].I_flag);
    click("I15");
    EXPECT_TRUE(GUI->leg[SNX].I_flag);
    EXPECT_DOUBLE_EQ(JOL->leg[SNX].Exit_SL, 30.0);
    // I13 was neither filled nor clicked here, so it must still be empty after the other two
    // buttons were used.
    EXPECT_EQ(txt("I13"), "");
}
