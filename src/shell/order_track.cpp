/*
 * Follows a slot's order by steps that take a track, often with a book of order reports, and
 * return the new track with an event for the owner. An answered placement is Pending until next()
 * finds its final report and makes it Done; an unanswered one is Unresolved while next() searches
 * the book for it. After a refusal, or a release while unresolved, beforePlacing() makes that
 * search ahead of the next order. Nothing is sent or stored here, so the caller must keep the
 * returned track.
 */
#include "shell/order_track.h"

#include <limits>

std::optional<quint64> orderIdValue(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < '0' || u > '9')
            return std::nullopt;
        const quint64 digit = u - '0';
        // Tested before multiplying, because unsigned overflow would wrap round to another valid
        // id: 18446744073709551615 passes, 18446744073709551616 gives nullopt.
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Compares values, so "007" equals "7"; two unreadable ids never match, even when their texts are
// equal.
bool sameOrderId(const QString &a, const QString &b) {
    const auto x = orderIdValue(a);
    const auto y = orderIdValue(b);
    return x && y && *x == *y;
}

// A complete order needs an average above zero. A cancelled one needs its filled quantity, and a
// price only if that is above zero, so cancelled with 0 filled is readable without one.
bool finalFiguresUnreadable(const OrderReport &r) {
    const bool priced = r.average && *r.average > 0;
    switch (r.status) {
    case OrderStatus::Complete:
        return !priced;
    case OrderStatus::Cancelled:
        return !r.filled || (*r.filled > 0 && !priced);
    case OrderStatus::Open:
    case OrderStatus::Rejected:
    case OrderStatus::Other:
        break;
    }
    return false;
}

std::optional<QString> OrderTrack::heldId() const {
    if (phase == Phase::Pending || phase == Phase::Done)
        return id;
    return std::nullopt;
}

namespace Orders {
namespace {

// The result points into the book, so it is good only while the book lives unchanged. An id that
// is not a number finds nothing.
const OrderReport *recordOf(const OrderReports &book, const QString &id) {
    const auto wanted = orderIdValue(id);
    if (!wanted)
        return nullptr;
    for (const OrderReport &r : book)
        if (r.idValue == *wanted)
            return &r;
    return nullptr;
}

// An order that a lost or refused placement of `intent` may have made, not rejected:
// the one bearing its tag; of the orders without a tag, one the slot has not seen, of
// the same symbol, side and units. An order tagged by another placement never is.
bool mayBeOurs(const OrderTrack &t, const OrderReport &r, const OrderIntent &intent) {
    if (r.status == OrderStatus::Rejected)
        return false;
    // A tag on the report decides alone: symbol, side and units are not compared, and an intent
    // without a tag cannot claim it.
    if (!r.tag.isEmpty())
        return !intent.tag.isEmpty() && r.tag == intent.tag;
    return !t.seen.contains(r.idValue) && r.symbol == intent.symbol && r.side == intent.side &&
           r.quantity == intent.units;
}

void see(OrderTrack &t, const OrderReports &book) {
    for (const OrderReport &r : book)
        t.seen.insert(r.idValue);
}

// What the report leaves out is filled in from the track's own intent. Going through placed()
// restarts the poll count and drops the unsettled intent.
OrderTrack adopt(OrderTrack t, const OrderReport &r) {
    const OrderIntent intent{r.symbol, r.side.value_or(t.intent.side), r.quantity.value_or(t.intent.units), r.tag};
    return placed(std::move(t), intent, r.id);
}

// The read told nothing that can be settled: the track stays as it was before it.
OrderStep unreadable(const OrderTrack &before, const OrderReport &r) {
    OrderStep s;
    s.track = before;
    s.event = OrderStep::Event::Unreadable;
    s.report = r;
    return s;
}

// What the followed order's record (absent: not listed) says. A paper order's record
// carries no price: the owner's fill rule gives it.
OrderStep decide(OrderTrack t, const OrderReport *r, bool paper = false) {
    // Without a report the track comes back unchanged, with the default event.
    OrderStep s;
    if (r && !paper && finalFiguresUnreadable(*r))
        return unreadable(t, *r);
    if (r) {
        s.report = *r;
        t.last = r->status;
        switch (r->status) {
        case OrderStatus::Open:
            t.phase = OrderTrack::Phase::Pending;
            // With waitOpen at 2, three open polls report counts 2, 1 and 0; it then rests at -1
            // and each further open poll gives CancelDue.
            if (t.waitOpen >= 0) {
                s.event = OrderStep::Event::Open;
                s.count = t.waitOpen;
                --t.waitOpen;
            } else {
                s.event = OrderStep::Event::CancelDue;
            }
            break;
        case OrderStatus::Complete:
        case OrderStatus::Rejected:
        case OrderStatus::Cancelled:
            t.phase = OrderTrack::Phase::Done;
            t.result = *r;
            s.event = r->status == OrderStatus::Complete   ? OrderStep::Event::Complete
                      : r->status == OrderStatus::Rejected ? OrderStep::Event::Rejected
                                                           : OrderStep::Event::Cancelled;
            break;
        // The phase and event stay as they were; only the last status and the report are passed
        // on.
        case OrderStatus::Other:
            break;
        }
    }
    s.track = std::move(t);
    return s;
}

// Takes the order over and judges the same report at once, so one found already complete is Done
// in this step.
OrderStep adopted(const OrderTrack &t, const OrderReport &r) {
    OrderStep s = decide(adopt(t, r), &r);
    s.adopted = true;
    return s;
}

} // namespace

// Resets the track for a new order but keeps the seen ids, which stop older untagged orders from
// being matched later.
OrderTrack placed(OrderTrack t, const OrderIntent &intent, const QString &id) {
    t.phase = OrderTrack::Phase::Pending;
    t.intent = intent;
    t.id = id;
    t.sentAt = QDateTime();
    t.waitOpen = OrderTrack::kOpenPolls;
    t.cancelSent = false;
    t.cancelConfirmed = false;
    t.last = OrderStatus::Other;
    t.result.reset();
    t.readBeforePlacing = false;
    t.unsettled.reset();
    return t;
}

// The phase and time are set after placed(), which would otherwise leave the track Pending with no
// time.
OrderTrack unanswered(OrderTrack t, const OrderIntent &intent, const QDateTime &sentAt) {
    t = placed(std::move(t), intent, QString());
    t.phase = OrderTrack::Phase::Unresolved;
    t.sentAt = sentAt;
    return t;
}

// release() goes first: from Unresolved it records the earlier intent as unsettled, which this one
// must then replace.
OrderTrack refused(OrderTrack t, const OrderIntent &intent) {
    t = release(std::move(t));
    t.readBeforePlacing = true;
    t.unsettled = intent;
    return t;
}

OrderTrack declined(OrderTrack t) {
    // Nothing of this placement can turn up; what an earlier one left owed stays owed.
    const bool read = t.readBeforePlacing;
    // Saved beforehand because release() overwrites both when the track is Unresolved.
    const std::optional<OrderIntent> unsettled = t.unsettled;
    t = release(std::move(t));
    t.readBeforePlacing = read;
    t.unsettled = unsettled;
    return t;
}

OrderTrack freshFrom(const OrderTrack &other) {
    OrderTrack t;
    t.readBeforePlacing = false;
    t.seen = other.seen;
    return t;
}

// Looks for the order of an unsettled placement: one that fits is adopted in place of placing
// again, one that does not is handed back as a stray. With nothing unsettled it only marks the
// book as seen and clears the need to read.
OrderStep beforePlacing(const OrderTrack &t, const OrderReports &book, const OrderIntent &intent,
                        std::optional<qint64> most) {
    const OrderReport *found = nullptr;
    const OrderReport *stray = nullptr;
    bool tooLarge = false;
    if (t.unsettled) {
        const OrderIntent &u = *t.unsettled;
        // The unsettled placement's order still counts as this one when it was for the
        // same option and side, even if the lots have been sized again since; but not
        // when it holds more than the slot may take over.
        const bool sameOption = u.symbol == intent.symbol && u.side == intent.side;
        for (const OrderReport &r : book) {
            if (mayBeOurs(t, r, intent) || (sameOption && mayBeOurs(t, r, u))) {
                // With a limit of 50, an order of 75 is passed over and the search goes on; an
                // unknown quantity counts as too large.
                if (most && (!r.quantity || *r.quantity > *most)) {
                    if (!stray)
                        stray = &r;
                    tooLarge = true;
                    continue;
                }
                found = &r;
                break;
            }
        }
        // Orders that fit only the old intent, for another option or side, are reported but not
        // taken over.
        if (!found && !stray)
            for (const OrderReport &r : book)
                if (mayBeOurs(t, r, u)) {
                    stray = &r;
                    break;
                }
    }
    if (found && finalFiguresUnreadable(*found))
        return unreadable(t, *found);
    // Marked only after the search, since mayBeOurs() skips untagged orders already seen. The
    // unreadable return above comes earlier for the same reason: the order can be found again at
    // the next read.
    OrderTrack seen = t;
    see(seen, book);
    seen.readBeforePlacing = false;
    // An order of the placement that the slot will not take over is no longer looked
    // for: the watch of unfollowed placements has it.
    if (tooLarge && !found)
        seen.unsettled.reset();
    OrderStep s = found ? adopted(seen, *found) : OrderStep();
    if (!found)
        s.track = std::move(seen);
    if (stray)
        s.stray = *stray;
    return s;
}

OrderStep next(const OrderTrack &t, const OrderReports &book, const QDateTime &now) {
    OrderStep s;
    switch (t.phase) {
    case OrderTrack::Phase::Idle:
        s.track = t;
        // Orders listed while the slot is idle are noted, so that a later unanswered placement
        // does not claim them.
        see(s.track, book);
        return s;
    case OrderTrack::Phase::Unresolved: {
        const OrderReport *found = nullptr;
        for (const OrderReport &r : book)
            if (mayBeOurs(t, r, t.intent)) {
                found = &r;
                break;
            }
        if (found && finalFiguresUnreadable(*found))
            return unreadable(t, *found);
        OrderTrack seen = t;
        see(seen, book);
        if (found)
            return adopted(seen, *found);
        // An elapsed time equal to the window is already outside it, and so is a missing sending
        // time: the placement then fails on the first read that does not find it.
        const bool inWindow = t.sentAt.isValid() && t.sentAt.msecsTo(now) < OrderTrack::kLateWindowMs;
        if (!inWindow) {
            // Given up like any placement dropped while unresolved: the next one reads first.
            seen = release(std::move(seen));
            s.event = OrderStep::Event::PlacementFailed;
        }
        s.track = std::move(seen);
        return s;
    }
    case OrderTrack::Phase::Pending:
    case OrderTrack::Phase::Done:
        s = decide(t, recordOf(book, t.id));
        if (s.event != OrderStep::Event::Unreadable)
            see(s.track, book);
        return s;
    }
    return s;
}

OrderStep paperStep(const OrderTrack &t, bool fills) {
    // A finished order is judged from its stored result, whatever fills says now.
    if (t.phase == OrderTrack::Phase::Done && t.result)
        return decide(t, &*t.result);
    OrderReport r;
    r.id = t.id;
    r.idValue = orderIdValue(t.id).value_or(0);
    r.status = fills ? OrderStatus::Complete : OrderStatus::Open;
    r.statusText = fills ? "COMPLETE" : "OPEN";
    r.symbol = t.intent.symbol;
    r.side = t.intent.side;
    r.quantity = t.intent.units;
    r.filled = fills ? t.intent.units : 0;
    // The report has no average, so without the paper flag a filled order would come back as
    // Unreadable.
    return decide(t, &r, true);
}

OrderTrack cancelAnswered(OrderTrack t, const QString &answeredId) {
    // An answer without a readable id keeps the id already followed; the cancel counts as sent
    // either way.
    if (orderIdValue(answeredId))
        t.id = answeredId;
    t.cancelSent = true;
    return t;
}

// Only a Cancelled report settles the track here. Any other readable status just updates the last
// one seen and leaves the phase for next() to decide.
OrderStep confirmCancel(const OrderTrack &t, const OrderReports &book) {
    OrderStep s;
    s.track = t;
    if (const OrderReport *r = recordOf(book, t.id)) {
        if (finalFiguresUnreadable(*r))
            return unreadable(t, *r);
        s.track.last = r->status;
        if (r->status == OrderStatus::Cancelled) {
            s.track.phase = OrderTrack::Phase::Done;
            s.track.result = *r;
            s.track.cancelConfirmed = true;
            s.event = OrderStep::Event::Cancelled;
            s.report = *r;
        }
    }
    see(s.track, book);
    return s;
}

OrderTrack release(OrderTrack t) {
    // Must run before the phase is overwritten: an unresolved placement may still turn up, so its
    // intent is kept for beforePlacing(). From other phases an older unsettled intent is left as
    // it is.
    if (t.phase == OrderTrack::Phase::Unresolved) {
        t.readBeforePlacing = true;
        t.unsettled = t.intent;
    }
    t.phase = OrderTrack::Phase::Idle;
    t.id.clear();
    t.sentAt = QDateTime();
    t.cancelSent = false;
    t.cancelConfirmed = false;
    t.last = OrderStatus::Other;
    t.result.reset();
    return t;
}

} // namespace Orders
