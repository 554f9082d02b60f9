#pragma once
// A trading shell (EntryShell or one built on it) in REAL mode on the in-process
// sandbox broker: the sandbox starts before the shell and its first NIFTY expiry is the
// one traded, the program's broker client is signed in to it, option symbols are the
// ones it lists, and its request log reads by endpoint.
#ifdef JOL_HAVE_SANDBOX
#include "broker/broker_worker.h"
#include "broker/kite_app.h"
#include "dialogs/unfollowed_orders.h"
#include "entry/entry_env.h"
#include "support/sandbox_env.h"

#include <QLabel>
#include <QTest>
#include <cmath>
#include <memory>

template <class Shell>
class OnSandbox : public Shell {
protected:
    std::unique_ptr<SandboxEnv> env;

    void SetUp() override {
        env = std::make_unique<SandboxEnv>();
        ASSERT_TRUE(env->started());
        this->expiry = env->sb().optionExpiries("NIFTY").value(0);
        ASSERT_TRUE(this->expiry.isValid());
        Shell::SetUp();
        if (this->HasFatalFailure())
            return;
        qputenv("JOL_OMS_HOST", env->sb().restUrl().toUtf8());
        signIn();
        JOL->MY_TRADE = "REAL";
    }

    void TearDown() override {
        Shell::TearDown();
        env.reset();
        qunsetenv("JOL_REQUEST_TIMEOUT_MS");
    }

    // A new broker client signed in to the sandbox (it reads the request time-out now);
    // the session's token and user id are the sandbox's, as the workers' clients take
    // them.
    void signIn() {
        kite = std::make_unique<KiteApp>(SandboxBroker::demoToken(), SandboxBroker::demoUserId());
        JOL->enctoken = SandboxBroker::demoToken();
        JOL->your_user_id = SandboxBroker::demoUserId();
    }

    // The index's level rounded to a strike of 100.
    int strikeNear(const QString &index) {
        return static_cast<int>(std::round(env->sb().indexLevel(index) / 100.0) * 100.0);
    }

    QString optionSymbol(Leg l, double strike, const QString &type) const override {
        const QDate e = env ? env->sb().optionExpiries(indexInfo(l).name).value(0) : QDate();
        const QString listed = env ? env->sb().optionSymbol(indexInfo(l).name, e, strike, type) : QString();
        return listed.isEmpty() ? Shell::optionSymbol(l, strike, type) : listed;
    }

    // One read of the watch of unfollowed placements, on the broker worker with the
    // session's token, and what the watch did with it; false when none was due (or
    // its answer did not come).
    bool watchRead() {
        JOL->enctoken = SandboxBroker::demoToken();
        JOL->your_user_id = SandboxBroker::demoUserId();
        if (!UnfollowedOrders::poll())
            return false;
        // The read, then the cancellation it may have asked for (on its own worker).
        return QTest::qWaitFor([] { return !BrokerWorker::busy(BrokerWorker::Kind::OrderWatch); }, 15000) &&
               QTest::qWaitFor([] { return !BrokerWorker::busy(BrokerWorker::Kind::WatchCancel); }, 25000);
    }

    // What the watch did at the read that found `late`, an order the broker made after
    // the minute: open, it was cancelled (one line, one cancel request) and the next
    // read has nothing more to say and opens no box; filled, one report of the book's
    // figures, `filled` such as "SELL 65 <symbol> at 136.65", also shown in the index's
    // box, and nothing cancelled.
    void expectWatchDealtWith(const SandboxOrder &late, const QString &filled, bool open) {
        const QString side = filled.section(' ', 0, 0);
        if (open) {
            const QString opened = QString("Unfollowed Order %1 (%2 %3) found open, Cancelling it")
                                       .arg(late.order_id, side, late.tradingsymbol);
            EXPECT_EQ(this->countOf(opened), 1) << this->console().toStdString();
            EXPECT_EQ(requestsTo("cancel").size(), 1);
            EXPECT_EQ(env->sb().order(late.order_id).status, "CANCELLED");
            ASSERT_TRUE(watchRead());
            EXPECT_EQ(this->countOf("Unfollowed Order"), 1) << "its end: nothing filled, nothing more to say";
            EXPECT_EQ(unfollowedOrderBox(NF), nullptr);
        } else {
            const QString report = QString("Unfollowed Order %1: %2, close it in Zerodha").arg(late.order_id, filled);
            EXPECT_EQ(this->countOf(report), 1) << this->console().toStdString();
            QWidget *box = unfollowedOrderBox(NF);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), "Unfollowed Order ( NIFTY )");
            QStringList texts;
            for (QLabel *l : box->findChildren<QLabel *>())
                texts << l->text();
            EXPECT_TRUE(texts.contains(report)) << texts.join('|').toStdString();
            EXPECT_TRUE(requestsTo("cancel").isEmpty());
        }
    }

    // The sandbox's order that bears the tag of the `n`th placement posted (0 first).
    SandboxOrder orderOfPost(int n) const {
        const QString tag = requestsTo("place").value(n).form.value("tag");
        for (const SandboxOrder &o : env->sb().orders())
            if (!tag.isEmpty() && o.tag == tag)
                return o;
        return {};
    }

    QVector<SandboxRequest> requestsTo(const QString &endpoint) const {
        QVector<SandboxRequest> out;
        for (const SandboxRequest &r : env->sb().requests())
            if (r.endpoint == endpoint)
                out << r;
        return out;
    }
};

#endif
