// The market-data client against the sandbox's websocket, and the program's callbacks.
#include "feed/kite_ticker.h"
#include "feed/kws_callbacks.h"
#include "shell/globals.h"
#include "shell/tick_signal.h"
#include "support/sandbox_env.h"
#include "support/shell_fixture.h"

#include <QApplication>
#include <QFile>
#include <QThread>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <unistd.h>

namespace {

// Collects what the client hands over on its own thread.
struct Probe {
    std::atomic<int> connects{0};
    std::atomic<int> batches{0};
    std::mutex lock;
    QSet<qint64> tokens;
    QVector<qint64> subscribe;

    void attach(KiteTicker &t) {
        t.on_connect = [this](KiteTicker *ws) {
            ++connects;
            ws->subscribe(subscribe);
            ws->set_mode("full", subscribe);
        };
        t.on_ticks = [this](KiteTicker *, const TickBatch &b) {
            std::lock_guard<std::mutex> g(lock);
            for (const Tick &tk : b)
                tokens << tk.instrument_token;
            ++batches;
        };
    }
    bool saw(qint64 token) {
        std::lock_guard<std::mutex> g(lock);
        return tokens.contains(token);
    }
};

// Standard error of this process, captured while it lives.
class StderrCapture {
public:
    StderrCapture() {
        file_.open();
        saved_ = ::dup(2);
        ::dup2(file_.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    QString text() {
        restore();
        QFile f(file_.fileName());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

class KiteTickerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(env.started()); }
    std::unique_ptr<KiteTicker> client(const QString &token = SandboxBroker::demoToken(),
                                       const QString &user = SandboxBroker::demoUserId()) {
        auto t = std::make_unique<KiteTicker>(env->apiKey(), token, user, env->wsUrl(), 300, 5);
        t->set_retry_delays_ms(50, 400);
        return t;
    }
    int accepted() const { return env.sb().wsLog().filter("accepted").size(); }
    int refused() const { return env.sb().wsLog().filter("refused").size(); }

    mutable SandboxEnv env;
};

} // namespace

TEST(KiteTickerUrl, TokenAndUserIdArePercentEncodedEachOnItsOwn) {
    EXPECT_EQ(KiteTicker::connectionUrl("ws://127.0.0.1:9", "kitefront", "sandbox+demo/token==", "AB1234")
                  .toString(QUrl::FullyEncoded),
              "ws://127.0.0.1:9?api_key=kitefront&access_token=sandbox%2Bdemo%2Ftoken%3D%3D&user_id=AB1234");
    EXPECT_EQ(KiteTicker::connectionUrl("wss://ws.zerodha.com", "kitefront", "t&user_id=X", "      ")
                  .toString(QUrl::FullyEncoded),
              "wss://ws.zerodha.com?api_key=kitefront&access_token=t%26user_id%3DX&user_id=%20%20%20%20%20%20");
}

TEST(KiteTickerUrl, TheHandshakeAsksForTheRootPathWithTheQuery) {
    // The host setting has no path; the request line must still carry an origin-form
    // target ("/?api_key=..."): a target without its "/" is refused by web servers.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QByteArray request;
    QList<QTcpSocket *> held;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            held << s;
            QObject::connect(s, &QTcpSocket::readyRead, [s, &request] { request += s->readAll(); });
        }
    });
    KiteTicker t("kitefront", "sandbox+demo/token==", "AB1234", QString("ws://127.0.0.1:%1").arg(server.serverPort()));
    t.connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return request.contains("\r\n"); }, 5000));
    const QByteArray line = request.left(request.indexOf("\r\n"));
    EXPECT_EQ(line.toStdString(),
              "GET /?api_key=kitefront&access_token=sandbox%2Bdemo%2Ftoken%3D%3D&user_id=AB1234 HTTP/1.1");
    t.close();
    qDeleteAll(held);
}

TEST_F(KiteTickerTest, SubscribesOnConnectAndReceivesTicksOnItsOwnThread) {
    const qint64 nifty = env->tokenOf("NIFTY 50");
    const qint64 fut = env->tokenOf(env->futureSymbol("NIFTY"));
    Probe p;
    p.subscribe = {nifty, fut};
    auto t = client();
    p.attach(*t);
    EXPECT_FALSE(t->is_connected());
    t->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.saw(nifty) && p.saw(fut); }, 5000));
    EXPECT_TRUE(t->is_connected());
    EXPECT_EQ(p.connects, 1);
    const QVector<quint32> subscribed = env->subscribedTokens();
    EXPECT_TRUE(subscribed.contains(quint32(nifty)));
    EXPECT_TRUE(subscribed.contains(quint32(fut)));
}

TEST_F(KiteTickerTest, SubscribeFromAnotherThreadAfterConnecting) {
    const qint64 bank = env->tokenOf("NIFTY BANK");
    Probe p;
    auto t = client();
    p.attach(*t);
    t->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return t->is_connected(); }, 5000));
    t->subscribe({bank});
    t->set_mode("full", {bank});
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.saw(bank); }, 5000));
}

TEST_F(KiteTickerTest, ReconnectsAfterTheServerDropsAndSubscribesAgain) {
    const qint64 nifty = env->tokenOf("NIFTY 50");
    Probe p;
    p.subscribe = {nifty};
    auto t = client();
    p.attach(*t);
    t->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.saw(nifty); }, 5000));
    env->dropConnections();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.connects == 2; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return env->subscribedTokens().contains(quint32(nifty)); }, 5000));
    EXPECT_TRUE(t->is_connected());
}

TEST_F(KiteTickerTest, FailedConnectsAreRetriedAndCloseStopsTheRetries) {
    env->refuseNextConnections(2);
    Probe p;
    auto t = client();
    p.attach(*t);
    t->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return t->is_connected(); }, 5000)) << "the third try gets through";
    EXPECT_EQ(env->wsLog().filter("connection refused").size(), 2);

    // A refused session: the tries go on until close().
    auto bad = client("wrong+token==");
    bad->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused() >= 2; }, 5000));
    EXPECT_FALSE(bad->is_connected());
    EXPECT_TRUE(bad->is_active());
    bad->close();
    EXPECT_FALSE(bad->is_active());
    QTest::qWait(300);
    const int after = refused();
    QTest::qWait(1000);
    EXPECT_EQ(refused(), after) << "no try after close()";
}

TEST_F(KiteTickerTest, TheTriesEndAfterTheirNumber) {
    auto t = std::make_unique<KiteTicker>(env->apiKey(), "wrong+token==", "AB1234", env->wsUrl(), 3, 5);
    t->set_retry_delays_ms(20, 40);
    t->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !t->is_active(); }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(refused(), 4) << "the first try and three more";
}

TEST_F(KiteTickerTest, ASecondConnectWhileATryIsInFlightStartsNoSecondLoop) {
    auto t = client();
    Probe p;
    p.attach(*t);
    t->connect();
    t->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return t->is_connected(); }, 5000));
    t->connect();
    QTest::qWait(300);
    EXPECT_EQ(accepted(), 1);
    EXPECT_EQ(env->connectionCount(), 1);
    EXPECT_EQ(p.connects, 1);
}

TEST_F(KiteTickerTest, ACloseThenConnectRestartsTheSameClient) {
    auto t = client();
    Probe p;
    p.attach(*t);
    t->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return t->is_connected(); }, 5000));
    t->close();
    EXPECT_FALSE(t->is_connected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return env->connectionCount() == 0; }, 5000));
    t->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.connects == 2 && t->is_connected(); }, 5000));
}

TEST_F(KiteTickerTest, ItsLogNeverShowsTheTokenOrTheUrl) {
    StderrCapture capture;
    {
        auto bad = client("secret+tok/en==", "AB1234");
        bad->connect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return refused() >= 2; }, 5000));
    }
    const QString log = capture.text();
    EXPECT_TRUE(log.contains("Connection closed: 1008")) << log.toStdString();
    for (const char *secret : {"secret", "tok%2Fen", "?api_key", "access_token=", "user_id="})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST_F(StartedShell, TheProgramsCallbacksSubscribeTheMapAndHandTicksToTheWindowThread) {
    SandboxEnv env;
    const qint64 nifty = env->tokenOf("NIFTY 50");
    const qint64 bank = env->tokenOf("NIFTY BANK");
    {
        QMutexLocker lock(&JOL->KWS_Subscribe_Lock);
        JOL->KWS_Subscribe_Tokens[nifty].symbol = "NIFTY 50";
        JOL->KWS_Subscribe_Tokens[bank].symbol = "NIFTY BANK";
    }
    std::atomic<int> delivered{0};
    QObject::connect(tick_signal, &TickSignal::tick_received, tick_signal, [&](const TickBatch &) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        ++delivered;
    });
    KiteTicker t(env->apiKey(), SandboxBroker::demoToken(), SandboxBroker::demoUserId(), env->wsUrl());
    t.on_connect = on_connect_JOLKWS;
    t.on_ticks = on_ticks_JOLKWS;
    t.connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered > 0; }, 5000));
    QVector<quint32> subscribed = env->subscribedTokens();
    std::sort(subscribed.begin(), subscribed.end());
    QVector<quint32> want{quint32(nifty), quint32(bank)};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(subscribed, want);

    // While a pass runs, batches are dropped on the feed's thread.
    JOL->Wait_KWS_Process = true;
    QTest::qWait(300);  // batches already queued arrive
    const int before = delivered;
    QTest::qWait(600);
    EXPECT_EQ(delivered, before);
    JOL->Wait_KWS_Process = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered > before; }, 5000));
    t.close();
}

TEST(KiteTickerTimeout, AConnectThatHangsIsGivenUpAfterTheConnectTimeOut) {
    // A server that takes the connection and never answers the handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = silent.nextPendingConnection())
            held << s;
    });
    KiteTicker t("key", "tok", "AB1234", QString("ws://127.0.0.1:%1").arg(silent.serverPort()), 300, 1);
    t.set_retry_delays_ms(50, 50);
    t.connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() >= 1; }, 3000));
    QTest::qWait(500);
    EXPECT_EQ(held.size(), 1) << "still waiting within the time-out";
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() >= 2; }, 3000)) << "a new try after the time-out";
    EXPECT_FALSE(t.is_connected());
    t.close();
    qDeleteAll(held);
}

TEST_F(KiteTickerTest, ErrorMessagesOfTheServerAreLoggedOthersIgnored) {
    Probe p;
    auto t = client();
    p.attach(*t);
    t->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return t->is_connected(); }, 5000));
    StderrCapture capture;
    env->sendFrame(R"({"type":"error","data":"Invalid tokens"})", false);
    env->sendFrame(R"({"type":"order","data":{"order_id":"1"}})", false);
    env->sendFrame(QByteArray("\x00\x05\x00", 3));  // a batch that runs past its frame
    QTest::qWait(300);
    const QString log = capture.text();
    EXPECT_TRUE(log.contains("Invalid tokens")) << log.toStdString();
    EXPECT_FALSE(log.contains("order_id"));
    EXPECT_TRUE(t->is_connected()) << "a bad frame does not end the connection";
}
