// The broker client against the sandbox broker: sessions, answers, failures, orders.
#include "broker/kite_app.h"
#include "support/sandbox_env.h"
#include "support/sandbox_program.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <httplib.h>

#include <malloc.h>
#include <thread>

namespace {

using Kind = SandboxFault::Kind;

// Runs the KiteApp client against a sandbox broker and judges it from both ends: by what its calls
// return or throw, and by the requests the broker logged. A fixture test arranges a fault, delay,
// hang or scripted answer on env, makes the call, then reads the log, often through requests(),
// which picks one endpoint and keeps the order. A client takes its host from JOL_OMS_HOST when it
// is made, so tests that change this process-wide variable restore or unset it. Two session tests
// bring their own server instead, and the RequestBounds test only reads time limits from the
// environment.
class KiteAppTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on without a
    // running sandbox.
    void SetUp() override { ASSERT_TRUE(env.started()); }

    QVector<SandboxRequest> requests(const QString &endpoint) const {
        QVector<SandboxRequest> out;
        for (const SandboxRequest &r : env.sb().requests())
            if (r.endpoint == endpoint)
                out << r;
        return out;
    }

    // Mutable so that the const requests() can reach the sandbox through it as a non-const object.
    mutable SandboxEnv env;
    const QString token = SandboxBroker::demoToken();
};

// Leaves the variety and order type at the form's own defaults, which go out as "regular" and
// "LIMIT".
OrderForm buyForm() {
    OrderForm f;
    f.exchange = "NFO";
    f.tradingsymbol = "NIFTY26DEC24000CE";
    f.transaction_type = "BUY";
    f.quantity = 65;
    f.product = "MIS";
    f.price = 101.5;
    return f;
}

} // namespace

TEST_F(KiteAppTest, MakingAClientAsksTheRestRootOnceWithTheToken) {
    KiteApp k(token);
    const auto root = requests("root");
    ASSERT_EQ(root.size(), 1);
    EXPECT_EQ(root[0].path, "/oms");
    // The log shows the token masked, so this proves the scheme word and the header's presence,
    // not the token's value.
    EXPECT_EQ(root[0].headers.value("Authorization"), "enctoken ****");
    EXPECT_EQ(k.user_id, "      ") << "no user id: six blanks";
    EXPECT_EQ(k.root_url, env->restUrl() + "/oms");
}

TEST_F(KiteAppTest, AnUnreachableBrokerMakesNoClient) {
    // Nothing is expected to listen on port 1 of the loopback address, so the connection is
    // refused at once and the test need not wait for a time-out.
    qputenv("JOL_OMS_HOST", "http://127.0.0.1:1");
    EXPECT_THROW(KiteApp("Zelkin"), KiteException);
    qputenv("JOL_OMS_HOST", env->restUrl().toUtf8());
    EXPECT_NO_THROW(KiteApp("Zelkin")) << "the placeholder token is not tested by the constructor";
}

TEST_F(KiteAppTest, ReadsComeFromDataAndReuseOneConnection) {
    KiteApp k(token);
    const auto profile = k.profile();
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->value("user_id").toString(), "AB1234");
    const auto margins = k.margins();
    ASSERT_TRUE(margins.has_value());
    EXPECT_DOUBLE_EQ(margins->value("equity").toObject().value("available").toObject().value("opening_balance").toDouble(),
                     500000.0);
    EXPECT_TRUE(k.orders().has_value());
    EXPECT_TRUE(k.positions()->contains("day"));
    // A client keeps its local port as long as it keeps its connection. The set drops repeats, so
    // a size of 1 means the root request and the four reads shared one connection.
    QSet<int> ports;
    for (const SandboxRequest &r : env->requests())
        ports << r.remotePort;
    EXPECT_EQ(ports.size(), 1) << "one persistent session: every read on the same connection";
}

TEST_F(KiteAppTest, ARefusedTokenGivesAbsentReadsAndFailsTheRest) {
    // The constructor does not fail on a refused token; the refusal shows only in the calls that
    // follow.
    KiteApp k("wrong+token==");
    EXPECT_FALSE(k.profile().has_value());
    EXPECT_FALSE(k.margins().has_value());
    EXPECT_FALSE(k.orders().has_value());
    EXPECT_FALSE(k.positions().has_value());
    // Candles and order ids come back as plain values with no room for "absent", so a refusal has
    // to arrive as an exception.
    EXPECT_THROW(k.historical_data(256265, QDate(2026, 12, 14), QDate(2026, 12, 14), "3minute"), KiteException);
    EXPECT_THROW(k.place_order(buyForm()), KiteException);
    EXPECT_THROW(k.cancel_order("regular", "123456789012345"), KiteException);
}

TEST_F(KiteAppTest, UnreadableAnswersFailTheRead) {
    KiteApp k(token);
    for (Kind kind : {Kind::NonJson, Kind::MissingData, Kind::ServerError, Kind::Transport}) {
        // The fault holds for one request. The read after it must succeed, also when the fault was
        // a dropped connection, so the client has to recover by itself.
        env->failNext("margins", kind);
        EXPECT_THROW(k.margins(), KiteException) << static_cast<int>(kind);
        EXPECT_TRUE(k.margins().has_value()) << "the next read works again";
    }
    // Data that is present but null reads as absent, while an answer with no data at all throws,
    // as in the loop above.
    env->failNext("profile", Kind::NullData);
    EXPECT_FALSE(k.profile().has_value());
}

TEST_F(KiteAppTest, OrdersGoOutOnceEachOnAFreshConnectionWithTheFormAsBuilt) {
    KiteApp k(token);
    // A read before the orders and one after them give the ports that the order connections are
    // compared with below.
    k.margins();
    OrderForm f = buyForm();
    // The symbol is asked of the sandbox, with one of its own expiries, so that the order names an
    // option it knows.
    f.tradingsymbol = env->optionSymbol("NIFTY", env->optionExpiries("NIFTY").first(), 24000, "CE");
    const QString id = k.place_order(f);
    EXPECT_TRUE(isOrderId(id));
    EXPECT_GE(id.size(), 15) << "long ids survive whole";
    EXPECT_EQ(k.cancel_order("regular", id), id);
    k.margins();

    const auto places = requests("place");
    ASSERT_EQ(places.size(), 1);
    EXPECT_EQ(places[0].path, "/oms/orders/regular");
    const QMap<QString, QString> form{{"variety", "regular"}, {"exchange", "NFO"},    {"tradingsymbol", f.tradingsymbol},
                                      {"transaction_type", "BUY"}, {"quantity", "65"}, {"product", "MIS"},
                                      {"order_type", "LIMIT"},     {"price", "101.5"}};
    // Comparing maps finds missing, extra or changed fields but ignores their order.
    EXPECT_EQ(places[0].form, form);
    const auto cancels = requests("cancel");
    ASSERT_EQ(cancels.size(), 1);
    EXPECT_EQ(cancels[0].method, "DELETE");
    EXPECT_EQ(cancels[0].path, "/oms/orders/regular/" + id);
    EXPECT_TRUE(cancels[0].form.isEmpty()) << "no parent order id: an empty form";

    const auto log = env->requests();
    QMap<QString, int> portOf;
    for (const SandboxRequest &r : log)
        portOf[r.endpoint + QString::number(portOf.size())] = r.remotePort;
    // The remote port is the client's end of the connection, so different numbers mean different
    // connections. The first read, the placement and the cancel must each have their own, and the
    // last read must not continue on the cancel's.
    const int readPort = requests("margins").first().remotePort;
    EXPECT_NE(places[0].remotePort, readPort);
    EXPECT_NE(cancels[0].remotePort, readPort);
    EXPECT_NE(cancels[0].remotePort, places[0].remotePort);
    EXPECT_NE(requests("margins").last().remotePort, cancels[0].remotePort) << "an order connection is not reused";
}

TEST_F(KiteAppTest, ARefusalCarriesTheBrokersWordsAndWasNotPlaced) {
    KiteApp k(token);
    OrderScript s;
    s.answer = OrderScript::Answer::Refused;
    env->scriptOrder(s);
    try {
        k.place_order(buyForm());
        FAIL() << "no refusal";
    } catch (const KiteException &e) {
        EXPECT_EQ(e.message(), "Fresh buy orders are not allowed");
        EXPECT_EQ(e.code(), "InputException");
        // A refusal is a definite answer: no order exists. A caller can tell it by this flag from
        // an answer that was lost.
        EXPECT_FALSE(e.maybeSent());
    }
}

TEST_F(KiteAppTest, ALostAnswerMayHaveReachedTheBrokerAndIsNotSentAgain) {
    KiteApp k(token);
    struct Case {
        const char *name;
        // Held as a function so that each fault is armed in its own turn, after the log was
        // cleared and right before the one request it is meant for.
        std::function<void()> arrange;
    };
    // The cases differ in what comes back: nothing, no id, an id that is not digits, no JSON, or
    // no data. In each the order has already left the client, so the failure has to say that it
    // may exist at the broker.
    const Case cases[] = {
        {"lost", [&] { OrderScript s; s.answer = OrderScript::Answer::Lost; env->scriptOrder(s); }},
        {"no id", [&] { OrderScript s; s.answer = OrderScript::Answer::NoOrderId; env->scriptOrder(s); }},
        {"id not digits", [&] { OrderScript s; s.answerOrderId = "12/../34"; env->scriptOrder(s); }},
        {"not json", [&] { env->failNext("place", Kind::NonJson); }},
        {"null data", [&] { env->failNext("place", Kind::MissingData); }},
    };
    for (const Case &c : cases) {
        env->clearRequests();
        c.arrange();
        try {
            k.place_order(buyForm());
            // ADD_FAILURE, unlike FAIL, does not leave the function, so the remaining cases still
            // run.
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const KiteException &e) {
            EXPECT_TRUE(e.maybeSent()) << c.name;
        }
        // A repeated POST could place a second order, so the client must leave the doubt to its
        // caller.
        EXPECT_EQ(requests("place").size(), 1) << c.name << ": exactly one POST";
    }
}

TEST_F(KiteAppTest, AnOrderThatNeverLeftIsKnownNotToHaveReachedTheBroker) {
    KiteApp k(token);
    qputenv("JOL_OMS_HOST", "http://127.0.0.1:1");
    // Quiet makes the client without the root request, which would throw here. The client keeps
    // the host it was made with, so it still goes to port 1 after the variable is put back.
    KiteApp unreachable(KiteApp::Quiet{}, token);
    qputenv("JOL_OMS_HOST", env->restUrl().toUtf8());
    try {
        unreachable.place_order(buyForm());
        FAIL();
    } catch (const KiteException &e) {
        // The connection was refused before any byte of the order could go out, so the caller can
        // be sure that nothing was placed.
        EXPECT_FALSE(e.maybeSent());
    }
}

TEST_F(KiteAppTest, OrderIdsAndVarietiesThatAreNotPlainNeverReachAUrl) {
    KiteApp k(token);
    // Making the client has logged its root request. The log is emptied so that the check at the
    // end can demand no request at all.
    env->clearRequests();
    // Joined to /orders/regular/, these ids would change the address: "../user/profile" climbs to
    // another path, "1?x=1" adds a query, and an empty one leaves the id out.
    for (const char *id : {"../user/profile", "12 34", "", "1?x=1"})
        EXPECT_THROW(k.cancel_order("regular", id), KiteException) << id;
    EXPECT_THROW(k.cancel_order("../orders", "123"), KiteException);
    OrderForm f = buyForm();
    f.variety = "regular/../x";
    EXPECT_THROW(k.place_order(f), KiteException);
    EXPECT_TRUE(env->requests().isEmpty());
}

TEST_F(KiteAppTest, TheInstrumentListNeedsNoTokenAndIsFilteredByExchange) {
    KiteApp k(KiteApp::Quiet{}, "Zelkin");
    const InstrumentTable all = k.instruments();
    const InstrumentTable nfo = k.instruments(QString("NFO"));
    ASSERT_FALSE(nfo.isEmpty());
    // The list must really have lost rows; the loop alone would also pass for a table that had
    // only NFO to begin with.
    EXPECT_LT(nfo.size(), all.size());
    for (const Instrument &r : nfo)
        EXPECT_EQ(r.exchange, "NFO");
    const auto list = requests("instruments");
    // Two calls make two downloads: the client does not keep the list between them.
    ASSERT_EQ(list.size(), 2);
    EXPECT_FALSE(list[0].headers.contains("Authorization"));
}

TEST_F(KiteAppTest, HistoricalCandlesAskWithCalendarDatesAndTheIntervalWord) {
    KiteApp k(token);
    const quint32 nifty = env->tokenOf("NIFTY 50");
    const CandleTable c = k.historical_data(nifty, QDate(2026, 12, 11), QDate(2026, 12, 14), "3minute");
    ASSERT_FALSE(c.isEmpty());
    // The range asks for whole days, yet no candle may be later than the sandbox's clock.
    EXPECT_LE(c.last().date, env->now());
    const auto h = requests("historical");
    ASSERT_EQ(h.size(), 1);
    EXPECT_EQ(h[0].path, QString("/oms/instruments/historical/%1/3minute").arg(nifty));
    // The whole query is compared as text, so the field order, dates without a time and the two
    // flags sent as 0 are all fixed here.
    EXPECT_EQ(h[0].query, "from=2026-12-11&to=2026-12-14&interval=3minute&continuous=0&oi=0");
}

TEST_F(KiteAppTest, AbortEndsARequestInFlightAtOnce) {
    KiteApp k(KiteApp::Quiet{}, token);
    // The answer would take 3000 ms and the abort comes after 200 ms. Ending below 2000 ms
    // therefore shows that the abort, not the answer, ended the call.
    env->setDelay("instruments", 3000);
    QElapsedTimer t;
    t.start();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        k.abort();
    });
    // EXPECT rather than ASSERT, so that join() below is reached in any case: destroying a
    // std::thread that was not joined ends the program.
    EXPECT_THROW(k.instruments(), KiteException);
    stopper.join();
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_THROW(k.instruments(), KiteException) << "an aborted client stays stopped";
}

TEST(KiteAppSession, CookiesOfTheSessionAreSentBack) {
    httplib::Server server;
    std::string seenCookie;
    // The client's constructor asks this root address, which is how it gets the cookie before its
    // first read.
    server.Get("/oms", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Set-Cookie", "kf_session=abc123; Path=/");
        res.set_content("{}", "application/json");
    });
    server.Get("/oms/user/profile", [&](const httplib::Request &req, httplib::Response &res) {
        seenCookie = req.get_header_value("Cookie");
        res.set_content(R"({"status":"success","data":{"user_id":"AB1234"}})", "application/json");
    });
    // The port is bound before the thread starts, so its number is known here and no fixed port
    // can clash with another program.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread th([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    qputenv("JOL_OMS_HOST", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
    {
        // The inner scope ends the client and its kept connection before the server is stopped.
        KiteApp k("tok");
        EXPECT_EQ(k.profile()->value("user_id").toString(), "AB1234");
    }
    qunsetenv("JOL_OMS_HOST");
    server.stop();
    th.join();
    // The server's side writes this string. Reading it only after join() keeps the two threads
    // from touching it at once.
    EXPECT_EQ(seenCookie, "kf_session=abc123");
}

TEST(KiteAppSession, ManyRequestsLeaveTheClientsMemoryFlat) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps books of its own";
#endif
    // The broker in a process of its own, so that only the client's memory is counted.
    SandboxProgram broker({"--clock", "2026-12-14T10:00:00", "--speed", "0", "--seed", "1"});
    ASSERT_FALSE(broker.restUrl().isEmpty()) << broker.output().constData();
    qputenv("JOL_OMS_HOST", broker.restUrl().toUtf8());
    {
        KiteApp k(KiteApp::Quiet{}, SandboxBroker::demoToken());
        // The first 200 requests let one-time allocations settle, so that they do not count as
        // growth.
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(k.profile());
        // uordblks is the number of bytes glibc's allocator has handed out and not got back.
        const size_t before = mallinfo2().uordblks;
        constexpr int kRequests = 3000;
        for (int i = 0; i < kRequests; ++i)
            ASSERT_TRUE(k.profile());
        const size_t after = mallinfo2().uordblks;
        // The values are unsigned, so a shrunken heap is taken as 0 instead of wrapping to a huge
        // number. The limit is 3000 * 8 = 24000 bytes; a leak of only 16 bytes a request would
        // reach 48000 and fail.
        EXPECT_LT(after > before ? after - before : 0, size_t(kRequests) * 8)
            << "heap in use grew by " << (after - before) << " bytes over " << kRequests << " requests";
    }
    qunsetenv("JOL_OMS_HOST");
}

TEST_F(KiteAppTest, ATokenWithALineBreakIsNeverSent) {
    // Put into a header, the line break would end it and turn the rest of the token into a header
    // of its own. This constructor sends a request, so it already fails here.
    EXPECT_THROW(KiteApp("tok\r\nX-Other: 1"), KiteException);
    // A quiet client sends nothing when made, so the same token is turned down at its first read.
    KiteApp k(KiteApp::Quiet{}, "tok\nen");
    EXPECT_THROW(k.margins(), KiteException);
    EXPECT_TRUE(env->requests().isEmpty());
}

namespace {

// The bound settings of one test, as the program reads them from the environment;
// unset again at its end.
class BoundSettings {
public:
    BoundSettings(std::initializer_list<std::pair<const char *, const char *>> values) {
        for (const auto &v : values) {
            // Only the pointer is kept, so a name must outlive this object, as string literals do.
            names_ << v.first;
            qputenv(v.first, v.second);
        }
    }
    ~BoundSettings() {
        // The variables are removed, not set back: a value they had before the test is lost.
        for (const char *n : names_)
            qunsetenv(n);
    }

private:
    QVector<const char *> names_;
};

} // namespace

TEST(RequestBounds, AReadInAPassStopsSoonerAndNeverLaterThanAnyRequest) {
    struct Case {
        std::initializer_list<std::pair<const char *, const char *>> settings;
        RequestBound standard, passRead;
    };
    // Bounds are given as connect time, then total time, in milliseconds. In the third case the
    // pass's usual 2000 and 5000 come down to the request's 1000 and 1500. In the last one neither
    // 0 nor "x" is taken as a time, so the defaults hold.
    const Case cases[] = {
        {{}, {10000, 20000}, {2000, 5000}},
        {{{"JOL_PASS_READ_TIMEOUT_MS", "300"}, {"JOL_PASS_CONNECT_TIMEOUT_MS", "100"}}, {10000, 20000}, {100, 300}},
        // A test that shrinks the request bound shrinks the pass's reads with it.
        {{{"JOL_REQUEST_TIMEOUT_MS", "1500"}, {"JOL_CONNECT_TIMEOUT_MS", "1000"}}, {1000, 1500}, {1000, 1500}},
        {{{"JOL_PASS_READ_TIMEOUT_MS", "0"}, {"JOL_PASS_CONNECT_TIMEOUT_MS", "x"}}, {10000, 20000}, {2000, 5000}},
    };
    for (const Case &c : cases) {
        // Made anew in each round, so one case's variables are gone before the next. The bounds
        // must therefore be read from the environment at each call and not kept from the first.
        BoundSettings s(c.settings);
        EXPECT_EQ(RequestBound::standard().connectMs, c.standard.connectMs);
        EXPECT_EQ(RequestBound::standard().totalMs, c.standard.totalMs);
        EXPECT_EQ(RequestBound::passRead().connectMs, c.passRead.connectMs);
        EXPECT_EQ(RequestBound::passRead().totalMs, c.passRead.totalMs);
    }
}

TEST_F(KiteAppTest, AHungReadEndsAtTheBoundItsCallerChoseAndAPlacementAtTheStandardOne) {
    BoundSettings s({{"JOL_REQUEST_TIMEOUT_MS", "1500"}, {"JOL_PASS_READ_TIMEOUT_MS", "300"}});
    KiteApp k(token);
    // How long a request took to fail, and whether it failed as a time-out.
    const auto failing = [](const std::function<void()> &request) {
        QElapsedTimer t;
        t.start();
        try {
            request();
        } catch (const KiteException &e) {
            return std::make_pair(t.elapsed(), e.timedOut());
        }
        // A request that returns gives -1 ms, which is below every lower limit, so a missing
        // failure fails the test too.
        return std::make_pair(qint64(-1), false);
    };
    struct Case {
        const char *endpoint;
        std::function<void()> request;
        qint64 atLeastMs, belowMs;
    };
    // The lower limits lie a little under the bounds of 300 and 1500 ms to allow for coarse
    // timers. The upper limit of 1200 for pass reads is below 1500, so a read that used the
    // standard bound would be noticed.
    const Case cases[] = {
        {"orders", [&] { k.orders(RequestBound::passRead()); }, 280, 1200},
        {"positions", [&] { k.positions(RequestBound::passRead()); }, 280, 1200},
        {"orders", [&] { k.orders(); }, 1450, 4000},
        {"positions", [&] { k.positions(RequestBound::standard()); }, 1450, 4000},
        // An order never stops short: its outcome would be unknown more often.
        {"place", [&] { k.place_order(buyForm()); }, 1450, 4000},
    };
    for (const Case &c : cases) {
        env->hang(c.endpoint);
        const auto [ms, timedOut] = failing(c.request);
        // The hang is lifted before the next case, as endpoints come up again and the reads at the
        // end need real answers.
        env->hang(c.endpoint, false);
        EXPECT_TRUE(timedOut) << c.endpoint;
        EXPECT_GE(ms, c.atLeastMs) << c.endpoint;
        EXPECT_LT(ms, c.belowMs) << c.endpoint;
    }
    // Other failures are not time-outs, and the client reads on after all of them.
    env->failNext("orders", Kind::Transport);
    const auto dropped = failing([&] { k.orders(RequestBound::passRead()); });
    EXPECT_GE(dropped.first, 0) << "the read failed";
    // A dropped connection must not look like a time-out, or callers could not tell a slow broker
    // from a broken line.
    EXPECT_FALSE(dropped.second);
    EXPECT_TRUE(k.orders(RequestBound::passRead()).has_value());
    EXPECT_TRUE(k.positions().has_value());
}
