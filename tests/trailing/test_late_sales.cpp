// A real leg's late sales against the sandbox broker: a SELL of the leg that the broker
// makes or fills after the leg stopped waiting for it sold the leg's own lots. Each case
// checks what the broker holds, not only what the console says: after each read an
// open leg holds what the broker holds, the broker never holds less than none of the
// option through the leg's own orders (but for an order first made after the leg's last
// sale went out, reported at once), the leg's final result is the broker's cash for its
// orders, and the trader is never asked to close units the leg owned.
#ifdef JOL_HAVE_SANDBOX
#include "dialogs/unfollowed_orders.h"
#include "support/stall_monitor.h"
#include "trailing/real_leg_env.h"

#include <QTest>
#include <QTimer>

namespace {

class LateSales : public RealBooking {
protected:
    // The booking's answer lost and its order made 90 s later as `late` says; the passes
    // at 30 and 61 s find nothing and the booking fails, the target no longer hit.
    void bookingMadeAt90s(OrderScript late) {
        late.symbol = sym();
        bookingFailsWithItsOrderStillToCome(late, [this] { realMarket(k + 50.0, 150.0); });
    }
    // The stop's exit answer lost and its order made 90 s later as `outcome` says; the
    // market turns back up before the minute is out, so the exit fails and is not asked
    // for again.
    void exitMadeAt90s(OrderScript::Outcome outcome) {
        lateSell(90000, outcome);
        underStop();
        pass();
        ASSERT_EQ(JOL->leg[NF].exitOrder.phase, OrderTrack::Phase::Unresolved);
        env->advance(30000);
        pass();
        realMarket(k + 50.0, 150.0);
        env->advance(31000);
        pass();
        ASSERT_EQ(countOf(line("U_SL Exit failed (TechnicalError)")), 1);
        ASSERT_TRUE(JOL->leg[NF].LEG);
    }
    QString lateSaleLine(const SandboxOrder &o, const QString &rest) const {
        return line(QString("Late Sale %1: %2, taken into the leg").arg(o.order_id, rest));
    }
    // A sale that fills whole at its limit.
    void fills() { sell(OrderScript()); }
};

} // namespace

// The booking's late order is made open with one of its two lots sold: the watch's
// read takes that lot into the leg and cancels the rest; the leg trails on with the two
// lots the broker holds, books one at the next target and sells the last at its stop,
// with the broker's result.
TEST_F(LateSales, ABookingSoldInPartAfterItsMinuteIsTakenIntoItsLegAndTheRestCancelled) {
    LegFields &f = JOL->leg[NF];
    OrderScript late = lateAnswerScript(sym(), 90000, OrderScript::Outcome::Open);
    late.filledQuantity = 65;
    bookingMadeAt90s(late);
    if (HasFatalFailure())
        return;
    env->advance(30000);  // 91 s: made, one lot of the two sold
    const SandboxOrder made = orderOfPost(0);
    ASSERT_EQ(made.status, "OPEN");
    ASSERT_EQ(brokerUnits(), 130);

    ASSERT_TRUE(watchRead());
    EXPECT_EQ(countOf(lateSaleLine(made, "65 sold at 156.65")), 1) << console().toStdString();
    EXPECT_EQ(countOf(QString("Unfollowed Order %1 (SELL %2) found open, Cancelling it").arg(made.order_id, sym())), 1);
    EXPECT_EQ(env->sb().order(made.order_id).status, "CANCELLED");
    EXPECT_TRUE(f.LEG);
    EXPECT_EQ(f.BuyQtyTr.units, 130);
    EXPECT_EQ(txt("B9"), "2");
    EXPECT_DOUBLE_EQ(f.PP, Num::round2(6.65 * 65));
    expectLegHoldsWhatTheBrokerHolds("after the late sale");
    ASSERT_TRUE(watchRead());
    EXPECT_EQ(countOf("Late Sale"), 1) << "the lot is taken once";
    EXPECT_FALSE(watchRead()) << "nothing is watched any more";

    // The next target books half of the two lots, the stop sells the last.
    fills();
    targetHit();
    pass();
    ASSERT_EQ(requestsTo("place").size(), 2);
    EXPECT_EQ(requestsTo("place")[1].form.value("quantity"), "65");
    expectLegHoldsWhatTheBrokerHolds("after the booking");
    fills();
    underStop();
    pass();
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(brokerUnits(), 0);
    EXPECT_EQ(countOf("Final P/L"), 1);
    expectResultIsTheBrokersCash();
    EXPECT_FALSE(console().contains("close it in Zerodha"));
}

// The Order Problem box's YES drops the leg while its booking's answer is lost: the one
// pass after it polls the booking once, then the placement is the watch's, which cancels
// its order at the first read that finds it; nothing is left open to sell lots the
// trader now manages.
TEST_F(LateSales, AfterOrderProblemsYesTheBookingsLostPlacementIsCancelledOnceMade) {
    LegFields &f = JOL->leg[NF];
    qputenv("JOL_REQUEST_TIMEOUT_MS", "1500");
    signIn();
    sell(lateAnswerScript(sym(), 90000, OrderScript::Outcome::Open));
    targetHit();
    pass();
    ASSERT_EQ(f.bookingOrder.phase, OrderTrack::Phase::Unresolved);
    failFifteenReads();
    if (HasFatalFailure())
        return;
    answerOrderProblemYes();
    ASSERT_FALSE(f.LEG);
    const int readsBefore = requestsTo("orders").size();
    pass();  // the one pass after YES
    EXPECT_EQ(requestsTo("orders").size(), readsBefore + 1) << "it polls the booking once";
    EXPECT_EQ(f.bookingOrder.phase, OrderTrack::Phase::Idle) << "the watch's from now on";
    ASSERT_EQ(JOL->Order_Watch.placements.size(), 1);
    ASSERT_TRUE(watchRead()) << "the watch reads while the placement's order may still come";
    EXPECT_FALSE(console().contains("Unfollowed Order"));

    env->advance(91000);  // the broker makes the booking, open
    const SandboxOrder made = orderOfPost(0);
    ASSERT_EQ(made.status, "OPEN");
    ASSERT_TRUE(watchRead());
    EXPECT_EQ(env->sb().order(made.order_id).status, "CANCELLED");
    EXPECT_EQ(countOf(QString("Unfollowed Order %1 (SELL %2) found open, Cancelling it").arg(made.order_id, sym())), 1);
    EXPECT_EQ(brokerUnits(), 195) << "nothing sold behind the trader's back";
    ASSERT_TRUE(watchRead());
    EXPECT_TRUE(JOL->Order_Watch.placements.isEmpty());
    EXPECT_FALSE(console().contains("close it in Zerodha"));
    EXPECT_EQ(requestsTo("place").size(), 1);
}

namespace {

// Which comes first once the late booking has filled: the watch's read, or the pass in
// which the stop is hit.
struct FirstSeen {
    const char *name;
    bool watchFirst;
};
void PrintTo(const FirstSeen &r, std::ostream *os) { *os << r.name; }

class LateBookingThenStop : public LateSales, public ::testing::WithParamInterface<FirstSeen> {};

} // namespace

// The booking's late order fills two of the three lots; the target does not hit again,
// the stop does. Whichever read sees the fill first, the leg takes it: the exit sells
// the one lot left, and the final result is the broker's, with nothing reported.
TEST_P(LateBookingThenStop, TheLateFillIsTakenAndTheExitSellsOnlyTheLotLeft) {
    LegFields &f = JOL->leg[NF];
    bookingMadeAt90s(lateAnswerScript(sym(), 90000, OrderScript::Outcome::Fill));
    if (HasFatalFailure())
        return;
    env->advance(30000);  // 91 s: made and filled
    const SandboxOrder made = orderOfPost(0);
    ASSERT_EQ(made.status, "COMPLETE");
    ASSERT_EQ(brokerUnits(), 65);
    if (GetParam().watchFirst) {
        ASSERT_TRUE(watchRead());
        EXPECT_EQ(f.BuyQtyTr.units, 65);
        expectLegHoldsWhatTheBrokerHolds("after the watch's read");
    }
    fills();
    underStop();
    pass();
    EXPECT_EQ(countOf(lateSaleLine(made, "130 sold at 156.65")), 1) << console().toStdString();
    ASSERT_EQ(requestsTo("place").size(), 2);
    EXPECT_EQ(requestsTo("place")[1].form.value("quantity"), "65");
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(brokerUnits(), 0);
    EXPECT_EQ(countOf("Final P/L"), 1);
    expectResultIsTheBrokersCash();
    EXPECT_FALSE(watchRead()) << "nothing is watched any more";
    EXPECT_FALSE(console().contains("Unfollowed Order")) << console().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Reads, LateBookingThenStop,
                         ::testing::Values(FirstSeen{"TheWatchsReadFirst", true}, FirstSeen{"TheStopsPassFirst", false}),
                         [](const ::testing::TestParamInfo<FirstSeen> &i) { return std::string(i.param.name); });

// The stop's exit is lost; the market turns, the target books two lots; then the broker
// makes and fills the exit, all three lots. The leg takes the lot it held and ends; the
// two lots beyond, which the trader is short, are reported at the read that finds them.
TEST_F(LateSales, AnExitMadeAfterItsBookingIsTakenForTheLotLeftAndTheRestReportedAtOnce) {
    LegFields &f = JOL->leg[NF];
    exitMadeAt90s(OrderScript::Outcome::Fill);
    if (HasFatalFailure())
        return;
    fills();
    targetHit();
    pass();
    ASSERT_TRUE(console().contains(line("1 Half Profit (Qty-2), Booked at: 156.65"))) << console().toStdString();
    ASSERT_EQ(f.BuyQtyTr.units, 65);
    const QDateTime lastSale = requestsTo("place").last().at;

    env->advance(30000);  // 91 s: the exit made and filled
    const SandboxOrder made = orderOfPost(0);
    ASSERT_EQ(made.filled_quantity, 195);
    ASSERT_GT(made.placed, lastSale) << "first made after the leg's last sale went out";
    ASSERT_TRUE(watchRead());
    EXPECT_EQ(countOf(lateSaleLine(made, "65 sold at 136.65")), 1) << console().toStdString();
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(countOf("Final P/L"), 1);
    const QString report = QString("Unfollowed Order %1: SELL 130 %2 at 136.65, close it in Zerodha").arg(made.order_id, sym());
    EXPECT_EQ(countOf(report), 1);
    EXPECT_NE(unfollowedOrderBox(NF), nullptr);
    EXPECT_EQ(brokerUnits(), -130);
    expectResultIsTheBrokersCash(130, 136.65);
    EXPECT_EQ(requestsTo("place").size(), 2);
}

// The stop's exit is lost and made late, filling all three lots before anything reads
// it; the target's booking then finds no position and ends the leg without a result.
// The watch's read finds the exit that emptied the position: the leg takes it, with its
// final result line, and the trader is asked to close nothing.
TEST_F(LateSales, AnExitThatEmptiedThePositionBeforeTheNextCheckGivesTheLegItsResult) {
    LegFields &f = JOL->leg[NF];
    exitMadeAt90s(OrderScript::Outcome::Fill);
    if (HasFatalFailure())
        return;
    env->advance(30000);  // 91 s: the exit made and filled
    const SandboxOrder made = orderOfPost(0);
    ASSERT_EQ(brokerUnits(), 0);
    targetHit();
    pass();
    ASSERT_TRUE(console().contains(line("Rejected, Check Zerodha Orders & Positions"))) << console().toStdString();
    ASSERT_FALSE(f.LEG);
    EXPECT_EQ(txt("I13"), "EXITED (Z)");
    EXPECT_EQ(countOf("Final P/L"), 0);

    ASSERT_TRUE(watchRead());
    EXPECT_EQ(countOf(lateSaleLine(made, "195 sold at 136.65")), 1) << console().toStdString();
    EXPECT_EQ(countOf(QString("Final P/L: %1").arg(Num::shortest(Num::round2(-13.35 * 195)))), 1) << console().toStdString();
    expectResultIsTheBrokersCash();
    EXPECT_EQ(txt("G13").section('(', 0, 0), Num::fixed2(Num::round2(-13.35 * 195)));
    EXPECT_FALSE(console().contains("Unfollowed Order")) << console().toStdString();
    EXPECT_EQ(unfollowedOrderBox(NF), nullptr);
    EXPECT_TRUE(JOL->Ended_Legs.isEmpty()) << "nothing of it is watched any more";
    EXPECT_EQ(requestsTo("place").size(), 1);
}

// The stop's exit is placed while the booking's late order is still to come, and its
// own answer is lost too. The booking then fills two lots: the exit waits for an order
// of all three lots, more than the leg holds, so it is the watch's from then on; the
// next exit sells the lot left. When the lost exit is made after all, it sold what the
// leg no longer had: it is reported at once, and the leg's result stays its own.
TEST_F(LateSales, AnExitWaitingForItsLostAnswerIsTheWatchsOnceALateSaleTookItsLots) {
    LegFields &f = JOL->leg[NF];
    bookingMadeAt90s(lateAnswerScript(sym(), 90000, OrderScript::Outcome::Fill));
    if (HasFatalFailure())
        return;
    sell(lateAnswerScript(sym(), 40000, OrderScript::Outcome::Fill));
    underStop();
    pass();  // 61 s: the exit of three lots, its answer lost
    ASSERT_EQ(f.exitOrder.phase, OrderTrack::Phase::Unresolved);
    ASSERT_EQ(f.exitOrder.intent.units, 195);

    env->advance(30000);  // 91 s: the booking made and filled
    const SandboxOrder booking = orderOfPost(0);
    ASSERT_EQ(booking.filled_quantity, 130);
    pass();
    EXPECT_EQ(countOf(lateSaleLine(booking, "130 sold at 156.65")), 1) << console().toStdString();
    EXPECT_EQ(f.exitOrder.phase, OrderTrack::Phase::Idle) << "no longer waiting for three lots";
    expectLegHoldsWhatTheBrokerHolds("after the late booking");
    fills();
    pass();
    ASSERT_EQ(requestsTo("place").size(), 3);
    EXPECT_EQ(requestsTo("place")[2].form.value("quantity"), "65");
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(brokerUnits(), 0);

    env->advance(10000);  // 101 s: the first exit made and filled after all
    const SandboxOrder exit = orderOfPost(1);
    ASSERT_EQ(exit.filled_quantity, 195);
    ASSERT_TRUE(watchRead());
    const QString report = QString("Unfollowed Order %1: SELL 195 %2 at 136.65, close it in Zerodha").arg(exit.order_id, sym());
    EXPECT_EQ(countOf(report), 1) << console().toStdString();
    EXPECT_EQ(countOf("Final P/L"), 1);
    expectResultIsTheBrokersCash(195, 136.65);
}

// A late sale whose taking cannot read the balance changes nothing and says so in red;
// the next read takes it, once.
TEST_F(LateSales, ALateSaleThatCannotBeSettledNowIsTakenWholeByTheNextRead) {
    LegFields &f = JOL->leg[NF];
    bookingMadeAt90s(lateAnswerScript(sym(), 90000, OrderScript::Outcome::Fill));
    if (HasFatalFailure())
        return;
    env->advance(30000);
    const SandboxOrder made = orderOfPost(0);
    const QString balance = txt("G17");
    spoilBalance();
    const Settled before = settled();
    ASSERT_TRUE(watchRead());
    EXPECT_EQ(settled(), before);
    EXPECT_EQ(countOf(QString("Late Sale %1 not taken yet").arg(made.order_id)), 1) << console().toStdString();
    EXPECT_EQ(lineLook("not taken yet"), redLook());
    EXPECT_EQ(countOf("taken into the leg"), 0);
    EXPECT_FALSE(console().contains("Unfollowed Order"));
    ASSERT_EQ(JOL->Order_Watch.placements.size(), 1) << "still watched";

    Win->setText("G17", balance);
    ASSERT_TRUE(watchRead());
    EXPECT_EQ(countOf(lateSaleLine(made, "130 sold at 156.65")), 1) << console().toStdString();
    EXPECT_EQ(f.BuyQtyTr.units, 65);
    expectLegHoldsWhatTheBrokerHolds("after the second read");
    EXPECT_FALSE(watchRead()) << "nothing is watched any more";
    EXPECT_EQ(countOf("taken into the leg"), 1);
}

// The watch's cancellations leave the window alone: with the cancel endpoint hung for
// 20 s, the window keeps serving its timers while the watch reads every 4 s; each read
// asks for the cancellation again once the last one has given up, and the order is
// cancelled once the endpoint answers.
TEST_F(LateSales, AHungCancelEndpointNeverHoldsTheWindow) {
    LegFields &f = JOL->leg[NF];
    exitMadeAt90s(OrderScript::Outcome::Open);
    if (HasFatalFailure())
        return;
    env->advance(30000);  // 91 s: made, open
    const SandboxOrder made = orderOfPost(0);
    ASSERT_EQ(made.status, "OPEN");
    env->sb().hang("cancel", true);

    StallMonitor window;
    QTimer watchTimer;
    QObject::connect(&watchTimer, &QTimer::timeout, [] { UnfollowedOrders::poll(); });
    window.start();
    ASSERT_TRUE(UnfollowedOrders::poll());
    watchTimer.start(UnfollowedOrders::kReadEveryMs);
    QTest::qWait(20000);
    window.stop();
    EXPECT_LT(window.maxGapMs(), 1000) << "the window was held";
    EXPECT_GE(requestsTo("cancel").size(), 2) << "asked again after a cancellation gave up";
    EXPECT_EQ(env->sb().order(made.order_id).status, "OPEN");
    EXPECT_EQ(countOf(QString("Unfollowed Order %1 (SELL %2) found open, Cancelling it").arg(made.order_id, sym())), 1);

    env->sb().hang("cancel", false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return env->sb().order(made.order_id).status == "CANCELLED"; }, 15000));
    watchTimer.stop();
    EXPECT_TRUE(QTest::qWaitFor([] { return !BrokerWorker::busy(BrokerWorker::Kind::OrderWatch); }, 5000));
    ASSERT_TRUE(watchRead());
    EXPECT_TRUE(JOL->Order_Watch.placements.isEmpty());
    EXPECT_TRUE(f.LEG);
    expectLegHoldsWhatTheBrokerHolds("after the cancellation");
    EXPECT_FALSE(console().contains("close it in Zerodha"));
}
#endif
