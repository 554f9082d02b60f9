#pragma once
// One order slot's track: the broker's reports of the day's orders, and the rules by
// which a slot follows its order from the placement to its end. The entry order of a
// leg uses it, and so do the exit and booking orders of its trailing cycles, so that
// a lost answer, a late order, a cancellation that loses its race or a partial fill
// is handled the same way wherever an order is placed. Widget-free and clock-free:
// every rule takes the time it needs, and each returns the new state of the track
// instead of changing it, so the rules read (and are tested) as a table of
// (state, broker report) -> state.
//
// The record types live here rather than at the broker's edge because every leg
// record holds its tracks; broker/order_report.h reads the broker's answers into them.
//
// How a slot's owner (the pass that places, polls and cancels) drives its track t:
//
//  Placing, REAL mode. With the intent (symbol, side, whole units) of the order:
//   1. t.phase must be Idle: nothing is placed while an order exists or may exist.
//   2. When t.readBeforePlacing is set, read the day's orders first. A failed read
//      places nothing in this pass. On a good read, s = beforePlacing(t, book, intent);
//      t = s.track. When s.adopted, an order of the last unsettled placement turned up
//      and the slot now follows it instead of placing (act on s.event as after a
//      poll); Unreadable counts as a failed read (t stays as it was, nothing placed);
//      otherwise place. s.stray names an order of that placement that the slot
//      cannot take over (another symbol), for a warning.
//   3. Send the order once, with a tag of its own (intent.tag), then:
//        t = placed(t, intent, id)        the answer carried a readable order id;
//        t = unanswered(t, intent, sent)  the request may have reached the broker but
//                                         the answer is lost or has no readable id
//                                         (`sent`: the clock when it went out);
//        t = declined(t)                  the broker answered that it made no order
//                                         (its error type says so): no read is owed;
//        t = refused(t, intent)           any other refusal, or it never left.
//  Placing, PAPER mode: t = placed(t, intent, paperId); nothing is read.
//
//  Polling, after each good read of the day's orders (book: parseOrders(records).reports,
//  broker/order_report.h): s = next(t, book, now); t = s.track; act on s.event (see
//  OrderStep). While unresolved, a read adopts the placement's order (s.adopted, then
//  s.event as for any poll), waits (None) inside kLateWindowMs of `sent`, or after it
//  gives PlacementFailed. A failed read calls nothing: the owner counts its own failed
//  reads, and an unresolved placement simply stays unresolved. Unreadable is a failed
//  read too: s.track is t as it was, and the next pass reads again.
//  PAPER mode: s = paperStep(t, fills) with the owner's fill rule.
//
//  Cancelling, on CancelDue: send the cancellation; on its answer
//  t = cancelAnswered(t, answeredId) (a failed cancellation changes nothing: the next
//  OPEN poll gives CancelDue again); then the confirming read:
//  s = confirmCancel(t, book), which gives Cancelled or nothing.
//
//  Ending: once the owner has settled a final event (Complete, Rejected, Cancelled),
//  or drops the slot from outside, t = release(t). Until then the track stays Done and
//  every poll gives the same final event again (PAPER: the record that ended it), so a
//  settlement that failed is made by a later pass, once. A released track keeps the
//  ids it has seen; one released while unresolved reads before its next placement.
//
//  Which order is whose: a placement's order bears its tag. A record with a tag is
//  taken only by the placement of that tag; a record without one (an order made
//  elsewhere, or before tags) is taken by its symbol, side and units, when the slot
//  has not seen its id before. Neither kind is taken when it was rejected.
//
//  The book handed to these rules is the one the owner may act on: orders that the
//  watch of unfollowed placements (shell/order_watch.h) has acted on are left out.
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVector>
#include <optional>

enum class OrderSide { Buy, Sell };

// The four statuses the program acts on; every other one ("OPEN PENDING",
// "VALIDATION PENDING", ...) is Other and takes no action.
enum class OrderStatus { Open, Complete, Rejected, Cancelled, Other };

// One record of the broker's day's orders, read once at the broker's edge.
struct OrderReport {
    QString id;                      // digits, as the broker gave them
    quint64 idValue = 0;             // the id as a whole number: ids compare by it
    OrderStatus status = OrderStatus::Other;
    QString statusText;              // as the broker wrote it
    QString symbol;                  // tradingsymbol
    std::optional<OrderSide> side;   // absent: neither BUY nor SELL
    std::optional<qint64> quantity;  // units ordered; absent when unreadable
    std::optional<qint64> filled;    // units filled; 0 when not given, absent when unreadable
    std::optional<double> average;   // average_price; absent when not given or unreadable
    std::optional<double> price;     // the limit; absent when not given or unreadable
    QString product;
    QString exchange;
    QString tag;                     // the tag its placement carried; empty when none
};
using OrderReports = QVector<OrderReport>;

// An order id's exact value: digits only (leading zeros allowed) that fit in 64 bits;
// absent for anything else (empty, a sign, a point, an exponent, 2^64 and above).
std::optional<quint64> orderIdValue(const QString &text);
// Two ids name the same order: both readable and equal as whole numbers.
bool sameOrderId(const QString &a, const QString &b);

// A record whose final status cannot be settled from it: COMPLETE without a readable
// average price, or CANCELLED with units filled (or an unreadable filled quantity) and
// no readable average price. Such a record is no answer about its order.
bool finalFiguresUnreadable(const OrderReport &r);

// What a placement asks for: the order a lost answer may have made looks like this.
struct OrderIntent {
    QString symbol;
    OrderSide side = OrderSide::Buy;
    qint64 units = 0;
    QString tag;  // the tag the placement went out with; empty until it is sent (and in PAPER)
};

struct OrderTrack {
    enum class Phase {
        Idle,        // no order, and none may exist
        Unresolved,  // placed, outcome unknown since `sentAt`: each read looks for it
        Pending,     // the order `id` is followed
        Done,        // its final status was read (`result`); the owner settles, then releases
    };
    // An unresolved placement stays unresolved this long after it was sent: a late
    // order is still adopted; only a good read after it that finds none is a failure.
    static constexpr qint64 kLateWindowMs = 60000;
    // OPEN polls shown (10 down to 0) before the next one asks for the cancellation.
    static constexpr int kOpenPolls = 10;

    Phase phase = Phase::Idle;
    OrderIntent intent;             // the latest placement's (or the adopted order's)
    QDateTime sentAt;               // Unresolved: when the placement went out
    QString id;                     // Pending, Done
    int waitOpen = kOpenPolls;      // OPEN polls left to show; -1 once spent
    bool cancelSent = false;        // a cancellation of this order was answered
    bool cancelConfirmed = false;   // the read right after that cancellation found it
                                    // cancelled (Done): the cancellation's own attempt
    OrderStatus last = OrderStatus::Other;  // the status the latest read gave the order
    std::optional<OrderReport> result;      // Done: the record that ended it
    // A good read of the day's orders must come before the next placement: at first
    // (unless the slot started from another's ids, freshFrom), and after a placement
    // whose outcome stayed unknown or that was refused without an answer saying no
    // order was made.
    bool readBeforePlacing = true;
    // The last placement that was refused or stayed unresolved: an order of it that
    // turns up before the next placement is adopted instead of placing again.
    std::optional<OrderIntent> unsettled;
    // Ids of the day's orders this slot has seen in its reads: a lost answer's order is
    // one it has not seen before.
    QSet<quint64> seen;

    // An order exists or may exist at the broker for this slot.
    bool orderMayExist() const { return phase != Phase::Idle; }
    // The followed order's id (Pending, Done); absent otherwise.
    std::optional<QString> heldId() const;
    // The latest poll found the order open.
    bool open() const { return phase == Phase::Pending && last == OrderStatus::Open; }
};

// The result of one step of a track.
struct OrderStep {
    enum class Event {
        None,             // nothing to act on: the order is not listed, its status is
                          // another, or an unresolved placement is still in its window
        Open,             // OPEN, countdown running: show `count` (10 .. 0)
        CancelDue,        // OPEN, countdown spent: the owner asks for the cancellation
        Complete,         // filled: report->average, report->quantity
        Rejected,
        Cancelled,        // report->filled may be above 0 (a partial fill)
        PlacementFailed,  // an unresolved placement's window passed and no order turned
                          // up: handle it as a failed placement
        Unreadable,       // the order's record is final but its figures do not read
                          // (finalFiguresUnreadable): the whole read counts as failed,
                          // the track is as it was before it
    };
    OrderTrack track;
    Event event = Event::None;
    bool adopted = false;                // the read found the order of an unresolved or
                                         // unsettled placement; the track follows it now
    int count = -1;                      // Open: the countdown to show
    std::optional<OrderReport> report;   // the order's record (also the adopted one)
    std::optional<OrderReport> stray;    // beforePlacing: an order of the unsettled
                                         // placement that the slot does not take over
};

namespace Orders {

OrderTrack placed(OrderTrack t, const OrderIntent &intent, const QString &id);
OrderTrack unanswered(OrderTrack t, const OrderIntent &intent, const QDateTime &sentAt);
OrderTrack refused(OrderTrack t, const OrderIntent &intent);
// The broker's answer says the placement made no order (an input or order refusal):
// the slot is free and owes no read for it.
OrderTrack declined(OrderTrack t);
// A slot that starts with what another slot has seen and owes no read: the sale slots
// of a leg at its fill take the entry slot's ids.
OrderTrack freshFrom(const OrderTrack &other);

// `most`: the most units an order of the unsettled placement may hold for the slot to
// take it over (a sale never takes over more than its leg still holds); a larger one
// is named as a stray, left alone and no longer looked for. Absent: any size.
OrderStep beforePlacing(const OrderTrack &t, const OrderReports &book, const OrderIntent &intent,
                        std::optional<qint64> most = std::nullopt);
OrderStep next(const OrderTrack &t, const OrderReports &book, const QDateTime &now);
// A paper order's poll: complete when the owner's fill rule says so, else open; a
// Done track gives the record that ended it again.
OrderStep paperStep(const OrderTrack &t, bool fills);

OrderTrack cancelAnswered(OrderTrack t, const QString &answeredId);
OrderStep confirmCancel(const OrderTrack &t, const OrderReports &book);

OrderTrack release(OrderTrack t);

} // namespace Orders
