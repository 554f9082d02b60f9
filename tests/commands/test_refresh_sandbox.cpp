// The PAPER/REAL switch against the sandbox broker: the balance read with its bounded
// retries, and the whole road from the switch to a REAL fill, signed in through the
// login dialog in a paper-and-real session.
#ifdef JOL_HAVE_SANDBOX
#include "broker/kite_app.h"
#include "broker/latency.h"
#include "entry/entry_cycle.h"
#include "entry/entry_env.h"
#include "shell/sound.h"
#include "shell/timers.h"
#include "support/sandbox_env.h"
#include "support/signed_in_sandbox.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace {

// Exact match on the endpoint name. RealSwitch clears the broker's log at the end of SetUp, so a
// count taken in its tests covers only what the test's own clicks caused.
int requestsTo(SandboxBroker &sb, const QString &endpoint) {
    int n = 0;
    for (const SandboxRequest &r : sb.requests())
        n += r.endpoint == endpoint;
    return n;
}

// A paper-and-real session at the grid, its broker client signed in to the sandbox.
class RealSwitch : public EntryShell {
protected:
    // Held by pointer because its life brackets the shell's: built before EntryShell::SetUp and
    // reset after EntryShell::TearDown, so the shell is not left without its broker.
    std::unique_ptr<SandboxEnv> env;
    // Each pause asked of the Clock, in milliseconds and in order. The tests count the 5000
    // entries to learn how often the balance read waited.
    QList<int> pauses;

    void SetUp() override {
        qputenv("JOL_AUDIO_PLAYER", "/bin/true");
        env = std::make_unique<SandboxEnv>();
        ASSERT_TRUE(env->started());
        EntryShell::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be
        // checked here before the code below uses the shell.
        if (HasFatalFailure())
            return;
        qputenv("JOL_OMS_HOST", env->sb().restUrl().toUtf8());
        kite = std::make_unique<KiteApp>(SandboxBroker::demoToken(), SandboxBroker::demoUserId());
        GUI->A16flag = "PAPER_REAL_BOTH";
        Modal::setAnswerer([](QDialog *) { return static_cast<int>(QMessageBox::Yes); });
        setNetInterfaceSource([] { return QList<NetInterface>{{true, {QHostAddress("10.0.0.7")}}}; });
        // Records the pause and moves the clock on instead of sleeping. Retries therefore finish
        // at once, yet console stamps still show the time they would have taken.
        Clock::setPauseHook([this](int ms) {
            pauses << ms;
            Clock::advance(ms);
        });
        // The opening balance on screen is the sum of the first two fields, 250000 + 5000 = 255000
        // in F17. The live balance goes to G17 unchanged as 240000.
        SandboxMargins m;
        m.opening_balance = 250000;
        m.intraday_payin = 5000;
        m.live_balance = 240000;
        env->sb().setMargins(m);
        // Last step, so that requests made while setting up are not counted against a test.
        env->sb().clearRequests();
    }
    void TearDown() override {
        stopAudioPlayer();
        setNetInterfaceSource({});
        EntryShell::TearDown();
        env.reset();
        qunsetenv("JOL_AUDIO_PLAYER");
    }
};

} // namespace

// Three scripted faults and then a good answer make four requests with a pause after each failure.
// Three pauses of 5000 ms move the clock from 10:00:00 to the 10:00:15 stamped on the restart
// line.
TEST_F(RealSwitch, BalancesThatFailThreeTimesThenAnswerSwitchToReal) {
    env->sb().failNext("margins", SandboxFault::Kind::Transport, 3);
    Win->button("I16")->click();
    EXPECT_EQ(requestsTo(env->sb(), "margins"), 4);
    EXPECT_EQ(pauses.count(5000), 3);
    EXPECT_EQ(JOL->MY_TRADE, "REAL");
    EXPECT_EQ(txt("I16"), "REAL");
    EXPECT_EQ(bg("I16"), "#FFE6E6");
    EXPECT_EQ(fg("I16"), "blue");
    EXPECT_EQ(txt("F17"), "255000.00");
    EXPECT_EQ(txt("G17"), "240000.00");
    EXPECT_DOUBLE_EQ(JOL->Opening_Balance, 255000.0);
    EXPECT_DOUBLE_EQ(JOL->Live_Balance, 240000.0);
    EXPECT_TRUE(console().contains("10:00:15, M A N U A L  --  R E S T A R T E D  -- ( R E A L )"))
        << console().toStdString();
    EXPECT_EQ(GUI->H5flag, "RUN");
}

// All twelve attempts fail and no thirteenth is made. The stamp 10:00:55 is eleven pauses of 5 s:
// one between each two attempts, none after the last.
TEST_F(RealSwitch, BalancesThatFailTwelveTimesKeepPaper) {
    env->sb().failNext("margins", SandboxFault::Kind::ServerError, 12);
    Win->button("I16")->click();
    EXPECT_EQ(requestsTo(env->sb(), "margins"), 12);
    EXPECT_EQ(JOL->MY_TRADE, "PAPER");
    EXPECT_EQ(GUI->I16flag, "PAPER");
    EXPECT_EQ(txt("I16"), "PAPER");
    EXPECT_EQ(txt("G17"), "100000.00") << "paper trading goes on from its own balance";
    EXPECT_TRUE(console().contains("10:00:55, Zerodha Balances not received, Trading stays in PAPER Mode"));
    EXPECT_TRUE(console().contains("10:00:55, M A N U A L  --  R E S T A R T E D  -- ( P A P E R )"));
    EXPECT_EQ(GUI->H5flag, "RUN");

    // The broker answers again: the next switch goes through.
    Win->button("I16")->click();
    // The twelve scripted faults are used up by the first click, so this one gets its balances and
    // the earlier failure leaves nothing behind that blocks the switch.
    EXPECT_EQ(JOL->MY_TRADE, "REAL");
    EXPECT_EQ(txt("G17"), "240000.00");
}

namespace {

class RealRoad : public SignedInSandbox {
protected:
    // Dialogs are answered by title: the mode confirmation gets Yes, any other is rejected so that
    // it cannot hold up the test. The titles are kept in boxes, where the test checks which dialog
    // came last.
    void beforeSignIn() override {
        paperAndReal = true;
        Modal::setAnswerer([this](QDialog *d) {
            boxes << d->windowTitle();
            if (d->windowTitle() == "Trading Mode Confirmation")
                return static_cast<int>(QMessageBox::Yes);
            return static_cast<int>(QDialog::Rejected);
        });
        // Stands in for the real trailing start: the call is only recorded, so the test can see
        // that a fill leads to it without running what follows.
        Entry::setTrailingStarter([this](int leg, int c) { trailingStarts.push_back({leg, c}); });
    }
    void SetUp() override {
        SignedInSandbox::SetUp();
        if (HasFatalFailure())
            return;
        // The test reads its strikes from the ladder's buttons, so it must not begin before the
        // ladder is filled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ladderFull(); }, 8000));
        GUI->H0Status = "0";  // the typed stop level stays as typed
    }
    void TearDown() override {
        // The starter captures this fixture, so it is removed before the fixture goes away.
        Entry::setTrailingStarter({});
        SignedInSandbox::TearDown();
    }
    // Builds a script for one call option, named from the expiry shown in B17 and the given
    // strike. The caller sets the answer or outcome; the script is meant for the order whose
    // symbol matches, so the strike must be the clicked button's.
    OrderScript scriptFor(int strike) {
        OrderScript s;
        s.symbol = env->sb().optionSymbol("NIFTY", QDate::fromString(Win->text("B17"), "yyyy-MM-dd"), strike, "CE");
        return s;
    }

    static int countOf(const QString &text) { return console().count(text); }
    static QString txt(const QString &cell) { return Win->text(cell); }

    QStringList boxes;
    std::vector<std::pair<int, int>> trailingStarts;
};

} // namespace

TEST_F(RealRoad, FromTheModeSwitchThroughARefusalToAFillAtTheBroker) {
    ASSERT_EQ(GUI->A16flag, "PAPER_REAL_BOTH");
    EXPECT_FALSE(Win->cell("F17")->isEnabled());
    Win->button("I16")->click();
    EXPECT_EQ(boxes.last(), "Trading Mode Confirmation");
    ASSERT_EQ(JOL->MY_TRADE, "REAL") << console().toStdString();
    EXPECT_EQ(txt("F17"), "500000.00");
    EXPECT_EQ(countOf("-- ( R E A L )"), 1);

    // The broker refuses the first buy: the entry cycle asks for Refresh, which clears
    // the rejection flag and the request's row.
    typeBullLevel();
    const int strike = Win->text("C3").toInt();
    OrderScript refused = scriptFor(strike);
    refused.answer = OrderScript::Answer::Refused;
    env->sb().scriptOrder(refused);
    Win->button("C3")->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return console().contains("MIS Order Type is blocked, try NRML"); }, 8000))
        << console().toStdString();
    // The first such line came from the switch itself; the second shows that the refusal led to a
    // restart which stayed in REAL.
    ASSERT_TRUE(QTest::qWaitFor([] { return countOf("-- ( R E A L )") == 2; }, 5000)) << console().toStdString();
    // A reference, not a copy: the checks after the second click read the fill through it as well.
    const LegFields &f = JOL->leg[NF];
    EXPECT_FALSE(f.Order_Rejected);
    EXPECT_TRUE(f.SharedPVar.empty());
    EXPECT_EQ(txt("C9"), "");
    EXPECT_EQ(JOL->MY_TRADE, "REAL");
    // The refused request's schedule has to end first, or the next click could meet a cycle that
    // is still running.
    ASSERT_TRUE(QTest::qWaitFor([] { return !schedule_active("NF_BUY"); }, 3000));

    // The next click is bought at the broker and fills.
    OrderScript market = scriptFor(Win->text("C3").toInt());
    market.outcome = OrderScript::Outcome::Market;
    env->sb().scriptOrder(market);
    // Drops the refused order's request from the log, so the count of one below belongs to the
    // second click alone.
    env->sb().clearRequests();
    Win->button("C3")->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return JOL->leg[NF].LEG; }, 8000)) << console().toStdString();
    int posts = 0;
    for (const SandboxRequest &r : env->sb().requests())
        posts += r.endpoint == "place";
    EXPECT_EQ(posts, 1);
    const QVector<SandboxOrder> orders = env->sb().orders();
    ASSERT_FALSE(orders.isEmpty());
    EXPECT_EQ(orders.last().status, "COMPLETE");
    EXPECT_EQ(orders.last().transaction_type, "BUY");
    // The broker is sent BuyQty times 65, so a BuyQty of 2 would be an order for 130.
    EXPECT_EQ(orders.last().quantity, f.BuyQty * 65);
    // The recorded price is the broker's average fill price, not the ask that was on screen at the
    // click.
    EXPECT_DOUBLE_EQ(f.BuyPrice, orders.last().average_price);
    // Waited for separately, since the leg can be marked as filled before the trailing start is
    // called.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !trailingStarts.empty(); }, 3000));
}
#endif
