#include "trailing/sale_order.h"

#include "broker/account.h"
#include "broker/kite_app.h"
#include "broker/order_report.h"
#include "broker/order_send.h"
#include "dialogs/alerts.h"
#include "shell/clock.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/order_watch.h"
#include "shell/print.h"
#include "shell/style.h"
#include "trailing/trailing_internal.h"
#include "trailing/trailing_rules.h"

#include <QTimer>
#include <stdexcept>

namespace Trailing {

namespace {

// The day's orders, read inside the pass: the window waits on the read, so it stops at
// the short bound of a read in a pass and then counts as a failed read. The whole book:
// the leg's late sales are the watch's to act on (lateSalesIn); what the slots may act
// on is what the watch leaves them (slotsView).
std::optional<OrderReports> readOrders(LegFields &f) {
    if (!kite)
        return std::nullopt;
    try {
        const std::optional<QJsonArray> orders = kite->orders(RequestBound::passRead());
        if (!orders)
            return std::nullopt;
        f.DayOrders = *orders;
        return parseOrders(*orders).reports;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// A read of the day's orders; NF_Zerodha_Orders tells whether it failed.
std::optional<OrderReports> readQuietly(Pass &p) {
    LegFields &f = p.f();
    f.Zerodha_Orders = false;
    std::optional<OrderReports> book = readOrders(f);
    if (!book)
        f.Zerodha_Orders = true;
    return book;
}

// The orders a slot may act on: those the watch of unfollowed placements has acted on
// are left out.
OrderReports slotsView(const OrderReports &book) { return OrderWatchOf::visible(book); }

// The leg's no-response budget. A failed read (or one whose record of the followed
// order does not read) counts only while an order of the leg is pending: the Order
// Problem box, whose YES drops the leg, is a question about such an order. The 15th
// in a row raises the box (unless it is open) and starts the budget again.
void countFailedRead(Pass &p) {
    LegFields &f = p.f();
    f.Zerodha_Orders = true;
    if (!f.saleOrderPending())
        return;
    f.NoResponse -= 1;
    if (f.NoResponse < 1) {
        if (!p.g().OrderStatus_Window) {
            Print(red(eventLine("Punched Order Status not receiving from Zerodha.")));
            const int leg = p.leg;
            QTimer::singleShot(0, Win, [leg] { POPUP_NoOrderStatus(leg); });
        }
        f.NoResponse = 15;
    }
}

// A good read fills the budget and closes the box.
void countGoodRead(Pass &p) {
    p.f().NoResponse = 15;
    closeOrderProblemBox(p.leg);
}

// The order a slot follows is never one the leg's other slot may take for the order of
// its own refused or lost placement: a booking's SELL of as many units as the exit
// wants is the booking's, whichever slot reads it first.
void claim(Pass &p, const OrderTrack &t) {
    LegFields &f = p.f();
    OrderTrack &other = &t == &f.exitOrder ? f.bookingOrder : f.exitOrder;
    if (const std::optional<quint64> id = orderIdValue(t.id))
        other.seen.insert(*id);
}

// The poll found the order cancelled, with what it sold before.
void markCancelled(SalePoll &r, const QString &attempt, const std::optional<OrderReport> &report) {
    r.kind = SalePoll::Kind::Cancelled;
    r.attempt = attempt;
    if (report && report->filled && *report->filled > 0) {
        r.filledUnits = *report->filled;
        if (!report->average)
            throw std::runtime_error("a partly filled order without its average price");
        r.averagePrice = Num::round2(*report->average);
    }
}

// The twelfth OPEN poll: the cancellation, confirmed by a read after it (REAL); `r`
// is marked cancelled once it is (the slot is released once that is settled).
void cancelSale(Pass &p, SaleOrder &o, SalePoll &r) {
    OrderTrack &t = *o.slot;
    Print(trLine(p, o.texts.countdownSpent));
    if (!p.real()) {
        markCancelled(r, "1st", std::nullopt);
        return;
    }
    if (!sendCancel(t)) {
        Print(trLine(p, o.texts.cancelRefused));
        return;
    }
    claim(p, t);
    Clock::pause(500);
    const std::optional<OrderReports> book = readQuietly(p);
    if (!book)
        return;
    lateSalesIn(p, *book);
    if (p.ended || !t.orderMayExist())
        return;
    const OrderStep s = Orders::confirmCancel(t, slotsView(*book));
    t = s.track;
    if (s.event != OrderStep::Event::Cancelled)
        return;
    markCancelled(r, "1st", s.report);
}

} // namespace

Placement placeSale(Pass &p, SaleOrder &o, const LotQty &lots) {
    LegFields &f = p.f();
    const IndexInfo &s = p.s();
    OrderTrack &t = *o.slot;
    Placement result;
    result.lots = lots;
    if (t.orderMayExist())
        return result;
    const ExitPrice price = exitPrice(p.premium, f.BuyPriceTr, JOL->BookFactor);
    if (!p.real()) {
        Print(priceLine(o.texts.priceTag, p.premium, price));
        f.Book_At = price.price;
        t = Orders::placed(t, {f.OPT_Trade_Symbol, OrderSide::Sell, lots.units}, o.paperId);
        claim(p, t);
        result.kind = Placement::Kind::Placed;
        return result;
    }

    // After a placement whose answer was lost, or that was refused without an answer
    // saying no order was made, the day's orders are read first: an order of that
    // placement is followed instead of selling the lots twice. A slot's first
    // placement reads nothing (it knows the ids the entry slot saw), so a stop's exit
    // never waits on a broker whose order book cannot be read. An order of that
    // placement selling more than the leg still holds (it sold lots since by other
    // means) is never taken over: it would settle lots the leg no longer has. It is
    // named, and left to the watch of unfollowed placements, which takes into the leg
    // what it holds of it.
    if (t.readBeforePlacing) {
        const std::optional<OrderReports> book = readQuietly(p);
        const OrderIntent wanted{f.OPT_Trade_Symbol, OrderSide::Sell, lots.units};
        // While units the broker no longer holds are unexplained, an earlier placement's
        // order is the watch's to take: it may be the sale that sold them.
        const qint64 most = f.GoneUnits > 0 ? 0 : f.BuyQtyTr.units;
        const OrderStep before = book ? Orders::beforePlacing(t, slotsView(*book), wanted, most) : OrderStep();
        if (!book || before.event == OrderStep::Event::Unreadable) {
            countFailedRead(p);
            Print(priceLine(o.texts.priceTag, p.premium, price));
            f.Book_At = price.price;
            return result;
        }
        countGoodRead(p);
        t = before.track;
        // The slot's own released order, found by its tag, is the slot's again; the
        // leg's other late sales in the read are the watch's.
        if (before.stray)
            Print(red(trLine(p, strayOrderText(*before.stray))));
        if (before.adopted)
            OrderWatchOf::adopted(before.track.intent.tag);
        lateSalesIn(p, *book);
        if (p.ended) {
            result.kind = Placement::Kind::Ended;
            return result;
        }
        if (before.adopted && !t.orderMayExist()) {
            // A late sale in the same read took the lots the adopted order was for: it is
            // the watch's now, and nothing is placed in this pass.
            result.kind = Placement::Kind::Ended;
            return result;
        }
        if (before.adopted) {
            // The lines show the order followed: its own limit, not this pass's price.
            const std::optional<double> limit = before.report ? before.report->price : std::nullopt;
            const ExitPrice shown = limit && *limit > 0 ? ExitPrice{*limit, price.fallback} : price;
            Print(priceLine(o.texts.priceTag, p.premium, shown));
            f.Book_At = shown.price;
            result.kind = Placement::Kind::Adopted;
            result.step = before;
            if (before.track.intent.units != lots.units)
                result.lots = LotQty::ofUnits(before.track.intent.units, s.lotSize);
            return result;
        }
    }
    Print(priceLine(o.texts.priceTag, p.premium, price));
    f.Book_At = price.price;

    try {
        result.lots = passPositionsCheck(lots, f.OPT_Trade_Symbol, f.Product, s.lotSize, f.PositionsTimeouts);
    } catch (const std::exception &) {
        return result;
    }
    if (result.lots.none()) {
        result.kind = Placement::Kind::NoPosition;
        return result;
    }
    if (result.lots.units < lots.units)
        result.brokerHolds = result.lots;
    const OrderIntent intent{f.OPT_Trade_Symbol, OrderSide::Sell, result.lots.units};

    OrderForm form;
    form.variety = KiteApp::VARIETY_REGULAR;
    form.exchange = s.exchange;
    form.tradingsymbol = f.OPT_Trade_Symbol;
    form.transaction_type = "SELL";
    form.quantity = result.lots.units;
    form.product = f.Product;
    form.order_type = KiteApp::ORDER_TYPE_LIMIT;
    form.price = f.Book_At;
    const SendOutcome sent = sendOrder(form, p.leg, f.Owner);
    t = sent.track(t, intent);
    if (sent.kind == SendOutcome::Kind::Refused)
        return result;
    claim(p, t);
    result.kind = t.phase == OrderTrack::Phase::Unresolved ? Placement::Kind::Unresolved : Placement::Kind::Placed;
    return result;
}

SalePoll actOnStep(Pass &p, SaleOrder &o, const OrderStep &s) {
    LegFields &f = p.f();
    OrderTrack &t = *o.slot;
    t = s.track;
    claim(p, t);
    SalePoll r;
    r.adopted = s.adopted;
    r.orderId = s.track.id;
    if (s.adopted) {
        // The order is this slot's now; its lines show its own limit.
        OrderWatchOf::adopted(s.track.intent.tag);
        if (s.report && s.report->price && *s.report->price > 0)
            f.Book_At = *s.report->price;
    }
    r.limit = f.Book_At;
    switch (s.event) {
    case OrderStep::Event::None:
    case OrderStep::Event::Unreadable:
        break;
    case OrderStep::Event::PlacementFailed:
        r.kind = SalePoll::Kind::PlacementFailed;
        break;
    case OrderStep::Event::Open:
        if (s.count == OrderTrack::kOpenPolls)
            Print(trLine(p, QString(o.texts.firstOpen)
                                .replace("{lots}", o.lots ? o.lots->text() : QString())
                                .replace("{count}", QString::number(s.count))));
        setCellText(p.pos('I'), QString(" Wait (%1)").arg(s.count));
        setCellColors(p.pos('I'), QString("yellow"), QString("black"));
        break;
    case OrderStep::Event::CancelDue:
        cancelSale(p, o, r);
        break;
    case OrderStep::Event::Complete:
        if (p.real()) {
            if (!s.report || !s.report->average)
                throw std::runtime_error("a complete order without its average price");
            r.averagePrice = Num::round2(*s.report->average);
            r.movesReference = o.realFillMovesReference;
        } else {
            // A paper order fills at the bid of the pass that sees it fill; the done
            // order keeps that price, for a settlement made again by a later pass.
            if (s.report && s.report->average) {
                r.averagePrice = *s.report->average;
            } else {
                const auto it = JOL->KWS_OPT_Data.constFind(f.OPT_Trade_Symbol);
                r.averagePrice = it != JOL->KWS_OPT_Data.constEnd() ? it->bid : p.premium;
                if (t.result)
                    t.result->average = r.averagePrice;
            }
            r.movesReference = true;
        }
        r.kind = SalePoll::Kind::Complete;
        break;
    case OrderStep::Event::Rejected:
        r.kind = SalePoll::Kind::Rejected;
        break;
    case OrderStep::Event::Cancelled:
        // Seen again after a settlement that failed: our confirmed cancellation keeps
        // its attempt.
        markCancelled(r, t.cancelConfirmed ? "1st" : "2nd", s.report);
        break;
    }
    return r;
}

SalePoll pollSale(Pass &p, SaleOrder &o) {
    const OrderTrack &t = *o.slot;
    if (!t.orderMayExist())
        return {};
    if (!p.real())
        return actOnStep(p, o, Orders::paperStep(t, p.f().Book_At <= p.premium));
    const std::optional<OrderReports> book = readQuietly(p);
    if (!book) {
        countFailedRead(p);
        return {};
    }
    // The leg's late sales first: the result the slot's order settles includes them.
    lateSalesIn(p, *book);
    if (p.ended || !o.slot->orderMayExist())
        return {};
    const OrderStep s = Orders::next(t, slotsView(*book), Clock::now());
    // A record of the order that cannot be settled is no answer: the read failed.
    if (s.event == OrderStep::Event::Unreadable) {
        countFailedRead(p);
        return {};
    }
    countGoodRead(p);
    return actOnStep(p, o, s);
}

namespace {

// What a poll found, handed to the owner: an order of a lost answer that turned up is
// announced and counts as placed before its status is acted on.
void settleTurn(Pass &p, SaleOrder &o, const SalePoll &r, const SaleHooks &h) {
    if (r.adopted) {
        Print(red(trLine(p, o.texts.found.arg(r.orderId))));
        h.placed(r.limit);
    }
    switch (r.kind) {
    case SalePoll::Kind::None:
        break;
    case SalePoll::Kind::PlacementFailed:
        h.failed();
        break;
    case SalePoll::Kind::Complete:
        h.filled(r);
        break;
    case SalePoll::Kind::Rejected:
        h.rejected();
        break;
    case SalePoll::Kind::Cancelled:
        h.cancelled(r);
        break;
    }
    // Settled: the order is done with. A hook that failed has left it done on the
    // slot, and the next pass's poll gives the same outcome again.
    if (r.kind == SalePoll::Kind::Complete || r.kind == SalePoll::Kind::Rejected ||
        r.kind == SalePoll::Kind::Cancelled)
        *o.slot = Orders::release(*o.slot);
}

} // namespace

void placeAndFollow(Pass &p, SaleOrder &o, const LotQty &lots, const SaleHooks &h) {
    const Placement pl = placeSale(p, o, lots);
    if (pl.brokerHolds && h.lowered && pl.kind != Placement::Kind::NoPosition)
        h.lowered(*pl.brokerHolds);
    switch (pl.kind) {
    case Placement::Kind::Ended:
        // A late sale ended the leg; or it took the lots of an order this slot had just
        // found again, which is the watch's now: nothing is pending.
        if (!p.ended)
            h.failed();
        return;
    case Placement::Kind::Failed:
        h.failed();
        return;
    case Placement::Kind::NoPosition:
        Print(red(trLine(p, "Rejected, Check Zerodha Orders & Positions")));
        noPositionEnding(p);
        return;
    case Placement::Kind::Adopted:
        *o.lots = pl.lots;
        if (h.sent)
            h.sent();
        settleTurn(p, o, actOnStep(p, o, pl.step), h);
        return;
    case Placement::Kind::Unresolved:
        *o.lots = pl.lots;
        if (h.sent)
            h.sent();
        Print(red(trLine(p, o.texts.unanswered)));
        Clock::pause(500);
        settleTurn(p, o, pollSale(p, o), h);
        return;
    case Placement::Kind::Placed:
        *o.lots = pl.lots;
        if (h.sent)
            h.sent();
        h.placed(p.f().Book_At);
        Clock::pause(500);
        settleTurn(p, o, pollSale(p, o), h);
        return;
    }
}

void followSale(Pass &p, SaleOrder &o, const SaleHooks &h) { settleTurn(p, o, pollSale(p, o), h); }

} // namespace Trailing
