// Real trading against the sandbox broker: the order form it receives, fills after
// open reads, refusals, rejections, cancellations, lost and late answers with the
// orders the broker makes at once, later or never, and a partial fill.
#ifdef JOL_HAVE_SANDBOX
#include "entry/entry_env.h"
#include "entry/entry_sandbox_env.h"
#include "shell/handlers.h"
#include "shell/timers.h"
#include "support/stall_monitor.h"

#include <QTest>
#include <cmath>
#include <cstdlib>

namespace {

class SandboxEntry : public OnSandbox<EntryShell> {
protected:
    int refreshes = 0;

    void SetUp() override {
        OnSandbox::SetUp();
        if (HasFatalFailure())
            return;
        for (Leg l : {BNF, SNX}) {
            const QDate e = env->sb().optionExpiries(indexInfo(l).name).value(0);
            QComboBox *combo = Win->combo(indexInfo(l).expiryCombo);
            combo->clear();
            combo->addItem(e.toString("yyyy-MM-dd"));
        }
        Handlers::set("H5Pressed", [this] { ++refreshes; });
        env->sb().clearRequests();

        // A strike the sandbox lists: the ITM call below the underlying.
        k = strikeNear("NIFTY");
        addOption(NF, k, "CE", 149.0, 150.0);
        setLadder(NF, k + 50.0);
        GUI->leg[NF].G_Value = k + 30.0;  // 20 points
        JOL->CE_ITM_ASK = 150.0;
        JOL->CE_ITM_DELTA = 0.5;  // 3 lots of 65
        request(NF, "CE", "ITM", k);
    }

    int k = 0;  // the NIFTY strike traded

    // A broker client that gives up on an answer after 1.5 s, so that an answer
    // held back by the sandbox is lost without waiting the real 20 s.
    void shortTimeOut() {
        qputenv("JOL_REQUEST_TIMEOUT_MS", "1500");
        signIn();
        env->sb().clearRequests();
    }

    // The next placement times out; the broker makes its order `madeAfterMs` after it
    // came (its own clock), or never.
    void lateAnswer(int madeAfterMs, OrderScript::Outcome outcome = OrderScript::Outcome::Fill) {
        script(lateAnswerScript(sym(), madeAfterMs, outcome));
    }

    QString sym() const { return optionSymbol(NF, k, "CE"); }

    void script(OrderScript s) {
        s.symbol = sym();
        env->sb().scriptOrder(s);
    }

    // Runs passes (the cycle's timer stays idle in between) until `done` or `max`.
    int passesUntil(const std::function<bool()> &done, int max) {
        for (int i = 1; i <= max; ++i) {
            EntryCycle(NF);
            if (done())
                return i;
        }
        return -1;
    }
};

} // namespace

TEST_F(SandboxEntry, RealEntryFillsAfterOpenReadsWithTheRecordedOrderForm) {
    OrderScript s;
    s.outcome = OrderScript::Outcome::Fill;
    s.openReads = 3;
    s.fillPrice = 150.25;
    script(s);
    const LegFields &f = JOL->leg[NF];

    EntryCycle(NF);
    ASSERT_TRUE(f.OrderID_Buy().has_value());
    EXPECT_GE(f.OrderID_Buy()->size(), 15);
    EXPECT_EQ(txt("I13"), " Wait (10)");
    EXPECT_EQ(passesUntil([&] { return f.LEG; }, 10), 3) << "three open reads, then complete";
    EXPECT_DOUBLE_EQ(f.BuyPrice, 150.25);
    EXPECT_DOUBLE_EQ(f.BuyPriceTr, 150.25);
    EXPECT_EQ(f.BuyQty, 3);
    EXPECT_EQ(f.Product, "MIS");
    EXPECT_EQ(txt("G17"), "100000.00") << "real trading leaves the balance cell to the status cycle";
    EXPECT_DOUBLE_EQ(f.Investment, 29298.75);

    // Exactly one placement, with the form the broker expects.
    const QVector<SandboxRequest> posts = requestsTo("place");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(formWithoutTag(posts[0].form), limitOrderForm("NFO", sym(), "BUY", "195", "154.5"));
    EXPECT_TRUE(isOrderTag(posts[0].form.value("tag")));
    const QVector<SandboxOrder> orders = env->sb().orders();
    ASSERT_EQ(orders.size(), 1);
    EXPECT_EQ(orders[0].status, "COMPLETE");
    EXPECT_EQ(orders[0].quantity, 195);
}

TEST_F(SandboxEntry, TheProductSentStaysWithTheLeg) {
    JOL->JOL_OTU_option[0] = "NRML";
    script(OrderScript());
    EntryCycle(NF);
    ASSERT_TRUE(JOL->leg[NF].LEG);
    JOL->JOL_OTU_option[0] = "MIS";  // the setting changes while the leg is open
    EXPECT_EQ(JOL->leg[NF].Product, "NRML");
    EXPECT_EQ(requestsTo("place").value(0).form.value("product"), "NRML");
}

TEST_F(SandboxEntry, SensexOrdersGoToBfoInLotsOfTwenty) {
    JOL->oc_symbol = "SENSEX";
    JOL->SharedPVar = {{0, "SENSEX"}, {1, "SENSEX"}};
    const int strike = static_cast<int>(std::round(env->sb().indexLevel("SENSEX") / 100.0) * 100.0);
    JOL->mkt[SNX].Und_Value = strike + 50.0;
    JOL->CE_ATM_STRIKE = strike;
    JOL->CE_ATM_DELTA = 0.5;
    GUI->leg[SNX].G_Value = strike + 30.0;  // 20 points: 2000 / 200 = 10 lots by risk
    Instrument row;
    row.tradingsymbol = optionSymbol(SNX, strike, "CE");
    row.name = "SENSEX";
    row.expiry = env->sb().optionExpiries("SENSEX").value(0);
    row.strike = strike;
    row.instrument_type = "CE";
    JOL->instrument_nfobfo.push_back(row);
    quote(SNX, strike, "CE", 199.0, 200.0);  // 100000 / 4000 = 25 by premium
    request(SNX, "CE", "ATM", strike);
    OrderScript fill;
    fill.symbol = row.tradingsymbol.toString();
    env->sb().scriptOrder(fill);
    EntryCycle(SNX);
    stop_schedule("SNX_BUY");
    ASSERT_TRUE(JOL->leg[SNX].LEG);
    EXPECT_EQ(JOL->leg[SNX].BuyQty, 10);
    const QMap<QString, QString> form = requestsTo("place").value(0).form;
    EXPECT_EQ(form.value("exchange"), "BFO");
    EXPECT_EQ(form.value("quantity"), "200");
    EXPECT_EQ(form.value("tradingsymbol"), row.tradingsymbol);
    EXPECT_FALSE(JOL->leg[NF].LEG);
}

TEST_F(SandboxEntry, FreshBuyRefusalAsksForRefresh) {
    OrderScript s;
    s.answer = OrderScript::Answer::Refused;
    s.refusal = "Fresh buy orders are not allowed";
    script(s);
    EntryCycle(NF);
    const LegFields &f = JOL->leg[NF];
    EXPECT_TRUE(f.Order_Rejected);
    EXPECT_FALSE(f.OrderID_Buy().has_value());
    EXPECT_TRUE(console().contains(QString("10:00:00, NW-PO %1 Rejection : MIS Order Type is blocked, try NRML")
                                       .arg(sym())));
    EXPECT_FALSE(console().contains("Tried at")) << "no summary after a refusal";
    EXPECT_FALSE(f.SharedPVar.empty()) << "the request is left to Refresh";
    EXPECT_FALSE(schedule_active("NF_BUY")) << "Refresh instead of the next pass";
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes == 1; }, 1000));
    EXPECT_EQ(requestsTo("place").size(), 1);
}

TEST_F(SandboxEntry, OtherRefusalsShowTheBrokersMessage) {
    OrderScript s;
    s.answer = OrderScript::Answer::Refused;
    s.refusal = "Insufficient funds";
    script(s);
    EntryCycle(NF);
    EXPECT_TRUE(console().contains(QString("NW-PO %1 Rejection : \nInsufficient funds").arg(sym())))
        << console().toStdString();
    EXPECT_TRUE(JOL->leg[NF].Order_Rejected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes == 1; }, 1000));
}

TEST_F(SandboxEntry, RejectedOnPollingEndsTheCycle) {
    OrderScript s;
    s.outcome = OrderScript::Outcome::Reject;
    s.openReads = 1;
    script(s);
    EntryCycle(NF);
    EXPECT_EQ(txt("I13"), " Wait (10)");
    EntryCycle(NF);
    const LegFields &f = JOL->leg[NF];
    EXPECT_TRUE(console().contains("NW-PO " + sym() + " Order Placement Rejected"));
    EXPECT_EQ(txt("I13"), "REJECTED");
    EXPECT_EQ(bg("D9"), "#5D03FC");
    EXPECT_FALSE(f.OrderID_Buy().has_value());
    EXPECT_TRUE(f.SharedPVar.empty());
    EXPECT_FALSE(f.LEG);
    EXPECT_FALSE(f.Order_Rejected);
    QTest::qWait(20);
    EXPECT_FALSE(schedule_active("NF_BUY"));
    EXPECT_EQ(refreshes, 0);
}

TEST_F(SandboxEntry, OpenOrderIsCancelledAfterTheCountdown) {
    OrderScript s;
    s.outcome = OrderScript::Outcome::Open;
    s.cancel = OrderScript::Cancel::AtOnce;
    script(s);
    const LegFields &f = JOL->leg[NF];
    EXPECT_EQ(passesUntil([&] { return !f.OrderID_Buy(); }, 20), 12) << "eleven open polls, the twelfth cancels";
    const QString symbol = sym();
    EXPECT_TRUE(console().contains("NW-PO " + symbol + " Could't get Buy Price, Canceling Order"));
    EXPECT_TRUE(console().contains("NW-PO " + symbol + " OPEN Order Cancelled in 1st attempt"));
    EXPECT_EQ(txt("I13"), "CANCELLED");
    EXPECT_EQ(requestsTo("cancel").size(), 1);
    EXPECT_EQ(requestsTo("place").size(), 1);
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(env->sb().orders().value(0).status, "CANCELLED");
}

TEST_F(SandboxEntry, ACancellationNotYetConfirmedIsSeenOnALaterPoll) {
    OrderScript s;
    s.outcome = OrderScript::Outcome::Open;
    s.cancel = OrderScript::Cancel::AfterReads;
    s.cancelReads = 1;  // the confirming read still shows OPEN
    script(s);
    const LegFields &f = JOL->leg[NF];
    EXPECT_EQ(passesUntil([&] { return !f.OrderID_Buy(); }, 20), 13);
    EXPECT_TRUE(console().contains("NW-PO " + sym() + " OPEN Order Cancelled in 2nd attempt"));
    EXPECT_FALSE(console().contains("Cancelled in 1st attempt"));
    EXPECT_EQ(requestsTo("cancel").size(), 1);
    EXPECT_FALSE(f.LEG);
}

TEST_F(SandboxEntry, ACancellationThatLosesTheRaceBooksTheFill) {
    OrderScript s;
    s.outcome = OrderScript::Outcome::Open;
    s.cancel = OrderScript::Cancel::LosesRace;
    script(s);
    const LegFields &f = JOL->leg[NF];
    EXPECT_EQ(passesUntil([&] { return f.LEG; }, 20), 13) << "the poll after the cancellation finds it complete";
    EXPECT_FALSE(console().contains("OPEN Order Cancelled"));
    EXPECT_EQ(f.BuyQty, 3);
}

TEST_F(SandboxEntry, OrderCancelledByTheBroker) {
    OrderScript s;
    s.outcome = OrderScript::Outcome::BrokerCancel;
    s.openReads = 2;
    script(s);
    const LegFields &f = JOL->leg[NF];
    EXPECT_EQ(passesUntil([&] { return !f.OrderID_Buy(); }, 10), 3);
    EXPECT_TRUE(console().contains("OPEN Order Cancelled in 2nd attempt"));
    EXPECT_EQ(requestsTo("cancel").size(), 0);
}

TEST_F(SandboxEntry, OtherStatusesTakeNoAction) {
    OrderScript s;
    s.transitional = QStringList{"VALIDATION PENDING", "OPEN PENDING", "PUT ORDER REQ RECEIVED"};
    s.outcome = OrderScript::Outcome::Fill;
    script(s);
    const LegFields &f = JOL->leg[NF];
    EntryCycle(NF);
    EXPECT_FALSE(f.LEG);
    EXPECT_EQ(f.WaitOpen(), 10) << "the countdown does not move";
    EXPECT_EQ(passesUntil([&] { return f.LEG; }, 10), 3);
}

TEST_F(SandboxEntry, ALostAnswerIsFoundAtTheBrokerNotSentAgain) {
    OrderScript s;
    s.answer = OrderScript::Answer::Lost;
    s.outcome = OrderScript::Outcome::Fill;
    script(s);
    EntryCycle(NF);
    const LegFields &f = JOL->leg[NF];
    EXPECT_TRUE(f.LEG) << "the order made behind the lost answer is adopted and books its fill";
    EXPECT_EQ(f.buyOrder.phase, OrderTrack::Phase::Idle);
    EXPECT_EQ(requestsTo("place").size(), 1);
    EXPECT_EQ(JOL->leg[NF].BuyQty, 3);
}

TEST_F(SandboxEntry, ALostAnswerWaitsForAnOrderReadThatWorks) {
    OrderScript s;
    s.answer = OrderScript::Answer::Lost;
    s.outcome = OrderScript::Outcome::Fill;
    script(s);
    // A first trade of the session has shown the leg the orders already at the broker.
    EntryCycle(NF);
    ASSERT_TRUE(JOL->leg[NF].LEG);
    // The leg ends; a new request follows.
    const OrderTrack slot = JOL->leg[NF].buyOrder;
    ASSERT_FALSE(slot.readBeforePlacing);
    JOL->leg[NF] = LegFields();
    JOL->leg[NF].buyOrder = slot;
    Win->setText("C9", "");
    request(NF, "CE", "ITM", k);
    env->sb().clearRequests();
    script(s);
    // The two reads after the lost answer fail.
    env->sb().failNext("orders", SandboxFault::Kind::ServerError, 2);
    const LegFields &f = JOL->leg[NF];
    EntryCycle(NF);
    EXPECT_EQ(f.buyOrder.phase, OrderTrack::Phase::Unresolved);
    EXPECT_FALSE(f.OrderID_Buy().has_value());
    EXPECT_TRUE(f.entryOrderPending());
    EntryCycle(NF);
    EXPECT_EQ(f.buyOrder.phase, OrderTrack::Phase::Unresolved) << "a failed read is tried again, nothing placed";
    EntryCycle(NF);
    EXPECT_EQ(f.buyOrder.phase, OrderTrack::Phase::Idle);
    EXPECT_TRUE(f.LEG);
    EXPECT_EQ(requestsTo("place").size(), 1) << "exactly one POST for the lots";
    EXPECT_EQ(env->sb().orders().size(), 2);
}

TEST_F(SandboxEntry, ALostAnswerWithNothingAtTheBrokerFailsOnlyAfterTheLateOrderWindow) {
    // The connection drops after the request went out; the broker made nothing.
    env->sb().failNext("place", SandboxFault::Kind::Transport, 1);
    const LegFields &f = JOL->leg[NF];
    EntryCycle(NF);
    EXPECT_EQ(f.buyOrder.phase, OrderTrack::Phase::Unresolved);
    EXPECT_FALSE(f.Order_Rejected);
    EXPECT_TRUE(schedule_active("NF_BUY")) << "the next pass keeps looking";
    // Every read inside the minute finds nothing and keeps waiting; nothing is placed.
    for (int i = 0; i < 5; ++i) {
        Clock::advance(11000);
        EntryCycle(NF);
        ASSERT_EQ(f.buyOrder.phase, OrderTrack::Phase::Unresolved) << i;
    }
    EXPECT_FALSE(console().contains("Order Placement failed (TechnicalError)"));
    Clock::advance(5000);  // 60.5 s after it was sent
    EntryCycle(NF);
    EXPECT_EQ(f.buyOrder.phase, OrderTrack::Phase::Idle);
    EXPECT_TRUE(f.Order_Rejected);
    EXPECT_EQ(countOf("NW-PO " + sym() + " Order Placement failed (TechnicalError)"), 1);
    EXPECT_FALSE(f.SharedPVar.empty()) << "the request is left to Refresh";
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes == 1; }, 1000));
    EXPECT_EQ(requestsTo("place").size(), 1);
    EXPECT_GE(requestsTo("orders").size(), 7) << "one read a pass (and the first before placing)";
}

TEST_F(SandboxEntry, AnAnswerLostToTheTimeOutIsAdoptedWhenTheOrderTurnsUpLate) {
    shortTimeOut();
    lateAnswer(25000);
    const LegFields &f = JOL->leg[NF];
    EntryCycle(NF);
    ASSERT_EQ(f.buyOrder.phase, OrderTrack::Phase::Unresolved);
    EXPECT_TRUE(console().contains("NW-PO " + sym() + " Order Placement answer not received, checking Zerodha Orders"));
    // The reads before the broker has made it find nothing and keep waiting.
    for (int i = 0; i < 4; ++i) {
        env->advance(5000);
        EntryCycle(NF);
        ASSERT_EQ(f.buyOrder.phase, OrderTrack::Phase::Unresolved) << i;
        ASSERT_FALSE(f.LEG);
    }
    env->advance(5000);  // 25 s on the broker's clock: the order is in its book
    EntryCycle(NF);
    EXPECT_TRUE(f.LEG) << "the late order is adopted and its fill booked";
    EXPECT_EQ(f.BuyQty, 3);
    const QVector<SandboxOrder> orders = env->sb().orders();
    ASSERT_EQ(orders.size(), 1);
    EXPECT_TRUE(console().contains(QString("Order found in Zerodha Orders (%1), following it").arg(orders[0].order_id)));
    EXPECT_TRUE(console().contains("NW-PO " + sym() + " Order (Qty-3), Tried at: 154.5("));
    EXPECT_FALSE(console().contains("Order Placement failed"));
    EXPECT_EQ(requestsTo("place").size(), 1) << "exactly one POST";
    // Known by the tag the POST carried; the slot's, so the watch lets it go.
    EXPECT_EQ(orders[0].tag, requestsTo("place")[0].form.value("tag"));
    EXPECT_TRUE(isOrderTag(orders[0].tag));
    EXPECT_TRUE(JOL->Order_Watch.placements.isEmpty());
    EXPECT_EQ(JOL->Order_Watch.adoptedByTag, 1);
}

TEST_F(SandboxEntry, AnAnswerLostToTheTimeOutWithNoOrderEverMadeFailsAfterTheWindow) {
    shortTimeOut();
    lateAnswer(OrderScript::kNeverMade);
    const LegFields &f = JOL->leg[NF];
    EntryCycle(NF);
    ASSERT_EQ(f.buyOrder.phase, OrderTrack::Phase::Unresolved);
    env->advance(59000);
    EntryCycle(NF);
    EXPECT_EQ(f.buyOrder.phase, OrderTrack::Phase::Unresolved) << "59.5 s: still inside the minute";
    EXPECT_EQ(refreshes, 0);
    env->advance(1000);
    EntryCycle(NF);
    EXPECT_TRUE(f.Order_Rejected);
    EXPECT_EQ(countOf("Order Placement failed (TechnicalError)"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes == 1; }, 1000));
    EXPECT_EQ(requestsTo("place").size(), 1);
    EXPECT_TRUE(env->sb().orders().isEmpty());
    // Watched to the end of the session: read, never found, named at its end.
    const QString tag = requestsTo("place")[0].form.value("tag");
    ASSERT_TRUE(watchRead());
    ASSERT_EQ(JOL->Order_Watch.placements.size(), 1);
    OrderWatchOf::sayStillUnknown();
    EXPECT_EQ(countOf(QString("Unfollowed Order %1 still unknown, check Zerodha Orders").arg(tag)), 1);
}

TEST_F(SandboxEntry, ThePlacementAfterAFailedOneTakesOverItsLateOrderInsteadOfPosting) {
    shortTimeOut();
    lateAnswer(75000);
    const LegFields &f = JOL->leg[NF];
    EntryCycle(NF);
    env->advance(30000);
    EntryCycle(NF);
    env->advance(30000);
    EntryCycle(NF);
    ASSERT_TRUE(f.Order_Rejected) << "the minute passed with nothing at the broker";
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes == 1; }, 1000));
    EXPECT_TRUE(f.buyOrder.readBeforePlacing);

    // The broker makes the order after all; the trader asks again for the same strike.
    env->advance(15000);
    request(NF, "CE", "ITM", k);
    const int postsBefore = requestsTo("place").size();
    EntryCycle(NF);
    EXPECT_EQ(requestsTo("place").size(), postsBefore) << "no second order for the same lots";
    EXPECT_TRUE(f.LEG);
    EXPECT_EQ(f.BuyQty, 3);
    ASSERT_EQ(env->sb().orders().size(), 1);
    EXPECT_TRUE(console().contains(
        QString("Order found in Zerodha Orders (%1), following it").arg(env->sb().orders()[0].order_id)));
}

TEST_F(SandboxEntry, AfterARefusalThatDoesNotSayNoOrderWasMadeTheNextPlacementReadsTheOrdersFirst) {
    OrderScript refusal;
    refusal.answer = OrderScript::Answer::Refused;
    refusal.refusal = "Something went wrong";
    refusal.refusalType = "GeneralException";
    script(refusal);
    EntryCycle(NF);
    ASSERT_TRUE(JOL->leg[NF].Order_Rejected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes == 1; }, 1000));

    request(NF, "CE", "ITM", k);
    script(OrderScript());
    env->sb().clearRequests();
    env->sb().failNext("orders", SandboxFault::Kind::ServerError, 1);
    EntryCycle(NF);
    EXPECT_TRUE(requestsTo("place").isEmpty()) << "the read before the placement failed";
    EntryCycle(NF);
    const QVector<SandboxRequest> log = env->sb().requests();
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ(log[1].endpoint, "orders");
    EXPECT_EQ(log[2].endpoint, "place");
    EXPECT_TRUE(JOL->leg[NF].LEG);
}

// An input or order refusal says no order was made: nothing of it can turn up, so the
// next placement goes out without a read, even while the order book cannot be read.
TEST_F(SandboxEntry, AfterAnInputOrOrderRefusalTheNextPlacementReadsNothingFirst) {
    for (const char *type : {"InputException", "OrderException"}) {
        SCOPED_TRACE(type);
        OrderScript refusal;
        refusal.answer = OrderScript::Answer::Refused;
        refusal.refusal = "Insufficient funds";
        refusal.refusalType = type;
        script(refusal);
        EntryCycle(NF);
        ASSERT_TRUE(JOL->leg[NF].Order_Rejected);
        EXPECT_FALSE(JOL->leg[NF].buyOrder.readBeforePlacing);
        JOL->leg[NF].Order_Rejected = false;  // what Refresh and a new strike click do
    }
    env->sb().clearRequests();
    env->sb().failNext("orders", SandboxFault::Kind::ServerError, 1);
    script(OrderScript());
    EntryCycle(NF);
    const QVector<SandboxRequest> log = env->sb().requests();
    ASSERT_GE(log.size(), 1);
    EXPECT_EQ(log[0].endpoint, "place") << "no read of the day's orders before it";
    EXPECT_EQ(requestsTo("place").size(), 1);
}

TEST_F(SandboxEntry, NothingIsPlacedWhileTheRejectionFlagIsSet) {
    for (const char *mode : {"REAL", "PAPER"}) {
        SCOPED_TRACE(mode);
        JOL->MY_TRADE = mode;
        LegFields &f = JOL->leg[NF];
        f.Order_Rejected = true;
        for (int i = 0; i < 3; ++i)
            EntryCycle(NF);
        EXPECT_TRUE(f.Intreasted_Trade) << "the request is armed";
        EXPECT_FALSE(f.entryOrderPending());
        EXPECT_FALSE(f.Price_Try.has_value());
        EXPECT_FALSE(console().contains("Tried at"));
        EXPECT_TRUE(requestsTo("place").isEmpty());
    }
}

TEST_F(SandboxEntry, AnAnswerWithoutAnOrderIdIsResolvedByTheOrderBook) {
    OrderScript s;
    s.answer = OrderScript::Answer::NoOrderId;
    script(s);
    EntryCycle(NF);
    EXPECT_TRUE(JOL->leg[NF].LEG);
    EXPECT_EQ(requestsTo("place").size(), 1);
}

TEST_F(SandboxEntry, APartFilledOrderCancelledAfterTheCountdownBecomesALegOfTheLotsBought) {
    OrderScript s;
    s.outcome = OrderScript::Outcome::Open;
    s.filledQuantity = 65;  // one lot of three
    s.fillPrice = 151.0;
    s.cancel = OrderScript::Cancel::AtOnce;
    script(s);
    const LegFields &f = JOL->leg[NF];
    EXPECT_EQ(passesUntil([&] { return !f.OrderID_Buy(); }, 20), 12);
    EXPECT_TRUE(f.LEG);
    EXPECT_EQ(f.BuyQty, 1);
    EXPECT_EQ(f.BuyQtyTr, LotQty::whole(1, 65));
    EXPECT_EQ(txt("B9"), "1") << "the row shows the lots held, not the lots asked for";
    EXPECT_EQ(txt("B13"), "9815.00") << "the investment of the lot bought";
    EXPECT_DOUBLE_EQ(f.BuyPrice, 151.0);
    EXPECT_EQ(f.Book_Logic_Tr, "Case1_MinQty");
    EXPECT_TRUE(console().contains("Order Cancelled after a partial fill, 1-Lot(s) bought at 151.0 are kept as the position"));
    EXPECT_FALSE(console().contains("OPEN Order Cancelled in"));
}

TEST_F(SandboxEntry, FailedOrderReadsAreReportedOnceAndThePollGoesOn) {
    OrderScript s;
    s.outcome = OrderScript::Outcome::Fill;
    s.openReads = 1;
    script(s);
    EntryCycle(NF);
    ASSERT_TRUE(JOL->leg[NF].OrderID_Buy().has_value());
    env->sb().failNext("orders", SandboxFault::Kind::ServerError, 3);
    EntryCycle(NF);
    EntryCycle(NF);
    EntryCycle(NF);
    EXPECT_EQ(countOf("Not getting Order Status/Information from Zerodha"), 1);
    EXPECT_EQ(txt("I13"), "-20.00  ( Wait )");
    EXPECT_EQ(JOL->leg[NF].WaitOpen(), 9) << "failed reads leave the countdown alone";
    EntryCycle(NF);
    EXPECT_TRUE(JOL->leg[NF].LEG);
    EXPECT_FALSE(JOL->ZDOrder_Info);
}

TEST_F(SandboxEntry, AHungReadOfTheDaysOrdersHoldsTheEntryPassOnlyTheShortBound) {
    // Reads in a pass stop at 300 ms, other requests at 1.5 s (in place of 5 s and 20 s).
    qputenv("JOL_PASS_READ_TIMEOUT_MS", "300");
    shortTimeOut();
    OrderScript s;
    s.outcome = OrderScript::Outcome::Fill;
    s.openReads = 1;
    script(s);
    const LegFields &f = JOL->leg[NF];
    env->sb().hang("orders");
    // The read before the first placement: nothing is placed.
    EXPECT_LT(windowHeldBy([] { EntryCycle(NF); }), 1000);
    EXPECT_TRUE(requestsTo("place").isEmpty());
    env->sb().hang("orders", false);
    EntryCycle(NF);
    ASSERT_TRUE(f.OrderID_Buy().has_value());
    // The polls of the order that follow.
    env->sb().hang("orders");
    EXPECT_LT(windowHeldBy([] { EntryCycle(NF); }), 1000);
    EXPECT_LT(windowHeldBy([] { EntryCycle(NF); }), 1000);
    EXPECT_EQ(countOf("Not getting Order Status/Information from Zerodha"), 2);
    EXPECT_EQ(f.WaitOpen(), 9) << "failed reads leave the countdown alone";
    env->sb().hang("orders", false);
    EntryCycle(NF);
    EXPECT_TRUE(f.LEG);
    EXPECT_EQ(requestsTo("place").size(), 1);
    qunsetenv("JOL_PASS_READ_TIMEOUT_MS");
}

TEST_F(SandboxEntry, NothingIsPlacedUntilTheLegHasReadTheDaysOrdersOnce) {
    // Without that first read an older order of the same size could later be taken for
    // the one a lost answer may have made.
    OrderScript s;
    s.outcome = OrderScript::Outcome::Fill;
    script(s);
    env->sb().failNext("orders", SandboxFault::Kind::ServerError, 2);
    EntryCycle(NF);
    EntryCycle(NF);
    EXPECT_TRUE(requestsTo("place").isEmpty());
    EXPECT_FALSE(JOL->leg[NF].OrderID_Buy().has_value());
    EXPECT_EQ(countOf("Not getting Order Status/Information from Zerodha"), 1);
    EntryCycle(NF);
    EXPECT_EQ(requestsTo("place").size(), 1);
    EXPECT_TRUE(JOL->leg[NF].LEG);
    EXPECT_FALSE(JOL->ZDOrder_Info);
}

TEST_F(SandboxEntry, PaperTradesLeaveTheFirstRealPlacementToReadTheOrdersBeforeIt) {
    // Earlier in the day (another run) the same option was bought in the same size.
    OrderForm older;
    older.exchange = "NFO";
    older.tradingsymbol = sym();
    older.transaction_type = "BUY";
    older.quantity = 195;
    older.product = "MIS";
    older.price = 154.5;
    script(OrderScript());
    kite->place_order(older);
    ASSERT_EQ(env->sb().orders().size(), 1);
    ASSERT_EQ(env->sb().orders()[0].status, "COMPLETE");

    // The session trades paper first.
    JOL->MY_TRADE = "PAPER";
    EntryCycle(NF);
    ASSERT_TRUE(JOL->leg[NF].LEG);
    const OrderTrack slot = JOL->leg[NF].buyOrder;
    JOL->leg[NF] = LegFields();
    JOL->leg[NF].buyOrder = slot;
    Win->setText("C9", "");
    setBalance(100000.0);
    request(NF, "CE", "ITM", k);

    // Then real: the request goes out, the connection drops, the broker made nothing.
    JOL->MY_TRADE = "REAL";
    env->sb().clearRequests();
    env->sb().failNext("place", SandboxFault::Kind::Transport, 1);
    EntryCycle(NF);
    const QVector<SandboxRequest> log = env->sb().requests();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[0].endpoint, "orders") << "the orders already at the broker are read before the first real order";
    EXPECT_EQ(log[1].endpoint, "place");
    const LegFields &f = JOL->leg[NF];
    EXPECT_FALSE(f.LEG) << "the older order was taken for the one the lost answer may have made";
    EXPECT_EQ(f.buyOrder.phase, OrderTrack::Phase::Unresolved);
    EXPECT_FALSE(console().contains("following it"));
}

// A placement that waits for the day's orders goes out only in a pass that finds the
// stop-loss valid, never on the sizing of an earlier pass.
TEST_F(SandboxEntry, ADeferredPlacementNeverGoesOutOnAStopLossThatIsNoLongerValid) {
    script(OrderScript());
    env->sb().failNext("orders", SandboxFault::Kind::ServerError, 1);
    EntryCycle(NF);
    ASSERT_TRUE(requestsTo("place").isEmpty()) << "the read before the first placement failed";
    ASSERT_TRUE(JOL->leg[NF].Intreasted_Trade);
    // The underlying falls through the bull level before the next pass.
    JOL->mkt[NF].Und_Value = k + 20.0;
    EntryCycle(NF);
    EXPECT_TRUE(requestsTo("place").isEmpty());
    EXPECT_FALSE(JOL->leg[NF].entryOrderPending());
    EXPECT_EQ(countOf("Check NIFTY Bull Stoploss (CE ITM) "), 1);
    // It comes back above the level: the request is sized again and goes out.
    JOL->mkt[NF].Und_Value = k + 50.0;
    EntryCycle(NF);
    EXPECT_EQ(requestsTo("place").size(), 1);
    EXPECT_TRUE(JOL->leg[NF].LEG);
    EXPECT_DOUBLE_EQ(JOL->leg[NF].SL_in_Points, 20.0);
}

TEST_F(SandboxEntry, PaperTradingSendsNothing) {
    JOL->MY_TRADE = "PAPER";
    EntryCycle(NF);
    EXPECT_TRUE(JOL->leg[NF].LEG);
    EXPECT_TRUE(requestsTo("place").isEmpty());
    EXPECT_TRUE(requestsTo("orders").isEmpty());
    EXPECT_EQ(txt("G17"), "70750.00");
}

TEST_F(SandboxEntry, ALimitBelowTheTickIsRefusedWithoutAnyRequest) {
    quote(NF, k, "CE", 0.05, 0.05);
    JOL->CE_ITM_ASK = 0.05;
    JOL->Limit_Factor = -5.0;  // 0.0475 floors to 0.0
    EntryCycle(NF);
    EXPECT_TRUE(JOL->leg[NF].Order_Rejected);
    EXPECT_TRUE(console().contains("Order not placed, Limit Price 0.0 is below 0.05"));
    EXPECT_TRUE(requestsTo("place").isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes == 1; }, 1000));
}
namespace {

// The entry's answer lost and its order made by the broker 90 s later, open or filled.
class LateEntry : public SandboxEntry, public ::testing::WithParamInterface<OrderScript::Outcome> {};

} // namespace

TEST_P(LateEntry, ABuyMadeAfterTheMinuteIsCancelledOrReportedNeverLeftUnfollowed) {
    const bool open = GetParam() == OrderScript::Outcome::Open;
    shortTimeOut();
    lateAnswer(90000, GetParam());
    const LegFields &f = JOL->leg[NF];
    EntryCycle(NF);
    env->advance(30000);
    EntryCycle(NF);
    env->advance(31000);
    EntryCycle(NF);
    ASSERT_TRUE(f.Order_Rejected) << "the minute passed with nothing at the broker";
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes == 1; }, 1000));
    ASSERT_TRUE(watchRead());
    EXPECT_FALSE(console().contains("Unfollowed Order"));

    env->advance(30000);  // 91 s: the broker makes the BUY after all
    ASSERT_TRUE(watchRead());
    const SandboxOrder late = orderOfPost(0);
    ASSERT_FALSE(late.order_id.isEmpty());
    expectWatchDealtWith(late, QString("BUY 195 %1 at 154.5").arg(sym()), open);
    if (!open) {
        QWidget *box = unfollowedOrderBox(NF);
        ASSERT_NE(box, nullptr);
        // At most one box per index: a second report leaves the open one alone.
        POPUP_UnfollowedOrder(NF, "another");
        EXPECT_EQ(unfollowedOrderBox(NF), box);
    }
    EXPECT_TRUE(JOL->Order_Watch.placements.isEmpty());
    // No leg was made of it, and the trader's request was not placed again.
    EXPECT_FALSE(f.LEG);
    EXPECT_TRUE(trailingStarts.empty());
    EXPECT_EQ(requestsTo("place").size(), 1);
    // A new request never takes the order the watch has dealt with for its own.
    JOL->leg[NF].Order_Rejected = false;
    script(OrderScript());
    EntryCycle(NF);
    EXPECT_EQ(requestsTo("place").size(), 2);
    EXPECT_FALSE(console().contains(QString("Order found in Zerodha Orders (%1)").arg(late.order_id)));
}

INSTANTIATE_TEST_SUITE_P(MadeAt90s, LateEntry, ::testing::Values(OrderScript::Outcome::Open, OrderScript::Outcome::Fill),
                         [](const ::testing::TestParamInfo<OrderScript::Outcome> &i) { return outcomeName(i.param); });

// Another session's BUY of the same option and size, with its own tag, shows up while
// the entry's answer is lost: it is never taken for the entry's order.
TEST_F(SandboxEntry, AnotherSessionsTaggedBuyOfTheSameSizeIsNeverAdopted) {
    env->sb().failNext("place", SandboxFault::Kind::Transport, 1);
    const LegFields &f = JOL->leg[NF];
    EntryCycle(NF);
    ASSERT_EQ(f.buyOrder.phase, OrderTrack::Phase::Unresolved);
    const SandboxOrder other = anotherSessionsOrder(sym(), "BUY", 195, 154.5, true);
    const QString otherId = env->sb().addOrder(other);
    for (int i = 0; i < 6; ++i) {
        Clock::advance(11000);
        EntryCycle(NF);
    }
    EXPECT_FALSE(f.LEG);
    EXPECT_FALSE(console().contains(QString("(%1), following it").arg(otherId)));
    EXPECT_EQ(countOf("NW-PO " + sym() + " Order Placement failed (TechnicalError)"), 1);
    EXPECT_EQ(requestsTo("place").size(), 1);
}

// The entry order's record COMPLETE without its average price: a failed read, reported
// once and read again each pass; the fill is booked once the record reads.
TEST_F(SandboxEntry, AFilledBuyWithoutItsPriceIsAFailedReadUntilItReads) {
    OrderScript s;
    s.fillPrice = 151.0;
    s.omitFields = QStringList{"average_price"};
    script(s);
    const LegFields &f = JOL->leg[NF];
    EntryCycle(NF);
    EntryCycle(NF);
    EntryCycle(NF);
    EXPECT_FALSE(f.LEG);
    EXPECT_TRUE(f.OrderID_Buy().has_value()) << "still followed";
    EXPECT_EQ(countOf("Not getting Order Status/Information from Zerodha"), 1);
    EXPECT_FALSE(JOL->TT_Exception_Flag);
    EXPECT_EQ(requestsTo("orders").size(), 4) << "the first read, then one a pass";
    env->sb().omitOrderFields(f.OrderID_Buy().value_or(QString()), QStringList());
    EntryCycle(NF);
    EXPECT_TRUE(f.LEG);
    EXPECT_DOUBLE_EQ(f.BuyPrice, 151.0);
    EXPECT_FALSE(JOL->ZDOrder_Info);
    EXPECT_EQ(requestsTo("place").size(), 1);
}
#endif
