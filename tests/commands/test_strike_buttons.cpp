// The strike buttons: the entry gate, the request they record and the entry cycle
// they start.
#include "commands/strike_buttons.h"
#include "entry/entry_env.h"
#include "shell/handlers.h"
#include "shell/timers.h"

#include <QPushButton>
#include <QTest>

using Entry::Side;

// Drives the gate's chart condition alone, without a window. In plain CHART mode a call needs a
// bull level above 0 and strictly below the underlying, and a put needs the underlying strictly
// below the bear level: 22050 passes against 22075, 22080 does not. The PB and BO modes add the
// entry level, on opposite sides of the underlying.
TEST(StrikeGate, ChartConditionByModeAndSide) {
    struct Case {
        Side side;
        const char *mode;
        // The underlying, the entry level, the bull level and the bear level. A row leaves at 0
        // what its case does not use, or what it tests as not set.
        double und, e, g, i;
        bool holds;
    };
    const Case cases[] = {
        {Side::Call, "CHART", 22050, 0, 22030, 0, true},
        {Side::Call, "CHART", 22050, 0, 0, 0, false},          // no bull level
        {Side::Call, "CHART", 22030, 0, 22030, 0, false},      // strict
        {Side::Put, "CHART", 22050, 0, 0, 22075, true},
        {Side::Put, "CHART", 22080, 0, 0, 22075, false},
        {Side::Call, "CHART ( PB )", 22050, 22040, 0, 0, true},  // no lower bound on the bull level
        {Side::Call, "CHART ( PB )", 22050, 22050, 0, 0, false},
        {Side::Call, "CHART ( BO )", 22050, 22100, 0, 0, true},
        {Side::Call, "CHART ( BO )", 22050, 22050, 0, 0, false},  // equal to the underlying
        {Side::Call, "CHART ( BO )", 22050, 22100, 22100, 0, false},
        {Side::Put, "CHART ( PB )", 22050, 22060, 0, 22080, true},
        {Side::Put, "CHART ( PB )", 22050, 22060, 0, 22060, false},
        {Side::Put, "CHART ( BO )", 22050, 22000, 0, 22080, true},
        {Side::Put, "CHART ( BO )", 22050, 0.0, 0, 22080, false},  // an entry level of 0 never passes
        {Side::Call, "SCALP", 22050, 0, 22030, 0, false},
    };
    // One loop checks the whole table, and the streamed text names the row, since the line number
    // of a failure would be the same for each.
    for (const Case &c : cases)
        EXPECT_EQ(Commands::chartConditionHolds(c.side, c.mode, c.und, c.e, c.g, c.i), c.holds)
            << c.mode << " " << (c.side == Side::Call ? "call" : "put") << " " << c.und << " " << c.e;
}

namespace {

// Starts from a state in which a click on either side is accepted: an index in force, a profile,
// levels, asks and quotes. The refusal tests then spoil one condition at a time, so a refusal can
// be put down to that condition.
class StrikeButtons : public EntryShell {
protected:
    void SetUp() override {
        EntryShell::SetUp();
        if (HasFatalFailure())
            return;
        // With the underlying at 22050, the bull level lies below it and the bear level above it,
        // so both sides pass the strict comparisons of plain CHART mode.
        GUI->leg[NF].G_Value = 22030.0;
        GUI->leg[NF].I_Value = 22075.0;
        // The gate reads the ask from these cells, three for calls and three for puts; a cell at
        // 0.0 gets the click refused.
        for (const char *c : {"B2", "B3", "B4", "F2", "F3", "F4"})
            Win->setText(c, "150.00");
        JOL->CE_ITM_ASK = 150.0;
        quote(NF, 22000, "CE", 149.0, 150.0);
        quote(NF, 22100, "PE", 149.0, 150.0);
    }
    // True while a click has left no trace on the leg: no request, no side, and the expiry combo
    // still enabled. The last matters because an accepted click locks the expiry along with
    // recording the request.
    bool untouched(Leg l) const {
        const LegFields &f = JOL->leg[l];
        return f.SharedPVar.empty() && f.CEPE.isEmpty() && Win->cell(indexInfo(l).expiryCombo)->isEnabled();
    }
};

} // namespace

TEST_F(StrikeButtons, AnAcceptedClickRecordsTheRequestAndStartsTheCycle) {
    // Leftovers of an earlier order. An accepted click has to clear both flags, or the new request
    // would start out as already rejected.
    JOL->leg[NF].Order_Rejected = true;
    JOL->leg[NF].BuyQty_Flag = true;
    JOL->Limit_Factor = -5.0;  // the order stays open: only the start matters here
    Win->button("C2")->click();
    const LegFields &f = JOL->leg[NF];
    EXPECT_EQ(f.SharedPVar.type, "CE");
    EXPECT_EQ(f.SharedPVar.moneyness, "ITM");
    EXPECT_EQ(f.SharedPVar.strike, 22000);
    EXPECT_EQ(f.CEPE, "CE");
    EXPECT_FALSE(f.Order_Rejected);
    EXPECT_FALSE(f.BuyQty_Flag);
    EXPECT_FALSE(Win->cell("B17")->isEnabled());
    EXPECT_EQ(txt("C2"), "22000");
    EXPECT_EQ(bg("C2"), "green");
    EXPECT_EQ(fg("C2"), "white");
    // Focus can move only in an active window, which a test run may not have, so the check is
    // dropped in that case.
    EXPECT_TRUE(Win->cell("D0")->hasFocus() || !Win->isActiveWindow());
    // The entry cycle runs its first pass once the click has been handled.
    EXPECT_EQ(f.BuySell, 0);
    // The wait runs the event loop, which lets the first pass happen. BuySell then tells which
    // button was taken up: 1 for this ITM call, 2 for an ATM call and 6 for an ITM put in the
    // tests below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.BuySell == 1; }, 2000));
    EXPECT_EQ(txt("C9"), "22000  CE");
    // The order is still open, so the schedule would go on running past the end of the test.
    stop_schedule("NF_BUY");
}

// The put column runs the other way round: its in-the-money strike is in the bottom row, E4, and
// lies above the underlying (22100 against 22050), where the call's 22000 is in the top row.
TEST_F(StrikeButtons, PutButtonsTakeThePutSide) {
    JOL->Limit_Factor = -5.0;
    Win->button("E4")->click();
    const LegFields &f = JOL->leg[NF];
    EXPECT_EQ(f.SharedPVar.type, "PE");
    EXPECT_EQ(f.SharedPVar.moneyness, "ITM");
    EXPECT_EQ(f.SharedPVar.strike, 22100);
    EXPECT_EQ(bg("E4"), "red");
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.BuySell == 6; }, 2000));
    stop_schedule("NF_BUY");
}

TEST_F(StrikeButtons, IgnoredSilentlyWhileUnsettledOrWithoutAProfile) {
    struct Case {
        const char *what;
        // A click counts only when both slots and the index shown agree and a profile is chosen.
        // The first two rows break the agreement in different places; the third has full agreement
        // but the profile box still at its caption.
        QString slot0, slot1, shown, profile;
    };
    const Case cases[] = {
        {"index requested, ladder not shown yet", "BANKNIFTY", "NIFTY", "NIFTY", "AB1234"},
        {"switching", "BANKNIFTY", "NIFTY", "BANKNIFTY", "AB1234"},
        {"no profile chosen", "NIFTY", "NIFTY", "NIFTY", "Profile"},
    };
    for (const Case &c : cases) {
        JOL->SharedPVar = {{0, c.slot0}, {1, c.slot1}};
        JOL->oc_symbol = c.shown;
        GUI->I0Status = c.profile;
        const QString before = console();
        Win->button("C2")->click();
        // Gives deferred work time to run. Without it the checks for no schedule and no box would
        // pass merely because nothing had had its turn yet.
        QTest::qWait(10);
        EXPECT_TRUE(untouched(NF)) << c.what;
        EXPECT_TRUE(untouched(BNF)) << c.what;
        EXPECT_EQ(txt("C2"), "0") << c.what;
        EXPECT_FALSE(schedule_active("NF_BUY")) << c.what;
        EXPECT_EQ(console(), before) << c.what << ": no diagnostics";
        EXPECT_TRUE(modalBoxes.isEmpty()) << c.what;
    }
}

// A refused click differs from an ignored one: it writes nothing to the leg either, but its reason
// reaches the console and a box. The diagnostics run from the event loop, so each case checks the
// leg twice, straight after the click and again once the box has appeared.
TEST_F(StrikeButtons, RefusedClicksAreDiagnosedAndWriteNothing) {
    struct Case {
        const char *what;
        // Spoils exactly one condition of the fixture's good state. Whatever a case changes here
        // must be restored at the end of the loop, or the next case is refused for the wrong
        // reason.
        std::function<void()> setUp;
        QString item;  // the diagnostics' console item
        QString box;   // and the Error / Information box's text
    };
    const Case cases[] = {
        {"strike cell filled", [] { Win->setText("C9", "22000  CE"); }, "You are already in Trade (NIFTY)",
         "Please Check following\n\nYou are already in Trade"},
        {"bull level 0", [] { GUI->leg[NF].G_Value = 0.0; }, "BULL SL (NIFTY)", "Please Check following .\n\nBULL SL"},
        {"break-out level equal to the underlying",
         [] {
             // In this mode a call needs its entry level strictly above the underlying, so 22050
             // against 22050 is refused.
             GUI->leg[NF].E7flag = "CHART ( BO )";
             GUI->leg[NF].E_Value = 22050.0;
         },
         "Break-Out Value (NIFTY)", "Please Check following\n\n Break-Out Value"},
        {"no ladder", [] { JOL->CE_ITM_STRIKE = 0; }, "CE ITM ASK Price & Strike",
         "Please Check following\n\nCE ITM ASK Price & Strike"},
        {"balance 0", [] { Win->setText("G17", "0.00"); }, "LIVE BALANCE", "Please Check following\n\nLIVE BALANCE"},
        {"no ask", [] { Win->setText("B2", "0.0"); }, "CE ITM ASK Price & Strike",
         "Please Check following\n\nCE ITM ASK Price & Strike"},
        {"balance not a number", [] { Win->setText("G17", "x"); }, "LIVE BALANCE",
         "Please Check following\n\nLIVE BALANCE"},
    };
    for (const Case &c : cases) {
        c.setUp();
        modalBoxes.clear();
        Win->button("C2")->click();
        EXPECT_TRUE(untouched(NF)) << c.what;
        EXPECT_TRUE(modalBoxes.isEmpty()) << c.what << ": the diagnostics run after the click";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !modalBoxes.isEmpty(); }, 1000)) << c.what;
        EXPECT_EQ(lastLine(), "10:00:00, Please Check : " + c.item) << c.what;
        EXPECT_TRUE(modalBoxes.last().contains(c.box)) << c.what << ": " << modalBoxes.last().toStdString();
        EXPECT_TRUE(untouched(NF)) << c.what;
        EXPECT_FALSE(schedule_active("NF_BUY")) << c.what;
        // Back to an acceptable state for the next case.
        Win->setText("C9", "");
        GUI->leg[NF].G_Value = 22030.0;
        GUI->leg[NF].E7flag = "CHART";
        GUI->leg[NF].E_Value = 0.0;
        // Brings back the call strike that the case without a ladder set to 0.
        setLadder(NF, 22050.0);
        Win->setText("G17", "100000.00");
        Win->setText("B2", "150.00");
    }
}

TEST_F(StrikeButtons, PutRefusalsUseThePutDiagnostics) {
    // A put needs the underlying below the bear level; 22050 is not below 22000, so the gate
    // refuses.
    GUI->leg[NF].I_Value = 22000.0;  // below the underlying
    Win->button("E3")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !modalBoxes.isEmpty(); }, 1000));
    EXPECT_TRUE(console().contains("10:00:00, Please Check : BEAR SL (NIFTY)"));
    EXPECT_TRUE(untouched(NF));
}

TEST_F(StrikeButtons, ASecondClickBeforeTheStrikeCellFillsReplacesTheRequest) {
    // Break-out with no bull level passes the gate, but the cycle finds no valid stop
    // and does not take the request up.
    GUI->leg[NF].E7flag = "CHART ( BO )";
    // 22100 is above the underlying at 22050, which is enough for the gate in this mode even with
    // the bull level at 0.
    GUI->leg[NF].E_Value = 22100.0;
    GUI->leg[NF].G_Value = 0.0;
    Win->button("C2")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return console().contains("Check NIFTY Bull Stoploss (CE ITM) "); }, 1000));
    // The gate takes a filled C9 as being in a trade. Still empty, it lets the second click
    // through to replace the request.
    EXPECT_TRUE(txt("C9").isEmpty());
    Win->button("C3")->click();
    EXPECT_EQ(JOL->leg[NF].SharedPVar.moneyness, "ATM");
    EXPECT_EQ(JOL->leg[NF].SharedPVar.strike, 22050);
    // Lets the pass started by the second click run before the schedule is stopped, so it does not
    // spill over into the next test.
    QTest::qWait(20);
    stop_schedule("NF_BUY");
}

// Only the button of the request in force stays marked, whichever side replaces which.
// The clicks follow each other before the entry cycle's first pass, so each replaces a
// request not yet taken up.
TEST_F(StrikeButtons, AReplacingClickLeavesOnlyItsOwnButtonMarked) {
    struct Click {
        const char *button;
        const char *bg;  // its mark
    };
    // The order covers each kind of replacement: call by call (C2 to C4), call by put (C4 to E3),
    // put by put (E3 to E2) and put by call (E2 to C3).
    const Click clicks[] = {{"C2", "green"}, {"C4", "green"}, {"E3", "red"}, {"E2", "red"}, {"C3", "green"}};
    for (const Click &c : clicks) {
        Win->button(c.button)->click();
        ASSERT_TRUE(txt("C9").isEmpty()) << c.button << ": the request is not taken up";
        // All six buttons are looked at after each click, since a mark left behind could be on
        // either side.
        for (const char *b : {"C2", "C3", "C4", "E2", "E3", "E4"}) {
            const bool chosen = QString(b) == c.button;
            EXPECT_EQ(bg(b), chosen ? c.bg : "white") << "after " << c.button << ": " << b;
            EXPECT_EQ(fg(b), chosen ? "white" : "blue") << "after " << c.button << ": " << b;
        }
    }
    // The last click was C3, so the request in force is the ATM call and nothing of the four
    // before it remains.
    EXPECT_EQ(JOL->leg[NF].SharedPVar.type, "CE");
    EXPECT_EQ(JOL->leg[NF].SharedPVar.moneyness, "ATM");
    JOL->Limit_Factor = -5.0;  // an order a first pass may place stays open
    QTest::qWait(5);
    stop_schedule("NF_BUY");
}

// A break-out put whose level is negative is refused at the gate; the diagnostics say
// why, as for a level of 0.
TEST_F(StrikeButtons, ABreakOutPutWithANegativeLevelIsRefusedWithItsReason) {
    // Both levels are below the underlying, as a break-out put requires, so only the demand for a
    // level above 0 can refuse them.
    for (const double level : {0.0, -5.0}) {
        modalBoxes.clear();
        // The console keeps the first round's line, which reads the same as the second's.
        // Comparing only the text after this mark shows that each round wrote its own line, and
        // just that one.
        const int mark = console().size();
        GUI->leg[NF].E7flag = "CHART ( BO )";
        GUI->leg[NF].E_Value = level;
        Win->button("E3")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !modalBoxes.isEmpty(); }, 1000)) << level;
        EXPECT_EQ(console().mid(mark).trimmed(), "10:00:00, Please Check : Break-Out Value (NIFTY)") << level;
        EXPECT_TRUE(modalBoxes.last().contains("Please Check following\n\n Break-Out Value")) << level;
        EXPECT_TRUE(untouched(NF)) << level;
        EXPECT_FALSE(schedule_active("NF_BUY")) << level;
    }
}

// The leg follows the index on display, not the button: the same C3 that serves NIFTY elsewhere
// must here write to BNF and leave the other two legs alone.
TEST_F(StrikeButtons, EachIndexGetsItsOwnLeg) {
    JOL->Limit_Factor = -5.0;
    // BANKNIFTY on display.
    JOL->SharedPVar = {{0, "BANKNIFTY"}, {1, "BANKNIFTY"}};
    // The slots and the shown index must all name BANKNIFTY, or the click would be ignored as
    // unsettled.
    JOL->oc_symbol = "BANKNIFTY";
    JOL->mkt[BNF].Und_Value = 48050.0;
    // 48000 is below the underlying at 48050, so the call passes the chart condition.
    GUI->leg[BNF].G_Value = 48000.0;
    // The strike fields belong to the ladder on display and are not kept per leg, so the NIFTY
    // value is overwritten here.
    JOL->CE_ATM_STRIKE = 48000;
    Win->button("C3")->click();
    EXPECT_EQ(JOL->leg[BNF].SharedPVar.strike, 48000);
    // C17 is this leg's expiry combo, as B17 is for NIFTY.
    EXPECT_FALSE(Win->cell("C17")->isEnabled());
    EXPECT_TRUE(untouched(NF));
    EXPECT_TRUE(untouched(SNX));
    ASSERT_TRUE(QTest::qWaitFor([] { return JOL->leg[BNF].BuySell == 2; }, 2000));
    stop_schedule("BNF_BUY");
    EXPECT_FALSE(schedule_active("NF_BUY"));
}

// Calls the handlers through their registered names instead of clicking, so a missing or misspelt
// name shows up here.
TEST_F(StrikeButtons, HandlersAreWiredByName) {
    for (const char *h : {"C2Pressed", "C3Pressed", "C4Pressed", "E2Pressed", "E3Pressed", "E4Pressed"}) {
        // The leg and C9 are reset for each handler. A request left by the one before would
        // satisfy the check by itself, and a filled C9 would get the call refused.
        JOL->leg[NF] = LegFields();
        Win->setText("C9", "");
        Handlers::call(h);
        EXPECT_FALSE(JOL->leg[NF].SharedPVar.empty()) << h;
        stop_schedule("NF_BUY");
        QTest::qWait(5);
        // Stopped twice: the wait lets a first pass that was still pending run, and this ends any
        // schedule that pass set up after the first stop.
        stop_schedule("NF_BUY");
    }
}
