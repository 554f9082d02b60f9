// Trailing passes of paper legs on a scripted market: the display, targets and trail
// steps, the stops, the exit and every ending of a paper leg.
#include "trailing/trailing_env.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>

namespace {

const QString Sym = "NIFTY22000CE";

// One lot: 40 points of stop (bull level 22010) at delta 0.6 lose 1560 a lot, and 2 % of
// 100000 covers one. Filled at 150 with the underlying at 22050: targets 22065 and 159.0.
class OneLotCall : public TrailingShell {
protected:
    void fill() override { fillCall(22010.0, 0.6); }
};

} // namespace

TEST_F(OneLotCall, TwoTrailStepsThenThePremiumStopSellsTheLot) {
    ASSERT_EQ(caseNumber, 1);
    GUI->A16flag = "PAPER_ONLY";
    writeSettings("100000.0\n90250.0\n2.0\n");
    Win->setText("F17", "100000.00");
    LegFields &f = JOL->leg[NF];
    ASSERT_EQ(txt("G17"), "90250.00");
    const int before = lines().size();

    // The first pass: the banner, the age, the bid, the P/L and the running cost.
    Clock::advance(65 * 1000);
    market(22050.0, 149.0);
    pass();
    EXPECT_EQ(linesSince(before),
              QStringList{"10:01:05, ********  Started NIFTY Trailing Position ( C1 )  ********"});
    EXPECT_FALSE(f.NWPO);
    EXPECT_EQ(txt("A13"), "NF(01:05)");
    EXPECT_EQ(fg("A13"), "black");
    EXPECT_EQ(txt("F9"), "22050.00");
    EXPECT_EQ(fg("A9"), "black");
    EXPECT_EQ(txt("D13"), "149.00");
    EXPECT_DOUBLE_EQ(f.TPL, -65.0);
    EXPECT_EQ(txt("F13"), "-65.00(-0.67%)");
    EXPECT_EQ(bg("F13"), "red");
    EXPECT_EQ(bg("I13"), "#FFE6E6");
    EXPECT_EQ(txt("I13"), "-40.00");
    EXPECT_DOUBLE_EQ(f.TradeCost, 65.0);
    EXPECT_EQ(txt("G13"), "0.00(65)");

    // The underlying reaches its target with the premium above the buy price: the first
    // step, to break-even.
    Clock::advance(5000);
    market(22066.0, 160.0);
    const int step1 = lines().size();
    pass();
    EXPECT_EQ(linesSince(step1), (QStringList{
                                     "10:01:10, Tr-SL NIFTY22000CE Target Hit in Underlaying: 160.0(22066.0)",
                                     "10:01:10, Tr-SL NIFTY22000CE SL is 1-Time Modified, at: (22050.0)",
                                     "10:01:10, Tr-SL NIFTY22000CE Order (Qty-1), SL at: 150.0(22050.0)",
                                     "10:01:10, Tr-SL NIFTY22000CE Next (Qty-1.0), Will Trail at: 168.0(22080.0)",
                                 }));
    EXPECT_EQ(f.Trail_Count, 1);
    EXPECT_DOUBLE_EQ(f.BuyPriceTr, 160.0);
    EXPECT_DOUBLE_EQ(f.Risk, 0.0);
    EXPECT_FALSE(f.MayBook);
    EXPECT_EQ(txt("I13"), "0.00");
    EXPECT_EQ(txt("E13"), "22080.00(168.00)");
    EXPECT_EQ(txt("H13"), "22050.00 (1)");
    EXPECT_EQ(txt("F13"), "650.00(6.67%)");
    EXPECT_EQ(bg("F13"), "green");
    EXPECT_EQ(bg("I13"), "#C6ECC6");

    // The premium reaches its target: a later step locks 15 points.
    Clock::advance(5000);
    market(22070.0, 168.5);
    const int step2 = lines().size();
    pass();
    EXPECT_EQ(linesSince(step2), (QStringList{
                                     "10:01:15, Tr-SL NIFTY22000CE Target Hit in Premium: 168.5(22070.0)",
                                     "10:01:15, Tr-SL NIFTY22000CE SL is 2-Time Modified, at: (22065.0)",
                                     "10:01:15, Tr-SL NIFTY22000CE Order (Qty-1), SL at: 159.0(22065.0)",
                                     "10:01:15, Tr-SL NIFTY22000CE Next (Qty-1.0), Will Trail at: 177.0(22095.0)",
                                 }));
    EXPECT_EQ(txt("I13"), "+15.00");
    EXPECT_EQ(txt("H13"), "22065.00 (2)");
    EXPECT_DOUBLE_EQ(f.Risk, 585.0);

    // The P/L falls back to the locked 585: the premium stop sells the lot in this pass.
    Clock::advance(5000);
    market(22068.0, 159.0);
    const int exit = lines().size();
    pass();
    EXPECT_EQ(linesSince(exit),
              (QStringList{
                  "NF(C1-Exit) POS (159.0-155.8=3.2)",
                  "10:01:20, Tr-SL NIFTY22000CE P_SL Exit (Qty-1), Tried at: 155.8(22068.0)",
                  "10:01:21, Tr-SL NIFTY22000CE P_SL Taken (Qty-1), at: 159.0(22068.0)",
                  "10:01:21, Tr-SL NIFTY22000CE (Qty-1), BuyPrice:150.0, SellPrice:159.0, Cost:66.0",
                  "10:01:21, SQ-PO NIFTY22000CE Final P/L: 585.0, (Calm)",
                  "10:01:21, ********  Stopped NIFTY Trailing Position  ********",
              }));
    EXPECT_EQ(lineLook("Final P/L: 585.0"), whiteOnGreen());
    EXPECT_EQ(lineLook("Stopped NIFTY Trailing"), plainLook());
    EXPECT_DOUBLE_EQ(f.Exit_SL, 15.0);
    EXPECT_DOUBLE_EQ(f.Curr_PP, 585.0);
    EXPECT_DOUBLE_EQ(f.PP, 585.0);
    // The leg is closed and its row released.
    EXPECT_FALSE(f.LEG);
    EXPECT_TRUE(f.Stop_Trail);
    EXPECT_FALSE(f.SLOrder_id().has_value());
    EXPECT_TRUE(f.OPT_Trade_Symbol.isEmpty());
    EXPECT_DOUBLE_EQ(f.Delta, 0.6);
    EXPECT_FALSE(f.MayBook);
    EXPECT_EQ(txt("I13"), "SL HIT (P)");
    EXPECT_EQ(bg("I13"), "green");
    EXPECT_EQ(fg("I13"), "white");
    EXPECT_EQ(txt("G13"), "585.00(66)");
    EXPECT_EQ(bg("G13"), "green");
    EXPECT_EQ(txt("B9"), "0");
    EXPECT_EQ(txt("B13"), "0.00");
    EXPECT_EQ(txt("C13"), "0.00");
    EXPECT_EQ(txt("F13"), "0.00");
    EXPECT_EQ(bg("F13"), "white");
    EXPECT_EQ(bg("C13"), "white");
    EXPECT_EQ(bg("D9"), "white");
    EXPECT_EQ(bg("H13"), "white");
    EXPECT_EQ(bg("D13"), "#99FF99");
    EXPECT_EQ(bg("H9"), "white");
    EXPECT_EQ(fg("H9"), "blue");
    // The paper balance takes back the purchase value and the result, and is stored.
    EXPECT_EQ(txt("G17"), "100585.00");
    EXPECT_EQ(readSettings(), "100000.00\n100585.00\n2.0\n");
    EXPECT_TRUE(GUI->Allow_Change);
    // The entry cycle stops after the pass; no further pass is scheduled.
    start_schedule("NF_BUY", 1000);
    QApplication::processEvents();
    EXPECT_FALSE(schedule_active("NF_BUY"));
}

TEST_F(OneLotCall, AStepThatLeavesTheProfitAtTheLockedRiskFiresThePremiumStopInTheSamePass) {
    LegFields &f = JOL->leg[NF];
    market(22066.0, 150.05);  // the underlying target with the premium a tick up
    pass();
    ASSERT_EQ(f.Trail_Count, 1);
    ASSERT_TRUE(f.LEG);
    // The next target on the underlying with the premium barely above the reference:
    // 15 points (9.0 a unit) locked, but only 0.1 a unit of profit.
    market(22081.0, 150.1);
    const int before = lines().size();
    pass();
    const QStringList got = linesSince(before);
    ASSERT_GE(got.size(), 5);
    EXPECT_TRUE(got[1].endsWith("SL is 2-Time Modified, at: (22065.0)")) << got[1].toStdString();
    EXPECT_EQ(got[4], "NF(C1-Exit) POS (150.1-150.1=0.0)");
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(txt("I13"), "SL HIT (P)");
}

TEST_F(OneLotCall, ALegKeepsThePaperModeOfItsFillWhateverTheSessionSwitchesTo) {
    JOL->MY_TRADE = "REAL";
    const int requestsBefore = rest->requests();
    market(22000.0, 140.0);
    pass();
    EXPECT_FALSE(JOL->leg[NF].LEG);
    EXPECT_EQ(txt("I13"), "SL HIT (U)");
    EXPECT_EQ(rest->requests(), requestsBefore) << "nothing went to the broker";
    EXPECT_EQ(txt("G17"), Num::fixed2(90250.0 + 9750.0 + Num::round2((140.0 - 150.0) * 65)));
}

TEST_F(OneLotCall, AnUnderlyingHitWithoutARiseInThePremiumIsDroppedOncePerOpeningOfTheAlert) {
    LegFields &f = JOL->leg[NF];
    pass();
    market(22065.0, 150.0);  // exactly at the target, the premium exactly at the buy price
    const int before = lines().size();
    pass();
    EXPECT_EQ(linesSince(before),
              QStringList{"10:00:00, Tr-SL NIFTY22000CE Target Hit in Underlaying, but not Booked"});
    EXPECT_EQ(lineLook("but not Booked"), redLook());
    EXPECT_TRUE(f.Target_PopUp);
    EXPECT_EQ(f.Trail_Count, 0);
    EXPECT_FALSE(f.MayBook);
    QDialog *box = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "Target Not Booked (NIFTY)" && w->isVisible())
            box = qobject_cast<QDialog *>(w);
    ASSERT_NE(box, nullptr);

    // While the alert is open the drop is silent.
    pass();
    EXPECT_EQ(lines().size(), before + 1);
    // Closed, the next drop shows again.
    box->accept();
    EXPECT_FALSE(f.Target_PopUp);
    pass();
    EXPECT_EQ(lines().size(), before + 2);
    EXPECT_TRUE(f.Target_PopUp);

    // The stop tests still run on a dropped hit: at count 0 a loss as large as the risk
    // fires P_SL (the entry cycle, stopped here, keeps the risk otherwise).
    f.Risk = 3.25;
    market(22065.0, 149.95);
    pass();
    EXPECT_FALSE(f.LEG) << "the premium stop sold the lot";
    EXPECT_EQ(txt("I13"), "SL HIT (P)");
}

TEST_F(OneLotCall, AManualExitAtTheBuyPriceEndsWithAResultOfZero) {
    LegFields &f = JOL->leg[NF];
    GUI->A16flag = "PAPER_REAL_BOTH";
    writeSettings("100000.0\n90250.0\n2.0\n");
    market(22050.0, 150.0);
    pass();
    // The exit request as I13 sets it.
    f.Exit_SL = f.SL_in_Points;
    GUI->leg[NF].I_flag = true;
    Win->setText("I13", "Wait");
    setCellColors("I13", QString("yellow"), QString("black"));
    const double cost = f.TradeCost;
    const int before = lines().size();
    pass();
    EXPECT_EQ(linesSince(before).mid(0, 3),
              (QStringList{"NF(C1-Exit) POS (150.0-150.0=0.0)",
                           "10:00:00, Tr-SL NIFTY22000CE Im Exit (Qty-1), Tried at: 150.0(22050.0)",
                           "10:00:01, Tr-SL NIFTY22000CE Im Exited (Qty-1), at: 150.0(22050.0)"}));
    EXPECT_DOUBLE_EQ(f.PP, 0.0);
    EXPECT_EQ(txt("I13"), "EXITED");
    // A result of exactly 0 is red in the cells, green in the final result line.
    EXPECT_EQ(bg("G13"), "red");
    EXPECT_EQ(bg("I13"), "red");
    EXPECT_EQ(lineLook("Final P/L: 0.0, (Calm)"), whiteOnGreen());
    EXPECT_EQ(txt("G13"), QString("0.00(%1)").arg(static_cast<qint64>(cost)));
    EXPECT_FALSE(GUI->leg[NF].I_flag);
    EXPECT_EQ(txt("G17"), "100000.00");
    EXPECT_EQ(readSettings(), "100000.0\n90250.0\n2.0\n") << "a paper-and-real session keeps Settings.txt as it is";
}

TEST_F(OneLotCall, TheExitButtonsRequestIsCarriedOutAtTheNextPass) {
    LegFields &f = JOL->leg[NF];
    market(22050.0, 152.0);
    pass();
    const int before = lines().size();
    Win->button("I13")->click();
    EXPECT_TRUE(GUI->leg[NF].I_flag);
    EXPECT_EQ(txt("I13"), "Wait");
    EXPECT_EQ(bg("I13"), "yellow");
    EXPECT_EQ(fg("I13"), "black");
    EXPECT_DOUBLE_EQ(f.Exit_SL, 40.0);
    EXPECT_TRUE(Win->cell("D0")->hasFocus() || !Win->isActiveWindow());
    // A second click before the pass changes nothing.
    Win->button("I13")->click();
    EXPECT_EQ(lines().size(), before) << "the button prints nothing";
    EXPECT_DOUBLE_EQ(f.Exit_SL, 40.0);

    pass();
    EXPECT_EQ(linesSince(before).value(1), "10:00:00, Tr-SL NIFTY22000CE Im Exit (Qty-1), Tried at: 151.3(22050.0)");
    EXPECT_TRUE(console().contains("Tr-SL NIFTY22000CE Im Exited (Qty-1), at: 152.0(22050.0)"));
    EXPECT_EQ(txt("I13"), "EXITED");
    EXPECT_FALSE(GUI->leg[NF].I_flag);
    EXPECT_FALSE(f.LEG);
    // The leg is over: a click now is refused.
    Win->button("I13")->click();
    EXPECT_EQ(txt("I13"), "EXITED");
    EXPECT_FALSE(GUI->leg[NF].I_flag);
}

TEST_F(OneLotCall, TheTradeAgeColourComesOnceAtItsLimitAndAMissingQuoteKeepsTheLastBid) {
    JOL->mkt[NF].DOE = 0;
    Clock::advance(4 * 60 * 1000 + 59 * 1000);
    pass();
    EXPECT_EQ(txt("A13"), "NF(04:59)");
    EXPECT_EQ(fg("A13"), "black");
    Clock::advance(1000);
    pass();
    EXPECT_EQ(txt("A13"), "NF(05:00)");
    EXPECT_EQ(fg("A13"), "red");
    EXPECT_EQ(bg("A13"), "#D6D6D2");
    EXPECT_TRUE(JOL->leg[NF].DOE_Timeout);

    // The option leaves the quote store: A9 turns red and the pass works on the last bid.
    JOL->KWS_OPT_Data.remove(Sym);
    JOL->mkt[NF].Und_Value = 22040.0;
    pass();
    EXPECT_EQ(fg("A9"), "red");
    EXPECT_EQ(txt("D13"), "149.00");
    EXPECT_DOUBLE_EQ(JOL->leg[NF].TPL, -65.0);
    // A bid of 0.05: the display and the P/L take it, the cost and the exit 0.1; the
    // loss passes the risk and the exit priced from 0.1 fills at the bid of 0.05.
    market(22040.0, 0.05);
    const int before = lines().size();
    pass();
    EXPECT_EQ(fg("A9"), "black");
    EXPECT_EQ(txt("D13"), "0.05");
    EXPECT_DOUBLE_EQ(JOL->leg[NF].TPL, Num::round2((0.05 - 150.0) * 65));
    const QStringList got = linesSince(before);
    ASSERT_GE(got.size(), 4);
    EXPECT_EQ(got[0], "NF(C1-Exit) NEG (0.1-0.05=0.05)");
    EXPECT_TRUE(got[2].endsWith("Tr-SL NIFTY22000CE P_SL Taken (Qty-1), at: 0.05(22040.0)")) << got[2].toStdString();
    EXPECT_TRUE(got[3].endsWith("(Qty-1), BuyPrice:150.0, SellPrice:0.1, Cost:51.0")) << got[3].toStdString();
}

TEST_F(OneLotCall, AFailureInsideAPassIsReportedAndTheNextPassStillFollows) {
    JOL->ZDelay = 50;
    market(22066.0, 160.0);
    Win->setText("B9", "one");  // the trail step reads the lots from B9
    const int before = lines().size();
    pass();
    const QStringList got = linesSince(before);
    ASSERT_FALSE(got.isEmpty());
    EXPECT_TRUE(got.last().contains("Tr-SL NIFTY Trailing pass failed")) << got.join('\n').toStdString();
    EXPECT_EQ(lineLook("Trailing pass failed"), redLook());
    EXPECT_TRUE(GUI->Allow_Change);
    EXPECT_EQ(JOL->leg[NF].Trail_Count, 0) << "the failed step changed nothing";
    // The chain goes on: the next pass runs by itself and, with B9 mended, steps.
    Win->setText("B9", "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return JOL->leg[NF].Trail_Count == 1; }, 3000));
    EXPECT_FALSE(JOL->leg[NF].MayBook);
    JOL->ZDelay = 600000;
}

TEST_F(OneLotCall, AnExitFillWhoseBalanceDoesNotReadChangesNothingAndTheNextPassSettlesItOnce) {
    LegFields &f = JOL->leg[NF];
    GUI->H16flagPer = false;
    GUI->H17_Value = 2.0;
    market(22050.0, 149.0);
    pass();
    const QString balance = txt("G17");
    ASSERT_EQ(balance, "90250.00");
    // Under the stop (22010) with the bid at 140: the exit fills at 140 in the pass
    // that places it, but the balance cell does not read.
    market(22005.0, 140.0);
    passWithBalanceUnreadable(f.exitOrder);
    EXPECT_TRUE(lines().last().contains("Tr-SL NIFTY Trailing pass failed")) << "the pass's last line";
    EXPECT_EQ(countOf("U_SL Taken"), 0);
    EXPECT_EQ(countOf("Final P/L"), 0);
    EXPECT_TRUE(GUI->Allow_Change);

    // The balance reads again, and the bid is now under the order's limit (136.65): the
    // done order is settled at its fill of 140, not followed as an open one.
    Win->setText("G17", balance);
    market(22005.0, 130.0);
    pass();
    EXPECT_EQ(countOf("Tr-SL NIFTY22000CE U_SL Taken (Qty-1), at: 140.0(22005.0)"), 1);
    EXPECT_EQ(countOf("Status: OPEN"), 0);
    EXPECT_EQ(countOf("Final P/L: -650.0"), 1);
    EXPECT_EQ(countOf("Final P/L"), 1);
    EXPECT_DOUBLE_EQ(f.PP, -650.0);
    EXPECT_EQ(txt("G17"), "99350.00") << "the lot's 9750 back, less the loss of 650";
    EXPECT_EQ(txt("H17"), "1987.00");
    EXPECT_EQ(txt("I13"), "SL HIT (U)");
    EXPECT_FALSE(f.LEG);
    EXPECT_FALSE(f.saleOrderPending());
    EXPECT_TRUE(GUI->Allow_Change);
}

TEST_F(OneLotCall, EachLegHasOneChainAndAnOlderGenerationsPassDoesNothing) {
    JOL->ZDelay = 30;
    market(22050.0, 149.0);
    startTrailingCase(NF, 1);
    EXPECT_EQ(txt("A13"), "NF(00:00)");
    // The chain runs by itself.
    Clock::advance(2000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return txt("A13") == "NF(00:02)"; }, 2000));
    // A new fill of the leg: the old chain's pending pass finds another generation.
    ++JOL->leg[NF].Generation;
    Clock::advance(5000);
    QTest::qWait(200);
    EXPECT_EQ(txt("A13"), "NF(00:02)") << "no pass ran for the older generation";
    JOL->ZDelay = 600000;
}

TEST_F(OneLotCall, TheChainEndsWithTheLegAndStopsTheEntryCycle) {
    JOL->ZDelay = 20;
    start_schedule("NF_BUY", 100000);
    market(22050.0, 149.0);
    startTrailingCase(NF, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return console().contains("Started NIFTY Trailing"); }, 2000));
    // The underlying falls through the stop: U_SL.
    market(22000.0, 130.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !JOL->leg[NF].LEG; }, 3000));
    EXPECT_EQ(txt("I13"), "SL HIT (U)");
    EXPECT_TRUE(console().contains("Tr-SL NIFTY22000CE U_SL Taken (Qty-1), at: 130.0(22000.0)"));
    QApplication::processEvents();
    EXPECT_FALSE(schedule_active("NF_BUY"));
    const int after = lines().size();
    QTest::qWait(150);
    EXPECT_EQ(lines().size(), after) << "no pass after the leg's end";
    EXPECT_EQ(console().count("Stopped NIFTY Trailing Position"), 1);
}

namespace {

// Three lots: 20 points at delta 0.5 lose 650 a lot. The 100 % plan: case 6.
class HundredPercent : public TrailingShell {
protected:
    void fill() override { fillCall(22030.0, 0.5, "F ( P / L )-100%"); }
};

} // namespace

TEST_F(HundredPercent, ThePremiumTargetSellsEveryLotInTheSamePass) {
    ASSERT_EQ(caseNumber, 6);
    LegFields &f = JOL->leg[NF];
    ASSERT_EQ(f.BuyQtyTr, LotQty::whole(3, 65));
    ASSERT_EQ(txt("G17"), "70750.00");
    market(22050.0, 149.0);
    pass();
    EXPECT_TRUE(console().contains("10:00:00, ********  Started NIFTY Trailing Position ( C6 )  ********"));
    EXPECT_EQ(txt("A13"), "NF100%(00:00)");

    // The underlying short of its target, the premium at exactly 150 + 15 x 0.5.
    market(22055.0, 157.5);
    const int before = lines().size();
    pass();
    EXPECT_EQ(linesSince(before),
              (QStringList{
                  "10:00:00, Tr-SL NIFTY22000CE Target Hit in Premium: 157.5(22055.0)",
                  "NF(C6-Exit) POS (157.5-155.0=2.5)",
                  "10:00:00, Tr-SL NIFTY22000CE Book 100% (Qty-3), Tried at: 155.0(22055.0)",
                  "10:00:01, Tr-SL NIFTY22000CE Book 100% (Qty-3), Booked at: 157.5(22055.0)",
                  "10:00:01, Tr-SL NIFTY22000CE (Qty-3), BuyPrice:150.0, SellPrice:157.5, Cost:104.0",
                  "10:00:01, SQ-PO NIFTY22000CE Final P/L: 1462.5, (Calm)",
                  "10:00:01, ********  Stopped NIFTY Trailing Position  ********",
              }));
    EXPECT_TRUE(f.Book100);
    EXPECT_FALSE(f.MayBook);
    EXPECT_EQ(f.Trail_Count, 0) << "case 6 never steps";
    EXPECT_EQ(txt("E13"), "22065.00(157.50)");
    EXPECT_EQ(txt("H13"), "22030.00");
    EXPECT_EQ(txt("I13"), "EXITED (T)");
    EXPECT_DOUBLE_EQ(f.PP, 1462.5);
    EXPECT_EQ(txt("G17"), "101462.50");
    EXPECT_FALSE(f.LEG);
}

TEST_F(HundredPercent, HardLevelTakesTheWholeCostOffAndARupeeRiskFollowsTheBalance) {
    GUI->PL_Level = "Hard";
    GUI->H16flagPer = false;
    GUI->H17_Value = 2.0;
    LegFields &f = JOL->leg[NF];
    market(22055.0, 157.5);
    pass();
    ASSERT_FALSE(f.LEG);
    const double cost = f.TradeCost;
    EXPECT_GT(cost, 0);
    EXPECT_DOUBLE_EQ(f.PP, 1462.5 - cost);
    const double balance = Num::round2(70750.0 + 29250.0 + 1462.5 - cost);
    EXPECT_EQ(txt("G17"), Num::fixed2(balance));
    EXPECT_EQ(txt("H17"), Num::fixed2(Num::round2(balance * 2.0 / 100.0)));
}

TEST_F(HundredPercent, AStopBeforeAnyTargetSellsForTheStop) {
    LegFields &f = JOL->leg[NF];
    market(22030.0, 140.0);  // at the chart stop
    pass();
    EXPECT_FALSE(f.Book100);
    EXPECT_EQ(txt("I13"), "SL HIT (U)");
    EXPECT_TRUE(console().contains("Tr-SL NIFTY22000CE U_SL Exit (Qty-3), Tried at:"));
    EXPECT_DOUBLE_EQ(f.Exit_SL, 20.0);
}

namespace {

// A SENSEX leg: its own labels, paper ids, lot size and result text.
class SensexCall : public TrailingShell {
protected:
    void fill() override {
        // 40 points at delta 0.6 lose 480 a lot of 20: 4 lots; the 100 % plan.
        fillCall(22010.0, 0.6, "F ( P / L )-100%", SNX);
    }
};

} // namespace

TEST_F(SensexCall, TheLegsOwnRowsLabelsAndPaperId) {
    ASSERT_EQ(caseNumber, 6);
    LegFields &f = JOL->leg[SNX];
    ASSERT_EQ(f.BuyQtyTr, LotQty::whole(4, 20));
    market(22050.0, 150.0);
    pass();
    EXPECT_TRUE(console().contains("Started SENSEX Trailing Position ( C6 )"));
    EXPECT_EQ(txt("A15"), "SNX100%(00:00)");
    EXPECT_EQ(txt("F11"), "22050.00");
    EXPECT_EQ(txt("D15"), "150.00");
    // The pass writes G15 with a blank before the cost; NIFTY's row is untouched.
    EXPECT_EQ(txt("G15"), QString("0.00 (%1)").arg(static_cast<qint64>(f.TradeCost)));
    EXPECT_EQ(txt("A13"), "NF");
    // The premium target (30 points a step on SENSEX: 150 + 30 x 0.6) sells the four
    // lots at once.
    market(22055.0, 168.0);
    pass();
    EXPECT_EQ(f.Exit_Qty, LotQty::whole(4, 20));
    EXPECT_FALSE(f.saleOrderPending()) << "the slot is released after the fill";
    EXPECT_TRUE(console().contains("SNX(C6-Exit) POS (168.0-162.0=6.0)"));
    EXPECT_EQ(txt("I15"), "EXITED (T)");
    EXPECT_DOUBLE_EQ(f.PP, 18.0 * 80);
    EXPECT_EQ(txt("G15"), QString("1440.00(%1)").arg(static_cast<qint64>(f.TradeCost))) << "the ending writes no blank";
    EXPECT_TRUE(console().contains("Stopped SENSEX Trailing Position"));
}
