// The fault soak: one signed-in run with all three legs trading REAL, while the sandbox
// injects faults at random from a seed: lost placement answers, answers after the
// client's time-out, orders the broker makes long after their lost answer, runs of
// failed order-book reads, hung positions, orders and margins endpoints, refused and
// dropped websocket connections, partial fills then cancellations, and empty depth
// sides. Every fault ends by itself. The clock runs 24 times faster than the wall clock;
// a trader clicks strikes on every index in turn, under any booking plan, and answers
// the boxes. At the end the broker's book, positions and margins, the request log and
// the console must agree; the legs must have traded, the order book must have been
// readable and the feed up for most of the run; and the window thread must never have
// been held longer than a trading pass's requests and pauses allow, nor for long
// outside the passes.
//
// 32 simulated minutes from 09:40 by default (scripts/test). The whole session, 09:40
// to 15:20, is the same test with JOL_SOAK_MINUTES=340; JOL_SOAK_SEED changes the
// market, the trader and the faults (README, Tests).
#ifdef JOL_HAVE_SANDBOX
#include "e2e/trading_day.h"
#include "feed/kite_ticker.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/modal.h"
#include "shell/numbers.h"
#include "shell/order_track.h"
#include "shell/order_watch.h"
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
#include <optional>
#include <random>
#include <thread>

namespace {

constexpr int kSpeed = 24;                 // simulated milliseconds per real one
constexpr int kRequestTimeoutMs = 1500;    // the client's bound of one request
constexpr int kPassReadTimeoutMs = 500;    // and of a read inside a trading pass
// The close waits longer than the feed client's longest pause between two connection
// attempts (60 s), so that a feed that was down when the faults stopped is back and the
// open legs' stops see live prices.
constexpr int kCloseAllowanceMs = 90000;
// A pass may hold the window for its requests' bounds and its pauses, and this much more
// for its own work.
constexpr qint64 kPassSlackMs = 1000;
// Outside the passes nothing should hold the window for long.
constexpr int kOutsideHoldBelowMs = 3000;

// The run's length in simulated minutes and its seed.
int soakMinutes() {
    bool ok = false;
    const int m = qEnvironmentVariableIntValue("JOL_SOAK_MINUTES", &ok);
    return ok && m > 0 ? m : 32;
}
quint64 soakSeed() {
    bool ok = false;
    const quint64 s = qEnvironmentVariable("JOL_SOAK_SEED").toULongLong(&ok);
    return ok ? s : 20261214;
}

enum class Fault {
    LostAnswer,       // the placement's answer is dropped (or carries no order id)
    LateAnswer,       // the answer comes after the client's time-out
    MadeLate,         // the answer is lost and the broker makes the order 90 s later
    FailedReads,      // a run of failed order-book reads while a sale is pending
    RefusedFeed,      // the feed drops and refuses the next connections
    DroppedFeed,      // the feed drops (close 1006)
    HungMargins,      // the margins endpoint answers nothing for a while
    HungPositions,    // the positions endpoint answers nothing for a while
    HungOrders,       // the order book answers nothing for a while
    PartialThenCancel,// an order fills in part, stays open and is cancelled
    EmptyDepth,       // an option's bid or ask side empties for a while
};
const char *faultName(Fault f) {
    switch (f) {
    case Fault::LostAnswer: return "lost placement answer";
    case Fault::LateAnswer: return "answer after the time-out";
    case Fault::MadeLate: return "order made 90 s after a lost answer";
    case Fault::FailedReads: return "failed order-book reads";
    case Fault::RefusedFeed: return "refused feed connections";
    case Fault::DroppedFeed: return "dropped feed connection";
    case Fault::HungMargins: return "hung margins endpoint";
    case Fault::HungPositions: return "hung positions endpoint";
    case Fault::HungOrders: return "hung order book";
    case Fault::PartialThenCancel: return "partial fill, then cancel";
    case Fault::EmptyDepth: return "empty depth side";
    }
    return "";
}
const Fault kFaults[] = {Fault::LostAnswer,    Fault::LateAnswer,    Fault::MadeLate,   Fault::FailedReads,
                         Fault::RefusedFeed,   Fault::DroppedFeed,   Fault::HungMargins, Fault::HungPositions,
                         Fault::HungOrders,    Fault::PartialThenCancel, Fault::EmptyDepth};

// An order the broker makes after a lost answer is waited for this long (simulated);
// one made later is its slot's only if the slot's next placement finds it first, else
// the watch's: cancelled while open, reported once filled. Half of them rest open.
constexpr qint64 kLateWindowMs = OrderTrack::kLateWindowMs;
constexpr int kMadeLateMs = 90000;

// A run of failed order-book reads: long enough for a leg's fifteen failed reads (a
// pass a wall second, 24 simulated seconds), and never longer.
constexpr int kFailedReads = 45;
constexpr qint64 kFailedReadsWithinMs = 10 * 60 * 1000;
// Refused feed connections: the next two attempts, within five simulated minutes. The
// client's pauses between attempts grow to a minute of wall time (24 simulated
// minutes) while it is refused; a refusal that waited for its attempt however long
// would meet each of them once the next round of faults came first, and keep the feed
// down for the rest of the day (seen: 0.05 of a session up).
constexpr qint64 kRefusalsWithinMs = 5 * 60 * 1000;
// A scripted slow sale that has not reached the book this long after the fault was set
// is given up (its leg sold otherwise, or not at all).
constexpr qint64 kSlowSaleWaitMs = 15 * 60 * 1000;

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

// The broker's cash for an order: what it paid for a sale, less what it took for a buy.
double cashOf(const SandboxOrder &o) { return (o.transaction_type == "SELL" ? 1 : -1) * o.average_price * o.filled_quantity; }

// The alert boxes as they open. An Order Problem box asks whether to drop a leg with a
// sale order pending: the leg must have one at that moment. Unfollowed Order boxes are
// counted.
class BoxWatch : public QObject {
public:
    int orderProblem = 0;
    int orderProblemWithoutOrder = 0;
    int unfollowed = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        auto *d = e->type() == QEvent::Show ? qobject_cast<QDialog *>(o) : nullptr;
        if (!d || d->property("soakSeen").toBool())
            return false;
        d->setProperty("soakSeen", true);
        const QString title = d->windowTitle();
        if (title.startsWith("Order Problem")) {
            ++orderProblem;
            for (Leg l : ALL_LEGS)
                if (title == QString("Order Problem ( %1 )").arg(indexInfo(l).name) && !JOL->leg[l].saleOrderPending())
                    ++orderProblemWithoutOrder;
        } else if (title.startsWith("Unfollowed Order")) {
            ++unfollowed;
        }
        return false;
    }
};

class FaultSoak : public TradingDay {
protected:
    QDateTime instant() const override {
        return QDateTime(QDate(2026, 12, 14), QTime(9, 40), QTimeZone(19800));
    }
    SandboxOptions sandboxOptions() const override {
        SandboxOptions o;
        o.seed = soakSeed();
        return o;
    }
    void beforeStartup() override {
        qputenv("JOL_REQUEST_TIMEOUT_MS", QByteArray::number(kRequestTimeoutMs));
        qputenv("JOL_PASS_READ_TIMEOUT_MS", QByteArray::number(kPassReadTimeoutMs));
    }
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
        qunsetenv("JOL_PASS_READ_TIMEOUT_MS");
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

    // --- what the run saw, sampled with the trader: the feed's connection, in simulated
    // time.
    void sampleFeed() {
        const QDateTime now = env->sb().now();
        if (lastSample.isValid()) {
            const qint64 ms = lastSample.msecsTo(now);
            sampledMs += ms;
            if (feedWasUp)
                feedUpMs += ms;
        }
        lastSample = now;
        feedWasUp = kws_nse && kws_nse->is_connected();
    }

    // --- the faults. Each one ends by itself: a run of failures by its count or its
    // time, a hang or an empty side by a timer, a script with the order it shapes.
    void injectFault() {
        if (windingDown)
            return;
        for (int tries = 0; tries < 2 * static_cast<int>(std::size(kFaults)); ++tries) {
            // Every kind in each round, in a seeded order. A hung margins endpoint comes
            // in the first round only: the batch of balance samples it spoils sets the
            // pacing to 5 s until a whole batch is answered again, and the run would
            // trade little. Orders made late come twice a round, so that a short run
            // sees both an open one and a filled one, each its slot's or the watch's.
            if (faultOrder.isEmpty()) {
                for (Fault f : kFaults) {
                    if (f != Fault::HungMargins || injected[f] == 0)
                        faultOrder << f;
                    if (f == Fault::MadeLate)
                        faultOrder << f;
                }
                std::shuffle(faultOrder.begin(), faultOrder.end(), rng);
            }
            const Fault f = faultOrder.takeFirst();
            if (inject(f)) {
                ++injected[f];
                return;
            }
        }
    }
    // Sets the fault; false when it cannot be set now (one run of failed reads at a time).
    bool inject(Fault f) {
        SandboxBroker &sb = env->sb();
        switch (f) {
        case Fault::LostAnswer: {
            OrderScript s;
            s.answer = rng() % 3 == 0 ? OrderScript::Answer::NoOrderId : OrderScript::Answer::Lost;
            s.outcome = OrderScript::Outcome::Market;
            sb.scriptOrder(s);
            return true;
        }
        case Fault::LateAnswer: {
            const int made[] = {0, 20000, OrderScript::kNeverMade};
            OrderScript s = lateAnswerScript(QString(), made[rng() % 3], OrderScript::Outcome::Market);
            s.answerDelayMs = kRequestTimeoutMs + 1000;
            sb.scriptOrder(s);
            injectedNeverMade += s.madeAfterMs == OrderScript::kNeverMade;
            return true;
        }
        case Fault::MadeLate: {
            const bool restsOpen = rng() % 2 == 0;
            OrderScript s = lateAnswerScript(QString(), kMadeLateMs,
                                             restsOpen ? OrderScript::Outcome::Open : OrderScript::Outcome::Fill);
            s.answerDelayMs = kRequestTimeoutMs + 1000;
            sb.scriptOrder(s);
            return true;
        }
        case Fault::FailedReads: {
            const QDateTime now = sb.now();
            if (!slowSale.isEmpty() || (failedReadsUntil.isValid() && now < failedReadsUntil))
                return false;
            // The next sale of a held option rests unfilled; once it is in the book the
            // reads fail long enough for its leg's Order Problem box.
            for (const SandboxPosition &p : sb.positions())
                if (p.quantity > 0) {
                    OrderScript s;
                    s.symbol = p.tradingsymbol;
                    s.outcome = OrderScript::Outcome::Open;
                    sb.scriptOrder(s);
                    slowSale = p.tradingsymbol;
                    slowSaleSince = now;
                    return true;
                }
            failReads(15);
            return true;
        }
        case Fault::RefusedFeed:
            sb.refuseNextConnections(2, kRefusalsWithinMs);
            sb.dropConnections();
            return true;
        case Fault::DroppedFeed:
            sb.dropConnections();
            return true;
        case Fault::HungMargins:
        case Fault::HungPositions:
        case Fault::HungOrders: {
            const QString endpoint = f == Fault::HungMargins ? "margins" : f == Fault::HungPositions ? "positions" : "orders";
            sb.hang(endpoint, true);
            QTimer::singleShot(2000 + static_cast<int>(rng() % 1500), [this, endpoint] { env->sb().hang(endpoint, false); });
            return true;
        }
        case Fault::PartialThenCancel: {
            OrderScript s;
            s.outcome = OrderScript::Outcome::Open;
            s.filledLots = 1;
            sb.scriptOrder(s);
            return true;
        }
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
            return true;
        }
        }
        return false;
    }
    void failReads(int count) {
        env->sb().failNextWithin("orders", SandboxFault::Kind::ServerError, count, kFailedReadsWithinMs);
        failedReadsUntil = env->sb().now().addMSecs(kFailedReadsWithinMs);
    }
    QString atmCallSymbol() const {
        const Leg leg = static_cast<Leg>(nextLeg);
        const QString index = indexInfo(leg).name;
        const QDate expiry = QDate::fromString(Win->text(indexInfo(leg).expiryCombo), "yyyy-MM-dd");
        const double step = leg == NF ? 50.0 : 100.0;
        return env->sb().optionSymbol(index, expiry, std::round(levels[leg] / step) * step, "CE");
    }
    // The scripted slow sale is in the book: its reads fail from now on for a while.
    // Only that order starts the run (a sale asked for after the fault was set), never
    // another open sale of the symbol, and never twice.
    void watchSlowSale() {
        if (slowSale.isEmpty())
            return;
        SandboxBroker &sb = env->sb();
        if (slowSaleSince.msecsTo(sb.now()) > kSlowSaleWaitMs) {
            slowSale.clear();
            return;
        }
        for (const SandboxOrder &o : sb.orders())
            if (o.tradingsymbol == slowSale && o.transaction_type == "SELL" && o.status == "OPEN" &&
                o.requested >= slowSaleSince) {
                failReads(kFailedReads);
                slowSale.clear();
                return;
            }
    }

    std::thread clockThread;
    std::atomic<bool> running{false};
    std::mt19937 rng{static_cast<std::mt19937::result_type>(soakSeed())};
    QVector<Fault> faultOrder;
    std::map<Fault, int> injected;
    int injectedNeverMade = 0;  // of the answers after the time-out, those never made
    double levels[3] = {0, 0, 0};
    double base[3] = {0, 0, 0};
    int nextLeg = 0;
    int waited = 0;  // trader ticks spent on the index whose turn it is
    int clicks = 0;
    BoxWatch boxWatch;
    bool windingDown = false;
    QString slowSale;          // the symbol of the scripted slow sale not in the book yet
    QDateTime slowSaleSince;
    QDateTime failedReadsUntil;
    QSet<QDialog *> seenBoxes;
    QElapsedTimer wall;
    QDateTime lastSample;
    bool feedWasUp = false;
    qint64 sampledMs = 0, feedUpMs = 0;
    // The window's responsiveness outside the passes: the gaps between two 50 ms ticks,
    // less the time trading passes held the window meanwhile. The passes' own holds are
    // the pass meter's.
    int stalls = 0;
    StallMonitor window{[this] {
                            if (window.lastGapMs() > kRequestTimeoutMs)
                                ++stalls;
                        },
                        [] { return PassMeter::busyMs(); }};
};

} // namespace

TEST_F(FaultSoak, ThreeRealLegsTradeThroughASessionOfFaults) {
    const qint64 simulatedMs = qint64(soakMinutes()) * 60 * 1000;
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
    PassMeter::resetHolds();
    QTimer traderTimer, marketTimer, faultTimer;
    QObject::connect(&traderTimer, &QTimer::timeout, [this] {
        trader();
        watchSlowSale();
        sampleFeed();
    });
    QObject::connect(&marketTimer, &QTimer::timeout, [this] { market(); });
    QObject::connect(&faultTimer, &QTimer::timeout, [this, &faultTimer] {
        injectFault();
        faultTimer.start(3000 + static_cast<int>(rng() % 2000));
    });
    qApp->installEventFilter(&boxWatch);
    window.start();
    traderTimer.start(250);
    marketTimer.start(400);
    faultTimer.start(2000);
    startClock();

    const int tradingWallMs = static_cast<int>(simulatedMs / kSpeed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sb.now() >= start.addMSecs(simulatedMs); }, tradingWallMs * 2 + 30000));
    const QDateTime tradingEnd = sb.now();
    const qint64 tradingWall = wall.elapsed();
    const qint64 feedUp = feedUpMs, feedSampled = sampledMs;

    // The close: no new trades and no faults; the market turns against every open leg.
    windingDown = true;
    faultTimer.stop();
    sb.hang("margins", false);
    sb.hang("positions", false);
    sb.hang("orders", false);
    sb.clearFaults();
    // The scripts no placement took: what was injected less these is what the broker met.
    int scriptsLeftMadeLate = 0, scriptsLeftNeverMade = 0;
    for (const OrderScript &s : sb.orderScripts()) {
        scriptsLeftMadeLate += s.madeAfterMs == kMadeLateMs;
        scriptsLeftNeverMade += s.madeAfterMs == OrderScript::kNeverMade;
    }
    sb.clearOrderScripts();
    sb.clearQuoteOverrides();
    sb.refuseNextConnections(0);
    // Done: no leg open, no entry pending, every order in the book ended, every order
    // the broker still had to make made, and the watch holding only placements whose
    // order the broker never makes.
    const auto settled = [&] {
        for (Leg l : ALL_LEGS)
            if (JOL->leg[l].LEG || JOL->leg[l].entryOrderPending())
                return false;
        for (const SandboxOrder &o : sb.orders())
            if (!o.ended.isValid())
                return false;
        QSet<QString> neverMade;
        for (const SandboxOrder &o : sb.unmadeOrders()) {
            if (o.placed.isValid())
                return false;
            neverMade.insert(o.tag);
        }
        for (const WatchedPlacement &w : JOL->Order_Watch.placements)
            if (!neverMade.contains(w.intent.tag))
                return false;
        return true;
    };
    const bool closed = QTest::qWaitFor(settled, kCloseAllowanceMs);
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
        for (const WatchedPlacement &w : JOL->Order_Watch.placements)
            std::fprintf(stderr, "watched: %s %s %s\n", qPrintable(w.intent.tag), qPrintable(w.intent.symbol),
                         qPrintable(w.orderId));
        for (const SandboxOrder &o : sb.unmadeOrders())
            std::fprintf(stderr, "unmade: %s %s %s\n", qPrintable(o.order_id), qPrintable(o.tag),
                         qPrintable(o.placed.toString("HH:mm:ss")));
    }
    traderTimer.stop();
    marketTimer.stop();
    window.stop();
    stopClock();
    qApp->removeEventFilter(&boxWatch);
    const qint64 simulated = start.msecsTo(sb.now());
    const double tradingHours = start.msecsTo(tradingEnd) / 3600000.0;

    // --- the witnesses
    const QVector<SandboxOrder> orders = sb.orders();
    const QVector<Placement> placed = placements();
    const QString text = console();
    // The orders a slot found after a lost answer and followed, by id.
    QSet<QString> adoptedIds;
    static const QRegularExpression foundLine("found in Zerodha Orders \\((\\d+)\\), following it");
    for (auto it = foundLine.globalMatch(text); it.hasNext();)
        adoptedIds.insert(it.next().captured(1));
    // What the watch of unfollowed placements did, by order id: the open ones it
    // cancelled, the filled units it reported.
    struct Report {
        QString side, symbol;
        int units = 0;
        double average = 0;
    };
    QSet<QString> watchCancelled;
    QMap<QString, Report> watchReported;
    int watchCancelLines = 0, watchReportLines = 0;
    {
        static const QRegularExpression cancelLine("Unfollowed Order (\\d+) \\((\\w+) (\\S+)\\) found open, Cancelling it");
        for (auto it = cancelLine.globalMatch(text); it.hasNext(); ++watchCancelLines)
            watchCancelled.insert(it.next().captured(1));
        static const QRegularExpression reportLine(
            "Unfollowed Order (\\d+): (\\w+) (\\d+) (\\S+) at ([0-9.]+), close it in Zerodha");
        for (auto it = reportLine.globalMatch(text); it.hasNext(); ++watchReportLines) {
            const QRegularExpressionMatch m = it.next();
            watchReported.insert(m.captured(1), {m.captured(2), m.captured(4), m.captured(3).toInt(),
                                                 m.captured(5).toDouble()});
        }
    }
    const int watchUnknown = text.count(QRegularExpression("Unfollowed Order \\S+ still unknown, check Zerodha Orders"));
    const OrderWatch watch = JOL->Order_Watch;
    // The orders a lost answer made: within the minute the slot waits, after it, or never.
    const auto madeLate = [](const SandboxOrder &o) { return o.requested.msecsTo(o.placed) > kLateWindowMs; };
    QVector<SandboxOrder> late;
    int madeInWindow = 0, madeInWindowAdopted = 0;
    for (const SandboxOrder &o : orders) {
        if (madeLate(o))
            late << o;
        else if (o.requested < o.placed) {
            ++madeInWindow;
            madeInWindowAdopted += adoptedIds.contains(o.order_id);
        }
    }
    int lateAdopted = 0, lateCancelled = 0, lateReported = 0;
    for (const SandboxOrder &o : late) {
        lateAdopted += adoptedIds.contains(o.order_id);
        lateCancelled += watchCancelled.contains(o.order_id);
        lateReported += watchReported.contains(o.order_id);
    }
    QVector<SandboxOrder> neverMade;
    for (const SandboxOrder &o : sb.unmadeOrders())
        if (!o.placed.isValid())
            neverMade << o;

    // The legs' own orders are all but those the watch acted on. Each index's own orders
    // in time order are its legs: a BUY starts one, the SELLs after it are its sales.
    const auto watchs = [&](const SandboxOrder &o) {
        return watchCancelled.contains(o.order_id) || watchReported.contains(o.order_id);
    };
    struct LegAccount {
        QString symbol;
        int bought = 0, sold = 0, sales = 0;
        double buyAverage = 0, cash = 0;
        int net() const { return bought - sold; }
    };
    QVector<LegAccount> legs[3];
    int sellsWithoutLeg = 0;
    {
        QVector<SandboxOrder> own;
        for (const SandboxOrder &o : orders)
            if (!watchs(o))
                own << o;
        std::stable_sort(own.begin(), own.end(),
                         [](const SandboxOrder &a, const SandboxOrder &b) { return a.requested < b.requested; });
        for (const SandboxOrder &o : own) {
            QVector<LegAccount> &list = legs[legOfSymbol(o.tradingsymbol)];
            if (o.transaction_type == "BUY") {
                if (o.filled_quantity == 0)
                    continue;  // a request that bought nothing is no leg
                LegAccount a;
                a.symbol = o.tradingsymbol;
                a.bought = o.filled_quantity;
                a.buyAverage = o.average_price;
                a.cash = cashOf(o);
                list << a;
            } else if (list.isEmpty() || list.last().symbol != o.tradingsymbol) {
                sellsWithoutLeg += o.filled_quantity > 0;
            } else {
                list.last().sold += o.filled_quantity;
                list.last().sales += o.filled_quantity > 0;
                list.last().cash += cashOf(o);
            }
        }
    }
    // How each leg ended, in the console's order per index: its final result, or the
    // broker holding none of its lots (no result).
    QVector<std::optional<double>> endings[3];
    {
        static const QRegularExpression ending(
            "SQ-PO (\\S+) Final P/L: (-?[0-9.]+),|Tr-SL (\\S+) Rejected, Check Zerodha Orders & Positions");
        for (auto it = ending.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (!m.captured(1).isEmpty())
                endings[legOfSymbol(m.captured(1))] << m.captured(2).toDouble();
            else
                endings[legOfSymbol(m.captured(3))] << std::nullopt;
        }
    }
    // The units of each option the watch reported, bought less sold, and sold.
    QMap<QString, int> reportedNet, reportedSold, legsLeft;
    for (auto it = watchReported.constBegin(); it != watchReported.constEnd(); ++it) {
        const bool sell = it->side == "SELL";
        reportedNet[it->symbol] += sell ? -it->units : it->units;
        if (sell)
            reportedSold[it->symbol] += it->units;
    }
    double cash = 0;
    for (const SandboxOrder &o : orders)
        cash += cashOf(o);
    int bought[3] = {0, 0, 0}, withResult = 0, withoutPosition = 0;
    for (int l = 0; l < 3; ++l) {
        bought[l] = legs[l].size();
        for (int i = 0; i < legs[l].size() && i < endings[l].size(); ++i) {
            legsLeft[legs[l][i].symbol] += legs[l][i].net();
            (endings[l][i] ? withResult : withoutPosition) += 1;
        }
    }
    const int legsBought = bought[0] + bought[1] + bought[2];
    // The order book as the program could read it while the market ran.
    int reads = 0, goodReads = 0;
    for (const SandboxRequest &r : sb.requests())
        if (r.endpoint == "orders" && r.at <= tradingEnd) {
            ++reads;
            goodReads += r.status == 200 && r.fault.isEmpty();
        }
    const double goodReadShare = reads > 0 ? double(goodReads) / reads : 0.0;
    const double feedUpShare = feedSampled > 0 ? double(feedUp) / feedSampled : 0.0;
    const double legsPerHour = tradingHours > 0 ? legsBought / tradingHours : 0.0;
    QString lastStart;
    {
        static const QRegularExpression started("(\\d\\d:\\d\\d:\\d\\d), \\*+  Started \\w+ Trailing Position");
        for (auto it = started.globalMatch(text); it.hasNext();)
            lastStart = it.next().captured(1);
    }
    const PassMeter::Hold longest = PassMeter::longest();
    const PassMeter::Hold over = PassMeter::furthestOver();

    if (qEnvironmentVariableIsSet("JOL_E2E_DUMP")) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        for (const SandboxRequest &r : sb.requests())
            if (r.endpoint != "historical" && r.endpoint != "margins")
                std::fprintf(stderr, "%s %s %s %d %s %s %s\n", qPrintable(r.at.toString("HH:mm:ss.zzz")),
                             qPrintable(r.endpoint), qPrintable(r.form.value("tradingsymbol")), r.status,
                             qPrintable(r.fault), qPrintable(r.form.value("transaction_type")),
                             qPrintable(r.form.value("tag")));
        for (const SandboxOrder &o : orders)
            std::fprintf(stderr, "order %s %s %s %s %d/%d at %.2f, asked %s made %s ended %s\n",
                         qPrintable(o.order_id), qPrintable(o.tag), qPrintable(o.transaction_type),
                         qPrintable(o.tradingsymbol), o.filled_quantity, o.quantity, o.average_price,
                         qPrintable(o.requested.toString("HH:mm:ss")), qPrintable(o.placed.toString("HH:mm:ss")),
                         qPrintable(o.ended.toString("HH:mm:ss")));
    }
    std::printf("\n  Fault soak (seed %llu): %.1f simulated minutes from %s in %.1f s (trading %.1f s), %d strike "
                "clicks\n",
                static_cast<unsigned long long>(soakSeed()), simulated / 60000.0,
                qPrintable(start.toString("HH:mm")), wall.elapsed() / 1000.0, tradingWall / 1000.0, clicks);
    std::printf("  %-46s %8s\n", "fault injected", "count");
    for (Fault f : kFaults)
        std::printf("  %-46s %8d\n", faultName(f), injected[f]);
    std::printf("  %-46s %8d\n", "orders placed (POST)", placed.size());
    std::printf("  %-46s %8d\n", "orders made by the broker", orders.size());
    std::printf("  %-46s %8d\n", "orders adopted after a lost answer", adoptedIds.size());
    std::printf("  %-46s %5d/%2d\n", "  of them made within the minute", madeInWindowAdopted, madeInWindow);
    std::printf("  %-46s %8d\n", "  by their tag (the watch's count)", watch.adoptedByTag);
    std::printf("  %-46s %8d\n", "orders made after the minute", late.size());
    std::printf("  %-46s %8d\n", "  adopted by their slot's next placement", lateAdopted);
    std::printf("  %-46s %8d\n", "  cancelled open by the watch", lateCancelled);
    std::printf("  %-46s %8d\n", "  reported filled by the watch", lateReported);
    std::printf("  %-46s %8d\n", "placements whose order is never made", neverMade.size());
    std::printf("  %-46s %8d\n", "  still watched at the end", watch.placements.size());
    std::printf("  %-46s %8d  (counted %d)\n", "Unfollowed Order: cancelled (lines)", watchCancelLines,
                watch.cancelled);
    std::printf("  %-46s %8d  (counted %d)\n", "Unfollowed Order: fills reported (lines)", watchReportLines,
                watch.reported);
    std::printf("  %-46s %8d\n", "Unfollowed Order boxes", boxWatch.unfollowed);
    for (auto it = reportedNet.constBegin(); it != reportedNet.constEnd(); ++it) {
        int units = 0;
        for (const SandboxPosition &p : sb.positions())
            if (p.tradingsymbol == it.key())
                units = p.quantity;
        std::printf("  %-46s %8d  (reported %d, legs' lots it took %d)\n",
                    qPrintable(QString("  units left in %1").arg(it.key())), units, it.value(),
                    legsLeft.value(it.key()));
    }
    std::printf("  %-46s %8d\n", "Order Problem boxes", boxWatch.orderProblem);
    std::printf("  %-46s %8d\n", "  of them with no sale order pending", boxWatch.orderProblemWithoutOrder);
    std::printf("  %-46s %8d\n", "legs closed with a final result", withResult);
    std::printf("  %-46s %8d\n", "legs ended on an empty broker position", withoutPosition);
    for (int l = 0; l < 3; ++l)
        std::printf("  %-46s %8d\n", qPrintable(QString("%1 legs bought").arg(indexInfo(l).name)), bought[l]);
    std::printf("  %-46s %8s\n", "last leg started at", qPrintable(lastStart.isEmpty() ? QString("-") : lastStart));
    std::printf("  %-46s %8.1f\n", "legs bought per simulated hour", legsPerHour);
    std::printf("  %-46s %8.3f  (%d of %d)\n", "share of good order-book reads", goodReadShare, goodReads, reads);
    std::printf("  %-46s %8.3f\n", "share of the time the feed was up", feedUpShare);
    std::printf("  %-46s %8lld  (allowed %lld)\n", "longest hold inside a pass (ms)",
                static_cast<long long>(longest.heldMs), static_cast<long long>(longest.allowedMs));
    std::printf("  %-46s %8lld  (held %lld, allowed %lld)\n", "furthest a pass went past its allowance (ms)",
                static_cast<long long>(over.overMs()), static_cast<long long>(over.heldMs),
                static_cast<long long>(over.allowedMs));
    std::printf("  %-46s %8d\n", "longest hold outside passes (ms)", window.maxGapMs());
    std::printf("  %-46s %8d\n", "stalls over one request time-out", stalls);
    std::fflush(stdout);

    EXPECT_TRUE(closed) << "open legs, live orders, orders still to be made or watched orders remain";
    EXPECT_GE(simulated, simulatedMs);
    for (Fault f : kFaults)
        EXPECT_GT(injected[f], 0) << faultName(f);
    // Every order the broker made was followed to its end: none is live.
    for (const SandboxOrder &o : orders)
        EXPECT_TRUE(o.ended.isValid()) << o.order_id.toStdString() << " " << o.status.toStdString();
    // A late order made within the minute is always found and followed.
    EXPECT_EQ(madeInWindowAdopted, madeInWindow);

    // --- the orders made after the minute: as many as the broker was scripted to make
    // and did; each one is its slot's (found by its next placement before the watch
    // acted) or the watch's (cancelled while open, its fill reported with the book's
    // figures), never both; and only such orders are the watch's.
    EXPECT_EQ(late.size(), injected[Fault::MadeLate] - scriptsLeftMadeLate);
    for (const SandboxOrder &o : late) {
        const bool adopted = adoptedIds.contains(o.order_id);
        const bool cancelledByWatch = watchCancelled.contains(o.order_id);
        const bool reported = watchReported.contains(o.order_id);
        EXPECT_NE(adopted, cancelledByWatch || reported)
            << o.order_id.toStdString() << " made at " << o.placed.toString("HH:mm:ss").toStdString()
            << ": adopted " << adopted << ", cancelled by the watch " << cancelledByWatch << ", reported " << reported;
        if (adopted)
            continue;
        if (o.filled_quantity > 0) {
            if (!reported) {
                ADD_FAILURE() << o.order_id.toStdString() << " filled " << o.filled_quantity << ", not reported";
                continue;
            }
            const Report &r = watchReported[o.order_id];
            EXPECT_EQ(r.side, o.transaction_type) << o.order_id.toStdString();
            EXPECT_EQ(r.symbol, o.tradingsymbol) << o.order_id.toStdString();
            EXPECT_EQ(r.units, o.filled_quantity) << o.order_id.toStdString();
            EXPECT_DOUBLE_EQ(r.average, Num::round2(o.average_price)) << o.order_id.toStdString();
        } else {
            EXPECT_FALSE(reported) << o.order_id.toStdString();
            EXPECT_TRUE(cancelledByWatch) << o.order_id.toStdString() << " " << o.status.toStdString();
            EXPECT_EQ(o.status, "CANCELLED") << o.order_id.toStdString();
        }
    }
    for (const QString &id : watchCancelled + QSet<QString>(watchReported.keyBegin(), watchReported.keyEnd())) {
        bool isLate = false;
        for (const SandboxOrder &o : late)
            isLate = isLate || o.order_id == id;
        EXPECT_TRUE(isLate) << "the watch acted on " << id.toStdString() << ", an order made within the minute";
    }
    // The watch's own counts agree with its lines, once each.
    EXPECT_EQ(watchCancelLines, watchCancelled.size());
    EXPECT_EQ(watchReportLines, watchReported.size());
    EXPECT_EQ(watch.cancelled, watchCancelLines);
    EXPECT_EQ(watch.reported, watchReportLines);
    EXPECT_EQ(watch.adoptedByTag, adoptedIds.size()) << "every order found after a lost answer is found by its tag";
    // A box for each report, but at most one open per index: a report may find its
    // index's box still open.
    EXPECT_GE(boxWatch.unfollowed, watchReportLines > 0 ? 1 : 0);
    EXPECT_LE(boxWatch.unfollowed, watchReportLines);
    // What the broker never made stays watched, to be named at the logout; nothing else does.
    EXPECT_EQ(neverMade.size(), injectedNeverMade - scriptsLeftNeverMade);
    {
        QSet<QString> watched, never;
        for (const WatchedPlacement &w : watch.placements)
            watched.insert(w.intent.tag);
        for (const SandboxOrder &o : neverMade)
            never.insert(o.tag);
        EXPECT_EQ(watched, never);
    }
    EXPECT_EQ(watchUnknown, 0) << "no logout or console close in the run";

    // --- positions and money. No leg placed an order while an earlier one of it could
    // still trade, and each leg the broker bought is one the program trailed.
    QVector<SandboxOrder> byLeg[3];
    for (const SandboxOrder &o : orders)
        if (!watchs(o))
            byLeg[legOfSymbol(o.tradingsymbol)] << o;
    for (int l = 0; l < 3; ++l) {
        for (int i = 1; i < byLeg[l].size(); ++i)
            EXPECT_GE(byLeg[l][i].requested, byLeg[l][i - 1].ended)
                << byLeg[l][i].order_id.toStdString() << " placed while " << byLeg[l][i - 1].order_id.toStdString()
                << " was live";
        EXPECT_EQ(bought[l], text.count(QString("Started %1 Trailing Position").arg(indexInfo(l).name)))
            << indexInfo(l).name;
        if (bought[l] == 0) {
            QStringList its;
            for (const QString &line : text.split('\n'))
                if (line.contains(indexInfo(l).name))
                    its << line;
            const LegFields &f = JOL->leg[l];
            ADD_FAILURE() << indexInfo(l).name << " never traded; leg " << f.LEG << ", entry pending "
                          << f.entryOrderPending() << ", request " << f.SharedPVar.type.toStdString() << " " << f.SharedPVar.strike
                          << ", rejected " << f.Order_Rejected << ", its last lines:\n"
                          << its.mid(std::max(0, int(its.size()) - 25)).join('\n').toStdString();
        }
        EXPECT_EQ(endings[l].size(), legs[l].size()) << indexInfo(l).name << ": a leg without its ending";
    }
    EXPECT_EQ(sellsWithoutLeg, 0) << "a SELL of the legs' own sold what no leg held";
    for (const Placement &p : placed)
        EXPECT_EQ(p.quantity % indexInfo(legOfSymbol(p.symbol)).lotSize, 0) << p.symbol.toStdString();
    // Each leg sold what it bought, and its final result is what the broker paid and took
    // for it; unless an order the watch reported sold some of its lots first: then the
    // leg sold (or, finding none left, settled) only the rest, and its result is that of
    // the lots it sold itself. A leg never sells more than it bought.
    for (int l = 0; l < 3; ++l)
        for (int i = 0; i < legs[l].size() && i < endings[l].size(); ++i) {
            const LegAccount &a = legs[l][i];
            const std::string which = a.symbol.toStdString() + " leg " + std::to_string(i + 1);
            EXPECT_GE(a.net(), 0) << which << " sold " << a.sold << " of " << a.bought;
            if (a.net() > 0) {
                EXPECT_GT(reportedSold.value(a.symbol), 0)
                    << which << ": " << a.net() << " units left at the broker, taken by no reported order";
            }
            if (endings[l][i]) {
                EXPECT_NEAR(*endings[l][i], Num::round2(a.cash + a.buyAverage * a.net()), 0.01 * (a.sales + 1))
                    << which;
            } else {
                EXPECT_GT(a.net(), 0) << which << " ended on an empty position with all its lots sold by itself";
            }
        }
    // At the broker: in each option what the watch reported, less the legs' lots its
    // sales took; the reported sales took no more than they sold.
    QSet<QString> symbols;
    for (const SandboxPosition &p : sb.positions()) {
        symbols.insert(p.tradingsymbol);
        EXPECT_EQ(p.quantity, reportedNet.value(p.tradingsymbol) + legsLeft.value(p.tradingsymbol))
            << p.tradingsymbol.toStdString();
    }
    for (auto it = legsLeft.constBegin(); it != legsLeft.constEnd(); ++it) {
        EXPECT_LE(it.value(), reportedSold.value(it.key())) << it.key().toStdString();
        if (it.value() != 0 || reportedNet.value(it.key()) != 0) {
            EXPECT_TRUE(symbols.contains(it.key())) << it.key().toStdString();
        }
    }
    // The balance moved by what the broker paid and took for all the orders.
    EXPECT_NEAR(sb.margins().live_balance - liveBefore, Num::round2(cash), 0.01 * (orders.size() + 1));

    // What the soak is for: the faults slow the trading, they do not stop it. The bounds
    // sit well below what runs of 32 minutes and of whole sessions gave (seeds 1 to 5
    // and the default) and well above what a stopped session gives:
    // - legs bought per simulated hour: 8 to 37 seen; a session whose trading stopped
    //   in its first minutes (an order book unreadable for the rest of the day) makes
    //   about one an hour;
    // - the last leg started in the last quarter of the run (at least its last half
    //   hour): whole sessions start their last one within minutes of the end; one that
    //   lost its feed at 12:44 for good did not;
    // - the share of good order-book reads: a run of failed reads ends after 45 of them
    //   or ten simulated minutes and a hang after 3.5 s, so it stayed above 0.4 even in
    //   short runs whose few reads met a whole run of failures (0.41 to 0.97 seen);
    //   a book unreadable most of the day gave 0.02;
    // - the share of the time the feed is up: the refused and dropped connections of
    //   every round keep it down for about half of the time by design (the client waits
    //   2, 4 and 8 s of wall time between its tries, minutes of simulated time; 0.46 to
    //   0.80 seen); a feed that never came back after the trader kept the session (at
    //   12:44) gave 0.33.
    EXPECT_GE(legsPerHour, 5.0);
    const qint64 lastQuarterMs = std::max<qint64>(simulatedMs / 4, 30 * 60 * 1000);
    const QTime lastStartTime = QTime::fromString(lastStart, "HH:mm:ss");
    EXPECT_TRUE(lastStartTime.isValid() && lastStartTime >= tradingEnd.time().addMSecs(-lastQuarterMs))
        << "the last leg started at " << lastStart.toStdString();
    EXPECT_GE(goodReadShare, 0.3);
    EXPECT_GE(feedUpShare, 0.4);

    // The window: a pass holds it no longer than the bounds of its requests and its
    // pauses allow (and a second for its own work), nothing else holds it for long.
    EXPECT_LE(over.overMs(), kPassSlackMs) << "a pass held the window " << over.heldMs << " ms, its requests and "
                                           << "pauses allow " << over.allowedMs << " ms";
    EXPECT_LT(window.maxGapMs(), kOutsideHoldBelowMs) << "longest hold outside a trading pass";
    EXPECT_EQ(stalls, 0) << "longest hold outside a trading pass: " << window.maxGapMs() << " ms";

    // The Order Problem box, whose YES drops a leg, only ever asks about a leg with a
    // sale order pending.
    EXPECT_EQ(boxWatch.orderProblemWithoutOrder, 0);

    EXPECT_GE(withResult, 3) << "too few trades to show anything";
    EXPECT_LT(wall.elapsed(), tradingWallMs + tradingWallMs / 2 + kCloseAllowanceMs + 30000);
}
#endif
