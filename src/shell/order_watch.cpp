/*
 * Keeps a list of placements whose orders may still turn up at the broker, and turns each read of
 * the day's orders into actions for the caller to carry out. A placement enters by its tag or by a
 * known order id, and the check rebuilds the list from scratch, keeping just those still without a
 * settled end. Orders it acts on go into a set of ids that the filtered book leaves out, so the
 * slots must read the book through that filter. The rules work on values and return the new watch;
 * the wrappers at the end store it back in JOL.
 */
#include "shell/order_watch.h"

#include "shell/globals.h"
#include "shell/numbers.h"
#include "shell/print.h"

#include <algorithm>

SlotView slotViewOf(const QVector<const OrderTrack *> &tracks) {
    SlotView v;
    for (const OrderTrack *t : tracks) {
        if (!t)
            continue;
        // Placements without a tag are left out, so an empty tag never counts as waited for, and a
        // watched order known just by its id is not mistaken for one a slot is looking for.
        if (t->phase == OrderTrack::Phase::Unresolved && !t->intent.tag.isEmpty())
            v.waiting.insert(t->intent.tag);
        if (const std::optional<QString> id = t->heldId())
            if (const std::optional<quint64> value = orderIdValue(*id))
                v.held.insert(*value);
    }
    return v;
}

namespace Watch {

namespace {

// The order of a placement: by its id once known, else by its tag.
const OrderReport *recordOf(const OrderReports &book, const WatchedPlacement &p) {
    // Once the id is known it alone decides: an id missing from the book gives null, with no
    // second search by tag.
    if (const std::optional<quint64> id = orderIdValue(p.orderId)) {
        for (const OrderReport &r : book)
            if (r.idValue == *id)
                return &r;
        return nullptr;
    }
    // An empty tag would match the first record that carries none, which is somebody else's order.
    if (p.intent.tag.isEmpty())
        return nullptr;
    for (const OrderReport &r : book)
        if (r.tag == p.intent.tag)
            return &r;
    return nullptr;
}

QString sideText(const OrderReport &r) {
    if (!r.side)
        return QString();
    return *r.side == OrderSide::Buy ? QStringLiteral("BUY") : QStringLiteral("SELL");
}

// The units the record says were filled; absent when that cannot be told.
std::optional<qint64> filledOf(const OrderReport &r) {
    switch (r.status) {
    case OrderStatus::Complete:
        // A filled count of 0 may mean that none was given, so a COMPLETE record with 0 or an
        // unreadable count falls back to the units ordered.
        return r.filled && *r.filled > 0 ? r.filled : r.quantity;
    case OrderStatus::Cancelled:
    case OrderStatus::Open:
        return r.filled;
    case OrderStatus::Rejected:
        return qint64(0);
    case OrderStatus::Other:
        break;
    }
    return std::nullopt;
}

} // namespace

OrderWatch lost(OrderWatch w, int leg, const OrderIntent &intent, const QDateTime &sentAt, quint64 owner) {
    // Without a tag or an id no read could ever find the order, so the entry would stay watched
    // for good.
    if (intent.tag.isEmpty())
        return w;
    w.placements.push_back({leg, intent, sentAt, QString(), false, owner});
    return w;
}

OrderWatch handedOver(OrderWatch w, int leg, const OrderIntent &intent, const QString &orderId, quint64 owner) {
    if (!orderIdValue(orderId))
        return w;
    // Handing the same order over twice must not watch it twice: each entry keeps its own taken
    // count, so the same fill would be taken into the leg twice.
    for (const WatchedPlacement &p : w.placements)
        if (sameOrderId(p.orderId, orderId))
            return w;
    w.placements.push_back({leg, intent, QDateTime(), orderId, false, owner});
    return w;
}

OrderWatch adopted(OrderWatch w, const QString &tag) {
    if (tag.isEmpty())
        return w;
    const int before = w.placements.size();
    w.placements.erase(std::remove_if(w.placements.begin(), w.placements.end(),
                                      [&](const WatchedPlacement &p) { return p.intent.tag == tag; }),
                       w.placements.end());
    w.adoptedByTag += before - w.placements.size();
    return w;
}

bool due(const OrderWatch &w, const SlotView &view) {
    for (const WatchedPlacement &p : w.placements)
        if (!view.waiting.contains(p.intent.tag))
            return true;
    return false;
}

bool watchesFor(const OrderWatch &w, quint64 owner) {
    for (const WatchedPlacement &p : w.placements)
        if (p.owner == owner)
            return true;
    return false;
}

// `rooms` is a copy that shrinks during the pass, so two sales of one leg share its room: with
// room 50 and two sales filled 50 each, the first takes 50 and the second has 50 beyond.
WatchStep check(const OrderWatch &w, const OrderReports &book, const SlotView &view, LegRooms rooms,
                std::optional<quint64> onlyOwner) {
    WatchStep s;
    s.watch = w;
    s.watch.placements.clear();
    for (WatchedPlacement p : w.placements) {
        const bool mine = !onlyOwner || p.owner == *onlyOwner;
        const bool waited = !p.intent.tag.isEmpty() && view.waiting.contains(p.intent.tag);
        const OrderReport *r = mine && !waited ? recordOf(book, p) : nullptr;
        if (!r) {
            s.watch.placements.push_back(p);
            continue;
        }
        // This test comes before any action, so an order that a slot follows is neither cancelled
        // nor taken here.
        if (view.held.contains(r->idValue)) {
            // A slot follows it: the order is the slot's, and so is its end.
            ++s.watch.adoptedByTag;
            continue;
        }
        // The id is kept even when the record settles nothing yet, so later reads find the order
        // by id.
        p.orderId = r->id;
        const bool final = r->status == OrderStatus::Complete || r->status == OrderStatus::Cancelled ||
                           r->status == OrderStatus::Rejected;
        const std::optional<qint64> filled = filledOf(*r);
        // An OPEN record with an unreadable filled count passes this test: it takes no units but
        // is still cancelled.
        if (r->status == OrderStatus::Other || (final && (finalFiguresUnreadable(*r) || !filled))) {
            // Nothing of it can be said yet: it stays watched.
            s.watch.placements.push_back(p);
            continue;
        }
        WatchAction a;
        a.leg = p.leg;
        a.tag = p.intent.tag;
        a.owner = p.owner;
        a.order = *r;
        // A sale's units filled since the last read are its leg's, as far as the leg can
        // take them; a fill whose price does not read yet waits for a read that gives it.
        const qint64 fresh = filled ? *filled - p.taken - p.beyond : 0;
        const bool priced = r->average && *r->average > 0;
        if (p.owner != 0 && fresh > 0 && priced) {
            const qint64 room = qMax<qint64>(0, rooms.value(p.owner, 0));
            const qint64 take = qMin(fresh, room);
            rooms[p.owner] = room - take;
            p.taken += take;
            p.beyond += fresh - take;
            s.watch.actedOn.insert(r->idValue);
            if (take > 0) {
                WatchAction t = a;
                t.kind = WatchAction::Kind::Take;
                t.units = take;
                t.average = *r->average;
                s.actions.push_back(t);
                ++s.watch.takenLate;
            }
        }
        // The entry stays watched after the cancellation is asked for, because the order may fill
        // further before it ends, and the next read must pick up those units.
        if (r->status == OrderStatus::Open) {
            s.watch.actedOn.insert(r->idValue);
            a.kind = WatchAction::Kind::Cancel;
            a.firstNotice = !p.noticedOpen;
            if (a.firstNotice)
                ++s.watch.cancelled;
            p.noticedOpen = true;
            s.actions.push_back(a);
            s.watch.placements.push_back(p);
            continue;
        }
        // A final status ends the watch: what no leg took is the trader's.
        s.watch.actedOn.insert(r->idValue);
        // An owned sale reports what went beyond its leg's room over all reads; a placement with
        // no owner never took anything, so its whole fill is reported.
        const qint64 untaken = p.owner != 0 ? p.beyond : filled.value_or(0);
        if (untaken > 0 && priced) {
            a.kind = WatchAction::Kind::Report;
            a.units = untaken;
            a.average = *r->average;
            ++s.watch.reported;
        } else {
            a.kind = WatchAction::Kind::Ended;
        }
        s.actions.push_back(a);
    }
    return s;
}

OrderReports visible(const OrderWatch &w, const OrderReports &book) {
    // Nothing to hide: the book goes back as it came, without building a filtered list.
    if (w.actedOn.isEmpty())
        return book;
    OrderReports out;
    out.reserve(book.size());
    for (const OrderReport &r : book)
        if (!w.actedOn.contains(r.idValue))
            out.push_back(r);
    return out;
}

QString openText(const WatchAction &a) {
    return QString("Unfollowed Order %1 (%2 %3) found open, Cancelling it")
        .arg(a.order.id, sideText(a.order), a.order.symbol);
}

QString reportText(const WatchAction &a) {
    // Each arg call fills the lowest markers still open, so the calls must keep this order: id and
    // side, then units, then symbol and price.
    return QString("Unfollowed Order %1: %2 %3 %4 at %5, close it in Zerodha")
        .arg(a.order.id, sideText(a.order))
        .arg(a.units)
        .arg(a.order.symbol, Num::shortest(Num::round2(a.average)));
}

QString takenText(const WatchAction &a) {
    return QString("Late Sale %1: %2 sold at %3, taken into the leg")
        .arg(a.order.id)
        .arg(a.units)
        .arg(Num::shortest(Num::round2(a.average)));
}

QStringList stillUnknownTexts(const OrderWatch &w) {
    QStringList out;
    for (const WatchedPlacement &p : w.placements)
        out << QString("Unfollowed Order %1 still unknown, check Zerodha Orders")
                   .arg(p.orderId.isEmpty() ? p.intent.tag : p.orderId);
    return out;
}

} // namespace Watch

namespace OrderWatchOf {

void lost(int leg, const OrderIntent &intent, const QDateTime &sentAt, quint64 owner) {
    if (JOL)
        JOL->Order_Watch = Watch::lost(JOL->Order_Watch, leg, intent, sentAt, owner);
}

void adopted(const QString &tag) {
    if (JOL)
        JOL->Order_Watch = Watch::adopted(JOL->Order_Watch, tag);
}

OrderReports visible(const OrderReports &book) { return JOL ? Watch::visible(JOL->Order_Watch, book) : book; }

void sayStillUnknown() {
    if (!JOL)
        return;
    for (const QString &text : Watch::stillUnknownTexts(JOL->Order_Watch))
        Print(red(eventLine(text)));
    // Only the placements are dropped, so a second call prints nothing; the ids acted on stay, and
    // those orders remain hidden from the slots.
    JOL->Order_Watch.placements.clear();
}

} // namespace OrderWatchOf
