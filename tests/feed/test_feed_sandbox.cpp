// The market feed against the sandbox broker, signed in through the login dialog:
// the ladder fills and follows the spot, a withheld feed keeps its caption red, a
// dropped connection comes back, refused connections end in the logout question (whose
// No keeps the session signed in and supervised), and a silent feed is restarted and
// followed by the candle load.
#ifdef JOL_HAVE_SANDBOX
#include "app/application.h"
#include "broker/broker_worker.h"
#include "feed/deferred_calls.h"
#include "feed/kite_ticker.h"
#include "feed/main_cycle.h"
#include "feed/status_cycle.h"
#include "session/login_dialog.h"
#include "session/sign_in.h"
#include "shell/clock.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/modal.h"
#include "shell/numbers.h"
#include "shell/style.h"
#include "support/sandbox_env.h"
#include "support/shell_fixture.h"
#include "support/signed_in_sandbox.h"
#include "support/stall_monitor.h"

#include <QDir>
#include <cmath>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class SignedInFeed : public SignedInSandbox {
protected:
    void beforeSignIn() override {
        DeferredCalls::setObserver([this](const QString &name) { heard << name; });
        Modal::setAnswerer([this](QDialog *d) {
            questions << d->windowTitle();
            if (auto *box = qobject_cast<QMessageBox *>(d)) {
                texts << box->text();
                return static_cast<int>(QMessageBox::No);
            }
            return static_cast<int>(QDialog::Rejected);
        });
    }
    void TearDown() override {
        DeferredCalls::setObserver({});
        SignedInSandbox::TearDown();
    }

    // The listed NIFTY strike nearest a level (50 apart), the lower on a tie.
    static int niftyAtm(double level) {
        const int below = static_cast<int>(level / 50) * 50;
        return level - below <= below + 50 - level ? below : below + 50;
    }

    QStringList heard, questions, texts;
};

TEST_F(SignedInFeed, LadderShowsSixStrikesWithAsksAndFollowsTheSpot) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return ladderFull(); }, 8000));
    const double level = env->sb().indexLevel("NIFTY");
    const int atm = niftyAtm(level);
    EXPECT_EQ(Win->text("C3").toInt(), atm);
    EXPECT_EQ(Win->text("C2").toInt(), atm - 50);
    EXPECT_EQ(Win->text("C4").toInt(), atm + 50);
    EXPECT_EQ(Win->text("E2").toInt(), atm - 50);
    EXPECT_EQ(Win->text("E4").toInt(), atm + 50);
    EXPECT_EQ(JOL->SharedPVar.value(1), "NIFTY");
    EXPECT_EQ(Win->text("D3"), QString::number(JOL->mkt[NF].Und_Value, 'f', 2));
    // The asks are the sandbox's offers for those strikes.
    const QDate expiry = QDate::fromString(Win->text("B17"), "yyyy-MM-dd");
    const QString atmCall = env->sb().optionSymbol("NIFTY", expiry, atm, "CE");
    ASSERT_TRUE(QTest::qWaitFor([&] { return JOL->CE_ATM_ASK == env->sb().quote(atmCall).ask; }, 5000));

    // The spot moves four strikes up: the ladder follows.
    env->sb().setIndexLevel("NIFTY", atm + 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Win->text("C3").toInt() == atm + 200; }, 8000));
    EXPECT_EQ(Win->text("E4").toInt(), atm + 250);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ladderFull(); }, 5000));
    // The new strikes were subscribed on top of the old ones.
    const QVector<quint32> subscribed = env->sb().subscribedTokens();
    EXPECT_TRUE(subscribed.contains(env->sb().tokenOf(atmCall)));
    EXPECT_TRUE(subscribed.contains(env->sb().tokenOf(env->sb().optionSymbol("NIFTY", expiry, atm + 200, "PE"))));
}

TEST_F(SignedInFeed, AnOptionSideThatEmptiesKeepsItsLastQuoteOnTheLadder) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return ladderFull(); }, 8000));
    const int atm = niftyAtm(env->sb().indexLevel("NIFTY"));
    env->sb().setIndexLevel("NIFTY", atm + 5.0);  // held: the ATM stays put
    ASSERT_TRUE(QTest::qWaitFor([&] { return ladderFull() && Win->text("C3").toInt() == atm; }, 8000));
    const QDate expiry = QDate::fromString(Win->text("B17"), "yyyy-MM-dd");
    const QString call = env->sb().optionSymbol("NIFTY", expiry, atm, "CE");
    const QString put = env->sb().optionSymbol("NIFTY", expiry, atm, "PE");
    env->sb().setOptionQuote(call, 120.0, 121.5);
    env->sb().setOptionQuote(put, 99.0, 99.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Win->text("B3") == "121.50" && Win->text("F3") == "99.50"; }, 8000));

    // Nobody offers the call, nobody bids for the put: the feed sends those sides as
    // zeros, which are no prices. The quotes and the ladder keep their last ones.
    env->sb().setOptionQuote(call, 120.0, 0.0);
    env->sb().setOptionQuote(put, 0.0, 99.5);
    // Every batch carries every subscribed instrument: once the program has the index's
    // next level, it has been through the empty sides too.
    env->sb().setIndexLevel("NIFTY", atm + 5.05);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(JOL->mkt[NF].Spt_Value - (atm + 5.05)) < 0.001; }, 8000));
    MainCycle::ladderPass();
    EXPECT_EQ(JOL->KWS_OPT_Data.value(call).ask, 121.5);
    EXPECT_EQ(JOL->KWS_OPT_Data.value(put).bid, 99.0);
    EXPECT_EQ(Win->text("B3"), "121.50");
    EXPECT_EQ(Win->text("F3"), "99.50");
    EXPECT_TRUE(ladderFull());

    // Both sides quoted again: the ladder follows.
    env->sb().setOptionQuote(call, 130.0, 131.0);
    env->sb().setOptionQuote(put, 98.0, 98.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Win->text("B3") == "131.00" && Win->text("F3") == "98.50"; }, 8000));
    EXPECT_EQ(JOL->KWS_OPT_Data.value(put).bid, 98.0);
}

class WithheldFeed : public SignedInFeed {
protected:
    void beforeSignIn() override {
        SignedInFeed::beforeSignIn();
        env->sb().stopTicks("NIFTY BANK");
    }
};

TEST_F(WithheldFeed, CaptionStaysRedUntilTheFeedArrivesAndBlackAfter) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return GUI->leg[BNF].A_Color; }, 5000));
    QTest::qWait(1500);
    EXPECT_TRUE(Win->cell("A10")->styleSheet().contains("color: red"));
    EXPECT_FALSE(GUI->leg[NF].A_Color);
    EXPECT_EQ(JOL->mkt[NF].Und_Value, 0.0);  // nothing past the feed check
    EXPECT_TRUE(JOL->KWS_OPT_Tokens.empty());

    env->sb().resumeTicks("NIFTY BANK");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !GUI->leg[BNF].A_Color; }, 5000));
    EXPECT_TRUE(Win->cell("A10")->styleSheet().contains("color: black"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ladderFull(); }, 8000));
    // Withheld again: once arrived, a feed counts as present for the rest of the run.
    env->sb().stopTicks("NIFTY BANK");
    QTest::qWait(1500);
    EXPECT_FALSE(GUI->leg[BNF].A_Color);
    EXPECT_TRUE(Win->cell("A10")->styleSheet().contains("color: black"));
}

TEST_F(SignedInFeed, DroppedConnectionIsReconnectedWithItsSubscriptions) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return ladderFull(); }, 8000));
    const auto options = JOL->KWS_OPT_Tokens;
    env->sb().dropConnections();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kws_nse->is_connected(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return kws_nse->is_connected(); }, 20000));
    // The whole map is subscribed again and quotes flow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return env->sb().subscribedTokens().contains(static_cast<quint32>(options.begin()->first)); }, 5000));
    JOL->KWS_UND_Data.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return JOL->KWS_UND_Data.contains("NIFTY 50"); }, 5000));
    // The first connected pass of the main cycle resets its counters.
    ASSERT_TRUE(QTest::qWaitFor([&] { return JOL->Kws_ReconnAttempt == 0; }, 5000));
    EXPECT_EQ(JOL->Kws_DelayCounter, 0);
}

TEST_F(SignedInFeed, RefusedConnectionsEndInTheLogoutQuestion) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return ladderFull(); }, 8000));
    env->sb().refuseNextConnections(1000000);
    env->sb().dropConnections();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kws_nse->is_connected(); }, 5000));
    // Down passes one after the other (the cycle's own timer may add some); the last
    // one waits for its measurement of the round trip, which runs off the window thread.
    for (int pass = 0; pass < 200 && questions.isEmpty(); ++pass) {
        MainCycle::supervise();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !questions.isEmpty(); }, 10000));
    const QString c = console();
    for (int n = 1; n <= 5; ++n)
        EXPECT_TRUE(c.contains(QString("Attempting to Re-Store Zerodha Connection (Attempt %1)...").arg(n))) << n;
    EXPECT_FALSE(c.contains("(Attempt 6)"));
    EXPECT_TRUE(c.contains("Zerodha Server Not Responding."));
    EXPECT_TRUE(c.contains("Zerodha RTT : "));  // the broker's REST side still answers
    EXPECT_TRUE(c.contains("          Maximum Reconnection Attempts Reached (KWS-UND). Logging Out."));
    ASSERT_EQ(questions, QStringList{"Confirmation"});
    EXPECT_TRUE(texts.value(0).contains("Maximum Reconnection Attempts Reached. Logging Out."));
    // No: the session goes on signed in, with fresh counters, and supervision tries
    // again from its first attempt.
    EXPECT_EQ(GUI->I0Status, "AB1234");
    EXPECT_EQ(Win->text("I0"), "AB1234");
    EXPECT_EQ(JOL->Kws_ReconnAttempt, 0);
    EXPECT_EQ(c.count("(Attempt 1)..."), 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            MainCycle::supervise();
            return console().count("(Attempt 1)...") == 2;
        },
        5000));
    EXPECT_EQ(GUI->I0Status, "AB1234");
}

TEST_F(SignedInFeed, NoToTheForcedLogoutKeepsTheSessionTradingOnLivePrices) {
    env->sb().setTickInterval(100);
    GUI->H0Status = "0";  // typed stop levels stay as typed
    const double level = std::round(env->sb().indexLevel("NIFTY") / 50.0) * 50.0 + 10.0;
    SandboxStep hold;
    hold.levels.insert("NIFTY", level);
    env->sb().step(hold);
    ASSERT_TRUE(QTest::qWaitFor([&] { return JOL->mkt[NF].Und_Value == level && ladderFull(); }, 8000));

    // A paper leg on the ATM call, its bull stop 20 points under the underlying.
    QLineEdit *g9 = Win->edit("G9");
    g9->setText(Num::fixed2(level - 20.0));
    QTest::keyClick(g9, Qt::Key_Return);
    const QString symbol = env->sb().optionSymbol("NIFTY", QDate::fromString(Win->text("B17"), "yyyy-MM-dd"),
                                                  Win->text("C3").toInt(), "CE");
    Win->button("C3")->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return JOL->leg[NF].LEG; }, 5000)) << console().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return console().contains("Started NIFTY Trailing Position"); }, 8000));

    // The feed is lost for longer than supervision tries, and for longer than the
    // client's own tries (made short here, as a long outage spends them); the trader
    // answers No to the logout question.
    kws_nse->set_retry_delays_ms(5, 20);
    env->sb().refuseNextConnections(1000000);
    env->sb().dropConnections();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kws_nse->is_connected(); }, 5000));
    for (int pass = 0; pass < 200 && questions.isEmpty(); ++pass) {
        MainCycle::supervise();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !questions.isEmpty(); }, 10000));
    ASSERT_EQ(questions, QStringList{"Confirmation"});
    EXPECT_EQ(GUI->I0Status, "AB1234");
    EXPECT_TRUE(JOL->leg[NF].LEG);

    // Once the client has given up its own tries, the broker takes connections again:
    // only supervision can bring the feed back. Passes one after the other, as before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kws_nse->is_active(); }, 30000));
    env->sb().refuseNextConnections(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            MainCycle::supervise();
            return kws_nse->is_connected();
        },
        20000))
        << console().toStdString();
    EXPECT_EQ(questions, QStringList{"Confirmation"});

    // The underlying falls through the stop: the leg's exit runs on the live prices.
    SandboxStep fall;
    fall.levels.insert("NIFTY", level - 25.0);
    fall.quotes.insert(symbol, {140.0, 140.5});
    env->sb().step(fall);
    ASSERT_TRUE(QTest::qWaitFor([] { return !JOL->leg[NF].LEG; }, 10000)) << console().toStdString();
    EXPECT_EQ(Win->text("I13"), "SL HIT (U)");
    EXPECT_TRUE(console().contains(
        QString("Tr-SL %1 U_SL Taken (Qty-").arg(symbol)));
    EXPECT_TRUE(console().contains(QString(", at: 140.0(%1)").arg(Num::shortest(level - 25.0))));

    // The session's commands are taken: Refresh, and a switch of the index.
    const int mark = console().size();
    Win->button("H5")->click();
    EXPECT_TRUE(console().mid(mark).contains("M A N U A L  --  R E S T A R T E D  -- ( P A P E R )"));
    Win->button("H3")->click();
    EXPECT_EQ(JOL->SharedPVar.value(0), "BANKNIFTY");
    EXPECT_TRUE(QTest::qWaitFor([] { return JOL->SharedPVar.value(1) == "BANKNIFTY"; }, 8000));
    EXPECT_EQ(questions, QStringList{"Confirmation"});
}

TEST_F(SignedInFeed, TheForcedLogoutAsksOnceWhileTheCycleGoesOnUnderItsQuestion) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return ladderFull(); }, 8000));
    env->sb().refuseNextConnections(1000000);
    env->sb().dropConnections();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kws_nse->is_connected(); }, 5000));
    // The question stays open a while; the cycles go on under it, the main cycle's
    // passes finding the attempts still spent.
    int open = 0;
    Modal::setAnswerer([this, &open](QDialog *d) {
        questions << d->windowTitle();
        if (open++ == 0) {
            for (int pass = 0; pass < 25; ++pass) {
                MainCycle::supervise();
                QTest::qWait(100);
            }
        }
        --open;
        return static_cast<int>(QMessageBox::No);
    });
    JOL->Kws_ReconnAttempt = JOL->Kws_MaxReconAttempt;
    MainCycle::supervise();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !questions.isEmpty() && open == 0; }, 15000));
    QTest::qWait(1500);  // a round trip measured again meanwhile would be in by now
    EXPECT_EQ(questions, QStringList{"Confirmation"});
    const QString c = console();
    EXPECT_EQ(c.count("Zerodha Server Not Responding."), 1);
    EXPECT_EQ(c.count("Maximum Reconnection Attempts Reached (KWS-UND). Logging Out."), 1);
    EXPECT_EQ(Win->text("I0"), "AB1234");
    EXPECT_EQ(GUI->I0Status, "AB1234");
    Modal::setAnswerer({});
}

TEST_F(SignedInFeed, TheTradersOwnLogoutQuestionDecidesOverAForcedLogoutUnderWay) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return ladderFull(); }, 8000));
    env->sb().refuseNextConnections(1000000);
    env->sb().dropConnections();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kws_nse->is_connected(); }, 5000));
    // The trader's question stays open until the forced logout's measurement is in.
    Modal::setAnswerer([this](QDialog *d) {
        questions << d->windowTitle();
        (void)QTest::qWaitFor([] { return !BrokerWorker::busy(BrokerWorker::Kind::LatencyProbe); }, 10000);
        QTest::qWait(200);
        return static_cast<int>(QMessageBox::No);
    });
    JOL->Kws_ReconnAttempt = JOL->Kws_MaxReconAttempt;
    MainCycle::supervise();
    ASSERT_TRUE(BrokerWorker::busy(BrokerWorker::Kind::LatencyProbe));
    Win->combo("I0")->setCurrentText("Logout");
    EXPECT_EQ(questions, QStringList{"Confirmation"});
    EXPECT_FALSE(console().contains("Maximum Reconnection Attempts Reached (KWS-UND)"));
    // Its No keeps the session with fresh counters and the menu at the user id.
    EXPECT_EQ(GUI->I0Status, "AB1234");
    EXPECT_EQ(Win->text("I0"), "AB1234");
    EXPECT_EQ(JOL->Kws_ReconnAttempt, 0);
    Modal::setAnswerer({});
}

TEST_F(SignedInFeed, SilentFeedIsRestartedAndTheCandlesReloaded) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return ladderFull(); }, 8000));
    env->sb().stopAllTicks(true);
    QTest::qWait(500);  // batches already on their way are processed
    QCoreApplication::processEvents();
    // The watchdog on the injected clock: a second per pass, no real waiting.
    JOL->KWS_Functional = false;
    JOL->KWS_Check = 0;
    int passes = 0;
    while (!JOL->KWS_URestart && passes < 130) {
        env->advance(1000);
        StatusJOL_UpdateFUT_pass();
        ++passes;
    }
    // No events run inside the loop, so only these passes counted.
    EXPECT_TRUE(JOL->KWS_URestart);
    EXPECT_EQ(passes, 121);
    EXPECT_EQ(cellBackground(Win->cell("A6")), "red");

    heard.clear();
    // The main cycle closes the client, reconnects it by attempts, reports success;
    // the status cycle then ends the pending restart with the candle load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return JOL->Delay_KWS_Restart; }, 5000));
    EXPECT_TRUE(JOL->KWS_Closed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return console().contains("Zerodha Connection Re-Stored Successfully"); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !JOL->Delay_KWS_Restart; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.contains("Login_3MSL_Data"); }, 5000));
    EXPECT_TRUE(console().contains("Attempting to Re-Store Zerodha Connection (Attempt 1)..."));
}

TEST_F(SignedInFeed, AHungBalanceEndpointNeverHoldsTheWindow) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return ladderFull(); }, 8000));
    qputenv("JOL_REQUEST_TIMEOUT_MS", "800");
    env->sb().hang("margins");
    const auto hungRequests = [&] {
        int n = 0;
        for (const SandboxRequest &r : env->sb().requests())
            n += r.fault == "hang";
        return n;
    };
    // The status cycle samples on, the latency cell probes five times, the main cycle
    // and the feed go on: every balance request waits out its time-out.
    StallMonitor monitor;
    monitor.start();
    Win->button("A6")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return console().contains("Failed to measure Zerodha RTT & SD-RTT"); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hungRequests() >= 6; }, 10000));
    monitor.stop();
    EXPECT_LT(monitor.maxGapMs(), 1000) << "the window thread was held";
    EXPECT_EQ(Win->text("A6"), "5");
    EXPECT_EQ(JOL->ZDelay, 5000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ladderFull(); }, 5000)) << "the ladder still follows the feed";

    // The hang lifted: the samples are answered and count again.
    env->sb().hang("margins", false);
    // An answered sample either joins the batch or completes it.
    const int samples = JOL->Zlatencies.size();
    EXPECT_TRUE(QTest::qWaitFor([&] { return JOL->Zlatencies.size() != samples; }, 10000));
    qunsetenv("JOL_REQUEST_TIMEOUT_MS");
}

} // namespace
#endif
