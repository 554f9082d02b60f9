// The entry cycle's passes on a started shell, in paper trading: sizing, the risk
// cell, the spread check, the trigger, the paper order and the fill.
#include "candles/candles.h"
#include "entry/entry_env.h"
#include "shell/timers.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QLineEdit>
#include <QTest>

namespace {

// NIFTY CE ITM 22000 with the underlying at 22050 and the bull level at 22030:
// 20 points, delta 0.6 -> 780 a lot; 2 % of 100000 -> 2 lots by risk.
class PaperEntry : public EntryShell {
protected:
    void SetUp() override {
        EntryShell::SetUp();
        if (HasFatalFailure())
            return;
        GUI->leg[NF].G_Value = 22030.0;
        quote(NF, 22000, "CE", 149.0, 150.0);
        JOL->CE_ITM_ASK = 150.0;
        request(NF, "CE", "ITM", 22000);
    }
};

} // namespace

TEST_F(PaperEntry, ChartEntryFillsOnThePlacementPass) {
    JOL->CE_ITM_DELTA = 0.5;  // 650 a lot: 3 lots by risk, 10 by premium
    JOL->leg[NF].Generation = 7;
    JOL->leg[NF].MayBook = true;
    EntryCycle(NF);

    const LegFields &f = JOL->leg[NF];
    // Sizing and set-up.
    EXPECT_EQ(f.BuySell, 1);
    EXPECT_EQ(f.OPT_Trade_Symbol, "NIFTY22000CE");
    EXPECT_EQ(txt("C9"), "22000  CE");
    EXPECT_EQ(txt("F9"), "22050.00");
    EXPECT_EQ(txt("B9"), "3");
    EXPECT_EQ(f.BuyQty, 3);
    // The paper limit 154.5 covers the ask: filled at the ask on this pass.
    EXPECT_TRUE(f.LEG);
    EXPECT_FALSE(f.Stop_Trail);
    EXPECT_DOUBLE_EQ(f.BuyPrice, 150.0);
    EXPECT_DOUBLE_EQ(f.BuyPriceTr, 150.0);
    EXPECT_EQ(f.BuyQtyTr, LotQty::whole(3, 65));
    EXPECT_DOUBLE_EQ(f.Investment, 29250.0);
    EXPECT_EQ(txt("B13"), "29250.00");
    EXPECT_FALSE(f.OrderID_Buy().has_value());
    EXPECT_FALSE(f.Price_Try.has_value());
    EXPECT_EQ(f.Product, "MIS");
    // Entry reference, stop, targets.
    EXPECT_DOUBLE_EQ(GUI->leg[NF].E_Value, 22050.0);
    EXPECT_EQ(txt("E9"), "22050.00");
    EXPECT_DOUBLE_EQ(f.SL_in_Points, 20.0);
    EXPECT_DOUBLE_EQ(f.My_UTarget, 22065.0);
    EXPECT_DOUBLE_EQ(f.Current_USL, 22030.0);
    EXPECT_DOUBLE_EQ(f.My_FNOTarget, 157.5);
    EXPECT_DOUBLE_EQ(f.Current_PSL, 140.0);
    EXPECT_EQ(txt("E13"), "22065.00(157.50)");
    EXPECT_EQ(txt("H13"), "22030.00");
    EXPECT_EQ(bg("H13"), "yellow");
    EXPECT_DOUBLE_EQ(f.SellPrice, 149.0);
    EXPECT_DOUBLE_EQ(f.TPL, -195.0);
    EXPECT_EQ(txt("F13"), "-195.00");
    EXPECT_EQ(bg("F13"), "red");
    EXPECT_EQ(txt("I13"), "-20.00");
    EXPECT_EQ(bg("I13"), "#FFE6E6");
    EXPECT_EQ(bg("D9"), "#99FF99");
    EXPECT_EQ(txt("D9"), "150.00");
    // Cost and balance.
    EXPECT_EQ(txt("G13"), QString("0.0 / %1").arg(static_cast<qint64>(f.TradeCost)));
    EXPECT_GT(f.TradeCost, 0);
    EXPECT_EQ(txt("G17"), "70750.00");
    // The hand-over: plan "F ( P / L )" with 3 lots is case 2, a new generation, the
    // request ended, the target-step flag cleared.
    EXPECT_EQ(f.Book_Logic_Tr, "Case2_50BalQty");
    EXPECT_TRUE(f.NWPO);
    EXPECT_EQ(f.QTY_2033, "F ( P / L )");
    EXPECT_EQ(f.Generation, 8u);
    EXPECT_FALSE(f.MayBook);
    EXPECT_TRUE(f.SharedPVar.empty());
    EXPECT_FALSE(f.Intreasted_Trade);
    EXPECT_TRUE(Win->cell("B17")->isEnabled());
    EXPECT_EQ(bg("C2"), "white");
    EXPECT_EQ(fg("C2"), "blue");
    // Console lines.
    const QString c = console();
    EXPECT_TRUE(c.contains("10:00:00, NW-PO NIFTY22000CE (CHART, ITM, MIS, F ( P / L ), NORMAL, Risk-2.0%, TF-DHL "
                           "Min,\n                 Delta-0.5, Price-150.0, FQL-27, Lot Size-65, Trading Level-Normal)"))
        << c.toStdString();
    EXPECT_TRUE(c.contains("10:00:00, NW-PO NIFTY22000CE Order (Qty-3), Tried at: 154.5(22050.00)"));
    EXPECT_TRUE(c.contains("10:00:00, NW-PO NIFTY22000CE Order (Qty-3), Bought at: 150.0(22050.0)"));
    EXPECT_TRUE(c.contains("10:00:00, NW-PO NIFTY22000CE Order (Qty-3), SL(P) : 20.0, PP(P) : 15.0"));
    EXPECT_TRUE(c.contains("10:00:00, NW-PO NIFTY22000CE Order (Qty-3), SL at: 140.0(22030.0)"));
    EXPECT_TRUE(c.contains("10:00:00, NW-PO NIFTY22000CE Order (Qty-3), Risk at: 1950.0"));
    EXPECT_TRUE(c.contains("10:00:00, NW-PO NIFTY22000CE Order (Qty-3), Will Trail at: 157.5(22065.0)"));
    // The cycle goes on each second; the trailing case starts 1000 ms after the fill.
    EXPECT_TRUE(schedule_active("NF_BUY"));
    EXPECT_EQ(schedule_interval("NF_BUY"), 1000);
    stop_schedule("NF_BUY");
    EXPECT_TRUE(trailingStarts.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !trailingStarts.empty(); }, 3000));
    EXPECT_EQ(trailingStarts, (std::vector<std::pair<int, int>>{{NF, 2}}));
}

TEST_F(PaperEntry, AHandOverForAnOlderGenerationDoesNothing) {
    EntryCycle(NF);
    ASSERT_TRUE(JOL->leg[NF].LEG);
    stop_schedule("NF_BUY");
    // Something else (a later fill) moved the leg on before the hand-over fired.
    ++JOL->leg[NF].Generation;
    QTest::qWait(1300);
    EXPECT_TRUE(trailingStarts.empty());
}

TEST_F(PaperEntry, TheOpenLegKeepsItsRiskCellCurrent) {
    EntryCycle(NF);
    LegFields &f = JOL->leg[NF];
    ASSERT_TRUE(f.LEG);
    // 2 lots: 20 x 0.6 x 2 x 65 = 1560, below the investment and the total risk.
    EXPECT_EQ(txt("C13"), "-1560.00");
    EXPECT_EQ(bg("C13"), "#FFE6E6");
    // The trailing cycle moves the stop to the entry at its first step.
    f.Trail_Count = 1;
    f.SL_in_Points = 0;
    EntryCycle(NF);
    EXPECT_EQ(txt("C13"), "0.00");
    EXPECT_EQ(bg("C13"), "white");
    // Later steps lock points on the lots still held.
    f.Trail_Count = 2;
    f.SL_in_Points = 10;
    f.BuyQtyTr = LotQty::whole(1, 65);
    EntryCycle(NF);
    EXPECT_DOUBLE_EQ(f.Risk, 390.0);
    EXPECT_EQ(txt("C13"), "+390.00");
    EXPECT_EQ(bg("C13"), "#C6ECC6");
    EXPECT_TRUE(f.LEG) << "an open leg is never touched by the entry passes";
    EXPECT_EQ(schedule_interval("NF_BUY"), 1000);
}

TEST_F(PaperEntry, OneLotAndTheHundredPercentPlanPickTheirCases) {
    struct Case {
        const char *plan;
        double riskPercent;
        int caseNumber;
    };
    // 1 % -> 1000 / 780 = 1 lot; 2 % -> 2 lots.
    const Case cases[] = {{"F ( P / L )-50%", 1.0, 1}, {"F ( P / L )-100%", 1.0, 6}, {"F ( P / L )-33%", 2.0, 4}};
    for (const Case &c : cases) {
        JOL->leg[NF] = LegFields();
        Win->setText("C9", "");
        setBalance(100000.0);
        request(NF, "CE", "ITM", 22000);
        GUI->leg[NF].G12flag = c.plan;
        GUI->H17_Value = c.riskPercent;
        EntryCycle(NF);
        ASSERT_TRUE(JOL->leg[NF].LEG) << c.plan;
        EXPECT_EQ(JOL->leg[NF].QTY_2033, c.plan);
        stop_schedule("NF_BUY");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !trailingStarts.empty(); }, 3000)) << c.plan;
        EXPECT_EQ(trailingStarts.back().second, c.caseNumber) << c.plan;
        trailingStarts.clear();
    }
}

TEST_F(PaperEntry, RupeeRiskFollowsTheBalanceLeft) {
    GUI->H16flagPer = false;
    EntryCycle(NF);
    // 2 lots at 150: 19500 invested, 80500 left, 2 % of it.
    EXPECT_EQ(txt("G17"), "80500.00");
    EXPECT_EQ(txt("H17"), "1610.00");
}

TEST_F(PaperEntry, MinimumStopLossMovesTheBullLevel) {
    GUI->leg[NF].G_Value = 22047.0;  // 3 points below the minimum of 5
    quote(NF, 22000, "CE", 150.0, 150.0);
    GUI->H17_Value = 0.5;  // 500 / (5 x 0.6 x 65) = 2 lots
    JOL->Limit_Factor = -5.0;  // keeps the order open: only the sizing is looked at
    EntryCycle(NF);
    EXPECT_DOUBLE_EQ(GUI->leg[NF].G_Value, 22045.0);
    EXPECT_EQ(txt("G9"), "22045.00");
    EXPECT_DOUBLE_EQ(JOL->leg[NF].SL_in_Points, 5.0);
    EXPECT_EQ(txt("I13").left(5), " Wait");
    EXPECT_EQ(JOL->leg[NF].BuyQty, 2);
}

TEST_F(PaperEntry, OneToOneModeWritesTheProfitPoints) {
    GUI->PP_equ_SL = true;
    GUI->leg[NF].G_Value = 22037.5;
    JOL->Limit_Factor = -5.0;
    EntryCycle(NF);
    EXPECT_DOUBLE_EQ(GUI->leg[NF].H_Value, 12.5);
    EXPECT_EQ(txt("H9"), "12.50");
}

TEST_F(PaperEntry, WrongStopLossIsReportedOnceWhileItsBoxIsOpen) {
    request(NF, "PE", "OTM", 22000);
    GUI->leg[NF].I_Value = 0.0;
    EntryCycle(NF);
    const QString line = "10:00:00, Check NIFTY Bear Stoploss (PE OTM) ";
    EXPECT_EQ(countOf(line), 1);
    EXPECT_FALSE(JOL->leg[NF].Intreasted_Trade);
    EXPECT_EQ(JOL->leg[NF].BuySell, 0) << "nothing is set up for an invalid stop-loss";
    // The alert opens its box after the pass; passes add nothing while it is shown.
    EXPECT_TRUE(GUI->leg[NF].WSL_Window.isNull());
    ASSERT_TRUE(QTest::qWaitFor([] { return !GUI->leg[NF].WSL_Window.isNull(); }, 1000));
    QPointer<QWidget> box = GUI->leg[NF].WSL_Window;
    EXPECT_EQ(box->windowTitle(), "Wrong Stop-Loss (NIFTY)");
    EntryCycle(NF);
    EntryCycle(NF);
    EXPECT_EQ(countOf(line), 1);
    // A valid stop-loss closes the box.
    GUI->leg[NF].I_Value = 22080.0;
    quote(NF, 22000, "PE", 99.0, 100.0);
    JOL->Limit_Factor = -5.0;
    EntryCycle(NF);
    EXPECT_TRUE(GUI->leg[NF].WSL_Window.isNull());
    EXPECT_TRUE(box.isNull() || !box->isVisible());
    EXPECT_EQ(JOL->leg[NF].BuySell, 4);
    EXPECT_EQ(bg("G9"), "white");
    EXPECT_EQ(fg("G9"), "white");
    EXPECT_EQ(fg("I9"), "blue");
}

TEST_F(PaperEntry, FreezeLimitCapsAndPaintsTheLotsPurple) {
    setBalance(2000000.0);  // 40000 risk / 780 = 51 lots, 2000000 / 9750 = 205
    JOL->Limit_Factor = -5.0;
    EntryCycle(NF);
    EXPECT_EQ(JOL->leg[NF].BuyQty, 27);
    EXPECT_EQ(txt("B9"), "27");
    EXPECT_EQ(bg("B9"), "purple");
    EXPECT_EQ(fg("B9"), "white");
}

TEST_F(PaperEntry, NoQuoteMeansNoLotsAndOneWarning) {
    JOL->KWS_OPT_Data.remove("NIFTY22000CE");
    EntryCycle(NF);
    EntryCycle(NF);
    const LegFields &f = JOL->leg[NF];
    EXPECT_EQ(f.BuyQty, 0);
    EXPECT_EQ(txt("B9"), "0");
    EXPECT_EQ(bg("B9"), "red");
    EXPECT_EQ(fg("A9"), "red");
    EXPECT_EQ(f.Investment, 0);
    EXPECT_EQ(countOf("10:00:00, NF QTY=0, Either Live Balance-Less, or Total Risk-Less, or StopLoss-More : Either "
                      "Wait or Cancel (Refresh) Trade "),
              1);
    EXPECT_FALSE(f.OrderID_Buy().has_value());
    EXPECT_TRUE(f.Intreasted_Trade) << "the request stays armed and is sized again every second";
    EXPECT_EQ(schedule_interval("NF_BUY"), 1000);
    // The quote arrives: the lots come back and the order goes out.
    quote(NF, 22000, "CE", 149.0, 150.0);
    EntryCycle(NF);
    EXPECT_TRUE(f.LEG);
}

TEST_F(PaperEntry, AnEarlierRequestsOptionNeverStandsInForANewChoice) {
    // The previous request's option and ask are still in the fields.
    JOL->leg[NF].OPT_Trade_Symbol = "NIFTY22050CE";
    JOL->leg[NF].AskPrice = 80.0;
    quote(NF, 22050, "CE", 79.0, 80.0);
    request(NF, "CE", "ITM", 21950);  // no such option in the table
    EntryCycle(NF);
    EntryCycle(NF);
    EXPECT_EQ(countOf("Not found matching SYMBOL_TO_TRADE (NIFTY)"), 1);
    EXPECT_FALSE(JOL->leg[NF].OrderID_Buy().has_value());
    EXPECT_FALSE(JOL->leg[NF].LEG);
    EXPECT_EQ(JOL->leg[NF].BuyQty, 0);
}

TEST_F(PaperEntry, SpreadCheckLowersTheLots) {
    // 3 lots at delta 0.5 (risk 1950); bid 140 against 150 loses 1950 > 1657.5.
    JOL->CE_ITM_DELTA = 0.5;
    quote(NF, 22000, "CE", 140.0, 150.0);
    EntryCycle(NF);
    const LegFields &f = JOL->leg[NF];
    EXPECT_TRUE(f.LEG);
    EXPECT_EQ(f.BuyQty, 2);
    EXPECT_DOUBLE_EQ(f.Delta, 0.75);
    EXPECT_EQ(countOf("NIFTY 1-Lot(s) Decreased, SpotLoss > Risk in Trade, New Position"), 1);
    EXPECT_TRUE(console().contains("Order (Qty-2), Tried at: 154.5(22050.00)"));
}

TEST_F(PaperEntry, SpreadCheckCancelsWhenNoLotFits) {
    JOL->CE_ITM_DELTA = 0.5;
    quote(NF, 22000, "CE", 120.0, 150.0);
    Win->combo("B17")->setEnabled(false);
    EntryCycle(NF);
    const LegFields &f = JOL->leg[NF];
    EXPECT_FALSE(f.LEG);
    EXPECT_FALSE(f.OrderID_Buy().has_value());
    EXPECT_EQ(f.BuyQty, 0);
    EXPECT_EQ(bg("B9"), "red");
    EXPECT_EQ(txt("B9"), "3") << "the count stays as sized";
    EXPECT_TRUE(f.SharedPVar.empty());
    EXPECT_FALSE(f.Intreasted_Trade);
    EXPECT_TRUE(Win->cell("B17")->isEnabled());
    EXPECT_EQ(txt("C9"), "22000  CE") << "the row waits for Refresh";
    EXPECT_FALSE(schedule_active("NF_BUY"));
    QTest::qWait(20);
    EXPECT_FALSE(schedule_active("NF_BUY")) << "no further pass";
    int boxes = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Trade Cancelled") {
            ++boxes;
            w->close();  // the notice must not outlive this test
        }
    EXPECT_EQ(boxes, 1) << "the Trade Cancelled notice for NIFTY";
    EXPECT_TRUE(Win->cell("H5")->hasFocus() || !Win->isActiveWindow());
}

TEST_F(PaperEntry, BalanceRuleOrdersFewerLots) {
    // Sized at 3 lots (2000 risk / 650 a lot; 10000 / 1950 premium); the limit of a
    // 250 % factor, 105.0, costs 20475 for 3 lots and 13650 for 2: only 1 lot fits 9900.
    setBalance(10000.0);
    GUI->H17_Value = 20.0;
    JOL->CE_ITM_DELTA = 0.5;
    quote(NF, 22000, "CE", 30.0, 30.0);
    JOL->Limit_Factor = 250.0;
    EntryCycle(NF);
    EXPECT_EQ(countOf("NIFTY 2-Lot(s) Decreased, LiveBalance < Investment, New Position"), 1);
    EXPECT_TRUE(console().contains("Order (Qty-1), Tried at: 105.0(22050.00)"));
    EXPECT_TRUE(JOL->leg[NF].LEG);
    EXPECT_EQ(JOL->leg[NF].BuyQty, 1);
}

TEST_F(PaperEntry, BreakOutWaitsForTheLevel) {
    GUI->leg[NF].E7flag = "CHART ( BO )";
    GUI->leg[NF].E_Value = 22100.0;  // stop-loss 22100 - 22030 = 70 points
    GUI->H17_Value = 10.0;            // 10000 / (70 x 0.6 x 65) = 3 lots
    EntryCycle(NF);
    LegFields &f = JOL->leg[NF];
    EXPECT_FALSE(f.Intreasted_Trade) << "the underlying is below the break-out level";
    EXPECT_FALSE(f.OrderID_Buy().has_value());
    EXPECT_DOUBLE_EQ(f.BOPB_Value, 22100.0);
    EXPECT_DOUBLE_EQ(f.SL_in_Points, 70.0);
    EXPECT_EQ(bg("C2"), "green") << "the chosen strike is still the ladder's";
    // The ladder moves on: the button turns yellow.
    JOL->CE_ITM_STRIKE = 22050;
    EntryCycle(NF);
    EXPECT_EQ(bg("C2"), "yellow");
    EXPECT_FALSE(f.LEG);
    // The underlying reaches the level: the order goes out and fills.
    JOL->mkt[NF].Und_Value = 22100.0;
    EntryCycle(NF);
    EXPECT_TRUE(f.LEG);
    EXPECT_DOUBLE_EQ(GUI->leg[NF].E_Value, 22100.0);
    EXPECT_DOUBLE_EQ(f.BOPB_Value, 0.0);
    EXPECT_EQ(f.BuyQty, 3);
}

TEST_F(PaperEntry, PullBackWithoutALevelIsNotSized) {
    GUI->leg[NF].E7flag = "CHART ( PB )";
    GUI->leg[NF].E_Value = 0.0;
    EntryCycle(NF);
    EXPECT_FALSE(JOL->leg[NF].Intreasted_Trade);
    EXPECT_EQ(JOL->leg[NF].BuySell, 0);
    EXPECT_EQ(countOf("Check NIFTY Bull Stoploss (CE ITM) "), 1);
}

TEST_F(PaperEntry, PaperOrderCountsDownThenCancels) {
    JOL->Limit_Factor = -5.0;  // limit 142.5 below the ask of 150
    EntryCycle(NF);
    LegFields &f = JOL->leg[NF];
    ASSERT_TRUE(f.OrderID_Buy().has_value());
    EXPECT_EQ(*f.OrderID_Buy(), "111100000");
    EXPECT_TRUE(f.OpenOrder_Status());
    EXPECT_EQ(txt("I13"), " Wait (10)");
    EXPECT_EQ(bg("I13"), "yellow");
    EXPECT_EQ(countOf("NW-PO NIFTY22000CE Order is OPEN, (Qty-2), Wait for 10 Sec"), 1);
    for (int i = 9; i >= 0; --i) {
        EntryCycle(NF);
        EXPECT_EQ(txt("I13"), QString(" Wait (%1)").arg(i));
    }
    EXPECT_EQ(countOf("Wait for 10 Sec"), 1);
    EXPECT_TRUE(schedule_active("NF_BUY"));
    // The twelfth open poll cancels.
    EntryCycle(NF);
    EXPECT_EQ(countOf("NW-PO NIFTY22000CE Could't get Buy Price, Canceling Order"), 1);
    EXPECT_EQ(countOf("NW-PO NIFTY22000CE OPEN Order Cancelled in 1st attempt"), 1);
    EXPECT_EQ(txt("I13"), "CANCELLED");
    EXPECT_EQ(bg("I13"), "red");
    EXPECT_FALSE(f.OrderID_Buy().has_value());
    EXPECT_FALSE(f.Price_Try.has_value());
    EXPECT_TRUE(f.SharedPVar.empty());
    EXPECT_FALSE(f.LEG);
    QTest::qWait(20);
    EXPECT_FALSE(schedule_active("NF_BUY"));
}

TEST_F(PaperEntry, PendingOrderKeepsItsLotsWhateverTheSpreadOrTrigger) {
    GUI->leg[NF].E7flag = "CHART ( BO )";
    GUI->leg[NF].E_Value = 22050.0;  // fires at once
    GUI->leg[NF].G_Value = 22030.0;
    JOL->Limit_Factor = -5.0;
    EntryCycle(NF);
    LegFields &f = JOL->leg[NF];
    ASSERT_TRUE(f.OrderID_Buy().has_value());
    const int lots = f.BuyQty;
    // The underlying falls back below the level and the spread widens.
    JOL->mkt[NF].Und_Value = 22000.0;
    quote(NF, 22000, "CE", 50.0, 150.0);
    EntryCycle(NF);
    EXPECT_EQ(f.BuyQty, lots);
    EXPECT_TRUE(f.OrderID_Buy().has_value()) << "the pending order is still followed";
    EXPECT_EQ(txt("I13"), " Wait (9)");
    // The ask falls to the limit: it fills with the lots it was placed for.
    quote(NF, 22000, "CE", 140.0, 142.5);
    EntryCycle(NF);
    EXPECT_TRUE(f.LEG);
    EXPECT_EQ(f.BuyQty, lots);
    EXPECT_DOUBLE_EQ(f.BuyPrice, 142.5);
}

TEST_F(PaperEntry, NegativeBalanceDropsARequestWithoutAnOrder) {
    JOL->leg[NF].BuySell = 1;  // the row was set up for the request
    Win->setText("G17", "-5.00");
    EntryCycle(NF);
    const LegFields &f = JOL->leg[NF];
    EXPECT_TRUE(f.SharedPVar.empty());
    EXPECT_TRUE(f.CEPE.isEmpty());
    EXPECT_EQ(f.BuySell, 0);
    EXPECT_EQ(fg("G9"), "blue");
    EXPECT_EQ(fg("I9"), "blue");
    QTest::qWait(20);
    EXPECT_FALSE(schedule_active("NF_BUY"));
}

TEST_F(PaperEntry, NegativeBalanceNeverTouchesAPendingOrderOrAnOpenLeg) {
    JOL->Limit_Factor = -5.0;
    EntryCycle(NF);
    ASSERT_TRUE(JOL->leg[NF].OrderID_Buy().has_value());
    Win->setText("G17", "-5.00");
    EntryCycle(NF);
    EXPECT_TRUE(JOL->leg[NF].OrderID_Buy().has_value());
    EXPECT_EQ(txt("I13"), " Wait (9)");
    EXPECT_EQ(JOL->leg[NF].CEPE, "CE");
    EXPECT_EQ(schedule_interval("NF_BUY"), 1000);
}

TEST_F(PaperEntry, UnreadableBalanceFailsThePass) {
    Win->setText("G17", "abc");
    EntryCycle(NF);
    EXPECT_TRUE(JOL->TT_Exception_Flag);
    EXPECT_EQ(txt("D0"), "Exception\nNF BuyData");
    EXPECT_EQ(JOL->leg[NF].BuySell, 0);
    EXPECT_EQ(schedule_interval("NF_BUY"), 1000) << "the next pass still follows";
    setBalance(100000.0);
    EntryCycle(NF);
    EXPECT_FALSE(JOL->TT_Exception_Flag);
}

TEST_F(PaperEntry, ZeroDeltaFailsThePass) {
    JOL->CE_ITM_DELTA = 0.0;
    EntryCycle(NF);
    EXPECT_TRUE(JOL->TT_Exception_Flag);
    EXPECT_EQ(txt("D0"), "Exception\nNF BuyData");
    EXPECT_FALSE(JOL->leg[NF].OrderID_Buy().has_value());
}

TEST_F(PaperEntry, ALimitBelowTheTickIsNeverPlaced) {
    quote(NF, 22000, "CE", 0.05, 0.05);
    JOL->CE_ITM_ASK = 0.05;
    JOL->Limit_Factor = -5.0;  // 0.0475 floors to 0.0
    EntryCycle(NF);
    const LegFields &f = JOL->leg[NF];
    EXPECT_FALSE(f.OrderID_Buy().has_value()) << "no paper order id is left behind";
    EXPECT_TRUE(f.SharedPVar.empty());
    EXPECT_TRUE(console().contains("Order not placed, Limit Price 0.0 is below 0.05"));
    QTest::qWait(20);
    EXPECT_FALSE(schedule_active("NF_BUY"));
}

TEST_F(PaperEntry, DriftedCallAtTheMoneyStaysPlainOnBankNifty) {
    JOL->oc_symbol = "BANKNIFTY";
    JOL->SharedPVar = {{0, "BANKNIFTY"}, {1, "BANKNIFTY"}};
    addOption(BNF, 48000, "CE", 199.0, 200.0);
    JOL->mkt[BNF].Und_Value = 48050.0;
    JOL->CE_ATM_STRIKE = 48100;  // the ladder has moved on from the chosen 48000
    GUI->leg[BNF].E7flag = "CHART ( PB )";
    GUI->leg[BNF].E_Value = 48040.0;
    GUI->leg[BNF].G_Value = 48000.0;
    request(BNF, "CE", "ATM", 48000);
    EntryCycle(BNF);
    stop_schedule("BNF_BUY");
    EXPECT_EQ(bg("C3"), "white");
    EXPECT_EQ(fg("C3"), "blue");
    EXPECT_FALSE(JOL->leg[BNF].Intreasted_Trade) << "the pull-back level is not reached";
    // The same drift on NIFTY shows yellow.
    JOL->oc_symbol = "NIFTY";
    JOL->SharedPVar = {{0, "NIFTY"}, {1, "NIFTY"}};
    GUI->leg[NF].E7flag = "CHART ( PB )";
    GUI->leg[NF].E_Value = 22040.0;
    request(NF, "CE", "ATM", 22000);
    addOption(NF, 22000, "CE", 149.0, 150.0);
    JOL->CE_ATM_STRIKE = 22050;
    GUI->leg[NF].G_Value = 22000.0;
    EntryCycle(NF);
    EXPECT_EQ(bg("C3"), "yellow");
}

// The candle-state reset sets every stop level to 0.0; an order already pending keeps
// the stop its lots were sized with when it fills.
TEST_F(PaperEntry, AFillNeverTakesAStopLevelResetToZero) {
    JOL->Limit_Factor = -5.0;  // limit 142.5, below the ask: the order waits
    EntryCycle(NF);
    LegFields &f = JOL->leg[NF];
    ASSERT_TRUE(f.OrderID_Buy().has_value());
    Reset_Defaults();
    ASSERT_EQ(GUI->leg[NF].G_Value, 0.0);
    ASSERT_EQ(txt("G9"), "0.00");
    quote(NF, 22000, "CE", 140.0, 142.5);
    EntryCycle(NF);
    ASSERT_TRUE(f.LEG);
    EXPECT_DOUBLE_EQ(f.SL_in_Points, 20.0);
    EXPECT_DOUBLE_EQ(f.Current_USL, 22030.0);
    EXPECT_DOUBLE_EQ(GUI->leg[NF].G_Value, 22030.0);
    EXPECT_EQ(txt("G9"), "22030.00");
    EXPECT_GT(f.Current_PSL, 0.0);
}
