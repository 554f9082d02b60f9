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
#include "shell/print.h"
#include "shell/style.h"
#include "trailing/trailing_internal.h"
#include "trailing/trailing_rules.h"

#include <QTimer>
#include <stdexcept>

namespace Trailing {

namespace {

// The day's orders, read inside the pass: the window waits on the read, so it stops at
// the short bound of a read in a pass and then counts as a failed read.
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

// A read of the day's orders under the leg's no-response budget: the 15th failed read
// in a row raises the Order Problem box (unless it is open) and starts the budget
// again; a good read fills it and closes the box.
std::optional<OrderReports> readUnderBudget(Pass &p) {
    LegFields &f = p.f();
    f.Zerodha_Orders = false;
    std::optional<OrderReports> book = readOrders(f);
    if (!book) {
        f.Zerodha_Orders = true;
        f.NoResponse -= 1;
        if (f.NoResponse < 1) {
            if (!p.g().OrderStatus_Window) {
                Print(red(eventLine("Punched Order Status not receiving from Zerodha.")));
                const int leg = p.leg;
                QTimer::singleShot(0, Win, [leg] { POPUP_NoOrderStatus(leg); });
            }
            f.NoResponse = 15;
        }
        return std::nullopt;
    }
    f.NoResponse = 15;
    closeOrderProblemBox(p.leg);
    return book;
}

// A read that counts nothing against the budget (the check after a cancellation).
std::optional<OrderReports> readQuietly(Pass &p) {
    LegFields &f = p.f();
    f.Zerodha_Orders = false;
    std::optional<OrderReports> book = readOrders(f);
    if (!book)
        f.Zerodha_Orders = true;
    return book;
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
// is marked cancelled once it is.
void cancelSale(Pass &p, SaleOrder &o, SalePoll &r) {
    OrderTrack &t = *o.slot;
    Print(trLine(p, o.texts.countdownSpent));
    if (!p.real()) {
        t = Orders::release(t);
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
    const OrderStep s = Orders::confirmCancel(t, *book);
    t = s.track;
    if (s.event != OrderStep::Event::Cancelled)
        return;
    t = Orders::release(t);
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
    Print(priceLine(o.texts.priceTag, p.premium, price));
    f.Book_At = price.price;
    if (!p.real()) {
        t = Orders::placed(t, {f.OPT_Trade_Symbol, OrderSide::Sell, lots.units}, o.paperId);
        claim(p, t);
        result.kind = Placement::Kind::Placed;
        return result;
    }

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
    // After a placement that was refused or whose answer was lost (and before the
    // slot's first one), the day's orders are read first: an order of that placement
    // is followed instead of selling the lots twice.
    if (t.readBeforePlacing) {
        const std::optional<OrderReports> book = readUnderBudget(p);
        if (!book)
            return result;
        const OrderStep before = Orders::beforePlacing(t, *book, intent);
        t = before.track;
        if (before.stray)
            Print(red(trLine(p, strayOrderText(*before.stray))));
        if (before.adopted) {
            result.kind = Placement::Kind::Adopted;
            result.step = before;
            if (before.track.intent.units != result.lots.units)
                result.lots = LotQty::ofUnits(before.track.intent.units, s.lotSize);
            return result;
        }
    }

    OrderForm form;
    form.variety = KiteApp::VARIETY_REGULAR;
    form.exchange = s.exchange;
    form.tradingsymbol = f.OPT_Trade_Symbol;
    form.transaction_type = "SELL";
    form.quantity = result.lots.units;
    form.product = f.Product;
    form.order_type = KiteApp::ORDER_TYPE_LIMIT;
    form.price = f.Book_At;
    const SendOutcome sent = sendOrder(form);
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
    switch (s.event) {
    case OrderStep::Event::None:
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
    case OrderStep::Event::Complete: {
        double price = 0;
        if (p.real()) {
            if (!s.report || !s.report->average)
                throw std::runtime_error("a complete order without its average price");
            price = Num::round2(*s.report->average);
            if (o.realFillMovesReference)
                f.BuyPriceTr = price;
        } else {
            const auto it = JOL->KWS_OPT_Data.constFind(f.OPT_Trade_Symbol);
            price = it != JOL->KWS_OPT_Data.constEnd() ? it->bid : p.premium;
            f.BuyPriceTr = price;
        }
        f.Book_At = price;
        t = Orders::release(t);
        r.kind = SalePoll::Kind::Complete;
        break;
    }
    case OrderStep::Event::Rejected:
        t = Orders::release(t);
        r.kind = SalePoll::Kind::Rejected;
        break;
    case OrderStep::Event::Cancelled:
        markCancelled(r, "2nd", s.report);
        t = Orders::release(t);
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
    const std::optional<OrderReports> book = readUnderBudget(p);
    if (!book)
        return {};
    return actOnStep(p, o, Orders::next(t, *book, Clock::now()));
}

namespace {

// What a poll found, handed to the owner: an order of a lost answer that turned up is
// announced and counts as placed before its status is acted on.
void settleTurn(Pass &p, SaleOrder &o, const SalePoll &r, const SaleHooks &h) {
    if (r.adopted) {
        Print(red(trLine(p, o.texts.found.arg(r.orderId))));
        h.placed();
    }
    switch (r.kind) {
    case SalePoll::Kind::None:
        break;
    case SalePoll::Kind::PlacementFailed:
        h.failed();
        break;
    case SalePoll::Kind::Complete:
        h.filled();
        break;
    case SalePoll::Kind::Rejected:
        h.rejected();
        break;
    case SalePoll::Kind::Cancelled:
        h.cancelled(r);
        break;
    }
}

} // namespace

void placeAndFollow(Pass &p, SaleOrder &o, const LotQty &lots, const SaleHooks &h) {
    const Placement pl = placeSale(p, o, lots);
    if (pl.brokerHolds && h.lowered && pl.kind != Placement::Kind::NoPosition)
        h.lowered(*pl.brokerHolds);
    switch (pl.kind) {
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
        h.placed();
        Clock::pause(500);
        settleTurn(p, o, pollSale(p, o), h);
        return;
    }
}

void followSale(Pass &p, SaleOrder &o, const SaleHooks &h) { settleTurn(p, o, pollSale(p, o), h); }

} // namespace Trailing
