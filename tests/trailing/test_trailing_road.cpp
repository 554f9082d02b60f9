// A paper leg's whole road against the sandbox's feed: a strike click, the fill, and
// the trailing chain on its own timers through two bookings of half the lots held to
// the premium stop, the market moved by sandbox steps (index and option together).
#ifdef JOL_HAVE_SANDBOX
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/modal.h"
#include "shell/numbers.h"
#include "shell/timers.h"
#include "support/signed_in_sandbox.h"
#include "trailing/booking_rules.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

class TrailingRoad : public SignedInSandbox {
protected:
    void beforeSignIn() override {
        Modal::setAnswerer([](QDialog *) { return static_cast<int>(QDialog::Rejected); });
    }
    void SetUp() override {
        SignedInSandbox::SetUp();
        if (HasFatalFailure())
            return;
        env->sb().setTickInterval(100);
        GUI->H0Status = "0";  // typed stop levels stay as typed
        level = std::round(env->sb().indexLevel("NIFTY") / 50.0) * 50.0 + 10.0;
        SandboxStep hold;
        hold.levels.insert("NIFTY", level);
        env->sb().step(hold);
        ASSERT_TRUE(QTest::qWaitFor([&] { return JOL->mkt[NF].Und_Value == level && ladderFull(); }, 8000));
    }

    // Moves the underlying and the held option's quote together, and waits until a
    // batch after the step has reached the program.
    void move(double underlying, double bid) {
        SandboxStep s;
        s.levels.insert("NIFTY", underlying);
        s.quotes.insert(symbol, {bid, bid + 0.5});
        const qint64 before = env->sb().step(s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return env->sb().batchesSent() > before + 1; }, 5000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return JOL->mkt[NF].Und_Value == underlying && JOL->KWS_OPT_Data.value(symbol).bid == bid; }, 5000));
    }

    double level = 0;
    QString symbol;
};

} // namespace

TEST_F(TrailingRoad, APaperLegBooksHalfTwiceAndLeavesAtItsPremiumStop) {
    // The trader's bull level 20 points under the underlying, the ATM call at 150.
    QLineEdit *g9 = Win->edit("G9");
    g9->setText(Num::fixed2(level - 20.0));
    QTest::keyClick(g9, Qt::Key_Return);
    const int strike = Win->text("C3").toInt();
    symbol = env->sb().optionSymbol("NIFTY", QDate::fromString(Win->text("B17"), "yyyy-MM-dd"), strike, "CE");
    move(level, 149.5);
    const double balance = Win->text("G17").toDouble();
    Win->button("C3")->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return JOL->leg[NF].LEG; }, 5000)) << console().toStdString();
    LegFields &f = JOL->leg[NF];
    ASSERT_DOUBLE_EQ(f.BuyPrice, 150.0);
    ASSERT_DOUBLE_EQ(GUI->leg[NF].E_Value, level);
    JOL->ZDelay = 200;
    ASSERT_TRUE(QTest::qWaitFor([] { return console().contains("Started NIFTY Trailing Position ( C2 )"); }, 5000));
    const double d = f.Delta;
    const int lots = f.BuyQty;
    ASSERT_GE(lots, 4) << "two bookings before the last lots trail";
    const int first = Trailing::halfUp(lots);
    const int second = Trailing::halfUp(lots - first);
    const int left = lots - first - second;

    // The underlying one point past its target, the premium up: half the lots are
    // booked at the bid and the stop goes to break-even.
    move(level + 16.0, 160.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Trail_Count == 1; }, 5000)) << console().toStdString();
    EXPECT_TRUE(console().contains(QString("Tr-SL %1 1 Half Profit (Qty-%2), Booked at: 160.0(%3)")
                                       .arg(symbol)
                                       .arg(first)
                                       .arg(Num::shortest(level + 16.0))));
    EXPECT_EQ(Win->text("I13"), "0.00");
    EXPECT_EQ(Win->text("H13"), QString("%1 (1)").arg(Num::fixed2(level)));
    EXPECT_EQ(Win->text("B9"), QString::number(lots - first));
    // Again past the moved target: half of the rest, 15 points locked.
    move(level + 31.0, 175.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Trail_Count == 2; }, 5000)) << console().toStdString();
    EXPECT_EQ(Win->text("I13"), "+15.00");
    EXPECT_EQ(Win->text("B9"), QString::number(left));
    EXPECT_DOUBLE_EQ(f.Risk, Num::round2(15.0 * d * left * 65));

    // The premium falls back to the locked profit with the underlying above its stop:
    // P_SL sells the lots left at the bid.
    const double bid = Num::floorTick(150.0 + 15.0 * d);
    move(level + 20.0, bid);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.LEG; }, 5000)) << console().toStdString();
    EXPECT_EQ(Win->text("I13"), "SL HIT (P)");
    const double result = Num::round2(10.0 * first * 65) + Num::round2(25.0 * second * 65) +
                          Num::round2((bid - 150.0) * left * 65);
    EXPECT_DOUBLE_EQ(f.PP, result);
    EXPECT_EQ(Win->text("G17"), Num::fixed2(Num::round2(balance + result)));
    EXPECT_TRUE(console().contains(QString("Tr-SL %1 P_SL Taken (Qty-%2), at: %3(%4)")
                                       .arg(symbol)
                                       .arg(left)
                                       .arg(Num::shortest(bid), Num::shortest(level + 20.0))));
    EXPECT_TRUE(env->sb().orders().isEmpty()) << "paper trading sends no order";
    // The chain and the entry cycle have stopped.
    ASSERT_TRUE(QTest::qWaitFor([] { return !schedule_active("NF_BUY"); }, 2000));
    const QString after = console();
    QTest::qWait(600);
    EXPECT_EQ(console(), after);
}
#endif
