// Sending orders and cancellations through the program's broker client: what counts
// as placed, refused or unknown, and the slot's track that follows, against the
// sandbox broker's answers and faults.
#include "broker/order_send.h"
#include "shell/globals.h"
#include "support/sandbox_env.h"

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

const OrderIntent kIntent{"NIFTY26DEC24000CE", OrderSide::Sell, 130};

class OrderSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env.started());
        kite = std::make_unique<KiteApp>(SandboxBroker::demoToken(), SandboxBroker::demoUserId());
        env->clearRequests();
    }
    void TearDown() override { kite.reset(); }

    int posts() const {
        int n = 0;
        for (const SandboxRequest &r : env.sb().requests())
            n += r.endpoint == "place";
        return n;
    }

    mutable SandboxEnv env;
};

// Each answer of the broker to one placement, and the track the slot keeps after it.
TEST_F(OrderSendTest, EachAnswerGivesItsOutcomeAndTrack) {
    struct Case {
        const char *name;
        std::optional<SandboxFault::Kind> fault;
        Kind kind;
        Phase phase;
    };
    const Case cases[] = {
        {"answered with an id", std::nullopt, Kind::Placed, Phase::Pending},
        {"refused by the broker", SandboxFault::Kind::Refusal, Kind::Refused, Phase::Idle},
        {"connection dropped after sending", SandboxFault::Kind::Transport, Kind::Unknown, Phase::Unresolved},
        {"answer not readable", SandboxFault::Kind::NonJson, Kind::Unknown, Phase::Unresolved},
        {"answer without data", SandboxFault::Kind::MissingData, Kind::Unknown, Phase::Unresolved},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        env->clearFaults();
        if (c.fault)
            env->failNext("place", *c.fault, 1, "Insufficient funds");
        const int before = posts();
        const SendOutcome out = sendOrder(sellForm());
        EXPECT_EQ(posts(), before + 1) << "one request, never re-sent";
        EXPECT_EQ(out.kind, c.kind);
        const OrderTrack t = out.track(OrderTrack{}, kIntent);
        EXPECT_EQ(t.phase, c.phase);
        if (c.kind == Kind::Placed) {
            EXPECT_TRUE(orderIdValue(out.id).has_value());
            EXPECT_EQ(t.heldId(), out.id);
        }
        if (c.kind == Kind::Refused) {
            ASSERT_TRUE(out.refusal.has_value());
            EXPECT_EQ(out.refusal->message(), "Insufficient funds");
            EXPECT_TRUE(t.readBeforePlacing) << "the next placement reads the day's orders first";
            EXPECT_TRUE(t.unsettled.has_value());
        }
        if (c.kind == Kind::Unknown) {
            EXPECT_FALSE(t.heldId().has_value());
        }
    }
}

TEST_F(OrderSendTest, WithoutAClientNothingGoesOutAndItIsARefusalOfTheTransport) {
    kite.reset();
    const SendOutcome out = sendOrder(sellForm());
    EXPECT_EQ(out.kind, Kind::Refused);
    ASSERT_TRUE(out.refusal.has_value());
    EXPECT_EQ(out.refusal->kind(), KiteError::Network);
    EXPECT_EQ(posts(), 0);
    OrderTrack t;
    EXPECT_FALSE(sendCancel(t));
}

TEST_F(OrderSendTest, ACancellationTheBrokerAnswersIsMarkedSentAndARefusedOneIsNot) {
    OrderScript open;
    open.outcome = OrderScript::Outcome::Open;
    env->scriptOrder(open);
    const SendOutcome out = sendOrder(sellForm());
    ASSERT_EQ(out.kind, Kind::Placed);
    OrderTrack t = out.track(OrderTrack{}, kIntent);

    env->failNext("cancel", SandboxFault::Kind::Refusal, 1, "Order cannot be cancelled");
    EXPECT_FALSE(sendCancel(t));
    EXPECT_FALSE(t.cancelSent);

    EXPECT_TRUE(sendCancel(t));
    EXPECT_TRUE(t.cancelSent);
    EXPECT_EQ(t.heldId(), out.id);
}

} // namespace
