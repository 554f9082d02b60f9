// The Unfollowed Order box (one per index, closed by its OK) and the driver's acts on
// a read of the day's orders: the open order's line once while its cancellation is
// asked again, the filled one's line and box, and nothing for an order a slot follows.
#include "alert_fixture.h"
#include "broker/broker_worker.h"
#include "broker/kite_app.h"
#include "dialogs/unfollowed_orders.h"

namespace {

class UnfollowedOrder : public AlertShell {
protected:
    // Gives the same order id on each call, so successive reports read as one order moving on.
    // Only a Complete one has filled units, and the tag is what ties it to a watched placement.
    static OrderReport record(OrderStatus status, const QString &tag) {
        OrderReport r;
        r.id = "261217100000005";
        r.idValue = 261217100000005ULL;
        r.status = status;
        r.symbol = "BANKNIFTY26DEC52000PE";
        r.side = OrderSide::Buy;
        r.quantity = 60;
        r.filled = status == OrderStatus::Complete ? 60 : 0;
        r.average = 211.25;
        r.tag = tag;
        return r;
    }
};

} // namespace

// A second text for NIFTY must not open a second box, while SENSEX gets its own. After OK the
// lookup has to give null, and the next NIFTY text opens a new box.
TEST_F(UnfollowedOrder, OneBoxPerIndexThatItsOkCloses) {
    POPUP_UnfollowedOrder(NF, "first");
    POPUP_UnfollowedOrder(NF, "second");
    POPUP_UnfollowedOrder(SNX, "sensex");
    const QList<QDialog *> nifty = shown("Unfollowed Order ( NIFTY )");
    ASSERT_EQ(nifty.size(), 1);
    EXPECT_TRUE(labels(nifty[0]).contains("first"));
    EXPECT_EQ(shown("Unfollowed Order ( SENSEX )").size(), 1);
    EXPECT_EQ(unfollowedOrderBox(NF), nifty[0]);
    nifty[0]->findChild<QPushButton *>("OK")->click();
    // Lets events queued by the close run before the box is looked up again.
    QApplication::processEvents();
    EXPECT_TRUE(shown("Unfollowed Order ( NIFTY )").isEmpty());
    EXPECT_EQ(unfollowedOrderBox(NF), nullptr);
    POPUP_UnfollowedOrder(NF, "third");
    ASSERT_EQ(shown("Unfollowed Order ( NIFTY )").size(), 1);
    EXPECT_TRUE(labels(shown("Unfollowed Order ( NIFTY )")[0]).contains("third"));
}

TEST_F(UnfollowedOrder, TheDriverCancelsAnOpenOrderWithOneLineAndReportsAFilledOne) {
    // No broker answers (a closed port): every cancellation fails and is asked again.
    qputenv("JOL_OMS_HOST", "http://127.0.0.1:9");
    // The watch starts with one BUY whose answer was lost, under the tag the reports below carry.
    JOL->Order_Watch = Watch::lost(OrderWatch(), BNF, {"BANKNIFTY26DEC52000PE", OrderSide::Buy, 60, "J0RS0010"},
                                   Clock::now());
    UnfollowedOrders::onDayOrders({record(OrderStatus::Open, "J0RS0010")});
    UnfollowedOrders::onDayOrders({record(OrderStatus::Open, "J0RS0010")});
    EXPECT_EQ(console().count("10:20:30, Unfollowed Order 261217100000005 (BUY BANKNIFTY26DEC52000PE) found open, "
                              "Cancelling it"),
              1);
    // Neither cancellation got through, so the placement must stay watched, or the fill reported
    // next would go unnoticed.
    ASSERT_EQ(JOL->Order_Watch.placements.size(), 1);
    EXPECT_TRUE(shown("Unfollowed Order ( BANKNIFTY )").isEmpty());

    // It filled before the cancellation reached it.
    UnfollowedOrders::onDayOrders({record(OrderStatus::Complete, "J0RS0010")});
    const QString report =
        "Unfollowed Order 261217100000005: BUY 60 BANKNIFTY26DEC52000PE at 211.25, close it in Zerodha";
    EXPECT_EQ(console().count(report), 1);
    const QList<QDialog *> boxes = shown("Unfollowed Order ( BANKNIFTY )");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(labels(boxes[0]).contains(report));
    // Reporting the fill ends the watch on this order, which is why the same report again adds no
    // line and poll has nothing to read.
    EXPECT_TRUE(JOL->Order_Watch.placements.isEmpty());
    EXPECT_EQ(JOL->Order_Watch.reported, 1);
    // Its end is said once.
    UnfollowedOrders::onDayOrders({record(OrderStatus::Complete, "J0RS0010")});
    EXPECT_EQ(console().count(report), 1);
    EXPECT_FALSE(UnfollowedOrders::poll()) << "nothing watched: nothing to read";
    BrokerWorker::stop();
    // The variable belongs to the whole process, so later tests would otherwise inherit the closed
    // port.
    qunsetenv("JOL_OMS_HOST");
}

TEST_F(UnfollowedOrder, AnOrderASlotFollowsIsTheSlotsAndAPlacementItWaitsForIsLeftAlone) {
    const OrderIntent buy{"BANKNIFTY26DEC52000PE", OrderSide::Buy, 60, "J0RS0011"};
    JOL->Order_Watch = Watch::lost(OrderWatch(), BNF, buy, Clock::now());
    // The slot asked under the same tag and has no order id yet. The order is then neither
    // reported nor taken off the watch.
    JOL->leg[BNF].buyOrder = Orders::unanswered(OrderTrack(), buy, Clock::now());
    UnfollowedOrders::onDayOrders({record(OrderStatus::Complete, "J0RS0011")});
    EXPECT_FALSE(console().contains("Unfollowed Order"));
    EXPECT_EQ(JOL->Order_Watch.placements.size(), 1);
    // Now the slot holds the order's id, so the watch drops the placement without a line.
    JOL->leg[BNF].buyOrder = Orders::placed(OrderTrack(), buy, "261217100000005");
    UnfollowedOrders::onDayOrders({record(OrderStatus::Complete, "J0RS0011")});
    EXPECT_FALSE(console().contains("Unfollowed Order"));
    EXPECT_TRUE(JOL->Order_Watch.placements.isEmpty());
}
