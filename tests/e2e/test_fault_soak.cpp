// The fault soak: one signed-in run with all three legs trading REAL, while the sandbox
// injects faults at random from a seed: lost placement answers, answers after the
// client's time-out, orders the broker makes long after their lost answer, runs of
// failed order-book reads, hung positions, orders and margins endpoints, refused and
// dropped websocket connections, partial fills then cancellations, and empty depth
// sides; a whole session also meets one feed outage long enough for the feed
// supervision to spend its reconnection attempts and ask the forced-logout question.
// Every fault ends by itself. The clock runs 24 times faster than the wall clock; a
// trader clicks strikes on every index in turn, under any booking plan, and answers the
// boxes (No to the forced logout).
//
// What a trader needs is then read from the witnesses, never from the program's own
// counters: the broker's book, positions and request log, and the console. Each leg's
// orders are its BUY and every SELL it placed (by the tags of the request log's POSTs),
// late ones included; its last final result must be what the broker paid and took for
// them, but for the proceeds of units an Unfollowed Order report names; the leg's
// symbol must be back where it stood, but for those units; and a report may only name
// units no leg could hold. The legs must have traded to the end, the order book must
// have been readable and the feed up for most of the run; and the window thread must
// never have been held longer than a trading pass's requests and pauses allow, nor for
// long outside the passes.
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
// The longest a trading pass may hold the window: two requests at their whole bound (a
// positions check that has met two time-outs in a row gets it, and a placement), the
// half-second pause after each of two placements, and half a second of its own work.
// One ceiling for every pass, whatever requests it made.
constexpr qint64 kPassPauseMs = 500;
constexpr qint64 kPassCeilingMs = 2 * kRequestTimeoutMs + 2 * kPassPauseMs + 500;
// Outside the passes nothing should hold the window for long.
constexpr int kOutsideHoldBelowMs = 3000;

// A run of this many simulated minutes or more is a whole session: it meets the long
// feed outage, and the feed must be up for more of the time.
constexpr int kWholeDayMinutes = 240;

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
// the watch's: cancelled while open; once filled, a sale is taken into its leg as far
// as the leg held it, and the rest, or a buy, reported. Half of them rest open.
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
// The long outage of a whole session: the feed is refused until the supervision has
// spent its attempts (five, 1, 3, 9, 27 and 81 main-cycle passes apart, then one more
// pass: about two minutes of wall time at a pass a second, close to an hour of simulated
// time) and the trader has answered No to the forced-logout question; then the soak
// lifts the refusals. Should the question never come, they lapse after this long.
constexpr int kLongRefusals = 100000;
constexpr qint64 kLongRefusalWithinMs = 150 * 60 * 1000;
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

// --- the witnesses, read after the run: the broker's book and request log, and the
// console. Nothing here reads the program's own figures.

// One console line, with the exchange time it starts with (invalid when it has none).
struct Line {
    QTime at;
    QString text;
};
QVector<Line> consoleLines(const QString &text) {
    static const QRegularExpression stamp("^(\\d\\d:\\d\\d:\\d\\d), ");
    QVector<Line> out;
    for (const QString &l : text.split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = stamp.match(l.trimmed());
        out.push_back({m.hasMatch() ? QTime::fromString(m.captured(1), "HH:mm:ss") : QTime(), l});
    }
    return out;
}

// "Late Sale {id}: {units} sold at {average}, taken into the leg", and "Unfollowed Order
// {id}: {SIDE} {units} {symbol} at {average}, close it in Zerodha".
struct Units {
    QString id, side, symbol;
    int units = 0;
    double average = 0;
};
QVector<Units> lateSaleLines(const QString &text) {
    static const QRegularExpression re("Tr-SL (\\S+) Late Sale (\\d+): (\\d+) sold at ([0-9.]+), taken into the leg");
    QVector<Units> out;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.push_back({m.captured(2), "SELL", m.captured(1), m.captured(3).toInt(), m.captured(4).toDouble()});
    }
    return out;
}
QVector<Units> reportLines(const QString &text) {
    static const QRegularExpression re(
        "Unfollowed Order (\\d+): (\\w+) (\\d+) (\\S+) at ([0-9.]+), close it in Zerodha");
    QVector<Units> out;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.push_back({m.captured(1), m.captured(2), m.captured(4), m.captured(3).toInt(), m.captured(5).toDouble()});
    }
    return out;
}
// The order ids the lines matching `pattern` name in their first group.
QSet<QString> idsIn(const QString &text, const QString &pattern) {
    QSet<QString> out;
    const QRegularExpression re(pattern);
    for (auto it = re.globalMatch(text); it.hasNext();)
        out.insert(it.next().captured(1));
    return out;
}

// One real leg: its BUY and the SELLs it placed between its BUY and the next BUY of its
// index (the request log's POSTs, in time order), found in the book by their tags; a
// sale the broker made or filled late is the leg's all the same.
struct LegLedger {
    Leg index = NF;
    int ordinal = 0;  // the index's n-th leg, from 1
    QString symbol;
    SandboxOrder buy;
    QVector<QPair<QString, QDateTime>> salePosts;  // each of its SELLs' tag and when it was asked for
    QVector<SandboxOrder> sales;   // the orders they made
    QVector<double> results;       // its Final P/L lines in turn: the last is its result
    int taken = 0;                 // units of its sales the console took in as late sales
    int reportedUnits = 0;         // units of its sales reported, beyond what it held
    double reportedProceeds = 0;   // what the broker paid for those

    double cash() const {
        double c = cashOf(buy);
        for (const SandboxOrder &o : sales)
            c += cashOf(o);
        return c;
    }
    int sold() const {
        int units = 0;
        for (const SandboxOrder &o : sales)
            units += o.filled_quantity;
        return units;
    }
    int ordersFilled() const {
        int n = 1;
        for (const SandboxOrder &o : sales)
            n += o.filled_quantity > 0;
        return n;
    }
    std::string name() const {
        return QString("%1 leg %2 (%3)").arg(indexInfo(index).name).arg(ordinal).arg(symbol).toStdString();
    }
    // Its orders, for a failure's message.
    std::string describe() const {
        QString d = name().c_str();
        QVector<SandboxOrder> orders{buy};
        orders += sales;
        for (const SandboxOrder &o : orders)
            d += QString("\n  %1 %2 %3 %4/%5 at %6, %7, asked %8 made %9 ended %10")
                     .arg(o.order_id, o.tag, o.transaction_type)
                     .arg(o.filled_quantity)
                     .arg(o.quantity)
                     .arg(o.average_price, 0, 'f', 2)
                     .arg(o.status, o.requested.toString("HH:mm:ss"), o.placed.toString("HH:mm:ss"),
                          o.ended.toString("HH:mm:ss"));
        QStringList r;
        for (double x : results)
            r << QString::number(x, 'f', 2);
        d += QString("\n  results [%1], cash %2, taken %3, reported %4 for %5")
                 .arg(r.join(", "))
                 .arg(cash(), 0, 'f', 2)
                 .arg(taken)
                 .arg(reportedUnits)
                 .arg(reportedProceeds, 0, 'f', 2);
        return d.toStdString();
    }
};

struct Ledger {
    QVector<LegLedger> legs;
    QHash<QString, int> legOfOrder;  // order id -> its leg in `legs`
    QStringList problems;            // what the request log itself shows wrong
};

// The legs from the request log and the book. A BUY that bought nothing, or whose order
// the console reported as unfollowed, is no leg; it still ends the range of the leg
// before it.
Ledger ledgerOf(const QVector<SandboxOrder> &book, const QVector<SandboxRequest> &requests,
                const QSet<QString> &reportedBuys) {
    Ledger l;
    QHash<QString, SandboxOrder> byTag;
    for (const SandboxOrder &o : book)
        if (!o.tag.isEmpty())
            byTag.insert(o.tag, o);
    QSet<QString> tags;
    int current[3] = {-1, -1, -1};
    int ordinal[3] = {0, 0, 0};
    for (const SandboxRequest &r : requests) {
        if (r.endpoint != "place")
            continue;
        const QString tag = r.form.value("tag"), symbol = r.form.value("tradingsymbol");
        const Leg index = legOfSymbol(symbol);
        if (tag.isEmpty())
            l.problems << QString("a placement of %1 without a tag").arg(symbol);
        else if (tags.contains(tag))
            l.problems << QString("the tag %1 twice").arg(tag);
        tags.insert(tag);
        const bool made = !tag.isEmpty() && byTag.contains(tag);
        const SandboxOrder o = made ? byTag.value(tag) : SandboxOrder();
        if (r.form.value("transaction_type") == "BUY") {
            current[index] = -1;
            if (!made || o.filled_quantity == 0 || reportedBuys.contains(o.order_id))
                continue;
            LegLedger leg;
            leg.index = index;
            leg.ordinal = ++ordinal[index];
            leg.symbol = symbol;
            leg.buy = o;
            current[index] = l.legs.size();
            l.legOfOrder.insert(o.order_id, l.legs.size());
            l.legs << leg;
            continue;
        }
        if (current[index] < 0) {
            l.problems << QString("SELL %1 %2 (tag %3) asked for at %4 while no leg of %5 was open")
                              .arg(r.form.value("quantity"), symbol, tag, r.at.toString("HH:mm:ss"),
                                   indexInfo(index).name);
            continue;
        }
        LegLedger &leg = l.legs[current[index]];
        if (symbol != leg.symbol)
            l.problems << QString("SELL of %1 (tag %2) inside the leg of %3").arg(symbol, tag, leg.symbol);
        leg.salePosts.push_back({tag, r.at});
        if (made) {
            leg.sales << o;
            l.legOfOrder.insert(o.order_id, current[index]);
        }
    }
    return l;
}

// Each Final P/L line to its leg: the line right after a "Late Sale" line belongs to
// that sale's leg (one that had ended and takes the sale into its result); any other to
// the leg its index started last.
void attributeResults(Ledger &l, const QVector<Line> &lines) {
    static const QRegularExpression started("Started (\\w+) Trailing Position");
    static const QRegularExpression late("Tr-SL \\S+ Late Sale (\\d+):");
    static const QRegularExpression final("SQ-PO (\\S+) Final P/L: (-?[0-9.]+),");
    QVector<int> legsOf[3];
    for (int i = 0; i < l.legs.size(); ++i)
        legsOf[l.legs[i].index] << i;
    int startedCount[3] = {0, 0, 0};
    int afterLateSale = -1;  // the leg of the late sale on the line before, if any
    for (const Line &line : lines) {
        int lateLeg = -1;
        if (const QRegularExpressionMatch m = started.match(line.text); m.hasMatch()) {
            for (Leg i : ALL_LEGS)
                if (m.captured(1) == indexInfo(i).name)
                    ++startedCount[i];
        } else if (const QRegularExpressionMatch m = late.match(line.text); m.hasMatch()) {
            lateLeg = l.legOfOrder.value(m.captured(1), -1);
            if (lateLeg < 0)
                l.problems << "a late sale of no leg: " + line.text;
        } else if (const QRegularExpressionMatch m = final.match(line.text); m.hasMatch()) {
            const Leg index = legOfSymbol(m.captured(1));
            const int n = startedCount[index];
            const int current = n > 0 && n <= legsOf[index].size() ? legsOf[index][n - 1] : -1;
            const int leg = afterLateSale >= 0 ? afterLateSale : current;
            if (leg < 0 || l.legs[leg].symbol != m.captured(1))
                l.problems << "a final result of no leg: " + line.text;
            else
                l.legs[leg].results << m.captured(2).toDouble();
        }
        afterLateSale = lateLeg;
    }
}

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
    // time; the long outage's time apart from the rest.
    void sampleFeed() {
        const QDateTime now = env->sb().now();
        if (lastSample.isValid()) {
            const qint64 ms = lastSample.msecsTo(now);
            (sampledInOutage ? outageSampledMs : sampledMs) += ms;
            if (feedWasUp)
                (sampledInOutage ? outageUpMs : feedUpMs) += ms;
        }
        lastSample = now;
        feedWasUp = kws_nse && kws_nse->is_connected();
        sampledInOutage = outageRunning();
    }

    // --- the long outage of a whole session.
    bool outageRunning() const { return outageStart.isValid() && !outageEnd.isValid(); }
    int questionsAsked() const { return boxes.count("Confirmation"); }
    void startOutage() {
        SandboxBroker &sb = env->sb();
        outageStart = sb.now();
        questionsBefore = questionsAsked();
        sb.refuseNextConnections(kLongRefusals, kLongRefusalWithinMs);
        sb.dropConnections();
    }
    // The question answered: the refusals are lifted, and the outage ends when the feed
    // is back.
    void watchOutage() {
        if (!outageRunning())
            return;
        SandboxBroker &sb = env->sb();
        if (!outageLifted.isValid() &&
            (questionsAsked() > questionsBefore || outageStart.msecsTo(sb.now()) > kLongRefusalWithinMs)) {
            outageLifted = sb.now();
            if (questionsAsked() > questionsBefore)
                questionAt = sb.now();
            sb.refuseNextConnections(0);
        }
        if (outageLifted.isValid() && kws_nse && kws_nse->is_connected())
            outageEnd = sb.now();
    }

    // --- the faults. Each one ends by itself: a run of failures by its count or its
    // time, a hang or an empty side by a timer, a script with the order it shapes.
    void injectFault() {
        if (windingDown)
            return;
        if (outageAt.isValid() && !outageStart.isValid() && env->sb().now() >= outageAt) {
            startOutage();
            return;
        }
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
            // The next sale of an option a leg holds rests unfilled; once it is in the book
            // the reads fail long enough for its leg's Order Problem box.
            if (const QString symbol = legHeldSymbol(); !symbol.isEmpty()) {
                OrderScript s;
                s.symbol = symbol;
                s.outcome = OrderScript::Outcome::Open;
                sb.scriptOrder(s);
                slowSale = symbol;
                slowSaleSince = now;
                return true;
            }
            failReads(15);
            return true;
        }
        case Fault::RefusedFeed:
            // Not during the long outage, whose refusals it would replace.
            if (outageRunning())
                return false;
            sb.refuseNextConnections(2, kRefusalsWithinMs);
            sb.dropConnections();
            return true;
        case Fault::DroppedFeed:
            if (outageRunning())
                return false;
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
    // An option held at the broker beyond what the Unfollowed Order reports left there
    // (units the trader was told to close himself): one a leg holds.
    QString legHeldSymbol() const {
        QHash<QString, int> reported;
        for (const Units &r : reportLines(console()))
            reported[r.symbol] += r.side == "SELL" ? -r.units : r.units;
        for (const SandboxPosition &p : env->sb().positions())
            if (p.quantity - reported.value(p.tradingsymbol) > 0)
                return p.tradingsymbol;
        return QString();
    }
    // A slow sale that never came ends with its script: left waiting, it would make a
    // sale of the symbol rest open hours later (and, piled up over a long feed outage
    // that held the legs' sales back, one after the other for the rest of the day). The
    // other scripts stay as they were, in their order; placements are made on this
    // thread, so none takes one meanwhile.
    void dropSlowSaleScript() {
        SandboxBroker &sb = env->sb();
        QVector<OrderScript> keep = sb.orderScripts();
        for (int i = 0; i < keep.size(); ++i)
            if (keep[i].symbol == slowSale && keep[i].outcome == OrderScript::Outcome::Open) {
                keep.removeAt(i);
                sb.clearOrderScripts();
                for (const OrderScript &s : keep)
                    sb.scriptOrder(s);
                return;
            }
    }
    // The scripted slow sale is in the book: its reads fail from now on for a while.
    // Only that order starts the run (a sale asked for after the fault was set), never
    // another open sale of the symbol, and never twice.
    void watchSlowSale() {
        if (slowSale.isEmpty())
            return;
        SandboxBroker &sb = env->sb();
        if (slowSaleSince.msecsTo(sb.now()) > kSlowSaleWaitMs) {
            dropSlowSaleScript();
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
    bool feedWasUp = false, sampledInOutage = false;
    qint64 sampledMs = 0, feedUpMs = 0;  // outside the long outage
    qint64 outageSampledMs = 0, outageUpMs = 0;
    // The long outage: when it is due, began, its refusals were lifted (the question
    // answered, or their time run out) and the feed was back.
    QDateTime outageAt, outageStart, outageLifted, outageEnd, questionAt;
    int questionsBefore = 0;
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
    const bool wholeDay = soakMinutes() >= kWholeDayMinutes;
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
    sb.clearRequests();
    const QDateTime start = sb.now();
    // A whole session meets the long outage once, at a seeded moment of its first half,
    // early enough that the legs trade on long after it.
    if (wholeDay)
        outageAt = start.addMSecs(simulatedMs / 5 + static_cast<qint64>(rng() % (simulatedMs / 5)));

    wall.start();
    PassMeter::resetHolds();
    QTimer traderTimer, marketTimer, faultTimer;
    QObject::connect(&traderTimer, &QTimer::timeout, [this] {
        trader();
        watchSlowSale();
        watchOutage();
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
    const qint64 outageUp = outageUpMs, outageSampled = outageSampledMs;

    // The close: no new trades and no faults; the market turns against every open leg.
    windingDown = true;
    faultTimer.stop();
    sb.hang("margins", false);
    sb.hang("positions", false);
    sb.hang("orders", false);
    sb.clearFaults();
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
    const QVector<SandboxRequest> requests = sb.requests();
    const QVector<Placement> placed = placements();
    const QString text = console();
    const QVector<Line> lines = consoleLines(text);
    QHash<QString, SandboxOrder> bookById;
    for (const SandboxOrder &o : orders)
        bookById.insert(o.order_id, o);
    // The orders a slot found by its tag after a lost answer and followed; the open ones
    // the watch cancelled; the sales taken into their legs late; the units reported.
    const QSet<QString> adoptedIds = idsIn(text, "found in Zerodha Orders \\((\\d+)\\), following it");
    const QSet<QString> watchCancelled =
        idsIn(text, "Unfollowed Order (\\d+) \\(\\w+ \\S+\\) found open, Cancelling it");
    const QVector<Units> taken = lateSaleLines(text);
    const QVector<Units> reports = reportLines(text);
    QSet<QString> takenIds, reportedIds, reportedBuys;
    QHash<QString, int> takenUnits, reportedUnits;
    int takenUnitsAll = 0, reportedUnitsAll = 0;
    for (const Units &t : taken) {
        takenIds.insert(t.id);
        takenUnits[t.id] += t.units;
        takenUnitsAll += t.units;
    }
    for (const Units &r : reports) {
        EXPECT_FALSE(reportedIds.contains(r.id)) << "order " << r.id.toStdString() << " reported twice";
        reportedIds.insert(r.id);
        reportedUnits[r.id] += r.units;
        reportedUnitsAll += r.units;
        if (r.side == "BUY")
            reportedBuys.insert(r.id);
    }
    const auto namedByWatch = [&](const QString &id) {
        return watchCancelled.contains(id) || takenIds.contains(id) || reportedIds.contains(id);
    };
    const int watchUnknown =
        text.count(QRegularExpression("Unfollowed Order \\S+ still unknown, check Zerodha Orders"));
    const int questions = questionsAsked();
    const int noPositionEndings =
        text.count(QRegularExpression("Tr-SL \\S+ Rejected, Check Zerodha Orders & Positions"));

    // The legs and their results.
    Ledger ledger = ledgerOf(orders, requests, reportedBuys);
    attributeResults(ledger, lines);
    for (const Units &t : taken)
        if (const int leg = ledger.legOfOrder.value(t.id, -1); leg >= 0)
            ledger.legs[leg].taken += t.units;
    for (const Units &r : reports)
        if (const int leg = ledger.legOfOrder.value(r.id, -1); leg >= 0 && bookById.contains(r.id)) {
            ledger.legs[leg].reportedUnits += r.units;
            ledger.legs[leg].reportedProceeds += r.units * bookById.value(r.id).average_price;
        }
    int bought[3] = {0, 0, 0}, withResult = 0;
    for (const LegLedger &leg : ledger.legs) {
        ++bought[leg.index];
        withResult += !leg.results.isEmpty();
    }
    const int legsBought = ledger.legs.size();
    // The order book as the program could read it while the market ran.
    int reads = 0, goodReads = 0;
    for (const SandboxRequest &r : requests)
        if (r.endpoint == "orders" && r.at <= tradingEnd) {
            ++reads;
            goodReads += r.status == 200 && r.fault.isEmpty();
        }
    const double goodReadShare = reads > 0 ? double(goodReads) / reads : 0.0;
    const double feedUpShare = feedSampled > 0 ? double(feedUp) / feedSampled : 0.0;
    const double feedUpShareAll =
        feedSampled + outageSampled > 0 ? double(feedUp + outageUp) / (feedSampled + outageSampled) : 0.0;
    const double legsPerHour = tradingHours > 0 ? legsBought / tradingHours : 0.0;
    // The last leg each index started, and the last of all.
    QTime lastStart[3];
    {
        static const QRegularExpression started("Started (\\w+) Trailing Position");
        for (const Line &line : lines)
            if (const QRegularExpressionMatch m = started.match(line.text); m.hasMatch())
                for (Leg l : ALL_LEGS)
                    if (m.captured(1) == indexInfo(l).name)
                        lastStart[l] = line.at;
    }
    // The last quarter of the run (at least its last half hour). A short run's is short
    // beside what the faults may do to one leg: a sale resting open while the reads fail
    // for ten minutes, then cancelled, a booking whose answer is lost while the reads
    // fail, one after the other. A leg of a short run that began before its last quarter
    // may be held through it, but it is selling: a sale of its index goes out in the
    // quarter. Not so in a whole session.
    const qint64 lastQuarterMs = std::max<qint64>(simulatedMs / 4, 30 * 60 * 1000);
    const QTime lastQuarter = tradingEnd.time().addMSecs(-lastQuarterMs);
    bool sellingThrough[3] = {false, false, false};
    for (const SandboxRequest &r : requests)
        if (r.endpoint == "place" && r.form.value("transaction_type") == "SELL" &&
            r.at >= tradingEnd.addMSecs(-lastQuarterMs) && r.at <= tradingEnd) {
            const Leg l = legOfSymbol(r.form.value("tradingsymbol"));
            sellingThrough[l] = sellingThrough[l] || (lastStart[l].isValid() && lastStart[l] < lastQuarter);
        }
    const PassMeter::Hold longest = PassMeter::longest();

    if (qEnvironmentVariableIsSet("JOL_E2E_DUMP")) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        for (const SandboxRequest &r : requests)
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
        for (const LegLedger &leg : ledger.legs)
            std::fprintf(stderr, "%s\n", leg.describe().c_str());
    }
    std::printf("\n  Fault soak (seed %llu): %.1f simulated minutes from %s in %.1f s (trading %.1f s), %d strike "
                "clicks\n",
                static_cast<unsigned long long>(soakSeed()), simulated / 60000.0,
                qPrintable(start.toString("HH:mm")), wall.elapsed() / 1000.0, tradingWall / 1000.0, clicks);
    std::printf("  %-46s %8s\n", "fault injected", "count");
    for (Fault f : kFaults)
        std::printf("  %-46s %8d\n", faultName(f), injected[f]);
    std::printf("  %-46s %8d\n", "feed refused until the attempts are spent", int(outageStart.isValid()));
    if (outageStart.isValid())
        std::printf("  %-46s %8s  (question %s, back %s)\n", "  from", qPrintable(outageStart.toString("HH:mm")),
                    qPrintable(questionAt.isValid() ? questionAt.toString("HH:mm") : QString("-")),
                    qPrintable(outageEnd.isValid() ? outageEnd.toString("HH:mm") : QString("-")));
    std::printf("  %-46s %8d\n", "forced-logout questions (answered No)", questions);
    std::printf("  %-46s %8d\n", "orders placed (POST)", placed.size());
    std::printf("  %-46s %8d\n", "orders made by the broker", orders.size());
    std::printf("  %-46s %8d\n", "orders found by their tag and followed", adoptedIds.size());
    std::printf("  %-46s %8d\n", "Unfollowed Order: open ones cancelled", watchCancelled.size());
    std::printf("  %-46s %8d  (%d units)\n", "late sales taken into their legs (lines)", taken.size(),
                takenUnitsAll);
    std::printf("  %-46s %8d  (%d units)\n", "Unfollowed Order: orders reported", reports.size(), reportedUnitsAll);
    std::printf("  %-46s %8d\n", "Unfollowed Order boxes", boxWatch.unfollowed);
    std::printf("  %-46s %8d\n", "Order Problem boxes", boxWatch.orderProblem);
    std::printf("  %-46s %8d\n", "  of them with no sale order pending", boxWatch.orderProblemWithoutOrder);
    std::printf("  %-46s %8d\n", "legs closed with a final result", withResult);
    std::printf("  %-46s %8d\n", "legs ended on an empty broker position", noPositionEndings);
    for (int l = 0; l < 3; ++l)
        std::printf("  %-46s %8d  (last started %s%s)\n", qPrintable(QString("%1 legs bought").arg(indexInfo(l).name)),
                    bought[l], qPrintable(lastStart[l].isValid() ? lastStart[l].toString("HH:mm:ss") : QString("-")),
                    sellingThrough[l] ? ", its leg selling in the last quarter" : "");
    std::printf("  %-46s %8.1f\n", "legs bought per simulated hour", legsPerHour);
    std::printf("  %-46s %8.3f  (%d of %d)\n", "share of good order-book reads", goodReadShare, goodReads, reads);
    std::printf("  %-46s %8.3f  (%.3f with the long outage)\n", "share of the time the feed was up", feedUpShare,
                feedUpShareAll);
    std::printf("  %-46s %8lld  (ceiling %lld)\n", "longest hold inside a pass (ms)",
                static_cast<long long>(longest.heldMs), static_cast<long long>(kPassCeilingMs));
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
    for (const Placement &p : placed)
        EXPECT_EQ(p.quantity % indexInfo(legOfSymbol(p.symbol)).lotSize, 0) << p.symbol.toStdString();
    for (const QString &problem : ledger.problems)
        ADD_FAILURE() << problem.toStdString();

    // --- each leg, as the trader's account sees it.
    for (int l = 0; l < 3; ++l) {
        EXPECT_EQ(bought[l], text.count(QString("Started %1 Trailing Position").arg(indexInfo(l).name)))
            << indexInfo(l).name << ": the broker's legs and the console's";
        if (bought[l] == 0) {
            QStringList its;
            for (const QString &line : text.split('\n'))
                if (line.contains(indexInfo(l).name))
                    its << line;
            const LegFields &f = JOL->leg[l];
            ADD_FAILURE() << indexInfo(l).name << " never traded; leg " << f.LEG << ", entry pending "
                          << f.entryOrderPending() << ", request " << f.SharedPVar.type.toStdString() << " "
                          << f.SharedPVar.strike << ", rejected " << f.Order_Rejected << ", its last lines:\n"
                          << its.mid(std::max(0, int(its.size()) - 25)).join('\n').toStdString();
        }
    }
    for (const LegLedger &leg : ledger.legs) {
        // Its result (its last Final P/L line) is what the broker paid and took for all
        // its orders, late fills included, but for the proceeds of the units reported
        // beyond what it held.
        if (leg.results.isEmpty()) {
            ADD_FAILURE() << "no final result:\n" << leg.describe();
        } else {
            EXPECT_NEAR(leg.results.last(), leg.cash() - leg.reportedProceeds, 0.01 * leg.ordersFilled())
                << leg.describe();
        }
        // Its symbol is back where it stood before it: it sold what it bought, but for
        // the units reported.
        EXPECT_EQ(leg.sold() - leg.reportedUnits, leg.buy.filled_quantity) << leg.describe();
    }

    // --- what the console reported and took in: the book's figures, once each, and only
    // units no leg could hold: a SELL reported must have been made after its leg's last
    // other sale went out (the leg had sold all it held by then, or that sale would have
    // found it), and a BUY reported is no leg's entry, reported whole.
    for (const Units &r : reports) {
        const std::string which = "report of " + r.id.toStdString();
        if (!bookById.contains(r.id)) {
            ADD_FAILURE() << which << ": no such order in the book";
            continue;
        }
        const SandboxOrder &o = bookById[r.id];
        EXPECT_EQ(r.side, o.transaction_type) << which;
        EXPECT_EQ(r.symbol, o.tradingsymbol) << which;
        EXPECT_DOUBLE_EQ(r.average, Num::round2(o.average_price)) << which;
        EXPECT_GT(r.units, 0) << which;
        EXPECT_LE(r.units + takenUnits.value(r.id), o.filled_quantity) << which << ": taken " << takenUnits.value(r.id);
        const int legNo = ledger.legOfOrder.value(r.id, -1);
        if (o.transaction_type == "BUY") {
            EXPECT_EQ(r.units, o.filled_quantity) << which << ": an entry's late order is reported whole";
            continue;
        }
        if (legNo < 0) {
            ADD_FAILURE() << which << ": a SELL no leg placed";
            continue;
        }
        const LegLedger &leg = ledger.legs[legNo];
        for (const auto &[tag, at] : leg.salePosts) {
            if (tag == o.tag)
                continue;
            EXPECT_TRUE(o.placed >= at) << which << " (" << r.units << " units): made at "
                                        << o.placed.toString("HH:mm:ss").toStdString() << ", before its leg's sale "
                                        << tag.toStdString() << " went out at "
                                        << at.toString("HH:mm:ss").toStdString() << ": it sold what the leg held\n"
                                        << leg.describe();
        }
    }
    for (const Units &t : taken) {
        const std::string which = "late sale " + t.id.toStdString();
        if (!bookById.contains(t.id)) {
            ADD_FAILURE() << which << ": no such order in the book";
            continue;
        }
        const SandboxOrder &o = bookById[t.id];
        EXPECT_EQ(o.transaction_type, "SELL") << which;
        EXPECT_EQ(t.symbol, o.tradingsymbol) << which;
        EXPECT_DOUBLE_EQ(t.average, Num::round2(o.average_price)) << which;
        EXPECT_LE(takenUnits.value(t.id), o.filled_quantity) << which;
    }

    // --- the orders the broker made after their request (a lost or late answer): each
    // was found and followed by its slot, or the watch's: cancelled while open, taken
    // into its leg, reported. One made after the minute that its slot never found ended
    // with every filled unit taken or reported, and unfilled only by the watch's
    // cancellation.
    for (const SandboxOrder &o : orders) {
        if (!(o.requested < o.placed))
            continue;
        const std::string which = o.order_id.toStdString() + " " + o.transaction_type.toStdString() + " " +
                                  o.tradingsymbol.toStdString() + " made at " +
                                  o.placed.toString("HH:mm:ss").toStdString();
        const bool adopted = adoptedIds.contains(o.order_id);
        EXPECT_TRUE(adopted || namedByWatch(o.order_id)) << which << ": neither followed nor named";
        if (adopted || o.requested.msecsTo(o.placed) <= kLateWindowMs)
            continue;
        if (o.filled_quantity > 0) {
            EXPECT_EQ(takenUnits.value(o.order_id) + reportedUnits.value(o.order_id), o.filled_quantity)
                << which << ": filled units neither taken nor reported";
        } else {
            EXPECT_TRUE(watchCancelled.contains(o.order_id)) << which << " " << o.status.toStdString();
            EXPECT_EQ(o.status, "CANCELLED") << which;
            EXPECT_FALSE(reportedIds.contains(o.order_id)) << which;
        }
    }

    // --- at the broker: every position back to flat but for the units reported.
    QMap<QString, int> reportedNet;
    for (const Units &r : reports)
        reportedNet[r.symbol] += r.side == "SELL" ? -r.units : r.units;
    QSet<QString> symbols;
    for (const SandboxPosition &p : sb.positions()) {
        symbols.insert(p.tradingsymbol);
        EXPECT_EQ(p.quantity, reportedNet.value(p.tradingsymbol)) << p.tradingsymbol.toStdString();
    }
    for (auto it = reportedNet.constBegin(); it != reportedNet.constEnd(); ++it)
        if (it.value() != 0) {
            EXPECT_TRUE(symbols.contains(it.key())) << it.key().toStdString() << ": reported, never held";
        }

    // No leg had two orders live at once, but for the late ones the watch named.
    {
        QVector<SandboxOrder> byIndex[3];
        for (const SandboxOrder &o : orders)
            if (!namedByWatch(o.order_id))
                byIndex[legOfSymbol(o.tradingsymbol)] << o;
        for (int l = 0; l < 3; ++l)
            for (int i = 1; i < byIndex[l].size(); ++i)
                EXPECT_GE(byIndex[l][i].requested, byIndex[l][i - 1].ended)
                    << byIndex[l][i].order_id.toStdString() << " placed while "
                    << byIndex[l][i - 1].order_id.toStdString() << " was live";
    }
    // A box for each report, but at most one open per index: a report may find its
    // index's box still open.
    EXPECT_GE(boxWatch.unfollowed, reports.isEmpty() ? 0 : 1);
    EXPECT_LE(boxWatch.unfollowed, reports.size());
    // What the broker never made stays watched, to be named at the logout; nothing else does.
    {
        QSet<QString> watched, never;
        for (const WatchedPlacement &w : JOL->Order_Watch.placements)
            watched.insert(w.intent.tag);
        for (const SandboxOrder &o : sb.unmadeOrders())
            if (!o.placed.isValid())
                never.insert(o.tag);
        EXPECT_EQ(watched, never);
    }
    EXPECT_EQ(watchUnknown, 0) << "no logout or console close in the run";
    // The Order Problem box, whose YES drops a leg, only ever asks about a leg with a
    // sale order pending.
    EXPECT_EQ(boxWatch.orderProblemWithoutOrder, 0);

    // What the soak is for: the faults slow the trading, they do not stop it. The bounds
    // sit below what runs of 32 minutes (seeds 1 to 14 and the default) and whole
    // sessions (seeds 1 to 5) gave, and well above what a stopped session gives:
    // - legs bought per simulated hour: 7 to 31 seen in short runs, 6.5 to 13 in whole
    //   sessions, whose hour without a feed trades little; a session whose trading
    //   stopped in its first minutes (an order book unreadable for the rest of the day)
    //   makes about one an hour;
    // - every index started a leg in the last quarter of the run (at least its last half
    //   hour): whole sessions start their last ones within minutes of the end; an index
    //   whose trading stopped for good does not. In a short run the faults may hold an
    //   index's first leg to the end (seen: a leg of 09:40 that met two slow sales; one
    //   whose booking's answer was lost while the reads failed, then filled in part and
    //   waited ten minutes for its cancellation): its leg must still have been selling;
    // - the share of good order-book reads: a run of failed reads ends after 45 of them
    //   or ten simulated minutes and a hang after 3.5 s, so it stayed above 0.4 even in
    //   short runs whose few reads met a whole run of failures (0.41 to 0.97 seen);
    //   a book unreadable most of the day gave 0.02;
    // - the share of the time the feed is up, outside the long outage: the refused and
    //   dropped connections of every round keep it down for about a third of the time by
    //   design (the client waits 2, 4 and 8 s of wall time between its tries, minutes of
    //   simulated time): 0.63 to 0.69 seen in whole sessions (0.49 to 0.54 with the long
    //   outage), 0.61 to 0.84 in short runs, which may meet several close together;
    // - a whole session spends the supervision's attempts once, its trader keeps the
    //   session, and legs start after it.
    EXPECT_GE(legsPerHour, 5.0);
    for (int l = 0; l < 3; ++l) {
        if (lastStart[l].isValid() && lastStart[l] >= lastQuarter)
            continue;
        if (!wholeDay && sellingThrough[l])
            continue;
        ADD_FAILURE() << indexInfo(l).name << ": its last leg started at "
                      << lastStart[l].toString("HH:mm:ss").toStdString() << ", before the last quarter ("
                      << lastQuarter.toString("HH:mm:ss").toStdString() << ")";
    }
    EXPECT_GE(goodReadShare, 0.3);
    EXPECT_GE(feedUpShare, wholeDay ? 0.55 : 0.4);
    if (wholeDay) {
        EXPECT_TRUE(outageStart.isValid()) << "the long outage never came";
        EXPECT_GE(questions, 1) << "the supervision never spent its attempts";
        EXPECT_TRUE(questionAt.isValid() && outageEnd.isValid()) << "the feed never came back after the question";
        bool startedAfter = false;
        for (int l = 0; l < 3; ++l)
            startedAfter = startedAfter || (questionAt.isValid() && lastStart[l] > questionAt.time());
        EXPECT_TRUE(startedAfter) << "no leg started after the forced-logout question";
    } else {
        EXPECT_EQ(questions, 0) << "the forced-logout question in a short run";
    }

    // The window: no pass holds it longer than the one ceiling, nothing else holds it
    // for long.
    EXPECT_LE(longest.heldMs, kPassCeilingMs) << "a pass held the window " << longest.heldMs << " ms";
    EXPECT_LT(window.maxGapMs(), kOutsideHoldBelowMs) << "longest hold outside a trading pass";
    EXPECT_EQ(stalls, 0) << "longest hold outside a trading pass: " << window.maxGapMs() << " ms";

    EXPECT_GE(withResult, 3) << "too few trades to show anything";
    EXPECT_LT(wall.elapsed(), tradingWallMs + tradingWallMs / 2 + kCloseAllowanceMs + 30000);
}
#endif
