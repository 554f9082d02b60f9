// Real exits against the sandbox broker: fills after open reads, the countdown and
// its cancellation, rejections, the positions check, a lost answer, failed reads and
// the Order Problem box, and a partial fill before a cancellation.
#ifdef JOL_HAVE_SANDBOX
#include "support/stall_monitor.h"
#include "trailing/real_leg_env.h"

#include <QPushButton>
#include <QTest>

TEST_F(RealLeg, AStopExitFillsAfterOpenReadsAtTheBrokersPrice) {
    fillReal(40.0, 0.6);
    ASSERT_EQ(caseNumber, 1);
    LegFields &f = JOL->leg[NF];
    pass();
    OrderScript s;
    s.outcome = OrderScript::Outcome::Fill;
    s.openReads = 2;
    s.fillPrice = 139.35;
    sell(s);
    stopHit();
    const int before = lines().size();
    pass();
    ASSERT_TRUE(f.SLOrder_id().has_value());
    EXPECT_EQ(txt("I13"), " Wait (10)");
    EXPECT_EQ(bg("I13"), "yellow");
    const QStringList placed = linesSince(before);
    ASSERT_GE(placed.size(), 4);
    EXPECT_EQ(placed[0], "NF(C1-Exit) POS (140.0-136.65=3.35)");
    EXPECT_EQ(placed[1], QString("Quantity in 'day' for %1 (MIS): 1.0").arg(sym()));
    EXPECT_TRUE(placed[2].endsWith(line("U_SL Exit (Qty-1), Tried at: 136.65(%1.0)").arg(k + 5)));
    EXPECT_TRUE(placed[3].endsWith(line("Exit (Immediate/Stoploss) Status: OPEN, Wait for 10 Sec")));

    // One SELL with the form the broker expects, after one read of the day's orders.
    const QVector<SandboxRequest> posts = requestsTo("place");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(formWithoutTag(posts[0].form), limitOrderForm("NFO", sym(), "SELL", "65", "136.65"));
    EXPECT_TRUE(isOrderTag(posts[0].form.value("tag")));

    // The order stays pending: no target or stop test, the hit flags kept.
    realMarket(k + 80.0, 170.0);
    pass();
    EXPECT_EQ(txt("I13"), " Wait (9)");
    EXPECT_EQ(f.Trail_Count, 0);
    EXPECT_TRUE(f.SL_Hit);
    realMarket(k + 5.0, 141.0);
    pass();
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(txt("I13"), "SL HIT (U)");
    EXPECT_DOUBLE_EQ(f.Book_At, 139.35);
    EXPECT_DOUBLE_EQ(f.PP, Num::round2((139.35 - 150.0) * 65));
    EXPECT_TRUE(console().contains(line("U_SL Taken (Qty-1), at: 139.35(%1.0)").arg(k + 5)));
    // The summary shows the pass's bid; the result uses the fill price.
    EXPECT_TRUE(console().contains(line("(Qty-1), BuyPrice:150.0, SellPrice:141.0, Cost:")));
    EXPECT_EQ(lineLook("Final P/L: -692.25"), whiteOnRed());
    EXPECT_EQ(txt("G17"), "100000.00") << "real trading leaves the balance to the status cycle";
    EXPECT_EQ(requestsTo("place").size(), 1);
}

TEST_F(RealLeg, ALegKeepsTheRealModeOfItsFillWhateverTheSessionSwitchesTo) {
    fillReal(40.0, 0.6);
    JOL->MY_TRADE = "PAPER";
    placeStopExit(OrderScript::Outcome::Fill);
    EXPECT_EQ(requestsTo("place").size(), 1) << "the exit went to the broker";
    EXPECT_FALSE(JOL->leg[NF].LEG);
    EXPECT_EQ(txt("G17"), "100000.00") << "and the paper balance was not credited";
}

TEST_F(RealLeg, ASensexExitGoesToBfoInUnitsOfTwenty) {
    // 20 points at delta 0.6 lose 240 a lot of 20: 8 lots.
    fillReal(20.0, 0.6, "F ( P / L )", SNX);
    LegFields &f = JOL->leg[SNX];
    ASSERT_EQ(f.BuyQtyTr, LotQty::whole(8, 20));
    OrderScript s;
    s.outcome = OrderScript::Outcome::Fill;
    sell(s);
    realMarket(k + 25.0, 140.0);
    pass();
    const QVector<SandboxRequest> posts = requestsTo("place");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(formWithoutTag(posts[0].form), limitOrderForm("BFO", sym(), "SELL", "160", "136.65"));
    EXPECT_TRUE(isOrderTag(posts[0].form.value("tag")));
    EXPECT_TRUE(console().contains("SNX(C2-Exit) POS (140.0-136.65=3.35)"));
    EXPECT_EQ(txt("I15"), "SL HIT (U)");
    EXPECT_FALSE(f.LEG);
}

TEST_F(RealLeg, AStopExitOpenToTheTwelfthPollIsCancelledAndPlacedAgainOnlyWhileTheStopHolds) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    OrderScript s;
    s.outcome = OrderScript::Outcome::Open;
    s.cancel = OrderScript::Cancel::AtOnce;
    sell(s);
    stopHit();
    pass();
    for (int count = 9; count >= 0; --count) {
        pass();
        EXPECT_EQ(txt("I13"), QString(" Wait (%1)").arg(count));
    }
    EXPECT_EQ(console().count("Status: OPEN, Wait for 10 Sec"), 1);
    EXPECT_TRUE(requestsTo("cancel").isEmpty());
    const int before = lines().size();
    pass();
    const QStringList got = linesSince(before);
    ASSERT_EQ(got.size(), 2) << got.join('\n').toStdString();
    EXPECT_TRUE(got[0].endsWith(line("Could't Exit (Immediate/Stoploss) Qty. Canceling Order")));
    EXPECT_TRUE(got[1].endsWith(line("Exit (Immediate/Stoploss) Qty. Order Cancelled in 1st attempt")));
    EXPECT_EQ(lineLook("Cancelled in 1st attempt"), redLook());
    EXPECT_EQ(requestsTo("cancel").size(), 1);
    EXPECT_FALSE(f.SLOrder_id().has_value());
    EXPECT_EQ(txt("I13"), "-40.00");

    // The next pass: the stop no longer holds, nothing is placed.
    realMarket(k + 30.0, 152.0);
    pass();
    EXPECT_EQ(requestsTo("place").size(), 1);
    EXPECT_TRUE(f.LEG);
    // It holds again: a new exit at this pass's price.
    s.outcome = OrderScript::Outcome::Fill;
    sell(s);
    realMarket(k + 5.0, 138.0);
    pass();
    EXPECT_EQ(requestsTo("place").size(), 2);
    EXPECT_FALSE(f.LEG);
}

TEST_F(RealLeg, ACancellationSeenOnlyOnTheNextPollAndARefusedOne) {
    fillReal(20.0, 0.5, "F ( P / L )-100%");
    ASSERT_EQ(caseNumber, 6);
    LegFields &f = JOL->leg[NF];
    OrderScript s;
    s.outcome = OrderScript::Outcome::Open;
    s.cancel = OrderScript::Cancel::AfterReads;
    s.cancelReads = 1;  // the read after the cancellation still shows it open
    sell(s);
    realMarket(k + 55.0, 157.5);  // the premium target: the 100 % booking
    pass();
    ASSERT_TRUE(f.Book100);
    EXPECT_TRUE(console().contains(line("Book 100% (Qty-3), Tried at: 155.0(%1.0)").arg(k + 55)));
    for (int i = 0; i < 10; ++i)
        pass();
    // The twelfth OPEN poll: a refused cancellation first.
    env->sb().failNext("cancel", SandboxFault::Kind::Refusal);
    pass();
    EXPECT_TRUE(console().contains(line("Exit (Immediate/Stoploss) Qty. Cancellation failed (TechnicalError)")));
    EXPECT_EQ(f.exitOrder.waitOpen, -1);
    // Asked again at the next OPEN poll; the read after it still shows OPEN: no line.
    const int before = lines().size();
    pass();
    EXPECT_EQ(linesSince(before).size(), 1) << linesSince(before).join('\n').toStdString();
    EXPECT_TRUE(f.SLOrder_id().has_value());
    EXPECT_EQ(f.exitOrder.waitOpen, -1);
    // The next poll finds it CANCELLED.
    realMarket(k + 40.0, 151.0);
    pass();
    EXPECT_TRUE(console().contains(line("Exit (Immediate/Stoploss) Qty. Order Cancelled in 2nd attempt")));
    EXPECT_FALSE(f.SLOrder_id().has_value());
    EXPECT_EQ(txt("I13"), "-20.00");
    // Case 6 sells again in the next pass, target or not.
    s.outcome = OrderScript::Outcome::Fill;
    s.cancel = OrderScript::Cancel::AtOnce;
    sell(s);
    pass();
    EXPECT_EQ(requestsTo("place").size(), 2);
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(txt("I13"), "EXITED (T)");
}

TEST_F(RealLeg, AnExitTheBrokerCancelsByItselfIsReportedWithoutACancellationOfOurs) {
    fillReal(40.0, 0.6);
    placeStopExit(OrderScript::Outcome::BrokerCancel);
    EXPECT_TRUE(console().contains(line("Exit (Immediate/Stoploss) Qty. Order Cancelled in 2nd attempt")));
    EXPECT_FALSE(console().contains("Could't Exit"));
    EXPECT_TRUE(requestsTo("cancel").isEmpty());
    EXPECT_FALSE(JOL->leg[NF].SLOrder_id().has_value());
    EXPECT_TRUE(JOL->leg[NF].LEG);
}

TEST_F(RealLeg, ACancellationThatLosesTheRaceSettlesTheFillOnTheNextPoll) {
    fillReal(40.0, 0.6);
    OrderScript s;
    s.outcome = OrderScript::Outcome::Open;
    s.cancel = OrderScript::Cancel::LosesRace;
    s.fillPrice = 137.0;
    sell(s);
    stopHit();
    for (int i = 0; i < 12; ++i)
        pass();
    EXPECT_EQ(requestsTo("cancel").size(), 1);
    EXPECT_FALSE(console().contains("Order Cancelled in")) << "the read after the cancellation found it complete";
    EXPECT_TRUE(JOL->leg[NF].LEG);
    pass();
    EXPECT_FALSE(JOL->leg[NF].LEG);
    EXPECT_EQ(txt("I13"), "SL HIT (U)");
    EXPECT_DOUBLE_EQ(JOL->leg[NF].Book_At, 137.0);
}

TEST_F(RealLeg, ARejectedExitHandsTheLegToTheTraderWithTheWholeCostOff) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    placeStopExit(OrderScript::Outcome::Reject);
    const double cost = f.TradeCost;
    EXPECT_FALSE(f.LEG);
    EXPECT_DOUBLE_EQ(f.PP, -cost);
    const QString c = console();
    EXPECT_TRUE(c.contains(line("Rejected, U_SL Exit")));
    EXPECT_TRUE(c.contains("          ********  (N E E D  --   M A N U A L  --   C O N T R O L)  ********"));
    EXPECT_TRUE(c.contains(QString("SQ-PO %1 Final P/L: -%2.0, (Calm)").arg(sym()).arg(static_cast<qint64>(cost))));
    EXPECT_EQ(lineLook("Final P/L: -"), whiteOnRed());
    EXPECT_EQ(txt("I13"), "REJECTED");
    EXPECT_EQ(bg("I13"), "red");
    EXPECT_EQ(txt("B9"), "1") << "the lots stay with the broker";
    EXPECT_EQ(txt("G17"), "100000.00");
    EXPECT_TRUE(c.contains("Stopped NIFTY Trailing Position"));
}

TEST_F(RealLeg, ACancelledManualExitEndsTheRequestWithTheImmExitCancelledBox) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    realMarket(k + 50.0, 152.0);
    pass();
    f.Exit_SL = f.SL_in_Points;
    GUI->leg[NF].I_flag = true;
    Win->setText("I13", "Wait");
    OrderScript s;
    s.outcome = OrderScript::Outcome::Open;
    sell(s);
    pass();
    EXPECT_TRUE(console().contains(line("Im Exit (Qty-1), Tried at:")));
    EXPECT_DOUBLE_EQ(f.Exit_SL, 40.0);
    for (int i = 0; i < 11; ++i)
        pass();
    EXPECT_TRUE(console().contains(line("Exit (Immediate/Stoploss) Qty. Order Cancelled in 1st attempt")));
    EXPECT_FALSE(GUI->leg[NF].I_flag);
    EXPECT_EQ(txt("I13"), "-40.00");
    EXPECT_EQ(bg("I13"), "#C6ECC6") << "tinted by the P/L of 130";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !modalBoxes.isEmpty(); }, 2000));
    EXPECT_TRUE(modalBoxes.first().startsWith("Imm Exit Cancelled ( NIFTY )")) << modalBoxes.first().toStdString();
    // No new order follows.
    pass();
    EXPECT_EQ(requestsTo("place").size(), 1);
    EXPECT_TRUE(f.LEG);
}

TEST_F(RealLeg, ThePositionsCheckLowersTheExitOrFindsNothingToSell) {
    fillReal(20.0, 0.5);  // three lots
    LegFields &f = JOL->leg[NF];
    ASSERT_EQ(f.BuyQtyTr, LotQty::whole(3, 65));
    // The broker holds one lot: the exit sells it, and its fill (seen a pass later) is
    // settled with it.
    env->sb().overridePosition(sym(), 65, "MIS");
    OrderScript s;
    s.outcome = OrderScript::Outcome::Fill;
    s.openReads = 1;
    s.fillPrice = 128.0;
    sell(s);
    realMarket(k + 25.0, 129.0);  // below the stop at k + 30
    pass();
    EXPECT_TRUE(console().contains("Qty Mismatch due to Partial Order booking (Zerodha Qty < JOL Qty)"));
    EXPECT_TRUE(console().contains(QString("Quantity in 'day' for %1 (MIS): 1.0").arg(sym())));
    EXPECT_TRUE(console().contains(line("U_SL Exit (Qty-1.0), Tried at:")));
    ASSERT_EQ(requestsTo("place").size(), 1);
    EXPECT_EQ(requestsTo("place")[0].form.value("quantity"), "65");
    pass();
    EXPECT_FALSE(f.LEG);
    EXPECT_TRUE(console().contains(line("U_SL Taken (Qty-1.0), at: 128.0(%1.0)").arg(k + 25)));
    EXPECT_DOUBLE_EQ(f.PP, -22.0 * 65);
}

TEST_F(RealLeg, NoPositionAtTheBrokerEndsTheLegWithoutAnOrder) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    env->sb().hidePosition(sym());
    stopHit();
    pass();
    EXPECT_TRUE(requestsTo("place").isEmpty());
    const QString c = console();
    EXPECT_TRUE(c.contains("Matching Trade Entry not found in Day Positions."));
    EXPECT_TRUE(c.contains(line("Rejected, Check Zerodha Orders & Positions")));
    EXPECT_EQ(lineLook("Rejected, Check Zerodha"), redLook());
    EXPECT_EQ(lineLook("Stopped NIFTY Trailing Position"), redLook());
    EXPECT_FALSE(c.contains("Final P/L"));
    EXPECT_EQ(txt("I13"), "EXITED (Z)");
    EXPECT_FALSE(f.LEG);
    EXPECT_DOUBLE_EQ(f.PP, 0.0);
}

// The reads a pass makes stop at 300 ms, any other request at 1.5 s (in place of 5 s and
// 20 s): what a hung endpoint costs the window, measured as the window feels it.
class HungReadLeg : public RealLeg {
protected:
    void SetUp() override {
        qputenv("JOL_PASS_READ_TIMEOUT_MS", "300");
        qputenv("JOL_REQUEST_TIMEOUT_MS", "1500");
        RealLeg::SetUp();
    }
    void TearDown() override {
        RealLeg::TearDown();
        qunsetenv("JOL_PASS_READ_TIMEOUT_MS");
    }
    int heldByPass() { return windowHeldBy([this] { pass(); }); }
    static constexpr int kShortHeldBelow = 1000;    // 300 ms and the pass's own work
    static constexpr int kStandardHeldFrom = 1450;  // the standard bound was waited
    static constexpr int kStandardHeldBelow = 2500;
};

TEST_F(HungReadLeg, AHungPositionsCheckHoldsTheWindowShortTwiceThenTheStandardBoundOnce) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    sell(OrderScript());
    env->sb().hang("positions");
    stopHit();
    // Each pass's exit fails on its check; the third check waits the standard bound.
    int held[5];
    for (int &h : held)
        h = heldByPass();
    for (int i : {0, 1, 3, 4})
        EXPECT_LT(held[i], kShortHeldBelow) << "check " << i + 1;
    EXPECT_GE(held[2], kStandardHeldFrom);
    EXPECT_LT(held[2], kStandardHeldBelow);
    EXPECT_EQ(countOf(line("U_SL Exit failed (TechnicalError)")), 5);
    EXPECT_TRUE(requestsTo("place").isEmpty());
    EXPECT_TRUE(f.LEG);
    // The broker answers again: the next pass sells, once.
    env->sb().hang("positions", false);
    pass();
    EXPECT_EQ(requestsTo("place").size(), 1);
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(txt("I13"), "SL HIT (U)");
}

TEST_F(HungReadLeg, ABrokerThatAnswersSlowlyButSurelyStillLetsTheExitOut) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    sell(OrderScript());
    env->sb().setDelay("positions", 800);
    stopHit();
    EXPECT_LT(heldByPass(), kShortHeldBelow);
    EXPECT_LT(heldByPass(), kShortHeldBelow);
    EXPECT_TRUE(requestsTo("place").isEmpty());
    // The third check waits for the answer and the exit goes out in the same pass.
    const int held = heldByPass();
    EXPECT_GE(held, 800);
    EXPECT_LT(held, kStandardHeldBelow);
    EXPECT_EQ(requestsTo("place").size(), 1);
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(f.PositionsTimeouts, 0);
}

TEST_F(HungReadLeg, AHungReadOfTheDaysOrdersCountsAsAFailedReadAtTheShortBound) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    placeStopExit(OrderScript::Outcome::Open);
    ASSERT_TRUE(f.SLOrder_id().has_value());
    env->sb().hang("orders");
    for (int i = 1; i <= 3; ++i) {
        EXPECT_LT(heldByPass(), kShortHeldBelow) << i;
        EXPECT_EQ(f.NoResponse, 15 - i);
        EXPECT_TRUE(f.Zerodha_Orders);
    }
    env->sb().hang("orders", false);
    pass();
    EXPECT_EQ(f.NoResponse, 15);
    EXPECT_FALSE(f.Zerodha_Orders);
    EXPECT_TRUE(f.SLOrder_id().has_value()) << "the order is followed on";
}

// A placement and a cancellation are not reads: they keep the standard bound, so that
// an order's outcome is not left unknown sooner.
TEST_F(HungReadLeg, AHungPlacementWaitsTheStandardBound) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    env->sb().hang("place");
    stopHit();
    const int held = heldByPass();
    EXPECT_GE(held, kStandardHeldFrom);
    EXPECT_EQ(f.exitOrder.phase, OrderTrack::Phase::Unresolved);
    env->sb().hang("place", false);
}

TEST_F(RealLeg, ALostAnswerIsAdoptedAndNeverSentTwice) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    OrderScript s;
    s.answer = OrderScript::Answer::Lost;
    s.outcome = OrderScript::Outcome::Open;
    sell(s);
    stopHit();
    pass();
    const QString c = console();
    EXPECT_TRUE(c.contains(line("Exit Order answer not received, checking Zerodha Orders")));
    EXPECT_TRUE(c.contains(line("Exit Order found in Zerodha Orders (")));
    EXPECT_TRUE(c.contains(line("U_SL Exit (Qty-1), Tried at:")));
    ASSERT_TRUE(f.SLOrder_id().has_value());
    EXPECT_EQ(txt("I13"), " Wait (10)");
    for (int i = 0; i < 5; ++i)
        pass();
    EXPECT_EQ(requestsTo("place").size(), 1) << "exactly one SELL";
}

TEST_F(RealLeg, ALostAnswerWithNothingMadeFailsOnlyAfterTheMinuteAndIsThenPlacedAgain) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    env->sb().failNext("place", SandboxFault::Kind::Transport, 1);
    stopHit();
    pass();
    ASSERT_EQ(f.exitOrder.phase, OrderTrack::Phase::Unresolved);
    EXPECT_TRUE(console().contains(line("Exit Order answer not received, checking Zerodha Orders")));
    // Inside the minute: reads that find nothing keep the slot waiting, nothing placed,
    // no target or stop test, and the manual exit stays refused (an order may exist).
    for (int i = 0; i < 5; ++i) {
        env->advance(11000);
        pass();
        ASSERT_EQ(f.exitOrder.phase, OrderTrack::Phase::Unresolved) << i;
    }
    EXPECT_TRUE(f.saleOrderPending());
    EXPECT_FALSE(console().contains("U_SL Exit failed (TechnicalError)"));
    EXPECT_EQ(requestsTo("place").size(), 1);
    env->advance(5000);  // past the minute
    pass();
    EXPECT_EQ(f.exitOrder.phase, OrderTrack::Phase::Idle);
    EXPECT_EQ(countOf(line("U_SL Exit failed (TechnicalError)")), 1);
    EXPECT_TRUE(f.LEG);
    // The stop still holds: the next pass reads the orders first, then checks the
    // position and sells.
    env->sb().clearRequests();
    sell(OrderScript());
    pass();
    const QVector<SandboxRequest> log = env->sb().requests();
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ(log[0].endpoint, "orders");
    EXPECT_EQ(log[1].endpoint, "positions");
    EXPECT_EQ(log[2].endpoint, "place");
    EXPECT_FALSE(f.LEG);
}

TEST_F(RealLeg, AnExitOrderThatTurnsUpAfterTheMinuteIsTakenOverNotSoldTwice) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    lateSell(75000, OrderScript::Outcome::Open);
    stopHit();
    pass();
    ASSERT_EQ(f.exitOrder.phase, OrderTrack::Phase::Unresolved);
    env->advance(30000);
    pass();
    env->advance(31000);
    pass();
    ASSERT_EQ(countOf(line("U_SL Exit failed (TechnicalError)")), 1);
    EXPECT_TRUE(f.exitOrder.readBeforePlacing);
    // The broker makes the order after all; the stop still holds.
    env->advance(15000);
    pass();
    EXPECT_EQ(requestsTo("place").size(), 1) << "no second SELL";
    ASSERT_EQ(env->sb().orders().size(), 2);  // the entry and the exit
    const QString id = env->sb().orders().last().order_id;
    EXPECT_TRUE(console().contains(line(QString("Exit Order found in Zerodha Orders (%1), following it").arg(id))));
    EXPECT_EQ(f.SLOrder_id().value_or(QString()), id);
    EXPECT_EQ(txt("I13"), " Wait (10)");
}

TEST_F(RealLeg, ALateExitOrderFoundFilledEndsTheLegWithItsFill) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    lateSell(25000, OrderScript::Outcome::Fill);
    stopHit();
    pass();
    ASSERT_EQ(f.exitOrder.phase, OrderTrack::Phase::Unresolved);
    env->advance(26000);  // the broker has made and filled it
    pass();
    ASSERT_EQ(env->sb().orders().size(), 2);
    const QString id = env->sb().orders().last().order_id;
    EXPECT_TRUE(console().contains(line(QString("Exit Order found in Zerodha Orders (%1), following it").arg(id))));
    EXPECT_TRUE(console().contains(line("U_SL Exit (Qty-1), Tried at:")));
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(txt("I13"), "SL HIT (U)");
    EXPECT_EQ(requestsTo("place").size(), 1);
}

TEST_F(RealLeg, FifteenFailedReadsRaiseOneOrderProblemBoxAndAGoodReadClosesIt) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    placeStopExit(OrderScript::Outcome::Open);
    ASSERT_TRUE(f.SLOrder_id().has_value());
    env->sb().failNext("orders", SandboxFault::Kind::Transport, 30);
    for (int i = 1; i <= 14; ++i)
        pass();
    EXPECT_EQ(f.NoResponse, 1);
    EXPECT_FALSE(console().contains("Punched Order Status not receiving from Zerodha."));
    pass();
    EXPECT_EQ(console().count("Punched Order Status not receiving from Zerodha."), 1);
    EXPECT_EQ(lineLook("Punched Order Status not receiving"), redLook());
    EXPECT_EQ(f.NoResponse, 15);
    ASSERT_TRUE(QTest::qWaitFor([&] { return GUI->leg[NF].OrderStatus_Window != nullptr; }, 2000));
    EXPECT_TRUE(f.Zerodha_Orders);
    // With the box open, the next run of 15 prints and opens nothing.
    for (int i = 1; i <= 15; ++i)
        pass();
    QApplication::processEvents();
    EXPECT_EQ(console().count("Punched Order Status not receiving from Zerodha."), 1);
    EXPECT_EQ(f.NoResponse, 15);
    // The countdown did not move meanwhile.
    EXPECT_EQ(f.exitOrder.waitOpen, 9);
    // A good read closes the box.
    pass();
    EXPECT_EQ(GUI->leg[NF].OrderStatus_Window, nullptr);
    EXPECT_FALSE(f.Zerodha_Orders);
    EXPECT_EQ(txt("I13"), " Wait (9)");
}

TEST_F(RealLeg, AfterOrderProblemsYesOneLastPassEndsTheLegWithoutAPosition) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    placeStopExit(OrderScript::Outcome::Open);
    failFifteenReads();
    start_schedule("NF_BUY", 100000);
    answerOrderProblemYes();
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(txt("I13"), "CANCELLED");
    // The one pass still pending: the stop leads to the exit step, whose positions check
    // finds nothing for the emptied symbol.
    const int before = lines().size();
    pass();
    EXPECT_TRUE(linesSince(before).contains("Matching Trade Entry not found in Day Positions."))
        << linesSince(before).join('\n').toStdString();
    EXPECT_EQ(txt("I13"), "EXITED (Z)");
    QApplication::processEvents();
    EXPECT_FALSE(schedule_active("NF_BUY"));
    EXPECT_EQ(requestsTo("place").size(), 1);
}

TEST_F(RealLeg, APartFilledExitCancelledSettlesTheLotSoldAndSellsTheRestLater) {
    exitFillsOneLotOfThree(12);
    LegFields &f = JOL->leg[NF];
    EXPECT_TRUE(console().contains(line("Order Cancelled after a partial fill, (Qty-1) sold at: 127.0, (Qty-2) held")));
    EXPECT_TRUE(console().contains(line("Exit (Immediate/Stoploss) Qty. Order Cancelled in 1st attempt")));
    EXPECT_EQ(f.BuyQtyTr.units, 130);
    EXPECT_EQ(txt("B9"), "2") << "units an order filled are no read-back";
    EXPECT_DOUBLE_EQ(f.Investment, 19500.0);
    EXPECT_EQ(txt("B13"), "19500.00");
    EXPECT_DOUBLE_EQ(f.PP, -23.0 * 65);
    EXPECT_GT(f.TradeBookedCostTr, 0);
    EXPECT_TRUE(f.LEG);
    // The stop still holds: the two lots left are sold.
    OrderScript s;
    s.outcome = OrderScript::Outcome::Fill;
    s.fillPrice = 128.0;
    sell(s);
    pass();
    ASSERT_EQ(requestsTo("place").size(), 2);
    EXPECT_EQ(requestsTo("place")[1].form.value("quantity"), "130");
    EXPECT_FALSE(f.LEG);
    EXPECT_DOUBLE_EQ(f.PP, -23.0 * 65 - 22.0 * 130);
}
TEST_F(RealLeg, AnExitFillWhoseBalanceDoesNotReadChangesNothingAndTheNextPassSettlesItOnce) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    GUI->H16flagPer = false;
    GUI->H17_Value = 2.0;
    OrderScript s;
    s.outcome = OrderScript::Outcome::Fill;
    s.openReads = 1;
    s.fillPrice = 139.35;
    sell(s);
    stopHit();
    pass();
    ASSERT_EQ(txt("I13"), " Wait (10)");
    const QString balance = passWithBalanceUnreadable(f.exitOrder);
    EXPECT_EQ(countOf("Final P/L"), 0);

    Win->setText("G17", balance);
    pass();
    EXPECT_EQ(countOf(line("U_SL Taken (Qty-1), at: 139.35(%1.0)").arg(k + 5)), 1);
    EXPECT_EQ(countOf("Final P/L: -692.25"), 1);
    EXPECT_EQ(countOf("Final P/L"), 1);
    EXPECT_DOUBLE_EQ(f.PP, -692.25);
    EXPECT_EQ(txt("G17"), balance) << "real trading leaves the balance to the status cycle";
    EXPECT_EQ(txt("H17"), Num::fixed2(Num::round2(Num::round2(100000.0 + 9750.0 - 692.25) * 2.0 / 100.0)));
    EXPECT_FALSE(f.LEG);
    EXPECT_FALSE(f.saleOrderPending());
    EXPECT_EQ(requestsTo("place").size(), 1);
}

TEST_F(RealLeg, APartialSaleWhoseBalanceDoesNotReadChangesNothingAndTheNextPassSettlesItOnce) {
    exitFillsOneLotOfThree(11);
    LegFields &f = JOL->leg[NF];
    // The twelfth poll cancels the order, one lot of it sold; the balance does not read.
    const QString balance = passWithBalanceUnreadable(f.exitOrder);
    ASSERT_EQ(requestsTo("cancel").size(), 1);
    EXPECT_EQ(countOf("Order Cancelled"), 0);

    Win->setText("G17", balance);
    pass();
    EXPECT_EQ(countOf(line("Order Cancelled after a partial fill, (Qty-1) sold at: 127.0, (Qty-2) held")), 1)
        << console().toStdString();
    EXPECT_EQ(countOf(line("Exit (Immediate/Stoploss) Qty. Order Cancelled in 1st attempt")), 1);
    EXPECT_EQ(countOf("Order Cancelled in"), 1);
    EXPECT_EQ(requestsTo("cancel").size(), 1);
    EXPECT_DOUBLE_EQ(f.PP, -23.0 * 65);
    EXPECT_EQ(f.BuyQtyTr.units, 130);
    EXPECT_EQ(txt("B9"), "2");
    EXPECT_EQ(txt("B13"), "19500.00");
    EXPECT_TRUE(f.LEG);
    EXPECT_FALSE(f.saleOrderPending());
}

TEST_F(RealLeg, AnExitAfterARefusedOneNeverTakesTheBookingsOrderForItsOwn) {
    fillReal(15.0, 0.5);  // four lots of 65 at 150, booking half at each target
    ASSERT_EQ(caseNumber, 2);
    LegFields &f = JOL->leg[NF];
    ASSERT_EQ(f.BuyQtyTr, LotQty::whole(4, 65));
    pass();
    // The stop: the broker refuses the exit without saying that no order was made.
    OrderScript refused;
    refused.answer = OrderScript::Answer::Refused;
    refused.refusalType = "GeneralException";
    sell(refused);
    realMarket(k + 30.0, 140.0);
    pass();
    ASSERT_EQ(countOf(line("U_SL Exit failed (TechnicalError)")), 1);
    ASSERT_TRUE(f.exitOrder.readBeforePlacing);
    // Back above the stop and on to the target: half of the lots are booked and filled.
    sell(OrderScript());
    realMarket(k + 66.0, 160.0);
    pass();
    ASSERT_EQ(f.BuyQtyTr, LotQty::whole(2, 65));
    ASSERT_FALSE(f.saleOrderPending());
    const QString bookingId = env->sb().orders().last().order_id;
    // The stop again: the two lots left are sold by an order of their own, although the
    // booking's SELL of as many units is one the exit slot has not read before.
    OrderScript exit;
    exit.fillPrice = 149.0;
    sell(exit);
    realMarket(k + 45.0, 150.0);
    pass();
    EXPECT_FALSE(console().contains(line(QString("Exit Order found in Zerodha Orders (%1)").arg(bookingId))));
    ASSERT_EQ(requestsTo("place").size(), 3) << "the refused exit, the booking and the exit";
    EXPECT_EQ(requestsTo("place")[2].form.value("quantity"), "130");
    EXPECT_FALSE(f.LEG);
    EXPECT_DOUBLE_EQ(f.Book_At, 149.0);
}

#endif

#ifdef JOL_HAVE_SANDBOX
#include "dialogs/unfollowed_orders.h"

#include <QDialog>
#include <QLabel>

// The exit goes out first: the order book cannot be read, the stop is hit, and the
// SELL goes out in that pass; only the failed polls of the pending order count toward
// the Order Problem box, and the leg is followed to its fill once reads come back.
TEST_F(RealLeg, AStopsExitGoesOutWhileTheOrderBookCannotBeRead) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    env->sb().failNext("orders", SandboxFault::Kind::Transport, 1000);
    realMarket(k + 50.0, 150.0);
    for (int i = 0; i < 20; ++i)
        pass();
    EXPECT_TRUE(requestsTo("orders").isEmpty()) << "nothing pending, nothing read";
    OrderScript s;
    s.fillPrice = 139.0;
    sell(s);
    stopHit();
    pass();
    ASSERT_EQ(requestsTo("place").size(), 1) << "exactly one SELL in the pass of the stop";
    EXPECT_TRUE(console().contains(line("U_SL Exit (Qty-1), Tried at: 136.65(%1.0)").arg(k + 5)));
    EXPECT_FALSE(console().contains("U_SL Exit failed"));
    EXPECT_TRUE(f.exitOrder.orderMayExist());
    EXPECT_EQ(f.NoResponse, 14) << "its poll failed: the first of the budget";
    for (int poll = 2; poll <= 14; ++poll)
        pass();
    EXPECT_FALSE(console().contains("Punched Order Status not receiving from Zerodha."));
    EXPECT_EQ(GUI->leg[NF].OrderStatus_Window, nullptr);
    pass();  // the 15th failed poll after the SELL
    EXPECT_EQ(countOf("Punched Order Status not receiving from Zerodha."), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return GUI->leg[NF].OrderStatus_Window != nullptr; }, 2000));
    // Reads come back: the fill is settled, the box closed, nothing sold twice.
    env->sb().clearFaults();
    pass();
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(txt("I13"), "SL HIT (U)");
    EXPECT_DOUBLE_EQ(f.Book_At, 139.0);
    EXPECT_EQ(GUI->leg[NF].OrderStatus_Window, nullptr);
    EXPECT_EQ(requestsTo("place").size(), 1);
}

// After a refused exit: an input or order refusal made no order, so the next SELL goes
// out without a read; any other refusal waits for a good read, and its failed reads,
// with nothing pending, count toward no Order Problem box.
namespace {

struct Refusal {
    const char *type;
    bool readFirst;
};

void PrintTo(const Refusal &r, std::ostream *os) { *os << r.type; }

class RefusedExit : public RealLeg, public ::testing::WithParamInterface<Refusal> {};

} // namespace

TEST_P(RefusedExit, OnlyARefusalThatDoesNotSayNoOrderWasMadeWaitsForARead) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    OrderScript refused;
    refused.answer = OrderScript::Answer::Refused;
    refused.refusalType = GetParam().type;
    sell(refused);
    stopHit();
    pass();
    ASSERT_EQ(countOf(line("U_SL Exit failed (TechnicalError)")), 1);
    EXPECT_EQ(f.exitOrder.readBeforePlacing, GetParam().readFirst);
    env->sb().failNext("orders", SandboxFault::Kind::Transport, 1000);
    sell(OrderScript());
    if (GetParam().readFirst) {
        for (int i = 0; i < 20; ++i)
            pass();
        EXPECT_TRUE(f.LEG);
        EXPECT_EQ(requestsTo("place").size(), 1) << "no SELL while the read before it fails";
        EXPECT_EQ(f.NoResponse, 15) << "nothing pending: no budget spent";
        QApplication::processEvents();
        EXPECT_EQ(GUI->leg[NF].OrderStatus_Window, nullptr);
        EXPECT_FALSE(console().contains("Punched Order Status not receiving"));
    } else {
        pass();
        EXPECT_EQ(requestsTo("place").size(), 2) << "the SELL goes out though the order book cannot be read";
        EXPECT_TRUE(f.exitOrder.orderMayExist());
    }
    env->sb().clearFaults();
    pass();
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(requestsTo("place").size(), 2);
    EXPECT_EQ(txt("I13"), "SL HIT (U)");
}

INSTANTIATE_TEST_SUITE_P(ErrorTypes, RefusedExit,
                         ::testing::Values(Refusal{"InputException", false}, Refusal{"OrderException", false},
                                           Refusal{"GeneralException", true}),
                         [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.type); });

// An exit whose order does not read (COMPLETE without its price) is a failed read:
// nothing settles, the budget goes down and the box opens as for any failed read, and
// the read does not close it; once the record reads, the fill is settled once.
TEST_F(RealLeg, AFilledExitWithoutItsPriceIsAFailedReadUntilItReads) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    OrderScript s;
    s.fillPrice = 138.0;
    s.omitFields = QStringList{"average_price"};
    sell(s);
    stopHit();
    pass();
    ASSERT_EQ(requestsTo("place").size(), 1);
    EXPECT_TRUE(f.LEG);
    EXPECT_TRUE(f.SLOrder_id().has_value()) << "still followed";
    EXPECT_EQ(f.NoResponse, 14);
    EXPECT_TRUE(f.Zerodha_Orders);
    EXPECT_FALSE(console().contains("Trailing pass failed"));
    for (int i = 2; i <= 15; ++i)
        pass();
    EXPECT_EQ(countOf("Punched Order Status not receiving from Zerodha."), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return GUI->leg[NF].OrderStatus_Window != nullptr; }, 2000));
    pass();
    EXPECT_NE(GUI->leg[NF].OrderStatus_Window, nullptr) << "a read that does not read closes nothing";
    EXPECT_EQ(f.NoResponse, 14);
    EXPECT_TRUE(f.LEG);
    EXPECT_DOUBLE_EQ(f.PP, 0.0);
    EXPECT_FALSE(console().contains("Trailing pass failed"));
    env->sb().omitOrderFields(f.SLOrder_id().value_or(QString()), QStringList());
    pass();
    EXPECT_FALSE(f.LEG);
    EXPECT_DOUBLE_EQ(f.Book_At, 138.0);
    EXPECT_DOUBLE_EQ(f.PP, Num::round2(-12.0 * 65));
    EXPECT_EQ(countOf(line("U_SL Taken (Qty-1), at: 138.0")), 1);
    EXPECT_EQ(GUI->leg[NF].OrderStatus_Window, nullptr);
    EXPECT_EQ(requestsTo("place").size(), 1);
}

// The lines of an order adopted after a lost answer show its own limit: a lost answer
// whose order filled at once, and an order found before the next placement, priced in
// an earlier pass.
TEST_F(RealLeg, AnAdoptedExitsLinesShowItsOwnLimit) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    OrderScript s;
    s.answer = OrderScript::Answer::Lost;
    s.fillPrice = 137.5;
    sell(s);
    stopHit();
    pass();
    EXPECT_TRUE(console().contains(line("U_SL Exit (Qty-1), Tried at: 136.65(%1.0)").arg(k + 5)))
        << "the limit, not the fill price";
    EXPECT_TRUE(console().contains(line("U_SL Taken (Qty-1), at: 137.5(%1.0)").arg(k + 5)));
    EXPECT_FALSE(f.LEG);
}

TEST_F(RealLeg, AnExitOrderFoundBeforeTheNextPlacementShowsTheLimitItWasPlacedAt) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    lateSell(75000, OrderScript::Outcome::Open);
    stopHit();
    pass();  // priced at 136.65 from a bid of 140
    env->advance(30000);
    pass();
    env->advance(31000);
    pass();
    ASSERT_EQ(countOf(line("U_SL Exit failed (TechnicalError)")), 1);
    env->advance(15000);  // made at 75 s; this pass's bid of 138 would price 134.0
    realMarket(k + 5.0, 138.0);
    const int before = lines().size();
    pass();
    const QStringList got = linesSince(before);
    EXPECT_TRUE(got.contains("NF(C1-Exit) POS (138.0-136.65=1.35)")) << got.join('\n').toStdString();
    EXPECT_TRUE(got.join('\n').contains(line("U_SL Exit (Qty-1), Tried at: 136.65(%1.0)").arg(k + 5)));
    EXPECT_FALSE(got.join('\n').contains("134.0"));
    EXPECT_DOUBLE_EQ(f.Book_At, 136.65);
    EXPECT_EQ(requestsTo("place").size(), 1);
}

namespace {

// The exit's answer lost and its order made by the broker 90 s later, open or filled.
class LateExit : public RealLeg, public ::testing::WithParamInterface<OrderScript::Outcome> {};

} // namespace

TEST_P(LateExit, AnOrderMadeAfterTheMinuteIsTheWatchsNeverASecondSaleOrALegFigure) {
    const bool open = GetParam() == OrderScript::Outcome::Open;
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    lateSell(90000, GetParam());
    stopHit();
    pass();
    ASSERT_EQ(f.exitOrder.phase, OrderTrack::Phase::Unresolved);
    EXPECT_FALSE(watchRead()) << "its slot still waits for it: nothing for the watch to read";
    env->advance(30000);
    pass();
    env->advance(31000);
    pass();
    ASSERT_EQ(countOf(line("U_SL Exit failed (TechnicalError)")), 1);
    // The stop still holds: a second SELL sells the lot and ends the leg.
    OrderScript second;
    second.fillPrice = 137.0;
    sell(second);
    pass();
    ASSERT_FALSE(f.LEG);
    ASSERT_EQ(requestsTo("place").size(), 2);
    const double pp = f.PP;
    const QString g13 = txt("G13"), i13 = txt("I13"), b9 = txt("B9");
    ASSERT_TRUE(watchRead()) << "the first SELL is watched";
    EXPECT_FALSE(console().contains("Unfollowed Order")) << "not made yet";

    env->advance(30000);  // 91 s: the broker makes the first SELL after all
    ASSERT_TRUE(watchRead());
    const SandboxOrder late = orderOfPost(0);
    ASSERT_FALSE(late.order_id.isEmpty());
    expectWatchDealtWith(late, QString("SELL 65 %1 at 136.65").arg(sym()), open);
    EXPECT_EQ(lineLook(QString("Unfollowed Order %1").arg(late.order_id)), redLook()) << "cancelled or reported";
    EXPECT_TRUE(JOL->Order_Watch.placements.isEmpty());
    EXPECT_FALSE(watchRead()) << "nothing is watched any more";
    // The leg's figures are as its own sales left them.
    EXPECT_DOUBLE_EQ(f.PP, pp);
    EXPECT_EQ(txt("G13"), g13);
    EXPECT_EQ(txt("I13"), i13);
    EXPECT_EQ(txt("B9"), b9);
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(requestsTo("place").size(), 2);
}

// The exit's late SELL fills while its leg is still open, the stop no longer hit: the
// order sold the leg's own lot. The watch's next read takes it into the leg, which ends
// as its final sale ends it, with the broker's figures; the trader is asked to close
// nothing, and nothing is sold again.
TEST_F(RealLeg, ALateExitThatFillsWhileItsLegIsOpenIsTakenIntoTheLegAndEndsIt) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    lateSell(90000, OrderScript::Outcome::Fill);
    stopHit();
    pass();
    env->advance(30000);
    pass();
    // The market turns back up before the minute is out: no exit is asked for again.
    realMarket(k + 50.0, 150.0);
    env->advance(31000);
    pass();
    ASSERT_EQ(countOf(line("U_SL Exit failed (TechnicalError)")), 1);
    ASSERT_TRUE(f.LEG);
    ASSERT_EQ(requestsTo("place").size(), 1);

    env->advance(30000);  // 91 s: the broker makes and fills the exit after all
    const SandboxOrder late = orderOfPost(0);
    ASSERT_EQ(late.status, "COMPLETE");
    ASSERT_EQ(brokerUnits(), 0);
    ASSERT_TRUE(watchRead());
    EXPECT_EQ(countOf(line(QString("Late Sale %1: 65 sold at 136.65, taken into the leg").arg(late.order_id))), 1)
        << console().toStdString();
    EXPECT_EQ(lineLook("Late Sale"), redLook());
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(txt("I13"), "EXITED");
    EXPECT_EQ(countOf("Final P/L: -867.75"), 1);
    expectResultIsTheBrokersCash();
    EXPECT_FALSE(console().contains("Unfollowed Order")) << console().toStdString();
    EXPECT_EQ(unfollowedOrderBox(NF), nullptr);
    EXPECT_EQ(requestsTo("place").size(), 1) << "no second SELL";
    EXPECT_TRUE(JOL->Order_Watch.placements.isEmpty());
    EXPECT_FALSE(watchRead()) << "nothing is watched any more";
}

// The late SELL of a leg that has ended turns up while the next leg of the same option
// is open: the new leg's exit sells its own lot, and never follows the old order.
TEST_P(LateExit, TheNextLegsExitOfTheSameOptionNeverTakesIt) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    lateSell(90000, GetParam());
    stopHit();
    pass();
    const QString lostTag = requestsTo("place").value(0).form.value("tag");
    env->advance(30000);
    pass();
    env->advance(31000);
    pass();
    ASSERT_EQ(countOf(line("U_SL Exit failed (TechnicalError)")), 1);
    sell(OrderScript());
    pass();
    ASSERT_FALSE(f.LEG);

    // The next leg: the same call, one lot (a strike click looks its option up again).
    realMarket(k + 50.0, 150.0);
    f.BuySell = 0;
    fillReal(40.0, 0.6);
    ASSERT_TRUE(f.LEG);
    pass();
    env->advance(30000);  // 91 s: the first leg's SELL is made after all
    SandboxOrder late;
    for (const SandboxOrder &o : env->sb().orders())
        if (o.tag == lostTag)
            late = o;
    ASSERT_FALSE(late.order_id.isEmpty());
    OrderScript own;
    own.fillPrice = 137.0;
    sell(own);
    stopHit();
    pass();
    EXPECT_FALSE(console().contains(QString("(%1), following it").arg(late.order_id))) << console().toStdString();
    EXPECT_NE(f.SLOrder_id().value_or(QString()), late.order_id);
    EXPECT_FALSE(f.LEG);
    if (GetParam() == OrderScript::Outcome::Open) {
        // The broker still holds the new lot: the new leg's own SELL sells it.
        ASSERT_EQ(requestsTo("place").size(), 1) << console().toStdString();
        EXPECT_NE(requestsTo("place")[0].form.value("tag"), lostTag);
        EXPECT_EQ(countOf(line("U_SL Taken (Qty-1), at: 137.0")), 1) << console().toStdString();
        ASSERT_TRUE(watchRead());
        EXPECT_EQ(countOf(QString("Unfollowed Order %1 (SELL %2) found open, Cancelling it").arg(late.order_id, sym())),
                  1);
    } else {
        // The old SELL sold it: the broker holds none, nothing is sold twice.
        EXPECT_TRUE(requestsTo("place").isEmpty());
        EXPECT_EQ(txt("I13"), "EXITED (Z)");
        ASSERT_TRUE(watchRead());
        EXPECT_EQ(countOf(QString("Unfollowed Order %1: SELL 65 %2 at 136.65, close it in Zerodha")
                              .arg(late.order_id, sym())),
                  1);
    }
}

INSTANTIATE_TEST_SUITE_P(MadeAt90s, LateExit, ::testing::Values(OrderScript::Outcome::Open, OrderScript::Outcome::Fill),
                         [](const ::testing::TestParamInfo<OrderScript::Outcome> &i) { return outcomeName(i.param); });

TEST_F(RealLeg, AnExitOrderMadeWithinTheMinuteIsAdoptedByItsTagWithOnePost) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    lateSell(20000, OrderScript::Outcome::Open);
    stopHit();
    pass();
    env->advance(10000);
    pass();
    EXPECT_EQ(f.exitOrder.phase, OrderTrack::Phase::Unresolved);
    env->advance(10000);
    pass();
    const SandboxOrder made = orderOfPost(0);
    ASSERT_FALSE(made.order_id.isEmpty());
    EXPECT_EQ(f.SLOrder_id().value_or(QString()), made.order_id);
    EXPECT_EQ(f.exitOrder.intent.tag, made.tag);
    EXPECT_TRUE(console().contains(line(QString("Exit Order found in Zerodha Orders (%1), following it").arg(made.order_id))));
    EXPECT_TRUE(JOL->Order_Watch.placements.isEmpty()) << "the slot's now, not the watch's";
    EXPECT_EQ(JOL->Order_Watch.adoptedByTag, 1);
    EXPECT_EQ(requestsTo("place").size(), 1);
}

TEST_F(RealLeg, AnExitWhoseOrderIsNeverMadeFailsAfterTheMinuteWithOnePostAndStaysWatched) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    lateSell(OrderScript::kNeverMade);
    stopHit();
    pass();
    env->advance(59000);
    pass();
    EXPECT_EQ(f.exitOrder.phase, OrderTrack::Phase::Unresolved);
    env->advance(1000);
    pass();
    EXPECT_EQ(countOf(line("U_SL Exit failed (TechnicalError)")), 1);
    EXPECT_EQ(requestsTo("place").size(), 1);
    const QString tag = requestsTo("place")[0].form.value("tag");
    ASSERT_TRUE(watchRead());
    ASSERT_EQ(JOL->Order_Watch.placements.size(), 1);
    EXPECT_EQ(JOL->Order_Watch.placements[0].intent.tag, tag);
    OrderWatchOf::sayStillUnknown();
    EXPECT_EQ(countOf(QString("Unfollowed Order %1 still unknown, check Zerodha Orders").arg(tag)), 1);
}

// Another session's SELL of the same option and size, with its own tag, is in the day's
// orders when the exit's answer is lost: it is never taken for the exit's order.
TEST_F(RealLeg, AnotherSessionsTaggedOrderOfTheSameSizeIsNeverAdopted) {
    fillReal(40.0, 0.6);
    LegFields &f = JOL->leg[NF];
    env->sb().failNext("place", SandboxFault::Kind::Transport, 1);
    stopHit();
    const SandboxOrder other = anotherSessionsOrder(sym(), "SELL", 65, 136.65, false);
    const QString otherId = env->sb().addOrder(other);
    pass();
    EXPECT_EQ(f.exitOrder.phase, OrderTrack::Phase::Unresolved);
    env->advance(30000);
    pass();
    env->advance(30000);
    pass();
    EXPECT_NE(f.SLOrder_id().value_or(QString()), otherId);
    EXPECT_FALSE(console().contains(QString("(%1), following it").arg(otherId)));
    EXPECT_EQ(countOf(line("U_SL Exit failed (TechnicalError)")), 1);
    // Nor does the watch touch it.
    ASSERT_TRUE(watchRead());
    EXPECT_TRUE(requestsTo("cancel").isEmpty());
    EXPECT_EQ(env->sb().order(otherId).status, "OPEN");
    EXPECT_EQ(requestsTo("place").size(), 1);
}
#endif
