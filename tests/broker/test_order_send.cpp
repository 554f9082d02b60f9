// Sending orders and cancellations through the program's broker client: what counts
// as placed, refused or unknown, and the slot's track that follows, against the
// sandbox broker's answers and faults.
#include "broker/order_send.h"
#include "shell/globals.h"
#include "support/sandbox_env.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using Kind = SendOutcome::Kind;
using Phase = OrderTrack::Phase;

OrderForm sellForm() {
    OrderForm f;
    f.exchange = "NFO";
    f.tradingsymbol = "NIFTY26DEC24000CE";
    f.transaction_type = "SELL";
    f.quantity = 130;
    f.product = "MIS";
    f.price = 99.5;
    return f;
}

// Describes the same order as sellForm: symbol, side and quantity have to be changed in both
// together. The tag is left out here, since each sending makes its own and track() adds it.
const OrderIntent kIntent{"NIFTY26DEC24000CE", OrderSide::Sell, 130};

class OrderSendTest : public ::testing::Test {
protected:
    // The client is the program's shared one, which sendOrder and sendCancel use without being
    // handed it. The request list is emptied after the client is built, so that a test counts from
    // zero.
    void SetUp() override {
        ASSERT_TRUE(env.started());
        kite = std::make_unique<KiteApp>(SandboxBroker::demoToken(), SandboxBroker::demoUserId());
        env->clearRequests();
    }
    // The fixture's sandbox is destroyed only after TearDown, so the client is gone before the
    // server it talks to.
    void TearDown() override { kite.reset(); }

    // Counts the placements that reached the sandbox, cancellations and reads left out; the
    // comparison adds 1 or 0.
    int posts() const {
        int n = 0;
        for (const SandboxRequest &r : env.sb().requests())
            n += r.endpoint == "place";
        return n;
    }

    // Mutable because posts() is const and still has to reach the sandbox through it.
    mutable SandboxEnv env;
};

// Each answer of the broker to one placement, and the track the slot keeps after it.
TEST_F(OrderSendTest, EachAnswerGivesItsOutcomeAndTrack) {
    struct Case {
        const char *name;
        std::optional<SandboxFault::Kind> fault;
        QString refusalType;  // a scripted refusal of this error type instead of a fault
        Kind kind;
        Phase phase;
        bool readOwed;  // the next placement reads the day's orders first
    };
    // A refusal is not always proof that no order exists. Input and order errors settle the
    // matter, while a server or token error leaves the slot idle but owing a read of the day's
    // orders. A lost or unreadable answer gives no verdict at all, and the track stays unresolved.
    const Case cases[] = {
        {"answered with an id", std::nullopt, {}, Kind::Placed, Phase::Pending, false},
        {"refused as input: no order made", SandboxFault::Kind::Refusal, {}, Kind::Refused, Phase::Idle, false},
        {"refused as an order: no order made", std::nullopt, "OrderException", Kind::Refused, Phase::Idle, false},
        {"refused by the server: an order may exist", SandboxFault::Kind::ServerError, {}, Kind::Refused,
         Phase::Idle, true},
        {"refused for the token", std::nullopt, "TokenException", Kind::Refused, Phase::Idle, true},
        {"connection dropped after sending", SandboxFault::Kind::Transport, {}, Kind::Unknown, Phase::Unresolved,
         false},
        {"answer not readable", SandboxFault::Kind::NonJson, {}, Kind::Unknown, Phase::Unresolved, false},
        {"answer without data", SandboxFault::Kind::MissingData, {}, Kind::Unknown, Phase::Unresolved, false},
    };
    QSet<QString> tags;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Faults and scripts are both dropped first, so that nothing left from one case can answer
        // the placement of the next.
        env->clearFaults();
        env->clearOrderScripts();
        if (c.fault)
            env->failNext("place", *c.fault, 1, "Insufficient funds");
        if (!c.refusalType.isEmpty()) {
            OrderScript refusal;
            refusal.answer = OrderScript::Answer::Refused;
            refusal.refusal = "Insufficient funds";
            refusal.refusalType = c.refusalType;
            env->scriptOrder(refusal);
        }
        // The request list runs on through the cases, so each one compares with the count just
        // before its own sending.
        const int before = posts();
        const SendOutcome out = sendOrder(sellForm(), NF);
        EXPECT_EQ(posts(), before + 1) << "one request, never re-sent";
        EXPECT_EQ(out.kind, c.kind);
        // Each placement carries a tag of its own: 8 letters and digits.
        EXPECT_EQ(env.sb().requests().last().form.value("tag"), out.tag);
        // The tag is a J and seven more characters, each a capital letter or a digit. The set
        // above the loop holds the tags of all earlier cases, so a repeated one fails.
        EXPECT_TRUE(QRegularExpression("^J[0-9A-Z]{7}$").match(out.tag).hasMatch()) << out.tag.toStdString();
        EXPECT_FALSE(tags.contains(out.tag));
        tags.insert(out.tag);
        // The slot had read what it owed before sending.
        OrderTrack ready;
        // Starts as false, so that a true after track() can only come from the outcome.
        ready.readBeforePlacing = false;
        const OrderTrack t = out.track(ready, kIntent);
        EXPECT_EQ(t.phase, c.phase);
        EXPECT_EQ(t.readBeforePlacing, c.readOwed);
        // Holds for the input and order refusals. It is false for the token refusal, where a read
        // is owed, and for the placed and unknown outcomes.
        EXPECT_EQ(out.madeNoOrder(), c.kind == Kind::Refused && !c.readOwed);
        if (c.kind == Kind::Placed) {
            EXPECT_TRUE(orderIdValue(out.id).has_value());
            EXPECT_EQ(t.heldId(), out.id);
            EXPECT_EQ(t.intent.tag, out.tag);
        }
        if (c.kind == Kind::Refused) {
            ASSERT_TRUE(out.refusal.has_value());
            EXPECT_EQ(out.refusal->message(), "Insufficient funds");
            EXPECT_EQ(t.unsettled.has_value(), c.readOwed) << "an order of it is looked for before the next one";
            if (t.unsettled) {
                EXPECT_EQ(t.unsettled->tag, out.tag);
            }
        }
        if (c.kind == Kind::Unknown) {
            EXPECT_FALSE(t.heldId().has_value());
            EXPECT_EQ(t.intent.tag, out.tag) << "its order is looked for by its tag";
        }
    }
}

TEST_F(OrderSendTest, WithoutAClientNothingGoesOutAndItIsARefusalOfTheTransport) {
    // Without a client the sending must not crash or count as unknown: nothing left the program,
    // so it is a refusal with the network kind, and the sandbox has seen no placement.
    kite.reset();
    const SendOutcome out = sendOrder(sellForm(), NF);
    EXPECT_EQ(out.kind, Kind::Refused);
    ASSERT_TRUE(out.refusal.has_value());
    EXPECT_EQ(out.refusal->kind(), KiteError::Network);
    EXPECT_EQ(posts(), 0);
    OrderTrack t;
    EXPECT_FALSE(sendCancel(t));
}

TEST_F(OrderSendTest, ACancellationTheBrokerAnswersIsMarkedSentAndARefusedOneIsNot) {
    // The order is scripted to stay open, so that there is something left to cancel.
    OrderScript open;
    open.outcome = OrderScript::Outcome::Open;
    env->scriptOrder(open);
    const SendOutcome out = sendOrder(sellForm(), NF);
    ASSERT_EQ(out.kind, Kind::Placed);
    OrderTrack t = out.track(OrderTrack{}, kIntent);

    // The fault is good for one request. The first cancellation is refused and leaves cancelSent
    // down, so the same track can be tried again, and the second one gets the sandbox's normal
    // answer.
    env->failNext("cancel", SandboxFault::Kind::Refusal, 1, "Order cannot be cancelled");
    EXPECT_FALSE(sendCancel(t));
    EXPECT_FALSE(t.cancelSent);

    EXPECT_TRUE(sendCancel(t));
    EXPECT_TRUE(t.cancelSent);
    // Sending the cancellation does not let go of the order: the track still holds its id.
    EXPECT_EQ(t.heldId(), out.id);
}

} // namespace
