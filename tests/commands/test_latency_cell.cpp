// The latency cell A6 against the sandbox: five timed balance requests off the window
// thread, the class they give in ZDelay and A6, the console line, and nothing at all
// for a trader who is not signed in.
#ifdef JOL_HAVE_SANDBOX
#include "broker/broker_worker.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "support/sandbox_env.h"
#include "support/shell_fixture.h"
#include "support/stall_monitor.h"

#include <QPushButton>
#include <QTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

using Kind = SandboxFault::Kind;

namespace {

// Clicks on A6 start a latency probe on the broker worker, and the tests wait in the event loop
// until it is no longer busy. They then compare the delay class, the cell and the console with the
// delays or failures set on the sandbox, whose request log shows how many balance calls went out.
// SetUp starts the shell first, then the sandbox, and signs in with its demo account.
class LatencyCell : public StartedShell {
protected:
    void SetUp() override {
        StartedShell::SetUp();
        if (HasFatalFailure())
            return;
        env = std::make_unique<SandboxEnv>();
        ASSERT_TRUE(env->started());
        JOL->your_user_id = SandboxBroker::demoUserId();
        JOL->enctoken = SandboxBroker::demoToken();
        GUI->I0Status = JOL->your_user_id;
        // Tests that compare margins() with a plain 5 or 0 need the log to start empty.
        env->sb().clearRequests();
    }
    void TearDown() override {
        StartedShell::TearDown();
        // The sandbox goes last, so it is still there while the shell shuts down.
        env.reset();
    }
    int margins() const {
        int n = 0;
        for (const SandboxRequest &r : env->sb().requests())
            n += r.endpoint == "margins";
        return n;
    }
    static QStringList lines() { return Print_Console->plainText().split('\n'); }
    static bool measuring() { return BrokerWorker::busy(BrokerWorker::Kind::LatencyProbe); }
    void click() { Win->button("A6")->click(); }

    std::unique_ptr<SandboxEnv> env;
};

} // namespace

TEST_F(LatencyCell, TheClassFollowsTheRoundTripAndTheWindowGoesOnMeanwhile) {
    struct Case {
        int delayMs;
        int zdelay;
    };
    // Loopback answers at once; 300 ms is the second class; 900 ms the slowest.
    for (const Case c : {Case{0, 1000}, Case{300, 2000}, Case{900, 5000}}) {
        env->sb().setDelay("margins", c.delayMs);
        Print_Console->text_widget->clear();
        // The request log grows over the three cases, so each counts from its own start.
        const int before = margins();
        StallMonitor monitor;
        monitor.start();
        click();
        EXPECT_TRUE(measuring());
        ASSERT_TRUE(QTest::qWaitFor([] { return !measuring(); }, 20000)) << c.delayMs;
        monitor.stop();
        // Five answers of 900 ms, taken one after another, last 4.5 s; waiting for them on the
        // window thread would far exceed this limit.
        EXPECT_LT(monitor.maxGapMs(), 1000) << "the window was held at " << c.delayMs << " ms";
        EXPECT_EQ(margins() - before, 5);
        EXPECT_EQ(JOL->ZDelay, c.zdelay);
        // The cell shows whole seconds: class 2000 reads "2".
        EXPECT_EQ(Win->text("A6"), QString::number(c.zdelay / 1000));
        EXPECT_GE(JOL->ZLatency, c.delayMs);
        const QStringList rtt = lines().filter(QRegularExpression(
            QString("^10:00:00, Zerodha RTT : \\d+\\.\\d\\d ms, SD RTT: \\d+\\.\\d\\d ms, \\(%1 ms\\)$").arg(c.zdelay)));
        EXPECT_EQ(rtt.size(), 1) << lines().join('\n').toStdString();
    }
}

TEST_F(LatencyCell, NoAnswerGivesTheSlowestClassAndTheRedLine) {
    // Starts from the fastest class, so that the 5000 and "5" below can only come from the failed
    // measurement.
    JOL->ZDelay = 1000;
    Win->setText("A6", "1");
    env->sb().failNext("margins", Kind::Transport, 5);
    click();
    // A second click while the first measurement runs starts none.
    click();
    ASSERT_TRUE(QTest::qWaitFor([] { return !measuring(); }, 20000));
    // Failed requests are logged too; a second measurement would have raised the count to 10.
    EXPECT_EQ(margins(), 5);
    EXPECT_EQ(JOL->ZDelay, 5000);
    EXPECT_EQ(Win->text("A6"), "5");
    EXPECT_TRUE(Win->cell("A6")->styleSheet().contains("background-color: #FFC300"));
    const QStringList l = lines();
    EXPECT_TRUE(l.contains("All API calls failed."));
    EXPECT_TRUE(l.contains("          Failed to measure Zerodha RTT & SD-RTT"));
    EXPECT_EQ(l.filter("Zerodha RTT :").size(), 0);
}

TEST_F(LatencyCell, OneAnswerMeasuresWithoutJitter) {
    // Four of the five requests fail, leaving one sample, which has no spread: the jitter is 0.0.
    env->sb().failNext("margins", Kind::Transport, 4);
    click();
    ASSERT_TRUE(QTest::qWaitFor([] { return !measuring(); }, 20000));
    EXPECT_EQ(JOL->ZJitter, 0.0);
    EXPECT_EQ(JOL->ZDelay, 1000);
    EXPECT_EQ(lines().filter(QRegularExpression("^Only one successful request\\. Latency: [0-9.]+ ms$")).size(), 1);
    EXPECT_EQ(lines().filter(QRegularExpression(", SD RTT: 0\\.00 ms, \\(1000 ms\\)$")).size(), 1);
}

TEST_F(LatencyCell, NotSignedInNothingHappens) {
    for (const char *status : {"Profile", "Logging", "Settings", "Logout"}) {
        GUI->I0Status = status;
        // No other test here expects 3000 from a measurement, so a stray result would show.
        JOL->ZDelay = 3000;
        Win->setText("A6", "3");
        click();
        EXPECT_FALSE(measuring()) << status;
    }
    // Gives a wrongly sent request time to reach the sandbox; counting at once could miss it.
    QTest::qWait(300);
    EXPECT_EQ(margins(), 0);
    EXPECT_EQ(JOL->ZDelay, 3000);
    EXPECT_EQ(Win->text("A6"), "3");
}
#endif
