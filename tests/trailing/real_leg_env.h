#pragma once
// A leg bought in REAL mode on the sandbox broker, whose trailing passes the test runs
// one by one; the sandbox scripts the outcome of each sell and keeps the request log.
#ifdef JOL_HAVE_SANDBOX
#include "entry/entry_sandbox_env.h"
#include "dialogs/unfollowed_orders.h"
#include "shell/handlers.h"
#include "trailing/trailing_env.h"

#include <QPushButton>
#include <QTest>
#include <functional>

class RealLeg : public OnSandbox<TrailingShell> {
protected:
    int k = 0;  // the NIFTY strike traded

    void SetUp() override {
        OnSandbox::SetUp();
        if (HasFatalFailure())
            return;
        Handlers::set("H5Pressed", [] {});
        // As the program's wiring does: the watch takes a leg's late sales into the leg.
        UnfollowedOrders::setLateSaleHooks(lateSaleRooms, takeLateSale);
        k = strikeNear("NIFTY");
        addOption(NF, k, "CE", 149.0, 150.0);
        setLadder(NF, k + 50.0);
    }

    // The next exit's answer comes after a client time-out of 1.5 s; the broker makes
    // the order `madeAfterMs` after the request (its clock), or never.
    void lateSell(int madeAfterMs, OrderScript::Outcome outcome = OrderScript::Outcome::Fill) {
        qputenv("JOL_REQUEST_TIMEOUT_MS", "1500");
        signIn();
        sell(lateAnswerScript(sym(), madeAfterMs, outcome));
    }

    QString sym() const { return optionSymbol(leg, k, "CE"); }

    // Three lots of 65 bought at 150, then the stop hit with the bid at 129: the exit's
    // order sells one lot at 127 and stays open until its twelfth poll cancels it at
    // once. Runs `passes` trailing passes.
    void exitFillsOneLotOfThree(int passes) {
        fillReal(20.0, 0.5);
        OrderScript s;
        s.outcome = OrderScript::Outcome::Open;
        s.filledQuantity = 65;
        s.fillPrice = 127.0;
        s.cancel = OrderScript::Cancel::AtOnce;
        sell(s);
        realMarket(k + 25.0, 129.0);
        for (int i = 0; i < passes; ++i)
            pass();
    }

    // A real leg bought at 150 with the underlying at k + 50 (the entry reference):
    // 40 points of stop at delta 0.6 give one lot, 20 points at 0.5 three.
    void fillReal(double stopPoints, double delta, const QString &plan = "F ( P / L )", Leg on = NF) {
        if (on != NF) {
            leg = on;
            const QString index = indexInfo(on).name;
            JOL->oc_symbol = index;
            JOL->SharedPVar = {{0, index}, {1, index}};
            k = strikeNear(index);
            addOption(on, k, "CE", 149.0, 150.0);
            setLadder(on, k + 50.0);
        }
        OrderScript buy;
        buy.symbol = sym();
        buy.outcome = OrderScript::Outcome::Fill;
        buy.fillPrice = 150.0;
        env->sb().scriptOrder(buy);
        GUI->leg[on].G_Value = k + 50.0 - stopPoints;
        GUI->leg[on].G12flag = plan;
        JOL->CE_ITM_ASK = 150.0;
        JOL->CE_ITM_DELTA = delta;
        request(on, "CE", "ITM", k);
        EntryCycle(on);
        stop_schedule(indexInfo(on).entryTimer);
        ASSERT_TRUE(JOL->leg[on].LEG) << console().toStdString();
        ASSERT_EQ(JOL->leg[on].TradeMode, "REAL");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !trailingStarts.empty(); }, 3000));
        caseNumber = trailingStarts.back().second;
        env->sb().clearRequests();
    }

    void realMarket(double underlying, double bid) {
        JOL->mkt[leg].Und_Value = underlying;
        quote(leg, k, "CE", bid, bid + 1.0);
    }
    // Below the one-lot leg's stop (k + 10).
    void stopHit() { realMarket(k + 5.0, 140.0); }

    void sell(OrderScript s) {
        s.symbol = sym();
        env->sb().scriptOrder(s);
    }

    // The stop of a one-lot leg hit with the exit scripted to `outcome`: the placing pass.
    void placeStopExit(OrderScript::Outcome outcome) {
        OrderScript s;
        s.outcome = outcome;
        sell(s);
        stopHit();
        pass();
    }

    // Runs passes until `done` or `max`; the number of the pass that did it, or -1.
    int passesUntil(const std::function<bool()> &done, int max) {
        for (int i = 1; i <= max; ++i) {
            pass();
            if (done())
                return i;
        }
        return -1;
    }

    QString line(const QString &rest) const { return QString("Tr-SL %1 %2").arg(sym(), rest); }
    // What the broker holds of the traded option: its day position's units.
    qint64 brokerUnits() const {
        for (const SandboxPosition &p : env->sb().positions())
            if (p.tradingsymbol == sym())
                return p.quantity;
        return 0;
    }
    // The broker's cash for every order of the traded option: what it paid for the
    // sales, less what it took for the buys.
    double brokerCash() const {
        double cash = 0;
        for (const SandboxOrder &o : env->sb().orders())
            if (o.tradingsymbol == sym())
                cash += (o.transaction_type == "SELL" ? 1 : -1) * o.average_price * o.filled_quantity;
        return cash;
    }
    // After a read: the broker never holds less than none of the option through the
    // leg's own orders, and an open leg holds what the broker holds.
    void expectLegHoldsWhatTheBrokerHolds(const std::string &when) {
        const LegFields &f = JOL->leg[leg];
        EXPECT_GE(brokerUnits(), 0) << when;
        if (f.LEG) {
            EXPECT_EQ(f.BuyQtyTr.units, brokerUnits()) << when;
        }
    }
    // The leg's result is what the broker paid and took for its orders, less the
    // proceeds of `reportedUnits` sold at `reportedAt` that the trader was told to close.
    void expectResultIsTheBrokersCash(qint64 reportedUnits = 0, double reportedAt = 0) {
        EXPECT_NEAR(JOL->leg[leg].PP, brokerCash() - reportedUnits * reportedAt, 0.01) << console().toStdString();
    }


    // Fifteen passes whose reads of the day's orders fail: the Order Problem box opens.
    void failFifteenReads() {
        env->sb().failNext("orders", SandboxFault::Kind::Transport, 15);
        for (int i = 1; i <= 15; ++i)
            pass();
        ASSERT_TRUE(QTest::qWaitFor([&] { return GUI->leg[leg].OrderStatus_Window != nullptr; }, 2000));
    }
    // The trader's YES in the open Order Problem box.
    void answerOrderProblemYes() {
        QPushButton *yes = nullptr;
        for (QPushButton *b : GUI->leg[leg].OrderStatus_Window->findChildren<QPushButton *>())
            if (b->text() == "YES")
                yes = b;
        ASSERT_NE(yes, nullptr);
        yes->click();
    }
};

// Three lots of a case-2 leg (20 points of stop at 0.5): the first target is k + 65,
// the stop k + 30.
class RealBooking : public RealLeg {
protected:
    void SetUp() override {
        RealLeg::SetUp();
        if (HasFatalFailure())
            return;
        fillReal(20.0, 0.5, plan());
        if (HasFatalFailure())
            return;
        // The first pass, with its banner, on a quiet market.
        realMarket(k + 50.0, 150.0);
        pass();
    }
    virtual QString plan() const { return "F ( P / L )"; }

    // The first underlying target with the bid at 160: the booking is priced at 156.65.
    void targetHit() { realMarket(k + 66.0, 160.0); }
    // Below the stop.
    void underStop() { realMarket(k + 20.0, 140.0); }
    void openBooking(OrderScript s = OrderScript()) {
        s.outcome = OrderScript::Outcome::Open;
        sell(s);
        targetHit();
        pass();
    }
    void clickExit() {
        Win->activateWindow();
        Win->button("I13")->click();
    }
    // The target's booking answer lost, its order made by the broker (open or filled) 90 s
    // after the request; the passes at 30 and 61 s find nothing and the booking fails.
    // `between` runs before the minute's last pass.
    void bookingFailsWithItsOrderStillToCome(OrderScript::Outcome outcome, const std::function<void()> &between = {}) {
        bookingFailsWithItsOrderStillToCome(lateAnswerScript(sym(), 90000, outcome), between);
    }
    void bookingFailsWithItsOrderStillToCome(const OrderScript &late, const std::function<void()> &between) {
        qputenv("JOL_REQUEST_TIMEOUT_MS", "1500");
        signIn();
        sell(late);
        targetHit();
        pass();
        ASSERT_EQ(JOL->leg[NF].bookingOrder.phase, OrderTrack::Phase::Unresolved);
        env->advance(30000);
        pass();
        if (between)
            between();
        env->advance(31000);
        pass();
        ASSERT_EQ(countOf(line("Book Half Profit Qty. failed (TechnicalError)")), 1);
    }
};


#endif
