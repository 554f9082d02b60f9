// Real bookings against the sandbox broker: a booking open to its countdown and
// cancelled, cancellations refused, a rejection, the positions check lowering a
// booking, a partial fill, a lost answer, failed reads, a refused placement, the
// manual exit around a pending booking, and the pass after Order Problem's YES.
#ifdef JOL_HAVE_SANDBOX
#include "trailing/real_leg_env.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>


TEST_F(RealBooking, OpenToTheTwelfthPollIsCancelledAndTheStopTestsRunInThatPass) {
    ASSERT_EQ(caseNumber, 2);
    LegFields &f = JOL->leg[NF];
    const int before = lines().size();
    openBooking();
    const QStringList placed = linesSince(before);
    ASSERT_GE(placed.size(), 5) << placed.join('\n').toStdString();
    EXPECT_TRUE(placed[0].endsWith(line("Target Hit in Underlaying: 160.0(%1.0)").arg(k + 66)));
    EXPECT_EQ(placed[1], "NF(C2-50%) POS (160.0-156.65=3.35)");
    EXPECT_EQ(placed[2], QString("Quantity in 'day' for %1 (MIS): 3.0").arg(sym()));
    EXPECT_TRUE(placed[3].endsWith(line("Half Profit (Qty-2), Booking Tried at: 156.65(%1.0)").arg(k + 66)));
    EXPECT_TRUE(placed[4].endsWith(line("Half Profit (Qty-2), Booking Status: OPEN, Wait for 10 Sec")));
    const QVector<SandboxRequest> posts = requestsTo("place");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(formWithoutTag(posts[0].form), limitOrderForm("NFO", sym(), "SELL", "130", "156.65"));
    EXPECT_TRUE(isOrderTag(posts[0].form.value("tag")));
    EXPECT_TRUE(f.TROrder_id().has_value());
    EXPECT_FALSE(f.MayBook);
    EXPECT_DOUBLE_EQ(f.Exit_SL, 20.0);
    EXPECT_EQ(txt("I13"), " Wait (10)");
    EXPECT_EQ(bg("I13"), "yellow");

    // While it is pending: no target or stop test, no exit, no manual exit.
    clickExit();
    EXPECT_FALSE(GUI->leg[NF].I_flag);
    underStop();
    for (int count = 9; count >= 0; --count) {
        pass();
        EXPECT_EQ(txt("I13"), QString(" Wait (%1)").arg(count));
    }
    EXPECT_FALSE(f.SL_Hit);
    EXPECT_EQ(f.Trail_Count, 0);
    EXPECT_EQ(requestsTo("place").size(), 1);
    EXPECT_EQ(countOf("Booking Status: OPEN"), 1);

    // The twelfth poll cancels it; with the slot free the stop test fires and the exit
    // goes out in the same pass.
    sell(OrderScript());
    const int twelfth = lines().size();
    pass();
    const QStringList got = linesSince(twelfth);
    ASSERT_GE(got.size(), 4) << got.join('\n').toStdString();
    EXPECT_TRUE(got[0].endsWith(line("Could't Book Half Profit Qty. Canceling Order")));
    EXPECT_TRUE(got[1].endsWith(line("Book Half Profit Qty. Order Cancelled in 1st attempt")));
    EXPECT_EQ(got[2], "NF(C2-Exit) POS (140.0-136.65=3.35)");
    EXPECT_EQ(lineLook("Order Cancelled in 1st attempt"), plainLook());
    EXPECT_EQ(requestsTo("cancel").size(), 1);
    ASSERT_EQ(requestsTo("place").size(), 2);
    EXPECT_EQ(requestsTo("place")[1].form.value("quantity"), "195") << "the exit sells all three lots";
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(txt("I13"), "SL HIT (U)");
    EXPECT_EQ(modalBoxes.size(), 0) << "a cancelled booking opens no alert";
}

TEST_F(RealBooking, ACancellationRefusedAtEveryOpenPollKeepsTheBookingAndHoldsTheLeg) {
    LegFields &f = JOL->leg[NF];
    openBooking();
    for (int i = 0; i < 10; ++i)
        pass();
    env->sb().failNext("cancel", SandboxFault::Kind::Refusal, 3);
    underStop();
    for (int i = 1; i <= 3; ++i) {
        pass();
        EXPECT_EQ(countOf(line("Could't Book Half Profit Qty. Canceling Order")), i);
        EXPECT_EQ(countOf(line("Book Half Profit Qty. Cancellation failed (TechnicalError)")), i);
    }
    EXPECT_TRUE(f.TROrder_id().has_value());
    EXPECT_EQ(f.bookingOrder.waitOpen, -1);
    EXPECT_FALSE(f.SL_Hit);
    EXPECT_EQ(requestsTo("place").size(), 1) << "no exit while the booking is pending";
    EXPECT_TRUE(f.LEG);
    // The broker accepts the next one: cancelled, then the stop acts.
    sell(OrderScript());
    pass();
    EXPECT_TRUE(console().contains(line("Book Half Profit Qty. Order Cancelled in 1st attempt")));
    EXPECT_FALSE(f.LEG);
}

TEST_F(RealBooking, ARejectedBookingHandsTheLotsToTheTraderWithTheWholeCostOff) {
    LegFields &f = JOL->leg[NF];
    realMarket(k + 50.0, 152.0);
    pass();
    const double cost = f.TradeCost;
    start_schedule("NF_BUY", 100000);
    OrderScript s;
    s.outcome = OrderScript::Outcome::Reject;
    sell(s);
    targetHit();
    const int before = lines().size();
    pass();
    const QStringList got = linesSince(before);
    const int at = got.indexOf(QRegularExpression(".*Rejected Book Half Profit Qty\\. $"));
    ASSERT_GE(at, 0) << got.join('\n').toStdString();
    EXPECT_TRUE(got[at].endsWith(line("Rejected Book Half Profit Qty. ")));
    ASSERT_GE(got.size(), at + 4);
    EXPECT_EQ(got[at + 1], "          ********  (N E E D  --   M A N U A L  --   C O N T R O L)  ********");
    EXPECT_TRUE(got[at + 2].endsWith(QString("SQ-PO %1 Final P/L: -%2.0, (Calm)").arg(sym()).arg(cost)));
    EXPECT_TRUE(got[at + 3].endsWith("********  Stopped NIFTY Trailing Position  ********"));
    EXPECT_EQ(lineLook("Final P/L: -"), whiteOnRed());
    EXPECT_DOUBLE_EQ(f.PP, -cost);
    EXPECT_EQ(txt("I13"), "REJECTED");
    EXPECT_EQ(bg("I13"), "red");
    EXPECT_EQ(txt("B9"), "3") << "the lots stay with the broker";
    EXPECT_EQ(txt("B13"), "29250.00");
    EXPECT_EQ(txt("G13"), QString("0.00(%1)").arg(cost)) << "the last pass's text";
    EXPECT_EQ(txt("F13"), "1950.00(6.67%)");
    EXPECT_EQ(txt("G17"), "100000.00");
    EXPECT_FALSE(f.LEG);
    EXPECT_TRUE(f.Stop_Trail);
    EXPECT_FALSE(f.saleOrderPending());
    EXPECT_FALSE(f.MayBook);
    EXPECT_TRUE(f.OPT_Trade_Symbol.isEmpty());
    QApplication::processEvents();
    EXPECT_FALSE(schedule_active("NF_BUY"));
}

TEST_F(RealBooking, ABookingThePositionsCheckLowersSellsWhatTheBrokerHoldsAndEndsTheLeg) {
    LegFields &f = JOL->leg[NF];
    env->sb().overridePosition(sym(), 65, "MIS");
    sell(OrderScript());
    targetHit();
    pass();
    const QString c = console();
    EXPECT_TRUE(c.contains("Qty Mismatch due to Partial Order booking (Zerodha Qty < JOL Qty)"));
    EXPECT_TRUE(c.contains(line("Half Profit (Qty-1.0), Booking Tried at: 156.65(%1.0)").arg(k + 66)));
    ASSERT_EQ(requestsTo("place").size(), 1);
    EXPECT_EQ(requestsTo("place")[0].form.value("quantity"), "65");
    EXPECT_TRUE(c.contains(line("Final Profit (Qty-1.0), Booked at: 156.65(%1.0)").arg(k + 66)));
    EXPECT_EQ(txt("I13"), "EXITED (T)");
    EXPECT_EQ(txt("B9"), "0");
    EXPECT_FALSE(f.LEG);
    EXPECT_DOUBLE_EQ(f.PP, Num::round2(6.65 * 65));
    EXPECT_EQ(txt("G17"), "100000.00") << "real trading leaves the balance to the status cycle";
}

TEST_F(RealBooking, APartFilledBookingCancelledSettlesTheLotSoldAndBooksAgainAtTheNextHit) {
    LegFields &f = JOL->leg[NF];
    OrderScript s;
    s.filledQuantity = 65;
    s.fillPrice = 158.0;
    openBooking(s);
    for (int i = 0; i < 11; ++i)
        pass();
    EXPECT_TRUE(console().contains(line("Order Cancelled after a partial fill, (Qty-1) sold at: 158.0, (Qty-2) held")));
    EXPECT_TRUE(console().contains(line("Book Half Profit Qty. Order Cancelled in 1st attempt")));
    EXPECT_EQ(f.BuyQtyTr.units, 130);
    EXPECT_EQ(txt("B9"), "2") << "units an order filled are no read-back";
    EXPECT_EQ(txt("B13"), "19500.00");
    EXPECT_DOUBLE_EQ(f.PP, 8.0 * 65);
    EXPECT_GT(f.TradeBookedCostTr, 0);
    EXPECT_EQ(f.Trail_Count, 0) << "a cancellation moves neither stops nor targets";
    EXPECT_DOUBLE_EQ(f.My_UTarget, k + 65.0);
    EXPECT_EQ(txt("I13"), "-20.00");
    EXPECT_TRUE(f.LEG);

    // The target still holds: half of the two lots held.
    sell(OrderScript());
    pass();
    EXPECT_TRUE(console().contains(line("Half Profit (Qty-1), Booking Tried at:")));
    EXPECT_TRUE(console().contains(line("1 Half Profit (Qty-1), Booked at:")));
    EXPECT_EQ(requestsTo("place").last().form.value("quantity"), "65");
    EXPECT_EQ(f.BuyQtyTr.units, 65);
    EXPECT_TRUE(f.Case2_Tr) << "two lots before the sale: the last lot trails";
    EXPECT_EQ(f.Trail_Count, 1);
}

TEST_F(RealBooking, ABookingFillWhoseBalanceDoesNotReadChangesNothingAndTheNextPassSettlesItOnce) {
    LegFields &f = JOL->leg[NF];
    OrderScript s;
    s.outcome = OrderScript::Outcome::Fill;
    s.openReads = 1;
    s.fillPrice = 158.35;
    sell(s);
    targetHit();
    pass();
    ASSERT_EQ(txt("I13"), " Wait (10)");
    const QString balance = passWithBalanceUnreadable(f.bookingOrder);
    EXPECT_EQ(countOf("Booked at"), 0);

    Win->setText("G17", balance);
    pass();
    EXPECT_EQ(countOf(line("1 Half Profit (Qty-2), Booked at: 158.35(%1.0)").arg(k + 66)), 1);
    EXPECT_DOUBLE_EQ(f.PP, Num::round2(8.35 * 2 * 65));
    EXPECT_DOUBLE_EQ(f.BuyPriceTr, 158.35);
    EXPECT_EQ(f.BuyQtyTr.units, 65);
    EXPECT_EQ(txt("B9"), "1");
    EXPECT_EQ(f.Trail_Count, 1);
    EXPECT_FALSE(f.saleOrderPending());
    pass();
    EXPECT_EQ(countOf("Booked at"), 1) << "settled once";
    EXPECT_EQ(requestsTo("place").size(), 1);
}

TEST_F(RealBooking, ALostAnswerIsFoundInTheDaysOrdersAndNeverSentTwice) {
    LegFields &f = JOL->leg[NF];
    OrderScript s;
    s.answer = OrderScript::Answer::Lost;
    openBooking(s);
    const QString c = console();
    EXPECT_TRUE(c.contains(line("Booking Order answer not received, checking Zerodha Orders")));
    EXPECT_EQ(lineLook("Booking Order answer not received"), redLook());
    ASSERT_EQ(env->sb().orders().size(), 2);
    const QString id = env->sb().orders().last().order_id;
    EXPECT_TRUE(c.contains(line(QString("Booking Order found in Zerodha Orders (%1), following it").arg(id))));
    EXPECT_TRUE(c.contains(line("Half Profit (Qty-2), Booking Tried at: 156.65")));
    EXPECT_EQ(f.TROrder_id().value_or(QString()), id);
    EXPECT_FALSE(f.MayBook);
    EXPECT_EQ(txt("I13"), " Wait (10)");
    for (int i = 0; i < 5; ++i)
        pass();
    EXPECT_EQ(requestsTo("place").size(), 1) << "exactly one SELL";
    EXPECT_EQ(txt("I13"), " Wait (5)");
}

TEST_F(RealBooking, FifteenFailedReadsRaiseOneOrderProblemBoxWhileTheBookingWaits) {
    LegFields &f = JOL->leg[NF];
    openBooking();
    underStop();
    failFifteenReads();
    EXPECT_EQ(countOf("Punched Order Status not receiving from Zerodha."), 1);
    EXPECT_EQ(f.NoResponse, 15);
    EXPECT_EQ(requestsTo("place").size(), 1) << "no exit while the booking may be working";
    clickExit();
    EXPECT_FALSE(GUI->leg[NF].I_flag);
    // A good read closes the box; the countdown goes on where it stood.
    pass();
    EXPECT_EQ(GUI->leg[NF].OrderStatus_Window, nullptr);
    EXPECT_EQ(txt("I13"), " Wait (9)");
}

TEST_F(RealBooking, TheManualExitIsRefusedWhileTheBookingIsOpenAndAcceptedAfterItsFill) {
    LegFields &f = JOL->leg[NF];
    OrderScript s;
    s.outcome = OrderScript::Outcome::Fill;
    s.openReads = 2;
    s.fillPrice = 158.35;
    sell(s);
    targetHit();
    pass();
    ASSERT_EQ(txt("I13"), " Wait (10)");
    clickExit();
    EXPECT_FALSE(GUI->leg[NF].I_flag);
    EXPECT_EQ(txt("I13"), " Wait (10)");
    pass();
    pass();
    EXPECT_TRUE(console().contains(line("1 Half Profit (Qty-2), Booked at: 158.35(%1.0)").arg(k + 66)));
    EXPECT_DOUBLE_EQ(f.Book_At, 158.35);
    EXPECT_DOUBLE_EQ(f.BuyPriceTr, 158.35) << "the broker's price is the next reference";
    EXPECT_TRUE(f.Case2_Tr);
    EXPECT_EQ(txt("I13"), "0.00");

    clickExit();
    EXPECT_TRUE(GUI->leg[NF].I_flag);
    EXPECT_EQ(txt("I13"), "Wait");
    sell(OrderScript());
    pass();
    EXPECT_TRUE(console().contains(line("Im Exit (Qty-1), Tried at: 159.45(%1.0)").arg(k + 66)));
    EXPECT_EQ(txt("I13"), "EXITED");
    EXPECT_FALSE(f.LEG);
    EXPECT_DOUBLE_EQ(f.PP, Num::round2(8.35 * 2 * 65 + 9.45 * 65));
}

TEST_F(RealBooking, AfterOrderProblemsYesTheLastPassSettlesTheBookingInTheLegsMode) {
    LegFields &f = JOL->leg[NF];
    OrderScript s;
    s.outcome = OrderScript::Outcome::Fill;
    s.openReads = 1;
    sell(s);
    targetHit();
    pass();
    ASSERT_EQ(txt("I13"), " Wait (10)");
    failFifteenReads();
    answerOrderProblemYes();
    ASSERT_FALSE(f.LEG);
    ASSERT_EQ(txt("I13"), "CANCELLED");
    EXPECT_TRUE(f.TROrder_id().has_value()) << "the booking's id stays for the last pass";
    JOL->MY_TRADE = "PAPER";  // a Refresh meanwhile

    // The pass already scheduled reads the broker's orders once more: the booking filled.
    JOL->ZDelay = 20;
    const int before = lines().size();
    pass();
    EXPECT_TRUE(linesSince(before).join('\n').contains("Tr-SL  1 Half Profit (Qty-2), Booked at: 156.65"))
        << linesSince(before).join('\n').toStdString();
    EXPECT_FALSE(f.saleOrderPending());
    EXPECT_DOUBLE_EQ(f.PP, Num::round2(6.65 * 2 * 65));
    EXPECT_EQ(txt("G17"), "100000.00") << "the leg's real mode: the balance is not credited";
    QTest::qWait(100);
    EXPECT_EQ(countOf("Booked at"), 1) << "no pass follows";
}
TEST_F(RealBooking, ARefusedPlacementFreesTheManualExitAtOnce) {
    LegFields &f = JOL->leg[NF];
    OrderScript s;
    s.answer = OrderScript::Answer::Refused;
    sell(s);
    targetHit();
    pass();
    EXPECT_TRUE(console().contains(line("Book Half Profit Qty. failed (TechnicalError)")));
    EXPECT_FALSE(f.saleOrderPending());
    EXPECT_FALSE(f.MayBook);
    clickExit();
    ASSERT_TRUE(GUI->leg[NF].I_flag);
    // The next pass sells every lot for the request instead of booking.
    sell(OrderScript());
    pass();
    EXPECT_TRUE(console().contains(line("Im Exit (Qty-3), Tried at:")));
    EXPECT_EQ(requestsTo("place").size(), 2);
    EXPECT_EQ(requestsTo("place").last().form.value("quantity"), "195");
    EXPECT_EQ(txt("I13"), "EXITED");
}

namespace {

// A booking filled in one cost level, then the exit of the lot left rejected in one.
struct RejectionRow {
    const char *name;
    const char *atBooking;
    const char *atRejection;
};

void PrintTo(const RejectionRow &r, std::ostream *os) { *os << r.name; }

class RejectionAfterABooking : public RealBooking, public ::testing::WithParamInterface<RejectionRow> {};

} // namespace

TEST_P(RejectionAfterABooking, TheResultCarriesTheWholeCostOnceInEitherLevel) {
    const RejectionRow &row = GetParam();
    LegFields &f = JOL->leg[NF];
    GUI->PL_Level = row.atBooking;
    OrderScript fill;
    fill.fillPrice = 158.35;
    sell(fill);
    targetHit();
    pass();
    ASSERT_EQ(f.Trail_Count, 1);
    const double bookedCost = f.TradeBookedCostTr;
    ASSERT_GT(bookedCost, 0);
    const double booking = Num::round2(8.35 * 2 * 65);
    EXPECT_DOUBLE_EQ(f.PP, QString(row.atBooking) == "Hard" ? booking - bookedCost : booking);

    GUI->PL_Level = row.atRejection;
    OrderScript reject;
    reject.outcome = OrderScript::Outcome::Reject;
    sell(reject);
    underStop();
    pass();
    ASSERT_EQ(txt("I13"), "REJECTED");
    // Whatever the levels, the booking's gross result less the leg's whole cost: the
    // booked cost is never taken twice nor left out.
    const double result = Num::round2(booking - f.TradeCost);
    EXPECT_DOUBLE_EQ(f.PP, result);
    EXPECT_EQ(countOf(QString("Final P/L: %1, (Calm)").arg(Num::shortest(result))), 1) << console().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Levels, RejectionAfterABooking,
                         ::testing::Values(RejectionRow{"NormalThroughout", "Normal", "Normal"},
                                           RejectionRow{"HardThroughout", "Hard", "Hard"},
                                           RejectionRow{"NormalThenHard", "Normal", "Hard"},
                                           RejectionRow{"HardThenNormal", "Hard", "Normal"}),
                         [](const ::testing::TestParamInfo<RejectionRow> &i) { return std::string(i.param.name); });

namespace {

class RealThirds : public RealBooking {
protected:
    QString plan() const override { return "F ( P / L )-33%"; }
};

} // namespace

TEST_F(RealThirds, ARefusedPlacementNeitherPausesNorPollsAndTheSizeStaysFixed) {
    ASSERT_EQ(caseNumber, 4);
    LegFields &f = JOL->leg[NF];
    OrderScript s;
    s.answer = OrderScript::Answer::Refused;
    sell(s);
    targetHit();
    const QDateTime start = Clock::now();
    const int before = lines().size();
    pass();
    const QStringList got = linesSince(before);
    ASSERT_EQ(got.size(), 4) << got.join('\n').toStdString();
    EXPECT_EQ(got[1], "NF(C4-33%) POS (160.0-156.65=3.35)");
    EXPECT_TRUE(got[3].endsWith(line("Book 33% Profit Qty. failed (TechnicalError)")));
    EXPECT_EQ(Clock::now(), start) << "no pause after a failed placement";
    const QVector<SandboxRequest> log = env->sb().requests();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.last().endpoint, "place") << "and no read of the orders after it";
    EXPECT_EQ(f.Book_Logic_Tr, "");
    EXPECT_EQ(f.Book_Qty, LotQty::whole(1, 65));

    // The target still holds: the same size is placed again, after a read of the day's
    // orders for the refused one.
    sell(OrderScript());
    pass();
    ASSERT_EQ(requestsTo("place").size(), 2);
    EXPECT_EQ(requestsTo("place")[1].form.value("quantity"), "65");
    EXPECT_TRUE(console().contains(line("First 33% Profit (Qty-1), Booked at: 156.65(%1.0)").arg(k + 66)));
    EXPECT_EQ(txt("B9"), "2");
}
TEST_F(RealBooking, NoPositionAtTheBrokerEndsTheLegWithoutABooking) {
    LegFields &f = JOL->leg[NF];
    env->sb().hidePosition(sym());
    targetHit();
    const QDateTime start = Clock::now();
    pass();
    EXPECT_TRUE(requestsTo("place").isEmpty());
    EXPECT_EQ(Clock::now(), start) << "no pause: nothing was placed";
    const QString c = console();
    EXPECT_TRUE(c.contains(line("Rejected, Check Zerodha Orders & Positions")));
    EXPECT_EQ(lineLook("Rejected, Check Zerodha"), redLook());
    EXPECT_FALSE(c.contains("Booking Tried at"));
    EXPECT_FALSE(c.contains("Final P/L"));
    EXPECT_EQ(txt("I13"), "EXITED (Z)");
    EXPECT_FALSE(f.LEG);
    EXPECT_FALSE(f.MayBook);
}

TEST_F(RealThirds, ASecondBookingTheBrokerCancelsIsPlacedAgainAtTheNextHit) {
    LegFields &f = JOL->leg[NF];
    sell(OrderScript());
    targetHit();
    pass();
    ASSERT_EQ(f.Trail_Count, 1);
    ASSERT_EQ(txt("B9"), "2");
    // The second target: the broker cancels the booking by itself.
    OrderScript s;
    s.outcome = OrderScript::Outcome::BrokerCancel;
    sell(s);
    realMarket(k + 81.0, 165.0);
    pass();
    EXPECT_TRUE(console().contains(line("Book 33% Profit Qty. Order Cancelled in 2nd attempt")));
    EXPECT_FALSE(console().contains("Could't Book"));
    EXPECT_TRUE(requestsTo("cancel").isEmpty());
    EXPECT_EQ(txt("I13"), "+0.00") << "the frozen distance of break-even, after the first booking";
    EXPECT_EQ(f.Trail_Count, 1);
    EXPECT_FALSE(f.saleOrderPending());
    // The target still holds: the same size again.
    sell(OrderScript());
    pass();
    ASSERT_EQ(requestsTo("place").size(), 3);
    EXPECT_EQ(requestsTo("place")[2].form.value("quantity"), "65");
    EXPECT_TRUE(console().contains(line("Second 33% Profit (Qty-1), Booked at:")));
    EXPECT_TRUE(f.Case4_Tr);
    EXPECT_EQ(txt("B9"), "1");
}
TEST_F(RealThirds, AFirstBookingCancelledAfterItsCountdownIsPlacedAgainWhileTheTargetHolds) {
    LegFields &f = JOL->leg[NF];
    openBooking();
    for (int i = 0; i < 10; ++i)
        pass();
    sell(OrderScript());
    pass();
    ASSERT_TRUE(console().contains(line("Book 33% Profit Qty. Order Cancelled in 1st attempt"))) << console().toStdString();
    EXPECT_FALSE(f.saleOrderPending());
    pass();
    EXPECT_TRUE(console().contains(line("First 33% Profit (Qty-1), Booked at:"))) << console().toStdString();
    EXPECT_EQ(requestsTo("place").size(), 2);
}
#endif

#ifdef JOL_HAVE_SANDBOX
#include "dialogs/unfollowed_orders.h"

#include <QLabel>

namespace {

// The booking's answer lost and its order made by the broker 90 s later, open or filled.
class LateBooking : public RealBooking, public ::testing::WithParamInterface<OrderScript::Outcome> {};

} // namespace

// The first booking's order is made after its slot placed the booking again: open, it
// is cancelled and the leg trails its last lot as its own booking left it; filled, it
// sold that lot and one more: the leg takes the lot it held and ends with the broker's
// result, and only the lot beyond, which the trader is short, is reported.
TEST_P(LateBooking, AnOrderMadeAfterTheMinuteIsNeverASecondSaleOfTheLegsLots) {
    const bool open = GetParam() == OrderScript::Outcome::Open;
    LegFields &f = JOL->leg[NF];
    bookingFailsWithItsOrderStillToCome(GetParam());
    if (HasFatalFailure())
        return;
    // The target still holds: the booking is placed again and fills.
    sell(OrderScript());
    pass();
    ASSERT_EQ(requestsTo("place").size(), 2);
    ASSERT_EQ(f.BuyQtyTr, LotQty::whole(1, 65));
    ASSERT_TRUE(f.LEG);
    const double pp = f.PP;
    const int trails = f.Trail_Count;
    const QString b9 = txt("B9"), g13 = txt("G13");

    env->advance(30000);  // 91 s: the broker makes the first booking after all
    ASSERT_TRUE(watchRead());
    const SandboxOrder late = orderOfPost(0);
    ASSERT_FALSE(late.order_id.isEmpty());
    EXPECT_EQ(requestsTo("place").size(), 2);
    EXPECT_FALSE(f.saleOrderPending());
    if (open) {
        expectWatchDealtWith(late, "SELL", true);
        // The leg trails its last lot as its own booking left it.
        EXPECT_TRUE(f.LEG);
        EXPECT_EQ(f.BuyQtyTr, LotQty::whole(1, 65));
        EXPECT_DOUBLE_EQ(f.PP, pp);
        EXPECT_EQ(f.Trail_Count, trails);
        EXPECT_EQ(txt("B9"), b9);
        EXPECT_EQ(txt("G13"), g13);
        expectLegHoldsWhatTheBrokerHolds("after the cancellation");
        return;
    }
    EXPECT_EQ(countOf(line(QString("Late Sale %1: 65 sold at 156.65, taken into the leg").arg(late.order_id))), 1)
        << console().toStdString();
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(countOf("Final P/L: 1296.75"), 1);
    const QString report = QString("Unfollowed Order %1: SELL 65 %2 at 156.65, close it in Zerodha").arg(late.order_id, sym());
    EXPECT_EQ(countOf(report), 1);
    EXPECT_EQ(lineLook(report), redLook());
    ASSERT_NE(unfollowedOrderBox(NF), nullptr);
    EXPECT_EQ(brokerUnits(), -65) << "the trader is short the lot reported";
    expectResultIsTheBrokersCash(65, 156.65);
    EXPECT_FALSE(watchRead()) << "nothing is watched any more";
}

INSTANTIATE_TEST_SUITE_P(MadeAt90s, LateBooking, ::testing::Values(OrderScript::Outcome::Open, OrderScript::Outcome::Fill),
                         [](const ::testing::TestParamInfo<OrderScript::Outcome> &i) { return outcomeName(i.param); });

// The booking's late order turns up after the leg has sold lots by other means (a
// manual exit filled in part): it sells more than the leg holds, so its booking never
// takes it over. Open, it is cancelled and the booking sells only the lot held; filled,
// it sold that lot: the leg takes it and ends with the broker's result, and the lot
// beyond is reported.
TEST_P(LateBooking, AnOrderOfMoreLotsThanTheLegStillHoldsIsNeverTakenOverByItsBooking) {
    const bool open = GetParam() == OrderScript::Outcome::Open;
    LegFields &f = JOL->leg[NF];
    bookingFailsWithItsOrderStillToCome(GetParam(), [this] { realMarket(k + 50.0, 150.0); });
    if (HasFatalFailure())
        return;

    // The trader's exit sells two of the three lots, then is cancelled: one lot is left.
    clickExit();
    ASSERT_TRUE(GUI->leg[NF].I_flag);
    OrderScript partial;
    partial.outcome = OrderScript::Outcome::Open;
    partial.filledQuantity = 130;
    partial.fillPrice = 151.0;
    sell(partial);
    for (int i = 0; i < 12 && GUI->leg[NF].I_flag; ++i)
        pass();
    ASSERT_TRUE(console().contains(line("Order Cancelled after a partial fill, (Qty-2) sold at: 151.0, (Qty-1) held")))
        << console().toStdString();
    ASSERT_EQ(f.BuyQtyTr, LotQty::whole(1, 65));

    env->advance(30000);  // 91 s: the broker makes the two-lot booking after all
    const SandboxOrder late = orderOfPost(0);
    ASSERT_FALSE(late.order_id.isEmpty());
    ASSERT_EQ(late.quantity, 130);
    sell(OrderScript());
    targetHit();
    pass();
    EXPECT_FALSE(console().contains(QString("(%1), following it").arg(late.order_id))) << console().toStdString();
    EXPECT_NE(f.TROrder_id().value_or(QString()), late.order_id);
    EXPECT_EQ(countOf(QString("Order (%1) of %2 found in Zerodha Orders is not followed").arg(late.order_id, sym())), 1);
    EXPECT_FALSE(console().contains("(Qty-2), Booked at")) << "never two lots booked of the one held";
    if (open) {
        // The broker still holds the lot: the booking sells it, and only it; the late
        // order is cancelled from the same read.
        ASSERT_EQ(requestsTo("place").size(), 3);
        EXPECT_EQ(requestsTo("place")[2].form.value("quantity"), "65");
        EXPECT_EQ(countOf(line("Final Profit (Qty-1")), 1) << console().toStdString();
        EXPECT_FALSE(f.LEG);
        EXPECT_TRUE(QTest::qWaitFor([&] { return env->sb().order(late.order_id).status == "CANCELLED"; }, 5000));
        EXPECT_EQ(countOf(QString("Unfollowed Order %1 (SELL %2) found open, Cancelling it").arg(late.order_id, sym())),
                  1);
        EXPECT_EQ(brokerUnits(), 0);
        expectResultIsTheBrokersCash();
        EXPECT_FALSE(console().contains("close it in Zerodha"));
    } else {
        // The late order sold the lot and one more: nothing is booked, the leg takes the
        // lot it held, and the lot beyond is reported.
        EXPECT_EQ(requestsTo("place").size(), 2);
        EXPECT_EQ(countOf(line(QString("Late Sale %1: 65 sold at 156.65, taken into the leg").arg(late.order_id))),
                  1);
        EXPECT_FALSE(f.LEG);
        EXPECT_EQ(countOf(QString("Unfollowed Order %1: SELL 65 %2 at 156.65, close it in Zerodha").arg(late.order_id,
                                                                                                          sym())),
                  1);
        EXPECT_EQ(brokerUnits(), -65);
        expectResultIsTheBrokersCash(65, 156.65);
    }
}

TEST_F(RealBooking, ABookingOrderMadeWithinTheMinuteIsAdoptedByItsTagWithOnePost) {
    LegFields &f = JOL->leg[NF];
    qputenv("JOL_REQUEST_TIMEOUT_MS", "1500");
    signIn();
    sell(lateAnswerScript(sym(), 20000, OrderScript::Outcome::Fill));
    targetHit();
    pass();
    ASSERT_EQ(f.bookingOrder.phase, OrderTrack::Phase::Unresolved);
    env->advance(10000);
    pass();
    EXPECT_EQ(f.bookingOrder.phase, OrderTrack::Phase::Unresolved);
    env->advance(10000);
    pass();
    const SandboxOrder made = orderOfPost(0);
    ASSERT_FALSE(made.order_id.isEmpty());
    EXPECT_TRUE(console().contains(line(QString("Booking Order found in Zerodha Orders (%1), following it").arg(made.order_id))));
    EXPECT_TRUE(console().contains(line("Half Profit (Qty-2), Booking Tried at: 156.65")));
    EXPECT_TRUE(console().contains(line("1 Half Profit (Qty-2), Booked at: 156.65")));
    EXPECT_EQ(f.BuyQtyTr, LotQty::whole(1, 65));
    EXPECT_TRUE(JOL->Order_Watch.placements.isEmpty());
    EXPECT_EQ(requestsTo("place").size(), 1);
}

// The lines of a booking whose lost answer's order filled at once show its limit, then
// its fill price.
TEST_F(RealBooking, AnAdoptedBookingsTriedAtLineShowsItsLimitNotItsFill) {
    OrderScript s;
    s.answer = OrderScript::Answer::Lost;
    s.fillPrice = 158.0;
    sell(s);
    targetHit();
    pass();
    EXPECT_TRUE(console().contains(line("Half Profit (Qty-2), Booking Tried at: 156.65(%1.0)").arg(k + 66)));
    EXPECT_TRUE(console().contains(line("1 Half Profit (Qty-2), Booked at: 158.0(%1.0)").arg(k + 66)));
}

// A booking cancelled after a partial fill whose record gives no average price: no
// settlement and no line until the record reads; then the lot sold is settled once.
TEST_F(RealBooking, APartlyFilledCancelledBookingWithoutItsPriceSettlesNothingUntilItReads) {
    LegFields &f = JOL->leg[NF];
    OrderScript s;
    s.outcome = OrderScript::Outcome::BrokerCancel;
    s.openReads = 1;
    s.filledQuantity = 65;
    s.fillPrice = 158.0;
    s.omitFields = QStringList{"average_price"};
    sell(s);
    targetHit();
    pass();
    ASSERT_EQ(txt("I13"), " Wait (10)");
    EXPECT_EQ(f.NoResponse, 15);
    pass();
    pass();
    EXPECT_EQ(f.NoResponse, 13) << "two reads that did not read";
    EXPECT_TRUE(f.TROrder_id().has_value());
    EXPECT_EQ(f.BuyQtyTr, LotQty::whole(3, 65));
    EXPECT_DOUBLE_EQ(f.PP, 0.0);
    EXPECT_FALSE(console().contains("Order Cancelled"));
    EXPECT_FALSE(console().contains("Trailing pass failed"));
    env->sb().omitOrderFields(f.TROrder_id().value_or(QString()), QStringList());
    pass();
    EXPECT_EQ(countOf(line("Order Cancelled after a partial fill, (Qty-1) sold at: 158.0, (Qty-2) held")), 1);
    EXPECT_EQ(countOf(line("Book Half Profit Qty. Order Cancelled in 2nd attempt")), 1);
    EXPECT_EQ(f.BuyQtyTr.units, 130);
    EXPECT_DOUBLE_EQ(f.PP, 8.0 * 65);
    EXPECT_EQ(f.NoResponse, 15);
    EXPECT_FALSE(f.saleOrderPending());
}
#endif
