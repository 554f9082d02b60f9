// The fault soak: one signed-in run of more than thirty simulated minutes with all three
// legs trading REAL, while the sandbox injects faults at random from a fixed seed: lost
// placement answers, answers after the client's time-out, runs of failed order-book
// reads, refused and dropped websocket connections, a hung margins endpoint, partial
// fills then cancellations, and empty depth sides. The clock runs 24 times faster
// than the wall clock; a trader clicks strikes on every index in turn, under any booking plan, and
// answers the boxes. At the end the broker's book, positions and margins, the request log and the
// console must agree, and the window thread must never have been held longer than one
// request time-out outside a trading pass.
#ifdef JOL_HAVE_SANDBOX
#include "e2e/trading_day.h"
#include "feed/kite_ticker.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/modal.h"
#include "shell/numbers.h"
#include "shell/pass_meter.h"
#include "support/stall_monitor.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <thread>

namespace {

constexpr int kSpeed = 24;                 // simulated milliseconds per real one
constexpr int kRequestTimeoutMs = 1500;    // the client's bound of one request
constexpr qint64 kSimulatedMs = 32 * 60 * 1000;

enum class Fault {
    LostAnswer,       // the placement's answer is dropped (or carries no order id)
    LateAnswer,       // the answer comes after the client's time-out
    FailedReads,      // a run of failed order-book reads while a sale is pending
    RefusedFeed,      // the feed drops and refuses the next connections
    DroppedFeed,      // the feed drops (close 1006)
    HungMargins,      // the margins endpoint answers nothing for a while
    PartialThenCancel,// an order fills in part, stays open and is cancelled
    EmptyDepth,       // an option's bid or ask side empties for a while
};
const char *faultName(Fault f) {
    switch (f) {
    case Fault::LostAnswer: return "lost placement answer";
    case Fault::LateAnswer: return "answer after the time-out";
    case Fault::FailedReads: return "failed order-book reads";
    case Fault::RefusedFeed: return "refused feed connections";
    case Fault::DroppedFeed: return "dropped feed connection";
    case Fault::HungMargins: return "hung margins endpoint";
    case Fault::PartialThenCancel: return "partial fill, then cancel";
    case Fault::EmptyDepth: return "empty depth side";
    }
    return "";
}
const Fault kFaults[] = {Fault::LostAnswer,  Fault::LateAnswer, Fault::FailedReads,       Fault::RefusedFeed,
                         Fault::DroppedFeed, Fault::HungMargins, Fault::PartialThenCancel, Fault::EmptyDepth};

// How each leg's index moves and how far from it its stops are typed (by leg).
struct IndexPlan {
    double step;             // largest move of one price step
    double stopMin, stopMax; // typed stop distance
};
const IndexPlan kPlans[] = {{14.0, 12.0, 25.0}, {30.0, 25.0, 50.0}, {40.0, 30.0, 60.0}};

Leg legOfSymbol(const QString &symbol) {
    for (Leg l : ALL_LEGS)
        if (symbol.startsWith(indexInfo(l).optPrefix))
            return l;
    return NF;
}

class FaultSoak : public TradingDay {
protected:
    QDateTime instant() const override {
        return QDateTime(QDate(2026, 12, 14), QTime(9, 40), QTimeZone(19800));
    }
    SandboxOptions sandboxOptions() const override {
        SandboxOptions o;
        o.seed = 20261214;
        return o;
    }
    void beforeStartup() override { qputenv("JOL_REQUEST_TIMEOUT_MS", QByteArray::number(kRequestTimeoutMs)); }
    void beforeSignIn() override {
        TradingDay::beforeSignIn();
        paperAndReal = true;
        Modal::setAnswerer([this](QDialog *d) {
            boxes << d->windowTitle();
            if (d->windowTitle() == "Trading Mode Confirmation")
                return static_cast<int>(QMessageBox::Yes);
            // A trader keeps the session through a feed outage.
            if (d->windowTitle() == "Confirmation")
                return static_cast<int>(QMessageBox::No);
            return static_cast<int>(QDialog::Accepted);
        });
    }
    void TearDown() override {
        stopClock();
        TradingDay::TearDown();
        qunsetenv("JOL_REQUEST_TIMEOUT_MS");
    }

    // The clock of the program and of the sandbox, moved together from a thread of its
    // own so that it runs on while the window thread is held.
    void startClock() {
        running = true;
        clockThread = std::thread([this] {
            while (running) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                env->advance(10 * kSpeed);
            }
        });
    }
    void stopClock() {
        running = false;
        if (clockThread.joinable())
            clockThread.join();
    }

    // --- the trader: the indices in turn; an idle one gets a typed stop level and a
    // click on its ATM call or put. A finished row is cleared by showing another index.
    void trader() {
        answerBoxes();
        if (windingDown)
            return;
        const Leg leg = static_cast<Leg>(nextLeg);
        const QString name = indexInfo(leg).name;
        const LegFields &f = JOL->leg[leg];
        if (f.LEG || f.entryOrderPending() || !f.SharedPVar.empty() || ++waited > 40) {
            turn();
            return;
        }
        if (JOL->oc_symbol != name) {
            Win->button(indexInfo(leg).indexButton)->click();
            return;
        }
        const bool settled = JOL->SharedPVar.value(0) == name && JOL->SharedPVar.value(1) == name;
        if (!settled || !ladderFull())
            return;
        const QString row = QString::number(9 + leg);
        if (!Win->text("C" + row).isEmpty()) {
            Win->button(indexInfo((leg + 1) % 3).indexButton)->click();
            return;
        }
        // Any of the five booking plans.
        for (int presses = static_cast<int>(rng() % 5); presses > 0; --presses)
            Win->button("G12")->click();
        const bool call = rng() % 2 == 0;
        const double und = JOL->mkt[leg].Und_Value;
        std::uniform_real_distribution<double> dist(kPlans[leg].stopMin, kPlans[leg].stopMax);
        const double level = Num::round2(call ? und - dist(rng) : und + dist(rng));
        QLineEdit *cell = Win->edit((call ? "G" : "I") + row);
        cell->setText(Num::fixed2(level));
        QTest::keyClick(cell, Qt::Key_Return);
        Win->button(call ? "C3" : "E3")->click();
        ++clicks;
        turn();
    }
    void turn() {
        nextLeg = (nextLeg + 1) % 3;
        waited = 0;
    }

    // Order Problem boxes get RETRY once they have been seen for a moment; other
    // boxes are closed.
    void answerBoxes() {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *d = qobject_cast<QDialog *>(w);
            if (!d || !d->isVisible())
                continue;
            const QString title = d->windowTitle();
            if (!seenBoxes.contains(d)) {
                seenBoxes.insert(d);
                boxes << title;
                if (title.startsWith("Order Problem"))
                    ++orderProblemBoxes;
                continue;  // answered at the next look
            }
            if (title.startsWith("Order Problem")) {
                for (QPushButton *b : d->findChildren<QPushButton *>())
                    if (b->text() == "RETRY") {
                        b->click();
                        break;
                    }
            } else {
                d->reject();
            }
        }
    }

    // --- the market: each index walks in seeded steps around where it started, held
    // by the sandbox.
    void market() {
        SandboxStep s;
        for (int i = 0; i < 3; ++i) {
            std::uniform_real_distribution<double> d(-kPlans[i].step, kPlans[i].step);
            double move = d(rng) + 0.05 * (base[i] - levels[i]);
            if (windingDown)
                move = closingMove(static_cast<Leg>(i));
            levels[i] = Num::round2(levels[i] + move);
            s.levels.insert(indexInfo(i).name, levels[i]);
        }
        env->sb().step(s);
    }

    // At the close each index goes a step past the stop its open leg shows in H13 to
    // H15, and then stands still, so that the exit's limit price is met.
    double closingMove(Leg leg) const {
        const LegFields &f = JOL->leg[leg];
        const double stop = Win->text(QString("H%1").arg(13 + leg)).section(' ', 0, 0).toDouble();
        if (!f.LEG || stop <= 0)
            return 0;
        const double beyond = stop + (f.CEPE == "PE" ? 1 : -1) * kPlans[leg].step;
        return qBound(-kPlans[leg].step, beyond - levels[leg], kPlans[leg].step);
    }

    // --- the faults
    void injectFault() {
        if (windingDown)
            return;
        // Every kind in each round, in a seeded order. A hung margins endpoint comes in
        // the first round only: the batch of balance samples it spoils sets the pacing
        // to 5 s until a whole batch is answered again, and the run would trade little.
        if (faultOrder.isEmpty()) {
            for (Fault f : kFaults)
                if (f != Fault::HungMargins || injected[f] == 0)
                    faultOrder << f;
            std::shuffle(faultOrder.begin(), faultOrder.end(), rng);
        }
        const Fault f = faultOrder.takeFirst();
        SandboxBroker &sb = env->sb();
        switch (f) {
        case Fault::LostAnswer: {
            OrderScript s;
            s.answer = rng() % 3 == 0 ? OrderScript::Answer::NoOrderId : OrderScript::Answer::Lost;
            s.outcome = OrderScript::Outcome::Market;
            sb.scriptOrder(s);
            break;
        }
        case Fault::LateAnswer: {
            const int made[] = {0, 20000, OrderScript::kNeverMade};
            OrderScript s = lateAnswerScript(QString(), made[rng() % 3], OrderScript::Outcome::Market);
            s.answerDelayMs = kRequestTimeoutMs + 1000;
            sb.scriptOrder(s);
            break;
        }
        case Fault::FailedReads:
            // The next sale of a held option rests unfilled; once it is in the book the
            // reads fail long enough for its leg's Order Problem box.
            for (const SandboxPosition &p : sb.positions())
                if (p.quantity > 0) {
                    OrderScript s;
                    s.symbol = p.tradingsymbol;
                    s.outcome = OrderScript::Outcome::Open;
                    sb.scriptOrder(s);
                    readsFailFor = p.tradingsymbol;
                    break;
                }
            if (readsFailFor.isEmpty())
                sb.failNext("orders", SandboxFault::Kind::ServerError, 15);
            break;
        case Fault::RefusedFeed:
            sb.refuseNextConnections(2);
            sb.dropConnections();
            break;
        case Fault::DroppedFeed:
            sb.dropConnections();
            break;
        case Fault::HungMargins:
            sb.hang("margins", true);
            QTimer::singleShot(2000 + static_cast<int>(rng() % 1500), [this] { env->sb().hang("margins", false); });
            break;
        case Fault::PartialThenCancel:
            sb.scriptOrder(partialScript());
            break;
        case Fault::EmptyDepth: {
            QString sym;
            for (const SandboxPosition &p : sb.positions())
                if (p.quantity > 0)
                    sym = p.tradingsymbol;
            if (sym.isEmpty())
                sym = atmCallSymbol();
            const SandboxQuote q = sb.quote(sym);
            if (rng() % 2 == 0)
                sb.setOptionQuote(sym, 0.0, q.ask);
            else
                sb.setOptionQuote(sym, q.bid, 0.0);
            QTimer::singleShot(2000 + static_cast<int>(rng() % 2000), [this] { env->sb().clearQuoteOverrides(); });
            break;
        }
        }
        ++injected[f];
    }
    OrderScript partialScript() {
        OrderScript s;
        s.outcome = OrderScript::Outcome::Open;
        s.filledLots = 1;
        return s;
    }
    QString atmCallSymbol() const {
        const Leg leg = static_cast<Leg>(nextLeg);
        const QString index = indexInfo(leg).name;
        const QDate expiry = QDate::fromString(Win->text(indexInfo(leg).expiryCombo), "yyyy-MM-dd");
        const double step = leg == NF ? 50.0 : 100.0;
        return env->sb().optionSymbol(index, expiry, std::round(levels[leg] / step) * step, "CE");
    }
    // A scripted slow sale is in the book: its reads fail from now on for a while.
    void watchSlowSale() {
        if (readsFailFor.isEmpty())
            return;
        for (const SandboxOrder &o : env->sb().orders())
            if (o.tradingsymbol == readsFailFor && o.transaction_type == "SELL" && o.status == "OPEN") {
                env->sb().failNext("orders", SandboxFault::Kind::ServerError, 60);
                readsFailFor.clear();
                return;
            }
    }

    std::thread clockThread;
    std::atomic<bool> running{false};
    std::mt19937 rng{20261214};
    QVector<Fault> faultOrder;
    std::map<Fault, int> injected;
    double levels[3] = {0, 0, 0};
    double base[3] = {0, 0, 0};
    int nextLeg = 0;
    int waited = 0;  // trader ticks spent on the index whose turn it is
    int clicks = 0;
    int orderProblemBoxes = 0;
    bool windingDown = false;
    QString readsFailFor;
    QSet<QDialog *> seenBoxes;
    QElapsedTimer wall;
    // The window's responsiveness: the gaps between two 50 ms ticks, less the time
    // trading passes held the window meanwhile.
    int stalls = 0;
    StallMonitor window{[this] {
                            if (window.lastGapMs() > kRequestTimeoutMs)
                                ++stalls;
                        },
                        [] { return PassMeter::busyMs(); }};
};

} // namespace

TEST_F(FaultSoak, ThreeRealLegsTradeThroughThirtyMinutesOfFaults) {
    switchToReal();
    chooseTimeFrame("0");  // the trader types every stop level
    // Half a percent of the balance at risk a trade: three legs fit in the margin.
    QLineEdit *risk = Win->edit("H17");
    risk->setText("0.50");
    QTest::keyClick(risk, Qt::Key_Return);
    ASSERT_DOUBLE_EQ(GUI->H17_Value, 0.5);
    SandboxBroker &sb = env->sb();
    for (int i = 0; i < 3; ++i)
        base[i] = levels[i] = std::round(sb.indexLevel(indexInfo(i).name));
    const double liveBefore = sb.margins().live_balance;
    sb.clearRequests();
    const QDateTime start = sb.now();

    wall.start();
    QTimer traderTimer, marketTimer, faultTimer;
    QObject::connect(&traderTimer, &QTimer::timeout, [this] {
        trader();
        watchSlowSale();
    });
    QObject::connect(&marketTimer, &QTimer::timeout, [this] { market(); });
    QObject::connect(&faultTimer, &QTimer::timeout, [this, &faultTimer] {
        injectFault();
        faultTimer.start(3000 + static_cast<int>(rng() % 2000));
    });
    window.start();
    traderTimer.start(250);
    marketTimer.start(400);
    faultTimer.start(2000);
    startClock();

    ASSERT_TRUE(QTest::qWaitFor([&] { return sb.now() >= start.addMSecs(kSimulatedMs); }, 150000));

    // The close: no new trades and no faults; the market turns against every open leg.
    windingDown = true;
    faultTimer.stop();
    sb.hang("margins", false);
    sb.clearFaults();
    sb.clearOrderScripts();
    sb.clearQuoteOverrides();
    sb.refuseNextConnections(0);
    const bool closed = QTest::qWaitFor(
        [&] {
            for (Leg l : ALL_LEGS)
                if (JOL->leg[l].LEG || JOL->leg[l].entryOrderPending())
                    return false;
            for (const SandboxOrder &o : sb.orders())
                if (!o.ended.isValid())
                    return false;
            return true;
        },
        60000);
    if (!closed) {
        // What each leg was doing when the close gave up, and whether its passes run.
        QString ages[3];
        for (int l = 0; l < 3; ++l)
            ages[l] = Win->text(QString("A%1").arg(13 + l));
        QTest::qWait(3000);
        std::fprintf(stderr, "feed: connections %d, client connected %d\n", sb.connectionCount(),
                     kws_nse ? int(kws_nse->is_connected()) : -1);
        for (int l = 0; l < 3; ++l) {
            std::fprintf(stderr, "%s: held at %.2f, the program sees %.2f\n", indexInfo(l).name, levels[l],
                         JOL->mkt[l].Und_Value);
            const LegFields &f = JOL->leg[l];
            std::fprintf(stderr,
                         "%s: LEG %d stop %d %s und %.2f usl %.2f target %.2f count %d maybook %d book %d exit %d "
                         "I %d entry %d age %s -> %s\n",
                         indexInfo(l).name, f.LEG, f.Stop_Trail, qPrintable(f.CEPE), JOL->mkt[l].Und_Value,
                         f.Current_USL, f.My_UTarget, f.Trail_Count, f.MayBook,
                         static_cast<int>(f.bookingOrder.phase), static_cast<int>(f.exitOrder.phase),
                         GUI->leg[l].I_flag, f.entryOrderPending(), qPrintable(ages[l]),
                         qPrintable(Win->text(QString("A%1").arg(13 + l))));
        }
    }
    traderTimer.stop();
    marketTimer.stop();
    window.stop();
    stopClock();
    const qint64 simulated = start.msecsTo(sb.now());

    // --- the witnesses
    const QVector<SandboxOrder> orders = sb.orders();
    const QVector<Placement> placed = placements();
    const QString text = console();
    const int adopted = text.count(QRegularExpression("Order found in Zerodha Orders \\(\\d+\\), following it"));
    const QVector<double> results = finalResults();
    double resultSum = 0;
    for (double r : results)
        resultSum += r;
    const double cash = brokerCash(orders);
    int bought[3] = {0, 0, 0};
    for (const SandboxOrder &o : orders)
        if (o.transaction_type == "BUY" && o.filled_quantity > 0)
            ++bought[legOfSymbol(o.tradingsymbol)];

    if (qEnvironmentVariableIsSet("JOL_E2E_DUMP")) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        for (const SandboxRequest &r : sb.requests())
            if (r.endpoint != "historical" && r.endpoint != "margins")
                std::fprintf(stderr, "%s %s %s %d %s %s\n", qPrintable(r.at.toString("HH:mm:ss.zzz")),
                             qPrintable(r.endpoint), qPrintable(r.form.value("tradingsymbol")), r.status,
                             qPrintable(r.fault), qPrintable(r.form.value("transaction_type")));
    }
    std::printf("\n  Fault soak: %.1f simulated minutes in %.1f s, %d strike clicks\n", simulated / 60000.0,
                wall.elapsed() / 1000.0, clicks);
    std::printf("  %-34s %6s\n", "fault injected", "count");
    for (Fault f : kFaults)
        std::printf("  %-34s %6d\n", faultName(f), injected[f]);
    std::printf("  %-34s %6d\n", "orders placed (POST)", placed.size());
    std::printf("  %-34s %6d\n", "orders made by the broker", orders.size());
    std::printf("  %-34s %6d\n", "orders adopted after a lost answer", adopted);
    std::printf("  %-34s %6d\n", "Order Problem boxes", orderProblemBoxes);
    std::printf("  %-34s %6d\n", "legs closed with a final result", results.size());
    for (int l = 0; l < 3; ++l)
        std::printf("  %-34s %6d\n", qPrintable(QString("%1 legs bought").arg(indexInfo(l).name)), bought[l]);
    std::printf("  %-34s %6lld\n", "longest hold outside passes (ms)", static_cast<long long>(window.maxGapMs()));
    std::printf("  %-34s %6d\n", "stalls over one request time-out", stalls);
    std::fflush(stdout);

    EXPECT_TRUE(closed) << "open legs or live orders remain";
    EXPECT_GE(simulated, 30 * 60 * 1000);
    for (Fault f : kFaults)
        EXPECT_GT(injected[f], 0) << faultName(f);
    // Every order the broker made was followed to its end: none is live, nothing is
    // held at the broker.
    for (const SandboxOrder &o : orders)
        EXPECT_TRUE(o.ended.isValid()) << o.order_id.toStdString() << " " << o.status.toStdString();
    for (const SandboxPosition &p : sb.positions())
        EXPECT_EQ(p.quantity, 0) << p.tradingsymbol.toStdString();
    // No leg placed an order while an earlier one of it could still trade, and each
    // bought position is one leg the program trailed.
    QVector<SandboxOrder> byLeg[3];
    for (const SandboxOrder &o : orders)
        byLeg[legOfSymbol(o.tradingsymbol)] << o;
    for (int l = 0; l < 3; ++l) {
        for (int i = 1; i < byLeg[l].size(); ++i)
            EXPECT_GE(byLeg[l][i].requested, byLeg[l][i - 1].ended)
                << byLeg[l][i].order_id.toStdString() << " placed while " << byLeg[l][i - 1].order_id.toStdString()
                << " was live";
        EXPECT_EQ(bought[l], text.count(QString("Started %1 Trailing Position").arg(indexInfo(l).name)))
            << indexInfo(l).name;
        EXPECT_GE(bought[l], 1) << indexInfo(l).name << " never traded";
    }
    for (const Placement &p : placed)
        EXPECT_EQ(p.quantity % indexInfo(legOfSymbol(p.symbol)).lotSize, 0) << p.symbol.toStdString();
    // The final results add up to what the broker paid and took.
    EXPECT_NEAR(resultSum, Num::round2(cash), 0.01 * (results.size() + 1));
    EXPECT_NEAR(sb.margins().live_balance - liveBefore, Num::round2(cash), 0.01 * (orders.size() + 1));
    EXPECT_EQ(stalls, 0) << "longest hold outside a trading pass: " << window.maxGapMs() << " ms";
    EXPECT_GE(results.size(), 3) << "too few trades to show anything";
    EXPECT_LT(wall.elapsed(), 170000);
}
#endif
