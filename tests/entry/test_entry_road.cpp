// A trade's road against the sandbox, signed in through the login dialog: the feed's
// ladder with its lot estimate, a strike click, the entry cycle, the fill at the live
// ask and the hand-over to the trailing case.
#ifdef JOL_HAVE_SANDBOX
#include "app/application.h"
#include "entry/entry_cycle.h"
#include "session/login_dialog.h"
#include "session/sign_in.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/modal.h"
#include "shell/numbers.h"
#include "shell/tick_signal.h"
#include "shell/timers.h"
#include "support/sandbox_env.h"
#include "support/shell_fixture.h"
#include "support/signed_in_sandbox.h"

#include <QApplication>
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

    // The ATM call on display and the sandbox's quote of it.
    QString atmCall() const {
        const QDate expiry = QDate::fromString(Win->text("B17"), "yyyy-MM-dd");
        return env->sb().optionSymbol("NIFTY", expiry, Win->text("C3").toInt(), "CE");
    }
    // Runs the event loop until the program has been handed a tick of `symbol` whose
    // buy side (or sell side) is empty. Delivered on the window thread after the tick
    // handler's own delivery of the same batch, so the handler has had it by then.
    bool tickWithEmptySide(const QString &symbol, bool buySide) {
        const qint64 token = env->sb().tokenOf(symbol);
        bool seen = false;
        const QMetaObject::Connection c =
            QObject::connect(tick_signal, &TickSignal::tick_received, tick_signal, [&](const TickBatch &batch) {
                for (const Tick &t : batch)
                    if (t.instrument_token == token && (buySide ? t.bid : t.ask) == 0.0)
                        seen = true;
            });
        const bool ok = QTest::qWaitFor([&] { return seen; }, 5000);
        QObject::disconnect(c);
        return ok;
    }
    static bool tradeCancelledShown() {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->windowTitle() == "Trade Cancelled" && w->isVisible())
                return true;
        return false;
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
TEST_F(SignedInRoad, APendingPaperBuyNeverFillsAgainstAnEmptySellSide) {
    // The trader bids 5 % under the offer: the paper order waits for the offer to come
    // down to its limit.
    JOL->Limit_Factor = -5.0;
    typeBullLevel();
    const QString sym = atmCall();
    const SandboxQuote q = env->sb().quote(sym);
    Win->button("C3")->click();
    LegFields &f = JOL->leg[NF];
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.OrderID_Buy().has_value(); }, 5000)) << console().toStdString();
    ASSERT_TRUE(f.Price_Try.has_value());
    const double limit = *f.Price_Try;
    ASSERT_LT(limit, q.ask);
    EXPECT_FALSE(f.LEG);

    // Upper circuit: nobody sells any more. The offer is no price of 0 to fill at; the
    // last one stands, on the ladder too.
    env->sb().setOptionQuote(sym, q.bid, 0.0);
    ASSERT_TRUE(tickWithEmptySide(sym, false));
    const int wait = f.WaitOpen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.WaitOpen() <= wait - 2 || f.LEG; }, 8000)) << "two more polls";
    EXPECT_FALSE(f.LEG) << "filled at " << f.BuyPrice;
    EXPECT_TRUE(f.OrderID_Buy().has_value());
    EXPECT_DOUBLE_EQ(JOL->KWS_OPT_Data.value(sym).ask, q.ask);
    EXPECT_DOUBLE_EQ(JOL->CE_ATM_ASK, q.ask);
    EXPECT_EQ(Win->text("B3"), Num::fixed2(q.ask));

    // Sellers come back at the trader's limit: the order fills there.
    env->sb().setOptionQuote(sym, limit - 0.5, limit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.LEG; }, 8000)) << console().toStdString();
    EXPECT_DOUBLE_EQ(f.BuyPrice, limit);
}

TEST_F(SignedInRoad, AnEmptyBuySideNeitherCancelsNorCutsASoundRequest) {
    typeBullLevel();
    const QString sym = atmCall();
    const SandboxQuote q = env->sb().quote(sym);
    // An illiquid strike: nobody bids. A bid of 0 would make the spread look like the
    // whole premium, and the spread check would cut the lots to one or cancel the
    // trade; the last bid stands instead.
    env->sb().setOptionQuote(sym, 0.0, q.ask);
    ASSERT_TRUE(tickWithEmptySide(sym, true));
    EXPECT_DOUBLE_EQ(JOL->KWS_OPT_Data.value(sym).bid, q.bid);

    Win->button("C3")->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return JOL->leg[NF].LEG; }, 8000)) << console().toStdString();
    EXPECT_GT(JOL->leg[NF].BuyQty, 0);
    EXPECT_DOUBLE_EQ(JOL->leg[NF].BuyPrice, q.ask);
    EXPECT_FALSE(console().contains("Lot(s) Decreased")) << "the spread check cut the lots";
    EXPECT_DOUBLE_EQ(JOL->leg[NF].Delta, JOL->CE_ATM_DELTA);
    QTest::qWait(50);  // the notice would open through a 0 ms single shot
    EXPECT_FALSE(tradeCancelledShown());
}
#endif
