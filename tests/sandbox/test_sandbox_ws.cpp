// The sandbox's market-data websocket, read with the program's own wire codec.
#include "feed/wire_codec.h"
#include "http_client.h"
#include "support/sandbox_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWebSocket>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A client on the test's own thread, recording what arrives.
struct FeedClient {
    QWebSocket ws;
    // Frames are kept in arrival order, heartbeats included, and tests use the size at a given
    // moment as a mark for what arrives later. Clearing it makes such marks stale.
    QVector<QByteArray> binary;
    QStringList text;
    // Both flags are set once and not reset, so a test that needs a second connection makes a new
    // client.
    bool connected = false, disconnected = false;
    QList<QAbstractSocket::SocketError> errors;

    // The handlers run only while the event loop turns, which here happens inside the QTest waits.
    // They capture `this`, so the client has to stay where it was built.
    FeedClient() {
        QObject::connect(&ws, &QWebSocket::connected, [this] { connected = true; });
        QObject::connect(&ws, &QWebSocket::disconnected, [this] { disconnected = true; });
        QObject::connect(&ws, &QWebSocket::binaryMessageReceived, [this](const QByteArray &m) { binary.append(m); });
        QObject::connect(&ws, &QWebSocket::textMessageReceived, [this](const QString &m) { text.append(m); });
        QObject::connect(&ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error),
                         [this](QAbstractSocket::SocketError e) { errors.append(e); });
    }
    void open(SandboxEnv &env, const QString &token, const QString &user = "AB1234", bool encode = true) {
        // Percent-encoding turns "a+b" into "a%2Bb", so a plus sign, slash or equals sign in the
        // token survives the query string. With `encode` false the token goes in as it is, which
        // the refusal test needs.
        const QString t = encode ? QString::fromLatin1(QUrl::toPercentEncoding(token)) : token;
        ws.open(QUrl(env->wsUrl() + "?api_key=" + env->apiKey() + "&access_token=" + t + "&user_id=" +
                     QString::fromLatin1(QUrl::toPercentEncoding(user))));
    }
    // A disconnect also ends the wait, so a refused attempt need not use up the five seconds. A
    // connection that opened and was then closed still gives true, because `connected` stays set;
    // tests of such closes wait for `disconnected` instead.
    bool waitConnected() { return QTest::qWaitFor([this] { return connected || disconnected; }, 5000) && connected; }
    void send(const QJsonObject &o) { ws.sendTextMessage(QJsonDocument(o).toJson(QJsonDocument::Compact)); }
    // The NIFTY index's last price and the bid of `callToken` in batch `i`; 0 for one
    // the batch does not hold.
    std::pair<double, double> indexAndBid(int i, quint32 callToken) const {
        // Zero stands for "not in this batch", so callers test for values above zero before
        // comparing. A bid that really is zero would look the same as a missing one.
        double index = 0, bid = 0;
        for (const Tick &t : Wire::decodeFrame(binary[i]).ticks) {
            if (t.instrument_token == 256265)
                index = t.last_price;
            else if (t.instrument_token == callToken)
                bid = t.bid;
        }
        return {index, bid};
    }
    // Sends two requests: for token 256265 the values are [256265] under "subscribe" and then
    // ["full",[256265]] under "mode". The token list is nested in the second one, not appended to
    // it.
    void subscribeFull(const QVector<qint64> &tokens) {
        QJsonArray v;
        for (qint64 t : tokens)
            v.append(t);
        send({{"a", "subscribe"}, {"v", v}});
        send({{"a", "mode"}, {"v", QJsonArray{"full", v}}});
    }
    // The next batch (not a heartbeat) that holds `count` ticks.
    TickBatch nextBatch(int count) {
        // An exact tick count picks out the batch: after a second token is subscribed, asking for
        // 2 skips the one-tick batches still arriving. On a timeout the result is empty, so
        // callers check its size before using it.
        TickBatch out;
        // Only frames recorded after this call count. An older batch of the right size could hold
        // prices from before the change under test.
        const int from = binary.size();
        (void)QTest::qWaitFor([&] {
            for (int i = from; i < binary.size(); ++i) {
                const Wire::FrameResult r = Wire::decodeFrame(binary[i]);
                if (!r.heartbeat && r.ticks.size() == count) {
                    out = r.ticks;
                    return true;
                }
            }
            return false;
        }, 5000);
        return out;
    }
};

class SandboxWs : public ::testing::Test {
protected:
    SandboxEnv env;
    // A fatal failure here makes GoogleTest skip the test body, so tests may use `env` without
    // checking it again.
    void SetUp() override { ASSERT_TRUE(env.started()); }
};

} // namespace

TEST_F(SandboxWs, SubscribesAndDecodesAFullBatchOfIndexAndOption) {
    FeedClient c;
    c.open(env, SandboxBroker::demoToken());
    ASSERT_TRUE(c.waitConnected());
    const double nifty = env->indexLevel("NIFTY");
    // The strike is the multiple of 50 nearest the index: 24030 / 50 is 480.6, which rounds to 481
    // and gives 24050.
    const QString call = env->optionSymbol("NIFTY", env->optionExpiries("NIFTY").first(),
                                           std::round(nifty / 50) * 50, "CE");
    const quint32 callToken = env->tokenOf(call);
    const QString fut = env->futureSymbol("NIFTY");
    // The subscription below includes 0 as a token of its own, so a call token of 0 would merge
    // with it and upset the counts.
    ASSERT_NE(callToken, 0u);
    c.subscribeFull({256265, callToken, env->tokenOf(fut), 0});
    // All four tokens are expected in the subscription list, yet the batch awaited next holds
    // three ticks: token 0 is accepted but yields no tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return env->subscribedTokens().size() == 4; }, 5000));

    const TickBatch batch = c.nextBatch(3);
    ASSERT_EQ(batch.size(), 3);
    for (const Tick &t : batch) {
        if (t.instrument_token == 256265) {
            EXPECT_DOUBLE_EQ(t.last_price, nifty);
            EXPECT_FALSE(t.has_depth);
            EXPECT_TRUE(t.has_ohlc);
            EXPECT_LE(t.low, t.last_price);
            EXPECT_GE(t.high, t.last_price);
        } else if (t.instrument_token == callToken) {
            // The quote is read after the batch has arrived, so the exact comparisons below hold
            // only while the option's price stands still.
            const SandboxQuote q = env->quote(call);
            EXPECT_TRUE(t.has_depth);
            EXPECT_DOUBLE_EQ(t.bid, q.bid);
            EXPECT_DOUBLE_EQ(t.ask, q.ask);
            EXPECT_GT(t.ask, t.bid);
            EXPECT_LE(t.ask - t.bid, 0.5);
        } else {
            EXPECT_EQ(t.instrument_token, env->tokenOf(fut));
            EXPECT_GT(t.last_price, nifty);  // a future stands at a premium
        }
    }
    // A scripted path: one level per batch, then it holds.
    env->setIndexPath("NIFTY", {24000.0, 24010.5, 24020.0});
    QVector<double> seen;
    (void)QTest::qWaitFor([&] {
        // Each pass waits for a fresh three-tick batch, and a level is recorded only when it
        // differs from the last one. Repeats of 24000 before 24010.5 therefore add a single entry.
        const TickBatch b = c.nextBatch(3);
        for (const Tick &t : b)
            if (t.instrument_token == 256265 && (seen.isEmpty() || seen.last() != t.last_price))
                seen.append(t.last_price);
        return seen.contains(24020.0);
    }, 5000);
    EXPECT_TRUE(seen.contains(24000.0) && seen.contains(24010.5) && seen.contains(24020.0));
    EXPECT_DOUBLE_EQ(env->indexLevel("NIFTY"), 24020.0);

    // A malformed request is answered with an error text frame.
    c.send({{"a", "subscribe"}, {"v", "all"}});
    // The request just sent has a string under "v" where `subscribeFull` sends an array. No text
    // frame is expected before this one, so the first entry is taken as the answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.text.isEmpty(); }, 5000));
    EXPECT_EQ(QJsonDocument::fromJson(c.text.first().toUtf8()).object().value("type").toString(), "error");
}

TEST_F(SandboxWs, AnEmptySideGoesOutAsFiveLevelsOfZeros) {
    FeedClient c;
    c.open(env, SandboxBroker::demoToken());
    ASSERT_TRUE(c.waitConnected());
    const QString call = env->optionSymbol("NIFTY", env->optionExpiries("NIFTY").first(),
                                           std::round(env->indexLevel("NIFTY") / 50) * 50, "CE");
    const quint32 token = env->tokenOf(call);
    c.subscribeFull({token});
    // Waiting for a batch first shows that the subscription works before the quote is changed.
    ASSERT_EQ(c.nextBatch(1).size(), 1);
    struct Case {
        const char *what;
        double bid, ask;
    };
    for (const Case k : {Case{"no buyers", 0.0, 101.5}, Case{"no sellers", 99.5, 0.0}}) {
        env->setOptionQuote(call, k.bid, k.ask);
        Wire::Packet p;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // The raw packet is decoded here because the checks need the quantity and order count
            // of each depth level. Only the first packet of a frame is read, which is enough with
            // one token subscribed.
            for (const QByteArray &frame : c.binary) {
                // The packet starts after 4 leading bytes. A shorter frame is skipped so that
                // `decodePacket` does not read past its end.
                if (frame.size() < 4 + Wire::FullLength)
                    continue;
                Wire::Packet candidate;
                // Matching both prices passes over batches that still carry an earlier quote.
                // Exact equality works because 0, 99.5 and 101.5 are all exact in binary floating
                // point.
                if (Wire::decodePacket(frame.constData() + 4, Wire::FullLength, candidate) &&
                    candidate.token == token && candidate.buy[0].price == k.bid && candidate.sell[0].price == k.ask) {
                    p = candidate;
                    return true;
                }
            }
            return false;
        }, 5000)) << k.what;
        // For "no buyers" the bid is 0, so `empty` is the buy side and `quoted` the sell side; for
        // "no sellers" they swap. Both refer into `p`.
        const auto &empty = k.bid == 0.0 ? p.buy : p.sell;
        const auto &quoted = k.bid == 0.0 ? p.sell : p.buy;
        for (const Wire::DepthLevel &l : empty) {
            EXPECT_EQ(l.price, 0.0) << k.what;
            EXPECT_EQ(l.quantity, 0) << k.what;
            EXPECT_EQ(l.orders, 0) << k.what;
        }
        EXPECT_EQ(k.bid == 0.0 ? p.buy_quantity : p.sell_quantity, 0) << k.what;
        EXPECT_GT(quoted[0].quantity, 0) << k.what;
        // With one side empty the last price is expected to equal the remaining quote: 101.5
        // without buyers, 99.5 without sellers.
        EXPECT_DOUBLE_EQ(p.last_price, k.bid == 0.0 ? k.ask : k.bid) << k.what;
        // One quoted side is not enough for the tick to report depth.
        EXPECT_FALSE(Wire::toTick(p).has_depth) << k.what;
        // The search above starts at index 0, so clearing leaves the second case only frames that
        // arrive from here on.
        c.binary.clear();
    }
}

TEST_F(SandboxWs, RefusesAWrongTokenOrAnUnencodedOne) {
    struct Case {
        const char *what;
        QString token, user;
        bool encode;
    };
    // Each case departs from the accepted login in one respect: the token, the user (AB1235 for
    // AB1234) or the encoding. An unencoded plus sign in a query is commonly read as a space,
    // which changes the token.
    const Case cases[] = {
        {"wrong token", "sandbox+demo/token=", "AB1234", true},
        {"other user", SandboxBroker::demoToken(), "AB1235", true},
        {"plus sign not percent-encoded", SandboxBroker::demoToken(), "AB1234", false},
    };
    for (const Case &k : cases) {
        FeedClient c;
        c.open(env, k.token, k.user, k.encode);
        // The refusal comes as a close frame with a policy code, which can only follow a completed
        // handshake. `waitConnected` could therefore return true here, so the test waits for the
        // disconnect.
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.disconnected; }, 5000)) << k.what;
        EXPECT_EQ(c.ws.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated) << k.what;
        EXPECT_TRUE(c.binary.isEmpty());
    }
    EXPECT_EQ(env->connectionCount(), 0);
    for (const QString &line : env->wsLog())
        EXPECT_FALSE(line.contains("demo/token")) << line.toStdString();
}

TEST_F(SandboxWs, ConnectionFaultsRefuseDropAndSilence) {
    // The next connection attempt fails before the handshake.
    env->refuseNextConnections(1);
    {
        FeedClient c;
        c.open(env, SandboxBroker::demoToken());
        EXPECT_FALSE(c.waitConnected());
    }
    // Refusals that lapse: two asked for within a minute of the sandbox's clock; the
    // first attempt meets one, the next one after the minute meets none.
    env->refuseNextConnections(2, 60000);
    {
        FeedClient c;
        c.open(env, SandboxBroker::demoToken());
        EXPECT_FALSE(c.waitConnected());
    }
    // This lands exactly on the end of the 60000 ms window, so the limit itself must already count
    // as lapsed. The remaining refusal would otherwise meet the next client.
    env.advance(60000);
    {
        FeedClient c;
        c.open(env, SandboxBroker::demoToken());
        EXPECT_TRUE(c.waitConnected()) << "the refusal left lapsed";
    }
    // The same through the control.
    ASSERT_EQ(httpRequest("POST", env->restUrl() + "/_sandbox/ws", QString(), R"({"refuse_next":1,"within_ms":1000})")
                  .status,
              200);
    // Again the clock moves by exactly the window asked for, and the client below must connect
    // although the one refusal was not used up.
    env.advance(1000);
    FeedClient c;
    c.open(env, SandboxBroker::demoToken());
    ASSERT_TRUE(c.waitConnected());
    c.subscribeFull({256265});
    ASSERT_FALSE(c.nextBatch(1).isEmpty());

    // All ticks stopped: the connection stays and only heartbeats arrive.
    env->stopAllTicks(true);
    // Batches already on their way get time to arrive before the mark is taken; one landing after
    // it would fail the heartbeat check.
    QTest::qWait(150);
    const int mark = c.binary.size();
    // At least three new frames are required, so the loop below cannot pass by having nothing to
    // look at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.binary.size() >= mark + 3; }, 5000));
    for (int i = mark; i < c.binary.size(); ++i)
        EXPECT_TRUE(Wire::decodeFrame(c.binary[i]).heartbeat);
    EXPECT_FALSE(c.disconnected);
    env->stopAllTicks(false);

    // One instrument stopped: the others keep coming.
    c.subscribeFull({260105});
    // The second subscription adds to the first, so a batch now holds both indices.
    ASSERT_EQ(c.nextBatch(2).size(), 2);
    env->stopTicks("NIFTY 50");
    // Batches made before the stop hold two ticks and are passed over by the count of 1.
    const TickBatch one = c.nextBatch(1);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.first().instrument_token, 260105);

    // A raw frame reaches the client as sent.
    env->sendFrame(QByteArray::fromHex("0001000c"), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.binary.contains(QByteArray::fromHex("0001000c")); }, 5000));

    // An abnormal drop (1006): the connection ends without a close frame.
    env->dropConnections();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.disconnected; }, 5000));
    // This error marks a socket closed by the other end without the websocket closing handshake;
    // the empty close reason below fits that.
    EXPECT_TRUE(c.errors.contains(QAbstractSocket::RemoteHostClosedError));
    EXPECT_TRUE(c.ws.closeReason().isEmpty());
}

// The index and the option's bid are moved in lockstep from 24000 and 100, so any batch that mixes
// two steps shows up as unequal distances from those starting values.
TEST_F(SandboxWs, AStepMovesIndexAndOptionInOneBatchAndBatchesAreCounted) {
    FeedClient c;
    c.open(env, SandboxBroker::demoToken());
    ASSERT_TRUE(c.waitConnected());
    env->setTickInterval(20);
    const QString call = env->optionSymbol("NIFTY", env->optionExpiries("NIFTY").first(),
                                           std::round(env->indexLevel("NIFTY") / 50) * 50, "CE");
    const quint32 callToken = env->tokenOf(call);
    c.subscribeFull({256265, callToken});
    ASSERT_TRUE(QTest::qWaitFor([&] { return env->subscribedTokens().size() == 2; }, 5000));
    env->setIndexLevel("NIFTY", 24000.0);
    env->setOptionQuote(call, 100.0, 100.5);

    // Batches already on their way show the walk's level or the option's older quote:
    // the check starts after the first batch that shows both values just set.
    const auto valuesOf = [&](int i) { return c.indexAndBid(i, callToken); };
    // Stays -1 until the starting batch is found, then holds the index of the frame after it. The
    // two setters above are separate calls, so a batch between them may show only one of the new
    // values.
    int from = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (int i = 0; i < c.binary.size() && from < 0; ++i)
            if (valuesOf(i) == std::make_pair(24000.0, 100.0))
                from = i + 1;
        return from >= 0;
    }, 5000));

    // Steps one after another: a batch never shows the index of one step beside the
    // option of another.
    for (int i = 1; i <= 20; ++i) {
        SandboxStep step;
        step.levels.insert("NIFTY", 24000.0 + i);
        step.quotes.insert(call, {100.0 + i, 100.5 + i});
        env->step(step);
        // Steps come about 7 ms apart and batches every 20 ms, so a batch may skip steps. The
        // check asks only that both values come from the same step.
        QTest::qWait(7);
    }
    // An empty step changes no price; it is used for the batch count it returns. Two batches
    // beyond that count mean the last real step has gone out.
    const qint64 before = env->step(SandboxStep());
    ASSERT_TRUE(QTest::qWaitFor([&] { return env->batchesSent() >= before + 2; }, 5000));
    // The counter above tells what was sent, not what was received, so the client gets a little
    // longer to take in the last frames.
    QTest::qWait(50);
    int checked = 0;
    for (int i = from; i < c.binary.size(); ++i) {
        const auto [index, bid] = valuesOf(i);
        if (index > 0 && bid > 0) {
            // A batch from step 7 shows 24007 and 107, a distance of 7 on both sides. Index 24007
            // beside bid 106 would fail.
            EXPECT_DOUBLE_EQ(index - 24000.0, bid - 100.0) << "batch " << i;
            ++checked;
        }
    }
    // Guards against a pass in which hardly any batch held both instruments.
    EXPECT_GT(checked, 2);

    // The control endpoint counts the batches too.
    const HttpReply state = httpRequest("GET", env->restUrl() + "/_sandbox/");
    // Batches go on while the request is made, so only a lower bound can be checked.
    EXPECT_GE(state.json().value("data").toObject().value("batches").toVariant().toLongLong(), before + 2);

    // A quote path gives one quote per batch, then the last one stays.
    env->setTickInterval(1000);
    const int pathFrom = c.binary.size();
    const HttpReply path = httpRequest("POST", env->restUrl() + "/_sandbox/quote", QString(),
                                       R"({"symbol":")" + call.toUtf8() + R"(","path":[[80,81],[70,71]]})");
    ASSERT_EQ(path.status, 200) << path.body.constData();
    QVector<double> bids;
    (void)QTest::qWaitFor([&] {
        // Every poll rescans from `pathFrom`, so the list is rebuilt to avoid collecting the same
        // bids again. Frames without the call add a 0, which matches neither expected bid.
        bids.clear();
        for (int i = pathFrom; i < c.binary.size(); ++i)
            bids.append(valuesOf(i).second);
        return bids.contains(70.0);
    }, 8000);
    EXPECT_TRUE(bids.contains(80.0) && bids.contains(70.0)) << bids.size();
    EXPECT_DOUBLE_EQ(env->quote(call).bid, 70.0);
    // And a step through the endpoint answers the batch count before it.
    const HttpReply stepped = httpRequest("POST", env->restUrl() + "/_sandbox/step", QString(),
                                          R"({"levels":{"NIFTY":24100},"quotes":{")" + call.toUtf8() +
                                              R"(":[90,90.5]}})");
    ASSERT_EQ(stepped.status, 200) << stepped.body.constData();
    EXPECT_TRUE(stepped.json().value("data").toObject().contains("batches"));
    // Level and quote are read as soon as the reply is in, with no wait for a batch, so the step
    // must have taken effect before the endpoint answers.
    EXPECT_DOUBLE_EQ(env->indexLevel("NIFTY"), 24100.0);
    EXPECT_DOUBLE_EQ(env->quote(call).bid, 90.0);
}

TEST_F(SandboxWs, MovingEveryBatchChangesEveryQuoteOfEachBatchWithinItsBand) {
    FeedClient c;
    c.open(env, SandboxBroker::demoToken());
    ASSERT_TRUE(c.waitConnected());
    env->setTickInterval(20);
    // The clock stands still: without the per-batch moves the prices stay.
    const double level = env->indexLevel("NIFTY");
    const QString call =
        env->optionSymbol("NIFTY", env->optionExpiries("NIFTY").first(), std::round(level / 50) * 50, "CE");
    const quint32 callToken = env->tokenOf(call);
    c.subscribeFull({256265, callToken});
    ASSERT_TRUE(QTest::qWaitFor([&] { return env->subscribedTokens().size() == 2; }, 5000));

    // Index last price and call bid of each batch after `from` that holds both.
    const auto pricesFrom = [&](int from) {
        QVector<std::pair<double, double>> out;
        for (int i = from; i < c.binary.size(); ++i) {
            const auto [index, bid] = c.indexAndBid(i, callToken);
            if (index > 0 && bid > 0)
                out.append({index, bid});
        }
        // A batch or two may have been made before the last switch.
        return out.mid(3);
    };

    int from = c.binary.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pricesFrom(from).size() >= 5; }, 8000));
    QVector<std::pair<double, double>> still = pricesFrom(from);
    for (const auto &p : still)
        EXPECT_EQ(p, still.first());

    // Switched on through the control endpoint: each batch moves the index by one to three
    // points and the call with it, and the walk keeps within 20 points of the level.
    const HttpReply on = httpRequest("POST", env->restUrl() + "/_sandbox/tick-interval", QString(),
                                     R"({"ms":20,"move_every_batch":true})");
    ASSERT_EQ(on.status, 200) << on.body.constData();
    // The mark is taken after the switch is confirmed, so the three dropped entries cover batches
    // made before it took effect.
    from = c.binary.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pricesFrom(from).size() >= 40; }, 8000));
    const QVector<std::pair<double, double>> moving = pricesFrom(from);
    for (int i = 1; i < moving.size(); ++i) {
        // Neighbouring batches are compared, so direction does not matter: 24003 to 24001 is a
        // step of 2. The band below is measured from the level read at the start, so small steps
        // cannot add up to a drift.
        const double step = std::abs(moving[i].first - moving[i - 1].first);
        EXPECT_GE(step, 1.0) << "batch " << i;
        EXPECT_LE(step, 3.0) << "batch " << i;
        EXPECT_NE(moving[i].second, moving[i - 1].second) << "batch " << i;
        EXPECT_LE(std::abs(moving[i].first - level), 20.0) << "batch " << i;
    }

    // And off again: the prices stand.
    env->setMoveEveryBatch(false);
    // A new mark leaves out the moving batches; without it the first price would come from the
    // walk and the comparison would fail.
    from = c.binary.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pricesFrom(from).size() >= 5; }, 8000));
    still = pricesFrom(from);
    for (const auto &p : still)
        EXPECT_EQ(p, still.first());
}
