#include "shell/order_watch.h"

#include "shell/globals.h"
#include "shell/numbers.h"
#include "shell/print.h"

#include <algorithm>

SlotView slotViewOf(const QVector<const OrderTrack *> &tracks, const QVector<const OrderTrack *> &openLegSales) {
    SlotView v;
    for (const OrderTrack *t : openLegSales)
        if (t && t->phase == OrderTrack::Phase::Idle && t->unsettled && !t->unsettled->tag.isEmpty())
            v.claimed.insert(t->unsettled->tag);
    for (const OrderTrack *t : tracks) {
        if (!t)
            continue;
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

const OrderReport *taggedRecord(const OrderReports &book, const QString &tag) {
    for (const OrderReport &r : book)
        if (r.tag == tag)
            return &r;
    return nullptr;
}

QString sideText(const OrderReport &r) {
    if (!r.side)
        return QString();
    return *r.side == OrderSide::Buy ? QStringLiteral("BUY") : QStringLiteral("SELL");
}

} // namespace

OrderWatch lost(OrderWatch w, int leg, const OrderIntent &intent, const QDateTime &sentAt) {
    if (intent.tag.isEmpty())
        return w;
    WatchedPlacement p;
    p.leg = leg;
    p.intent = intent;
    p.sentAt = sentAt;
    w.placements.push_back(p);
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

WatchStep check(const OrderWatch &w, const OrderReports &book, const SlotView &view) {
    WatchStep s;
    s.watch = w;
    s.watch.placements.clear();
    for (WatchedPlacement p : w.placements) {
        const OrderReport *r = view.waiting.contains(p.intent.tag) ? nullptr : taggedRecord(book, p.intent.tag);
        if (!r) {
            s.watch.placements.push_back(p);
            continue;
        }
        if (view.held.contains(r->idValue)) {
            // A slot follows it: the order is the slot's, and so is its end.
            ++s.watch.adoptedByTag;
            continue;
        }
        p.orderId = r->id;
        WatchAction a;
        a.leg = p.leg;
        a.tag = p.intent.tag;
        a.order = *r;
        switch (r->status) {
        case OrderStatus::Open:
            s.watch.actedOn.insert(r->idValue);
            if (!p.cancelAnswered) {
                a.kind = WatchAction::Kind::Cancel;
                a.firstNotice = !p.noticedOpen;
                if (a.firstNotice)
                    ++s.watch.cancelled;
                p.noticedOpen = true;
                s.actions.push_back(a);
            }
            s.watch.placements.push_back(p);
            break;
        case OrderStatus::Complete:
        case OrderStatus::Cancelled:
        case OrderStatus::Rejected: {
            const std::optional<qint64> filled =
                r->status == OrderStatus::Complete ? (r->filled && *r->filled > 0 ? r->filled : r->quantity)
                : r->status == OrderStatus::Cancelled ? r->filled
                                                      : std::optional<qint64>(0);
            if (finalFiguresUnreadable(*r) || !filled) {
                // Nothing of it can be said yet: it stays watched.
                s.watch.placements.push_back(p);
                break;
            }
            if (*filled > 0 && view.claimed.contains(p.intent.tag)) {
                // Its open leg's slot takes it over at its next placement.
                s.watch.placements.push_back(p);
                break;
            }
            s.watch.actedOn.insert(r->idValue);
            if (*filled > 0) {
                a.kind = WatchAction::Kind::Report;
                a.units = *filled;
                a.average = *r->average;
                ++s.watch.reported;
            } else {
                a.kind = WatchAction::Kind::Ended;
            }
            s.actions.push_back(a);
            break;
        }
        case OrderStatus::Other:
            s.watch.placements.push_back(p);
            break;
        }
    }
    return s;
}

OrderWatch cancelAnswered(OrderWatch w, const QString &tag) {
    for (WatchedPlacement &p : w.placements)
        if (p.intent.tag == tag)
            p.cancelAnswered = true;
    return w;
}

OrderReports visible(const OrderWatch &w, const OrderReports &book) {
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
    return QString("Unfollowed Order %1: %2 %3 %4 at %5, close it in Zerodha")
        .arg(a.order.id, sideText(a.order))
        .arg(a.units)
        .arg(a.order.symbol, Num::shortest(Num::round2(a.average)));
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

void lost(int leg, const OrderIntent &intent, const QDateTime &sentAt) {
    if (JOL)
        JOL->Order_Watch = Watch::lost(JOL->Order_Watch, leg, intent, sentAt);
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
    JOL->Order_Watch.placements.clear();
}

} // namespace OrderWatchOf
