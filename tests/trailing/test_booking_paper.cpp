// Partial bookings of paper legs on a scripted market: the booking order, its fill
// and the trail-only stage of the four booking plans, and the booking that leaves no
// lot.
#include "dialogs/alerts.h"
#include "entry/trade_cost.h"
#include "trailing/trailing_env.h"

#include <QApplication>
#include <QTest>

namespace {

// The worked example of the booking fill: 4 NIFTY lots bought at 100, 15 points a
// step at delta 0.5 (15 points of stop: 487.5 a lot, four lots in 2000).
class FourLotsAtHundred : public TrailingShell {
protected:
    void fill() override { fillCall(22035.0, 0.5, "F ( P / L )", NF, 100.0); }
};

} // namespace

TEST_F(FourLotsAtHundred, TheFirstHalfIsBookedAndFilledInThePassThatPlacesIt) {
    ASSERT_EQ(caseNumber, 2);
    LegFields &f = JOL->leg[NF];
    ASSERT_EQ(f.BuyQtyTr, LotQty::whole(4, 65));
    ASSERT_EQ(txt("G17"), "74000.00");
    pass();
    EXPECT_EQ(txt("A13"), "NF(00:00)");
    EXPECT_TRUE(console().contains("Started NIFTY Trailing Position ( C2 )"));

    // The underlying target with the bid at 110: half of the four lots.
    market(22066.0, 110.0);
    const int before = lines().size();
    pass();
    EXPECT_EQ(linesSince(before),
              (QStringList{
                  "10:00:00, Tr-SL NIFTY22000CE Target Hit in Underlaying: 110.0(22066.0)",
                  "NF(C2-50%) POS (110.0-106.65=3.35)",
                  "10:00:00, Tr-SL NIFTY22000CE Half Profit (Qty-2), Booking Tried at: 106.65(22066.0)",
                  "10:00:01, Tr-SL NIFTY22000CE 1 Half Profit (Qty-2), Booked at: 110.0(22066.0)",
                  "10:00:01, Tr-SL NIFTY22000CE (Qty-2), BuyPrice:100.0, SellPrice:110.0, Cost:73.0",
                  "10:00:01, Tr-SL NIFTY22000CE Order (Qty-2), SL at: 100.0(22050.0)",
                  "10:00:01, Tr-SL NIFTY22000CE Next (Qty-2), Will Trail at: 115.0(22080.0)",
              }));
    EXPECT_FALSE(f.saleOrderPending());
    EXPECT_DOUBLE_EQ(f.Book_At, 110.0);
    EXPECT_DOUBLE_EQ(f.BuyPriceTr, 110.0) << "the fill price is the next reference";
    EXPECT_DOUBLE_EQ(f.Exit_SL, 15.0);
    EXPECT_FALSE(f.MayBook);
    EXPECT_FALSE(f.Case2_Tr) << "4 lots before the sale: the bookings go on";
    EXPECT_DOUBLE_EQ(f.TradeBookedCostTr, 73.0);
    EXPECT_DOUBLE_EQ(f.TradeCost, 146.0);
    EXPECT_DOUBLE_EQ(f.Curr_PP, 1300.0);
    EXPECT_DOUBLE_EQ(f.PP, 1300.0);
    EXPECT_EQ(txt("G13"), "1300.00(146)");
    EXPECT_EQ(bg("G13"), "green");
    EXPECT_EQ(fg("G13"), "white");
    EXPECT_EQ(txt("G17"), "88300.00") << "the entry value of two lots and their result come back";
    EXPECT_EQ(f.BuyQtyTr, LotQty::whole(2, 65));
    EXPECT_EQ(txt("B9"), "2");
    EXPECT_EQ(txt("B13"), "13000.00");
    EXPECT_EQ(txt("F13"), "1300.00(10.00%)");
    EXPECT_EQ(txt("I13"), "0.00");
    EXPECT_EQ(txt("H13"), "22050.00 (1)");
    EXPECT_EQ(txt("E13"), "22080.00(115.00)");
    EXPECT_DOUBLE_EQ(f.Current_USL, 22050.0);
    EXPECT_DOUBLE_EQ(f.Current_PSL, 100.0);
    EXPECT_DOUBLE_EQ(f.Risk, 0.0);
    EXPECT_EQ(f.Trail_Count, 1);
    EXPECT_TRUE(f.LEG);
    // The colours of F13 and I13 were left to this pass's head and are kept till the next.
    EXPECT_TRUE(GUI->Allow_Change);
}

TEST_F(FourLotsAtHundred, HardTakesTheBookingsOwnCostFromItsResult) {
    GUI->PL_Level = "Hard";
    GUI->H16flagPer = false;
    GUI->H17_Value = 2.0;
    market(22066.0, 110.0);
    pass();
    LegFields &f = JOL->leg[NF];
    EXPECT_DOUBLE_EQ(f.Curr_PP, 1227.0);
    EXPECT_EQ(txt("G13"), "1227.00(146)");
    EXPECT_EQ(txt("G17"), "88227.00");
    EXPECT_EQ(txt("H17"), "1764.54") << "2 % of the new balance";
}

TEST_F(FourLotsAtHundred, ABookingFillWhoseBalanceDoesNotReadChangesNothingAndTheNextPassSettlesItOnce) {
    LegFields &f = JOL->leg[NF];
    market(22066.0, 110.0);
    passWithBalanceUnreadable(f.bookingOrder);
    EXPECT_EQ(countOf("Booked at"), 0);
    EXPECT_TRUE(GUI->Allow_Change);

    // The balance reads again, and the bid is now under the booking's limit (106.65):
    // the done order is settled at its fill of 110, not followed as an open one.
    Win->setText("G17", "74000.00");
    market(22066.0, 105.0);
    pass();
    EXPECT_EQ(countOf("Tr-SL NIFTY22000CE 1 Half Profit (Qty-2), Booked at: 110.0(22066.0)"), 1);
    EXPECT_EQ(countOf("Booking Status: OPEN"), 0);
    EXPECT_DOUBLE_EQ(f.Curr_PP, 1300.0);
    EXPECT_DOUBLE_EQ(f.PP, 1300.0);
    EXPECT_EQ(txt("G17"), "88300.00");
    EXPECT_EQ(f.BuyQtyTr, LotQty::whole(2, 65));
    EXPECT_EQ(txt("B9"), "2");
    EXPECT_EQ(f.Trail_Count, 1);
    EXPECT_DOUBLE_EQ(f.BuyPriceTr, 110.0);
    EXPECT_FALSE(f.saleOrderPending());
    // Settled once: the next pass leaves it.
    pass();
    EXPECT_EQ(countOf("Booked at"), 1);
    EXPECT_DOUBLE_EQ(f.PP, 1300.0);
    EXPECT_EQ(txt("G17"), "88300.00");
}

TEST_F(FourLotsAtHundred, AFillWithLotsLeftLetsTheStopTestsRunInTheSamePass) {
    // The premium target at count 0 is 107.5; the bid there books 2 lots at a profit of
    // 7.5 a unit. The stop tests then see count 1 and no risk: the lots left are in
    // profit, so nothing fires.
    market(22060.0, 107.5);
    pass();
    LegFields &f = JOL->leg[NF];
    ASSERT_EQ(f.Trail_Count, 1);
    EXPECT_FALSE(f.PSL_Hit);
    EXPECT_TRUE(f.LEG);
    // The bid falls back to the buy price: the premium stop sells the 2 lots left in
    // one exit on the case's own paper id and texts.
    market(22058.0, 100.0);
    const int before = lines().size();
    pass();
    const QStringList got = linesSince(before);
    ASSERT_GE(got.size(), 3);
    EXPECT_EQ(got[0], "NF(C2-Exit) POS (100.0-97.5=2.5)");
    EXPECT_EQ(got[1], "10:00:01, Tr-SL NIFTY22000CE P_SL Exit (Qty-2), Tried at: 97.5(22058.0)");
    EXPECT_EQ(got[2], "10:00:01, Tr-SL NIFTY22000CE P_SL Taken (Qty-2), at: 100.0(22058.0)");
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(txt("I13"), "SL HIT (P)");
    EXPECT_DOUBLE_EQ(f.PP, 975.0) << "the booking's 7.5 a unit on two lots, nothing on the rest";
}

namespace {

// Case 3: two lots bought at 100 (30 points of stop at delta 0.5).
class TwoLotsTwentyPercent : public TrailingShell {
protected:
    void fill() override { fillCall(22020.0, 0.5, "F ( P / L )-20%", NF, 100.0); }
};

} // namespace

TEST_F(TwoLotsTwentyPercent, TheSecondBookingLeavesNoLotAndEndsTheLegOnceWithItsOwnCost) {
    ASSERT_EQ(caseNumber, 3);
    GUI->PL_Level = "Hard";
    GUI->A16flag = "PAPER_ONLY";
    writeSettings("100000.0\n87000.0\n2.0\n");
    Win->setText("F17", "100000.00");
    LegFields &f = JOL->leg[NF];
    ASSERT_EQ(f.BuyQtyTr, LotQty::whole(2, 65));
    ASSERT_EQ(f.Book_Logic_Tr, "Case3_20IniQty");
    ASSERT_EQ(txt("G17"), "87000.00");
    start_schedule("NF_BUY", 100000);

    market(22066.0, 101.0);
    pass();
    EXPECT_TRUE(console().contains("Tr-SL NIFTY22000CE 20% Profit (Qty-1), Booking Tried at: 100.65(22066.0)"));
    EXPECT_TRUE(console().contains("NF(C3-20%) POS (101.0-100.65=0.35)"));
    EXPECT_TRUE(console().contains("Tr-SL NIFTY22000CE First 20% Profit (Qty-1), Booked at: 101.0(22066.0)"));
    EXPECT_EQ(txt("A13"), "NF20%(00:00)");
    EXPECT_EQ(f.Book_Logic_Tr, "") << "the size is fixed for the leg";
    EXPECT_EQ(f.Book_Qty, LotQty::whole(1, 65));
    EXPECT_DOUBLE_EQ(f.PP, 5.0) << "65 less its cost of 60";
    EXPECT_EQ(txt("G17"), "93505.00");
    ASSERT_TRUE(f.LEG);

    // The next underlying target: the fixed size sells the last lot. (An Order Problem
    // box left open goes with the leg.)
    POPUP_NoOrderStatus(NF);
    ASSERT_NE(GUI->leg[NF].OrderStatus_Window, nullptr);
    market(22081.0, 110.0);
    const int before = lines().size();
    pass();
    EXPECT_EQ(linesSince(before),
              (QStringList{
                  "10:00:01, Tr-SL NIFTY22000CE Target Hit in Underlaying: 110.0(22081.0)",
                  "NF(C3-20%) POS (110.0-107.0=3.0)",
                  "10:00:01, Tr-SL NIFTY22000CE 20% Profit (Qty-1), Booking Tried at: 107.0(22081.0)",
                  "10:00:01, Tr-SL NIFTY22000CE Final Profit (Qty-1), Booked at: 110.0(22081.0)",
                  "10:00:01, Tr-SL NIFTY22000CE (Qty-1), BuyPrice:100.0, SellPrice:110.0, Cost:120.0",
                  "10:00:01, SQ-PO NIFTY22000CE Final P/L: 595.0, (Calm)",
                  "10:00:01, ********  Stopped NIFTY Trailing Position  ********",
              }));
    EXPECT_EQ(lineLook("Final P/L: 595.0"), whiteOnGreen());
    EXPECT_DOUBLE_EQ(f.Curr_PP, 590.0) << "the last booking takes only its own cost";
    EXPECT_DOUBLE_EQ(f.PP, 595.0);
    EXPECT_DOUBLE_EQ(f.TradeCost, 120.0);
    EXPECT_EQ(txt("G13"), "595.00(120)");
    EXPECT_EQ(bg("G13"), "green");
    EXPECT_EQ(txt("G17"), "100595.00");
    EXPECT_EQ(readSettings(), "100000.00\n100595.00\n2.0\n");
    EXPECT_EQ(txt("I13"), "EXITED (T)");
    EXPECT_EQ(bg("I13"), "green");
    // The stop one step on with the count, the targets where the first booking left them.
    EXPECT_EQ(txt("H13"), "22065.00 (2)");
    EXPECT_EQ(f.Trail_Count, 2);
    EXPECT_EQ(txt("E13"), "22080.00(115.00)");
    EXPECT_EQ(txt("B9"), "0");
    EXPECT_TRUE(f.BuyQtyTr.none());
    for (const char *cell : {"B13", "C13", "F13"})
        EXPECT_EQ(txt(cell), "0.00") << cell;
    EXPECT_EQ(bg("D9"), "white");
    EXPECT_EQ(bg("D13"), "#99FF99");
    EXPECT_FALSE(f.LEG);
    EXPECT_TRUE(f.Stop_Trail);
    EXPECT_FALSE(f.Case3_Tr);
    EXPECT_FALSE(f.MayBook);
    EXPECT_TRUE(f.OPT_Trade_Symbol.isEmpty());
    EXPECT_DOUBLE_EQ(f.Delta, 0.6);
    EXPECT_EQ(countOf("Final P/L"), 1);
    EXPECT_EQ(GUI->leg[NF].OrderStatus_Window, nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(schedule_active("NF_BUY"));
}

TEST_F(TwoLotsTwentyPercent, NormalKeepsTheGrossResultOfBothBookings) {
    market(22066.0, 101.0);
    pass();
    market(22081.0, 110.0);
    pass();
    EXPECT_DOUBLE_EQ(JOL->leg[NF].PP, 715.0);
    EXPECT_EQ(txt("G17"), "100715.00");
}

namespace {

// Case 4: five lots at 150 (12 points of stop at delta 0.5).
class FiveLotsThirtyThree : public TrailingShell {
protected:
    void fill() override { fillCall(22038.0, 0.5, "F ( P / L )-33%"); }
};

} // namespace

TEST_F(FiveLotsThirtyThree, TwoBookingsOfTwoThenATrailStepAndTheStopSellsTheLastLot) {
    ASSERT_EQ(caseNumber, 4);
    LegFields &f = JOL->leg[NF];
    ASSERT_EQ(f.BuyQtyTr, LotQty::whole(5, 65));
    pass();
    EXPECT_EQ(txt("A13"), "NF33%(00:00)");
    EXPECT_TRUE(console().contains("Started NIFTY Trailing Position ( C4 )"));

    market(22066.0, 160.0);
    pass();
    EXPECT_TRUE(console().contains("NF(C4-33%) POS (160.0-156.65=3.35)"));
    EXPECT_TRUE(console().contains("Tr-SL NIFTY22000CE 33% Profit (Qty-2), Booking Tried at: 156.65(22066.0)"));
    EXPECT_TRUE(console().contains("Tr-SL NIFTY22000CE First 33% Profit (Qty-2), Booked at: 160.0(22066.0)"));
    EXPECT_TRUE(console().contains("Tr-SL NIFTY22000CE Next (Qty-3), Will Trail at: 165.0(22080.0)"));
    EXPECT_EQ(txt("B9"), "3");
    EXPECT_EQ(txt("I13"), "0.00");
    EXPECT_EQ(f.Book_Logic_Tr, "");

    // The premium target (165) books the same size again: one lot left, the bookings done.
    market(22075.0, 166.0);
    const int second = lines().size();
    pass();
    const QStringList got = linesSince(second);
    ASSERT_GE(got.size(), 7) << got.join('\n').toStdString();
    EXPECT_EQ(got[0], "10:00:01, Tr-SL NIFTY22000CE Target Hit in Premium: 166.0(22075.0)");
    EXPECT_EQ(got[1], "NF(C4-33%) POS (166.0-164.0=2.0)");
    EXPECT_EQ(got[3], "10:00:01, Tr-SL NIFTY22000CE Second 33% Profit (Qty-2), Booked at: 166.0(22075.0)");
    EXPECT_EQ(got[5], "10:00:01, Tr-SL NIFTY22000CE Order (Qty-1), SL at: 157.5(22065.0)");
    EXPECT_EQ(got[6], "10:00:01, Tr-SL NIFTY22000CE Next (Qty-1), Will Trail at: 172.5(22095.0)");
    EXPECT_TRUE(f.Case4_Tr);
    EXPECT_EQ(f.Trail_Count, 2);
    EXPECT_EQ(txt("I13"), "+15.00");
    EXPECT_EQ(txt("H13"), "22065.00 (2)");
    EXPECT_DOUBLE_EQ(f.Risk, 487.5) << "15 points x 0.5 on the lot left";
    EXPECT_EQ(txt("B9"), "1");

    // The trail-only stage: the next target moves the stop and the targets, no order.
    market(22096.0, 175.0);
    const int third = lines().size();
    pass();
    EXPECT_EQ(linesSince(third),
              (QStringList{
                  "10:00:01, Tr-SL NIFTY22000CE Target Hit in Underlaying: 175.0(22096.0)",
                  "10:00:01, Tr-SL NIFTY22000CE SL is 3-Time Modified, at: (22080.0)",
                  "10:00:01, Tr-SL NIFTY22000CE Order (Qty-1), SL at: 165.0(22080.0)",
                  "10:00:01, Tr-SL NIFTY22000CE Next (Qty-1.0), Will Trail at: 180.0(22110.0)",
              }));
    EXPECT_EQ(f.Trail_Count, 3);
    EXPECT_DOUBLE_EQ(f.BuyPriceTr, 175.0);
    EXPECT_FALSE(f.MayBook);
    EXPECT_EQ(f.BuyQtyTr, LotQty::whole(1, 65));

    // The underlying falls to the stop: the exit sells the last lot.
    market(22080.0, 170.0);
    const int exit = lines().size();
    pass();
    const QStringList end = linesSince(exit);
    ASSERT_GE(end.size(), 3);
    EXPECT_EQ(end[0], "NF(C4-Exit) POS (170.0-168.3=1.7)");
    EXPECT_EQ(end[1], "10:00:01, Tr-SL NIFTY22000CE U_SL Exit (Qty-1), Tried at: 168.3(22080.0)");
    EXPECT_EQ(end[2], "10:00:02, Tr-SL NIFTY22000CE U_SL Taken (Qty-1), at: 170.0(22080.0)");
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(txt("I13"), "SL HIT (U)");
    // 10 a unit on two lots, 16 on two, 20 on one.
    EXPECT_DOUBLE_EQ(f.PP, (10.0 * 2 + 16.0 * 2 + 20.0) * 65);
    EXPECT_EQ(txt("G17"), Num::fixed2(51250.0 + 5 * 150.0 * 65 + f.PP));
}

namespace {

// Case 5 on BANKNIFTY: six lots of 30 at 150 (20 points of stop at delta 0.5, 25 a step).
class SixBankNiftyLotsFiftyThirty : public TrailingShell {
protected:
    void fill() override {
        GUI->leg[BNF].H_Value = 25.0;
        fillCall(22030.0, 0.5, "F ( P / L )-50%", BNF);
    }
};

} // namespace

TEST_F(SixBankNiftyLotsFiftyThirty, HalfThenThreeTenthsOfTheLotsBoughtThenTheLastLotTrails) {
    ASSERT_EQ(caseNumber, 5);
    LegFields &f = JOL->leg[BNF];
    ASSERT_EQ(f.BuyQtyTr, LotQty::whole(6, 30));
    pass();
    EXPECT_EQ(txt("A14"), "BNF50%(00:00)");
    EXPECT_TRUE(console().contains("Started BANKNIFTY Trailing Position ( C5 )"));

    market(22076.0, 160.0);
    pass();
    EXPECT_TRUE(console().contains("BNF(C5-503020%) POS (160.0-156.65=3.35)"));
    EXPECT_TRUE(console().contains("Tr-SL BANKNIFTY22000CE 50_30_20% Profit (Qty-3), Booking Tried at: 156.65(22076.0)"));
    EXPECT_TRUE(console().contains("Tr-SL BANKNIFTY22000CE First 50% Profit (Qty-3), Booked at: 160.0(22076.0)"));
    EXPECT_EQ(txt("B10"), "3");
    // The pass's own text of G14, after the fill's: with its blank.
    EXPECT_EQ(txt("G14"), QString("900.00 (%1)").arg(static_cast<qint64>(f.TradeCost)));

    // Three tenths of the six lots bought (2), not a share of the three held.
    market(22101.0, 175.0);
    pass();
    EXPECT_TRUE(console().contains("Tr-SL BANKNIFTY22000CE Second 30% Profit (Qty-2), Booked at: 175.0(22101.0)"));
    EXPECT_TRUE(f.Case5_Tr);
    EXPECT_EQ(txt("B10"), "1");
    EXPECT_EQ(txt("I14"), "+25.00");
    EXPECT_EQ(txt("H14"), "22075.00 (2)");

    // The stop sells the last lot: the ending writes G14 without the blank.
    market(22070.0, 170.0);
    pass();
    EXPECT_TRUE(console().contains("BNF(C5-Exit) POS (170.0-168.3=1.7)"));
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(txt("I14"), "SL HIT (U)");
    EXPECT_DOUBLE_EQ(f.PP, (10.0 * 3 + 25.0 * 2 + 20.0) * 30);
    EXPECT_EQ(txt("G14"), QString("3000.00(%1)").arg(static_cast<qint64>(f.TradeCost)));
    EXPECT_EQ(txt("G13"), "") << "NIFTY's row is untouched";
}

namespace {

// Case 3 on a SENSEX put: seven lots of 20 at 150 (28 points of stop at delta 0.5,
// 30 a step), the entry reference 22050; the targets and stops move down.
class SevenSensexPutsTwentyPercent : public TrailingShell {
protected:
    void fill() override { fillPut(22078.0, 0.5, "F ( P / L )-20%", SNX); }
};

} // namespace

TEST_F(SevenSensexPutsTwentyPercent, ThreeBookingsOfTwoThenTheFourthIsCutToTheLastLotAndEndsTheLeg) {
    ASSERT_EQ(caseNumber, 3);
    LegFields &f = JOL->leg[SNX];
    ASSERT_EQ(f.BuyQtyTr, LotQty::whole(7, 20));
    pass();
    // Each underlying target a step further down, the bid higher each time.
    struct Booking {
        double underlying, bid;
        const char *stage, *lotsLeft, *stop, *targets, *exitCell;
    };
    const Booking bookings[] = {
        {22019.0, 160.0, "First", "5", "22050.00 (1)", "21990.00(180.00)", "0.00"},
        {21989.0, 170.0, "Second", "3", "22020.00 (2)", "21960.00(195.00)", "+30.00"},
        {21959.0, 185.0, "Third", "1", "21990.00 (3)", "21930.00(210.00)", "+60.00"},
    };
    for (const Booking &b : bookings) {
        market(b.underlying, b.bid);
        pass();
        EXPECT_TRUE(console().contains(QString("Tr-SL SENSEX22100PE %1 20% Profit (Qty-2), Booked at: %2(%3)")
                                           .arg(b.stage, Num::shortest(b.bid), Num::shortest(b.underlying))))
            << b.stage;
        EXPECT_EQ(txt("B11"), b.lotsLeft) << b.stage;
        EXPECT_EQ(txt("H15"), b.stop) << b.stage;
        EXPECT_EQ(txt("E15"), b.targets) << b.stage;
        EXPECT_EQ(txt("I15"), b.exitCell) << b.stage;
    }
    EXPECT_TRUE(console().contains("SNX(C3-20%) POS (160.0-156.65=3.35)"));
    EXPECT_DOUBLE_EQ(f.Risk, 600.0) << "60 points locked x 0.5 on the lot left";

    // The fixed size of two lots meets one lot held: it sells that lot and the leg ends.
    market(21929.0, 195.0);
    const int before = lines().size();
    pass();
    EXPECT_EQ(linesSince(before),
              (QStringList{
                  "10:00:02, Tr-SL SENSEX22100PE Target Hit in Underlaying: 195.0(21929.0)",
                  "SNX(C3-20%) POS (195.0-191.65=3.35)",
                  "10:00:02, Tr-SL SENSEX22100PE 20% Profit (Qty-1), Booking Tried at: 191.65(21929.0)",
                  "10:00:02, Tr-SL SENSEX22100PE Final Profit (Qty-1), Booked at: 195.0(21929.0)",
                  "10:00:02, Tr-SL SENSEX22100PE (Qty-1), BuyPrice:150.0, SellPrice:195.0, Cost:232.0",
                  "10:00:02, SQ-PO SENSEX22100PE Final P/L: 3500.0, (Calm)",
                  "10:00:02, ********  Stopped SENSEX Trailing Position  ********",
              }));
    EXPECT_EQ(f.Book_Qty, LotQty::whole(1, 20));
    EXPECT_FALSE(f.LEG);
    EXPECT_FALSE(f.Case3_Tr);
    EXPECT_EQ(f.Trail_Count, 4);
    EXPECT_EQ(txt("I15"), "EXITED (T)");
    EXPECT_EQ(txt("H15"), "21960.00 (4)") << "the stop one more step down";
    EXPECT_EQ(txt("E15"), "21930.00(210.00)") << "the targets stay";
    EXPECT_EQ(txt("B11"), "0");
    EXPECT_EQ(txt("G15"), "3500.00(232)") << "the ending's text: no blank";
    // 10, 20 and 35 a unit on two lots each, 45 on the last, all of it back in the balance.
    EXPECT_DOUBLE_EQ(f.PP, (10.0 * 2 + 20.0 * 2 + 35.0 * 2 + 45.0) * 20);
    EXPECT_EQ(txt("G17"), "103500.00");
    EXPECT_EQ(txt("G13"), "") << "NIFTY's row is untouched";
}

namespace {

// The cost level switched between the first booking and the leg's last sale. Two
// legs of 100 a unit: case 2 with four lots books two at 110 and sells the two left
// by a stop at 104.35; case 3 with two lots books one at 101 and the last one at 110.05.
struct LevelRow {
    const char *name;
    bool thirds;            // the case-3 leg (else case 2)
    const char *atBooking;  // PL_Level at the first booking
    const char *atEnd;      // PL_Level at the last sale
};

void PrintTo(const LevelRow &r, std::ostream *os) { *os << r.name; }

class LevelSwitch : public TrailingShell, public ::testing::WithParamInterface<LevelRow> {
protected:
    void fill() override {
        if (GetParam().thirds)
            fillCall(22020.0, 0.5, "F ( P / L )-20%", NF, 100.0);
        else
            fillCall(22035.0, 0.5, "F ( P / L )", NF, 100.0);
    }
};

} // namespace

TEST_P(LevelSwitch, TheLastSaleTakesOffInHardExactlyTheCostNotYetTaken) {
    const LevelRow &row = GetParam();
    LegFields &f = JOL->leg[NF];
    const double balanceAtFill = txt("G17").toDouble();
    const double investment = f.Investment;

    GUI->PL_Level = row.atBooking;
    market(22066.0, row.thirds ? 101.0 : 110.0);
    pass();
    ASSERT_EQ(f.Trail_Count, 1);
    const double bookedCost = f.TradeBookedCostTr;
    ASSERT_DOUBLE_EQ(bookedCost, row.thirds ? 60.0 : 73.0);
    EXPECT_DOUBLE_EQ(f.CostTaken, QString(row.atBooking) == "Hard" ? bookedCost : 0.0);

    GUI->PL_Level = row.atEnd;
    if (row.thirds)
        market(22081.0, 110.05);  // the next target: the last lot is booked
    else
        market(22049.0, 104.35);  // under the stop at break-even: the two lots are sold
    pass();
    ASSERT_FALSE(f.LEG) << console().toStdString();
    // The leg's whole cost: both bookings' (case 3), or the booking's and the round trip
    // of the two lots sold at the exit's bid (case 2).
    const double wholeCost =
        row.thirds ? 120.0 : TradeCost::runningCost(TradeCost::ratesOf(*JOL), bookedCost, 100.0, 104.35, 2, 65);
    EXPECT_DOUBLE_EQ(f.TradeCost, wholeCost);
    const double gross = row.thirds ? 65.0 * 1.0 + 65.0 * 10.05 : 130.0 * 10.0 + 130.0 * 4.35;
    // "Hard" at the end takes the whole cost off in all, whatever the booking took;
    // "Normal" leaves only what the booking took.
    const bool hardAtEnd = QString(row.atEnd) == "Hard";
    const double costOff = hardAtEnd ? wholeCost : QString(row.atBooking) == "Hard" ? bookedCost : 0.0;
    const double result = Num::round2(gross - costOff);
    EXPECT_DOUBLE_EQ(f.PP, result);
    EXPECT_EQ(countOf(QString("Final P/L: %1, (Calm)").arg(Num::shortest(result))), 1) << console().toStdString();
    EXPECT_EQ(txt("G13"), QString("%1(%2)").arg(Num::fixed2(result)).arg(static_cast<qint64>(f.TradeCost)));
    EXPECT_EQ(txt("G17"), Num::fixed2(Num::round2(balanceAtFill + investment + result)));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LevelSwitch,
    ::testing::Values(LevelRow{"ExitNormalThroughout", false, "Normal", "Normal"},
                      LevelRow{"ExitHardThroughout", false, "Hard", "Hard"},
                      LevelRow{"ExitNormalThenHard", false, "Normal", "Hard"},
                      LevelRow{"ExitHardThenNormal", false, "Hard", "Normal"},
                      LevelRow{"FinalBookingNormalThroughout", true, "Normal", "Normal"},
                      LevelRow{"FinalBookingHardThroughout", true, "Hard", "Hard"},
                      LevelRow{"FinalBookingNormalThenHard", true, "Normal", "Hard"},
                      LevelRow{"FinalBookingHardThenNormal", true, "Hard", "Normal"}),
    [](const ::testing::TestParamInfo<LevelRow> &i) { return std::string(i.param.name); });
