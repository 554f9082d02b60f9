// Candle loads and boundary updates against the sandbox broker, signed in through the
// login dialog. Every candle run is started with the machine counted online (the
// deferred calls' observer sets the flag), so nothing here depends on the machine's
// interfaces; retries wait a few milliseconds instead of the latency class.
#ifdef JOL_HAVE_SANDBOX
#include "candles/candles.h"
#include "feed/deferred_calls.h"
#include "feed/status_cycle.h"
#include "shell/clock.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "support/signed_in_sandbox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

const QTimeZone IST(19800);
const QDate Thu(2026, 12, 10), Fri(2026, 12, 11), Mon(2026, 12, 14);
QDateTime at(const QDate &d, const QTime &t) { return QDateTime(d, t, IST); }

struct Req {
    quint32 token;
    QString interval, from, to;
};

class CandleSandbox : public SignedInSandbox {
protected:
    void beforeSignIn() override {
        DeferredCalls::setObserver([this](const QString &name) {
            JOL->Internet_NotConnected = false;
            heard << name;
        });
    }
    void SetUp() override {
        SignedInSandbox::SetUp();
        if (HasFatalFailure())
            return;
        // Whatever the sign-in's own load did, it has ended.
        ASSERT_TRUE(QTest::qWaitFor([] { return !candleWorkPending(); }, 15000));
        for (Leg l : ALL_LEGS)
            tokens[l] = static_cast<quint32>(JOL->mkt[l].SPT_Token);
        ASSERT_NE(tokens[NF], 0u);
        fresh();
    }
    void TearDown() override {
        DeferredCalls::setObserver({});
        SignedInSandbox::TearDown();
    }

    // A clean candle state at `when` (both clocks), nothing heard or logged yet.
    void fresh(const QDateTime &when = QDateTime()) {
        if (when.isValid())
            env->setClock(when);
        Reset_Defaults();
        env->sb().clearRequests();
        env->sb().clearFaults();
        heard.clear();
        JOL->ZDelay = 20;
        JOL->Internet_NotConnected = false;
    }
    // Starts a load and waits until it has completed or given up.
    bool load() {
        JOL->Internet_NotConnected = false;
        Login_3MSL_Data();
        return QTest::qWaitFor([] { return !candleWorkPending(); }, 20000);
    }
    QVector<Req> historical() const {
        QVector<Req> out;
        for (const SandboxRequest &r : env->sb().requests()) {
            if (r.endpoint != "historical")
                continue;
            const QUrlQuery q(r.query);
            out.push_back({r.path.section('/', 4, 4).toUInt(), r.path.section('/', 5, 5), q.queryItemValue("from"),
                           q.queryItemValue("to")});
        }
        return out;
    }
    QStringList fromDates(quint32 token, const QString &interval) const {
        QStringList out;
        for (const Req &r : historical())
            if (r.token == token && r.interval == interval)
                out << r.from;
        return out;
    }
    int requestsOf(quint32 token) const {
        int n = 0;
        for (const Req &r : historical())
            n += r.token == token;
        return n;
    }
    // The sandbox's own candles of a day as [start, open, high, low, close, volume].
    QJsonArray sandboxCandles(quint32 token, const QString &interval, const QDate &day) const {
        return QJsonDocument::fromJson(env->sb().candlesJson(token, interval, day, day).toUtf8())
            .object()
            .value("data")
            .toObject()
            .value("candles")
            .toArray();
    }
    static QString hm(const Candle &c) { return c.date.toString("ddd HH:mm"); }
    QStringList links() const {
        QStringList out;
        for (const QString &n : heard)
            if (n.startsWith("Update_") && n.endsWith("MSL_Data"))
                out << n;
        return out;
    }

    std::array<quint32, 3> tokens{};
    QStringList heard;
};

TEST_F(CandleSandbox, MondayBeforeTheOpenReachesBackToFriday) {
    fresh(at(Mon, QTime(8, 50)));
    GUI->H0Status = "0";
    ASSERT_TRUE(load());
    ASSERT_TRUE(JOL->Update_SL_Signal);
    for (Leg l : ALL_LEGS) {
        SCOPED_TRACE(indexInfo(l).name);
        // Today, Sunday, Saturday: nothing; Friday: 125 candles.
        EXPECT_EQ(fromDates(tokens[l], "3minute"), (QStringList{"2026-12-14", "2026-12-13", "2026-12-12", "2026-12-11"}));
        // Saturday: nothing; Friday: 75, fewer than 77; Thursday and Friday: enough.
        EXPECT_EQ(fromDates(tokens[l], "5minute"), (QStringList{"2026-12-12", "2026-12-11", "2026-12-10"}));
        for (const Req &r : historical())
            EXPECT_EQ(r.to, "2026-12-14");
        const IndexCandles &c = JOL->candle[l];
        ASSERT_EQ(c.HistCandle_3mData.size(), 3);
        EXPECT_EQ(hm(c.HistCandle_3mData.first()), "Fri 15:21");
        EXPECT_EQ(hm(c.HistCandle_3mData.last()), "Fri 15:27");
        const QJsonArray fri3 = sandboxCandles(tokens[l], "3minute", Fri);
        EXPECT_EQ(c.Low3m, fri3.last().toArray().at(3).toDouble());
        EXPECT_EQ(c.High3m, fri3.last().toArray().at(2).toDouble());
        // Thursday's 15:25 is dropped: the tables hold Friday alone.
        ASSERT_EQ(c.HistCandle_5mData.size(), 75);
        EXPECT_EQ(hm(c.HistCandle_5mData.first()), "Fri 09:15");
        EXPECT_EQ(c.M15_df.size(), 25);
        EXPECT_EQ(c.M75_df.size(), 5);
        EXPECT_EQ(hm(c.M75_df.last()), "Fri 14:15");
        const QJsonArray fri5 = sandboxCandles(tokens[l], "5minute", Fri);
        EXPECT_EQ(c.Low5m, fri5.last().toArray().at(3).toDouble());
        double low15 = 1e18, low75 = 1e18;
        for (int i = 0; i < fri5.size(); ++i) {
            const double low = fri5[i].toArray().at(3).toDouble();
            if (i >= 72)
                low15 = std::min(low15, low);
            if (i >= 60)
                low75 = std::min(low75, low);
        }
        EXPECT_EQ(c.Low15m, low15);
        EXPECT_EQ(c.Low75m, low75);
    }
    // In the time frame "0" the rows keep their levels and nothing flashes; the
    // patterns follow all the same.
    EXPECT_EQ(GUI->leg[NF].G_Value, 0.0);
    EXPECT_FALSE(Win->cell("G9")->styleSheet().contains("#99FF99"));
    ASSERT_TRUE(QTest::qWaitFor([] { return !JOL->Update_75mSLP && !JOL->Update_3mSLP; }, 5000));
    EXPECT_EQ(JOL->df_BU_BE_SL.size(), 12);
    EXPECT_EQ(heard.filter("Update_Candle").size(), 4);
}

TEST_F(CandleSandbox, TheFormingCandleListedOrNotGivesTheSameLevels) {
    QVector<CandleTable> kept;
    for (bool listed : {true, false}) {
        fresh(at(Mon, QTime(10, 1, 30)));
        env->sb().setFormingCandleListed(listed);
        const QJsonArray answer = sandboxCandles(tokens[NF], "3minute", Mon);
        EXPECT_EQ(answer.last().toArray().at(0).toString().mid(11, 5), listed ? "10:00" : "09:57");
        JOL->Internet_NotConnected = false;
        Login_3MSL_Data();
        EXPECT_EQ(JOL->start_3mCandle_time, at(Mon, QTime(10, 0)));
        kept << JOL->candle[NF].HistCandle_3mData;
        ASSERT_TRUE(QTest::qWaitFor([] { return !candleWorkPending(); }, 10000));
    }
    ASSERT_EQ(kept[0].size(), 3);
    EXPECT_EQ(hm(kept[0].first()), "Mon 09:51");
    EXPECT_EQ(hm(kept[0].last()), "Mon 09:57");
    EXPECT_EQ(hm(kept[1].first()), "Mon 09:51");
    EXPECT_EQ(kept[0].last().low, kept[1].last().low);
}

TEST_F(CandleSandbox, SixFailuresGiveUpFiveAreRetried) {
    // Each kind of failed answer counts: a dropped connection, a refusal, an answer
    // without data, a page that is no JSON, a server error, an input error.
    using K = SandboxFault::Kind;
    for (K kind : {K::Transport, K::NullData, K::MissingData, K::NonJson, K::ServerError, K::Refusal})
        env->sb().failHistorical(tokens[NF], "3minute", kind, 1);
    GUI->H0Status = "3";
    ASSERT_TRUE(load());
    EXPECT_EQ(fromDates(tokens[NF], "3minute").size(), 6);
    EXPECT_EQ(requestsOf(tokens[BNF]), 0);
    EXPECT_EQ(requestsOf(tokens[SNX]), 0);
    EXPECT_EQ(heard.count("Login_3MSL_Data"), 5);
    EXPECT_FALSE(heard.contains("Login_5MSL_Data"));
    const QString text = console();
    const int at = text.indexOf(", Could't update SL/Candelstick Pattern,");
    ASSERT_GE(at, 0);
    EXPECT_TRUE(text.mid(at, 200).contains("\n          Try Refreshing JOL after some time,\n"
                                           "          Exceeded retry-limit NF-3M Data from Zerodha."));
    EXPECT_FALSE(JOL->Update_SL_Signal);
    EXPECT_EQ(JOL->HistData_Retry, -1);
    for (Leg l : ALL_LEGS)
        EXPECT_FALSE(JOL->candle[l].M3_Update);
    EXPECT_EQ(GUI->leg[NF].G_Value, 0.0) << "the rows keep their levels";
    EXPECT_TRUE(candleLoadGaveUp());
    // A start while offline does nothing at all: the give-up still stands.
    JOL->Internet_NotConnected = true;
    Login_3MSL_Data();
    EXPECT_TRUE(candleLoadGaveUp());

    // A start while the budget is below 0 gives up at its first failure.
    env->sb().failHistorical(tokens[NF], "3minute", K::Transport, 1);
    heard.clear();
    ASSERT_TRUE(load());
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_EQ(console().count("Exceeded retry-limit NF-3M"), 2);

    // Five failures, then the answer: the load completes with the budget spent.
    fresh();
    env->sb().failHistorical(tokens[NF], "3minute", K::Transport, 5);
    ASSERT_TRUE(load());
    EXPECT_TRUE(JOL->Update_SL_Signal);
    EXPECT_FALSE(candleLoadGaveUp());
    EXPECT_EQ(JOL->HistData_Retry, 0);
    EXPECT_EQ(fromDates(tokens[NF], "3minute").size(), 6);
    // From Saturday: today's ten; from Friday: enough.
    EXPECT_EQ(fromDates(tokens[BNF], "5minute").size(), 2);
    EXPECT_EQ(GUI->leg[NF].G_Value, JOL->candle[NF].Low3m);
}

TEST_F(CandleSandbox, AnswersOutOfTimeOrderGiveTheSameStopLevels) {
    // The levels of every frame and the stop levels written into the rows.
    struct Levels {
        std::array<double, 8> frames{};
        double bull = 0, bear = 0;
        std::string newest3, newest5;
    };
    const auto loadLevels = [&](SandboxCandleOrder order, bool repeated) {
        fresh(at(Mon, QTime(10, 1, 30)));
        GUI->H0Status = "15";
        env->sb().setCandleOrder(order, repeated);
        Levels out;
        EXPECT_TRUE(load());
        EXPECT_TRUE(JOL->Update_SL_Signal);
        const IndexCandles &c = JOL->candle[BNF];
        out.frames = {c.Low3m, c.High3m, c.Low5m, c.High5m, c.Low15m, c.High15m, c.Low75m, c.High75m};
        out.bull = GUI->leg[BNF].G_Value;
        out.bear = GUI->leg[BNF].I_Value;
        out.newest3 = c.HistCandle_3mData.isEmpty() ? std::string() : hm(c.HistCandle_3mData.last()).toStdString();
        out.newest5 = c.HistCandle_5mData.isEmpty() ? std::string() : hm(c.HistCandle_5mData.last()).toStdString();
        EXPECT_EQ(c.HistCandle_5mData.size(), 75);
        return out;
    };
    const Levels ordered = loadLevels(SandboxCandleOrder::OldestFirst, false);
    ASSERT_EQ(ordered.newest3, "Mon 09:57");
    ASSERT_EQ(ordered.newest5, "Mon 09:55");
    ASSERT_GT(ordered.bull, 0.0);
    ASSERT_EQ(ordered.bull, ordered.frames[4]);
    struct Case {
        const char *what;
        SandboxCandleOrder order;
        bool repeated;
    };
    const Case cases[] = {
        {"newest first", SandboxCandleOrder::NewestFirst, false},
        {"shuffled", SandboxCandleOrder::Shuffled, false},
        {"every time twice, an early snapshot first", SandboxCandleOrder::OldestFirst, true},
        {"shuffled, every time twice", SandboxCandleOrder::Shuffled, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const Levels l = loadLevels(k.order, k.repeated);
        EXPECT_EQ(l.newest3, ordered.newest3);
        EXPECT_EQ(l.newest5, ordered.newest5);
        for (size_t i = 0; i < l.frames.size(); ++i)
            EXPECT_EQ(l.frames[i], ordered.frames[i]) << i;
        EXPECT_EQ(l.bull, ordered.bull);
        EXPECT_EQ(l.bear, ordered.bear);
        EXPECT_EQ(Win->text("G10"), QString::number(ordered.bull, 'f', 2));
    }
    env->sb().setCandleOrder(SandboxCandleOrder::OldestFirst);
}

TEST_F(CandleSandbox, ACandleFormingWhenTheAnswerWasAskedForIsDroppedAfterItsClose) {
    // The broker's clock stands at 10:02:59: its answers list the 10:00 candle, still
    // forming. The program's clock runs on from 10:02:58 (asked before 10:03 even on a
    // loaded machine), and the answer takes 2.5 s to arrive, so it is read after 10:03,
    // when the 10:00 candle has closed.
    fresh(at(Mon, QTime(10, 2, 59)));
    env->sb().setFormingCandleListed(true);
    env->sb().setDelay("historical", 2500);
    GUI->H0Status = "0";
    JOL->Internet_NotConnected = false;
    Clock::startAt(at(Mon, QTime(10, 2, 58)));
    Login_3MSL_Data();  // the 3-minute pass runs at once; NIFTY's answer was asked for first
    EXPECT_GT(Clock::now(), at(Mon, QTime(10, 3)));
    env->sb().setDelay("historical", 0);
    const CandleTable &nf = JOL->candle[NF].HistCandle_3mData;
    ASSERT_EQ(nf.size(), 3);
    EXPECT_EQ(hm(nf.first()), "Mon 09:51");
    EXPECT_EQ(hm(nf.last()), "Mon 09:57") << "the cut-short 10:00 candle is no completed candle";
    ASSERT_TRUE(QTest::qWaitFor([] { return !candleWorkPending(); }, 20000));
}

TEST_F(CandleSandbox, ExactCountsAfterTenRequests) {
    struct Case {
        const char *what;
        QDateTime threeFrom, fiveFrom;
        bool completes;
    };
    // At 10:01:30 with the forming candle listed: from 09:51, four 3-minute candles;
    // from Friday 10:00 on, 66 + 10 = 76 five-minute candles.
    const Case cases[] = {
        {"4 and 76 are enough", at(Mon, QTime(9, 51)), at(Fri, QTime(10, 0)), true},
        {"3 fail", at(Mon, QTime(9, 54)), at(Fri, QTime(10, 0)), false},
        {"75 fail", at(Mon, QTime(9, 51)), at(Fri, QTime(10, 5)), false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        fresh(at(Mon, QTime(10, 1, 30)));
        env->sb().setHistoryStart(tokens[NF], k.threeFrom.isValid() ? k.threeFrom : QDateTime());
        ASSERT_TRUE(load());  // the 3-minute pass only reaches the 5-minute one when it completes
        if (QString(k.what) == "3 fail") {
            EXPECT_EQ(fromDates(tokens[NF], "3minute").size(), 60);
            EXPECT_FALSE(JOL->Update_SL_Signal);
            continue;
        }
        EXPECT_EQ(fromDates(tokens[NF], "3minute").size(), 10);
        EXPECT_EQ(hm(JOL->candle[NF].HistCandle_3mData.last()), "Mon 09:57");
        fresh();
        env->sb().setHistoryStart(tokens[NF], k.fiveFrom);
        JOL->Internet_NotConnected = false;
        Login_5MSL_Data();
        ASSERT_TRUE(QTest::qWaitFor([] { return !candleWorkPending(); }, 20000));
        EXPECT_EQ(JOL->Update_SL_Signal, k.completes);
        if (k.completes) {
            EXPECT_EQ(fromDates(tokens[NF], "5minute").size(), 10);
            EXPECT_EQ(JOL->candle[NF].HistCandle_5mData.size(), 75);
            EXPECT_EQ(hm(JOL->candle[NF].HistCandle_5mData.last()), "Mon 09:55");
        } else {
            EXPECT_EQ(fromDates(tokens[NF], "5minute").size(), 60);
        }
        env->sb().setHistoryStart(tokens[NF], QDateTime());
    }
}

TEST_F(CandleSandbox, FutureUnderlyingLoadsTheFuturesCandles) {
    JOL->JOL_OTU_option[1] = "FUTURE";
    std::array<quint32, 3> fut{};
    for (Leg l : ALL_LEGS) {
        fut[l] = env->sb().tokenOf(env->sb().futureSymbol(indexInfo(l).name));
        ASSERT_NE(fut[l], 0u);
        JOL->mkt[l].FUT_Token = fut[l];
    }
    ASSERT_TRUE(load());
    ASSERT_TRUE(JOL->Update_SL_Signal);
    for (Leg l : ALL_LEGS) {
        EXPECT_EQ(requestsOf(tokens[l]), 0);
        EXPECT_EQ(requestsOf(fut[l]), 3);
        const QJsonArray mon = sandboxCandles(fut[l], "3minute", Mon);
        // At 10:00 the forming 10:00 candle is listed and dropped: 09:57 is the newest.
        EXPECT_EQ(JOL->candle[l].High3m, mon.at(mon.size() - 2).toArray().at(2).toDouble());
    }
    JOL->JOL_OTU_option[1] = "SPOT";
}

TEST_F(CandleSandbox, OfflineRunsDoNothingAndAnOfflineLinkEndsTheChain) {
    JOL->Internet_NotConnected = true;
    const QDateTime before = JOL->start_3mCandle_time;
    Login_3MSL_Data();
    EXPECT_FALSE(candleWorkPending());
    EXPECT_TRUE(historical().isEmpty());
    EXPECT_EQ(JOL->start_3mCandle_time, before);

    // A boundary link while offline: no request, but boundaries are followed again.
    JOL->candle[BNF].M3_Update = true;  // a pass abandoned half-way
    JOL->Internet_NotConnected = true;
    Update_3MSL_Data();
    EXPECT_TRUE(historical().isEmpty());
    EXPECT_TRUE(JOL->Update_SL_Signal);
    EXPECT_FALSE(JOL->candle[BNF].M3_Update);
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.contains("Update_Candle"); }, 3000));
}

TEST_F(CandleSandbox, ALoadAbandonedOfflineLeavesNoIndexMarkedAsLoaded) {
    struct Case {
        int minutes;
        const char *interval, *loader, *frame, *newest;
        int offlineRun;  // the loader's run that finds the machine offline: its retry
    };
    // The 5-minute loader runs once from the 3-minute pass before its retry.
    const Case cases[] = {{3, "3minute", "Login_3MSL_Data", "3", "Mon 10:27", 1},
                          {5, "5minute", "Login_5MSL_Data", "75", "Mon 10:25", 2}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.interval);
        // NIFTY loads, BANKNIFTY fails once; when the retry runs the machine is offline.
        fresh(at(Mon, QTime(10, 1, 30)));
        GUI->H0Status = k.frame;
        env->sb().failHistorical(tokens[BNF], k.interval, SandboxFault::Kind::Transport, 1);
        int runs = 0;
        DeferredCalls::setObserver([&](const QString &name) {
            heard << name;
            JOL->Internet_NotConnected = name == k.loader && ++runs == k.offlineRun;
        });
        Login_3MSL_Data();
        ASSERT_TRUE(QTest::qWaitFor([] { return !candleWorkPending(); }, 20000));
        EXPECT_EQ(runs, k.offlineRun);
        EXPECT_FALSE(JOL->Update_SL_Signal) << "the load did not complete";
        EXPECT_FALSE(fromDates(tokens[NF], k.interval).isEmpty()) << "NIFTY was loaded before the outage";
        EXPECT_TRUE(fromDates(tokens[SNX], k.interval).isEmpty()) << "SENSEX never was";
        for (Leg l : ALL_LEGS)
            EXPECT_FALSE(k.minutes == 3 ? JOL->candle[l].M3_Update : JOL->candle[l].M5_Update) << indexInfo(l).name;

        // Back online half an hour later, a new load (as the websocket restart starts
        // it) fetches every index again: no row keeps levels from before the outage.
        DeferredCalls::setObserver([this](const QString &name) {
            JOL->Internet_NotConnected = false;
            heard << name;
        });
        env->setClock(at(Mon, QTime(10, 31, 30)));
        env->sb().clearRequests();
        ASSERT_TRUE(load());
        ASSERT_TRUE(JOL->Update_SL_Signal);
        for (Leg l : ALL_LEGS) {
            SCOPED_TRACE(indexInfo(l).name);
            const IndexCandles &c = JOL->candle[l];
            EXPECT_FALSE(fromDates(tokens[l], k.interval).isEmpty());
            EXPECT_EQ(hm(k.minutes == 3 ? c.HistCandle_3mData.last() : c.HistCandle_5mData.last()).toStdString(),
                      k.newest);
        }
        const IndexCandles &nf = JOL->candle[NF];
        if (k.minutes == 5) {
            EXPECT_EQ(hm(nf.M75_df.last()).toStdString(), "Mon 09:15");
            EXPECT_EQ(GUI->leg[NF].G_Value, nf.Low75m);
        } else {
            EXPECT_EQ(GUI->leg[NF].G_Value, nf.Low3m);
        }
        EXPECT_EQ(Win->text("G9"), QString::number(GUI->leg[NF].G_Value, 'f', 2));
    }
}

class CandleChain : public CandleSandbox {
protected:
    // A completed load at 09:17 on Monday, the time frame "3".
    void SetUp() override {
        CandleSandbox::SetUp();
        if (HasFatalFailure())
            return;
        fresh(at(Mon, QTime(9, 17)));
        GUI->H0Status = "3";
        ASSERT_TRUE(load());
        ASSERT_TRUE(JOL->Update_SL_Signal);
        heard.clear();
        env->sb().clearRequests();
    }
    // The status cycle opens fresh windows just before the boundary and sees it pass.
    QStringList boundary(const QTime &t) {
        heard.clear();
        env->setClock(at(Mon, t.addSecs(-1)));
        JOL->curr_3mCandle_forming = JOL->curr_5mCandle_forming = JOL->curr_15mCandle_forming = false;
        StatusJOL_UpdateFUT_pass();
        EXPECT_TRUE(JOL->Update_SL_Signal) << "no close yet";
        env->setClock(at(Mon, t.addSecs(1)));
        StatusJOL_UpdateFUT_pass();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return JOL->Update_SL_Signal && !candleWorkPending() && heard.contains("Update_Candle"); }, 20000));
        return links();
    }
};

TEST_F(CandleChain, BoundariesRunTheirLinks) {
    EXPECT_EQ(boundary(QTime(9, 18)), QStringList{"Update_3MSL_Data"});
    const IndexCandles &nf = JOL->candle[NF];
    EXPECT_EQ(hm(nf.HistCandle_3mData.last()), "Mon 09:15");
    EXPECT_EQ(hm(nf.HistCandle_3mData.first()), "Fri 15:24");
    EXPECT_EQ(GUI->leg[NF].G_Value, nf.Low3m);
    EXPECT_EQ(Win->text("I9"), QString::number(nf.High3m, 'f', 2));

    EXPECT_EQ(boundary(QTime(9, 20)), QStringList{"Update_5MSL_Data"});
    EXPECT_EQ(hm(nf.HistCandle_5mData.last()), "Mon 09:15");
    EXPECT_EQ(hm(nf.HistCandle_5mData.first()), "Fri 09:20");
    EXPECT_EQ(GUI->leg[NF].G_Value, nf.Low3m) << "the 5-minute link leaves frame 3 alone";

    EXPECT_EQ(boundary(QTime(9, 45)), (QStringList{"Update_3MSL_Data", "Update_5MSL_Data", "Update_15MSL_Data"}));
    EXPECT_EQ(hm(nf.M15_df.last()), "Mon 09:30");

    EXPECT_EQ(boundary(QTime(10, 30)),
              (QStringList{"Update_3MSL_Data", "Update_5MSL_Data", "Update_15MSL_Data", "Update_75MSL_Data"}));
    EXPECT_EQ(hm(nf.M75_df.last()), "Mon 09:15");
    EXPECT_EQ(hm(nf.M15_df.last()), "Mon 10:15");
    ASSERT_TRUE(QTest::qWaitFor([] { return !JOL->Update_75mSLP; }, 5000));
    EXPECT_EQ(Win->text("I2"), JOL->candle[NF].CP3m);
}

TEST_F(CandleChain, AnIndexThatKeepsFailingIsSkipped) {
    const Candle before = JOL->candle[BNF].HistCandle_3mData.last();
    const double bull = JOL->candle[BNF].Low3m;
    env->sb().failHistorical(tokens[BNF], "3minute", SandboxFault::Kind::Transport, 6);
    EXPECT_FALSE(boundary(QTime(9, 18)).contains("Update_5MSL_Data"));
    EXPECT_EQ(heard.count("Update_3MSL_Data"), 6) << "the start and five retries";
    EXPECT_EQ(console().count("Auto Update SL/Candelstick Pattern Failed BNF-3M Data from Zerodha"), 1);
    EXPECT_EQ(hm(JOL->candle[NF].HistCandle_3mData.last()), "Mon 09:15");
    EXPECT_EQ(hm(JOL->candle[SNX].HistCandle_3mData.last()), "Mon 09:15");
    EXPECT_EQ(hm(JOL->candle[BNF].HistCandle_3mData.last()), hm(before));
    EXPECT_EQ(GUI->leg[BNF].G_Value, bull) << "its previous levels written again";
    EXPECT_EQ(JOL->HistData_Retry, 5);
    // Today's two candles are too few: back to Friday.
    EXPECT_EQ(fromDates(tokens[SNX], "3minute"), (QStringList{"2026-12-14", "2026-12-13", "2026-12-12", "2026-12-11"}));
}

} // namespace
#endif
