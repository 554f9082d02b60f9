// A trade's road against the sandbox, signed in through the login dialog: the feed's
// ladder with its lot estimate, a strike click, the entry cycle, the fill at the live
// ask and the hand-over to the trailing case.
#ifdef JOL_HAVE_SANDBOX
#include "app/application.h"
#include "broker/login_dialog.h"
#include "broker/sign_in.h"
#include "entry/entry_cycle.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/modal.h"
#include "shell/timers.h"
#include "support/sandbox_env.h"
#include "support/shell_fixture.h"
#include "support/signed_in_sandbox.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class SignedInRoad : public SignedInSandbox {
protected:
    void beforeSignIn() override {
        Modal::setAnswerer([](QDialog *) { return static_cast<int>(QDialog::Rejected); });
        Entry::setTrailingStarter([this](int leg, int c) { trailingStarts.push_back({leg, c}); });
    }
    void SetUp() override {
        SignedInSandbox::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QTest::qWaitFor([&] { return ladderFull(); }, 8000));
        // Stop levels typed by the trader stay as typed (no day-level updates).
        GUI->H0Status = "0";
    }
    void TearDown() override {
        Entry::setTrailingStarter({});
        SignedInSandbox::TearDown();
    }

    std::vector<std::pair<int, int>> trailingStarts;
};

} // namespace

TEST_F(SignedInRoad, PaperEntryFromAStrikeClickToTheTrailingCase) {
    EXPECT_EQ(JOL->MY_TRADE, "PAPER");
    typeBullLevel();
    // The main cycle shows the lot estimate once the bull level is usable.
    ASSERT_TRUE(QTest::qWaitFor([] { return Win->text("A3").startsWith("ATM ("); }, 8000));
    EXPECT_NE(Win->text("A3"), "ATM (00)");

    const double balance = Win->text("G17").toDouble();
    const int strike = Win->text("C3").toInt();
    Win->button("C3")->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return JOL->leg[NF].LEG; }, 5000)) << console().toStdString();
    const LegFields &f = JOL->leg[NF];
    const QDate expiry = QDate::fromString(Win->text("B17"), "yyyy-MM-dd");
    EXPECT_EQ(f.OPT_Trade_Symbol, env->sb().optionSymbol("NIFTY", expiry, strike, "CE"));
    EXPECT_EQ(Win->text("C9"), QString("%1  CE").arg(strike));
    EXPECT_GT(f.BuyQty, 0);
    EXPECT_GT(f.BuyPrice, 0.0);
    EXPECT_NEAR(Win->text("G17").toDouble(), balance - f.Investment, 0.005);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !trailingStarts.empty(); }, 3000));
    EXPECT_EQ(trailingStarts.front().first, NF);
    EXPECT_TRUE(env->sb().orders().isEmpty()) << "paper trading sends no order";
    // The entry cycle goes on for the risk cell.
    EXPECT_TRUE(schedule_active("NF_BUY"));
    EXPECT_TRUE(Win->text("C13").startsWith("-"));
}

TEST_F(SignedInRoad, RealEntryFillsAtTheBrokersAsk) {
    JOL->MY_TRADE = "REAL";  // as a Refresh after the PAPER/REAL switch applies it
    typeBullLevel();
    const int strike = Win->text("C3").toInt();
    const QDate expiry = QDate::fromString(Win->text("B17"), "yyyy-MM-dd");
    OrderScript market;
    market.symbol = env->sb().optionSymbol("NIFTY", expiry, strike, "CE");
    market.outcome = OrderScript::Outcome::Market;
    env->sb().scriptOrder(market);
    env->sb().clearRequests();

    Win->button("C3")->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return JOL->leg[NF].LEG; }, 8000)) << console().toStdString();
    const QVector<SandboxOrder> orders = env->sb().orders();
    ASSERT_EQ(orders.size(), 1);
    EXPECT_EQ(orders[0].status, "COMPLETE");
    EXPECT_EQ(orders[0].exchange, "NFO");
    EXPECT_EQ(orders[0].transaction_type, "BUY");
    EXPECT_EQ(orders[0].quantity, JOL->leg[NF].BuyQty * 65);
    EXPECT_DOUBLE_EQ(JOL->leg[NF].BuyPrice, orders[0].average_price);
    int posts = 0;
    for (const SandboxRequest &r : env->sb().requests())
        posts += r.endpoint == "place";
    EXPECT_EQ(posts, 1);
}
#endif
