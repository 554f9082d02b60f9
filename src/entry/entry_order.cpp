// The entry order: placing the limit buy (at the broker, or as a paper order against
// the live quote) and following it every pass until it completes, is rejected or is
// cancelled. The leg's order slot (shell/order_track.h) keeps the order's state; this
// file does the requests, the cells and the console lines.
#include "broker/kite_app.h"
#include "broker/order_report.h"
#include "broker/order_send.h"
#include "dialogs/leg_reset.h"
#include "entry/entry_internal.h"
#include "shell/clock.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/order_watch.h"
#include "shell/print.h"
#include "shell/style.h"

#include <stdexcept>

namespace Entry {

namespace {

QString nwpo(const Pass &p, const QString &rest) {
    return QString("%1, NW-PO %2 %3").arg(T(), p.f().OPT_Trade_Symbol, rest);
}

// The order form of the limit buy.
OrderForm buyForm(const Pass &p, double limit) {
    const LegFields &f = p.f();
    OrderForm form;
    form.variety = KiteApp::VARIETY_REGULAR;
    form.exchange = p.s().exchange;
    form.tradingsymbol = f.OPT_Trade_Symbol;
    form.transaction_type = "BUY";
    form.quantity = static_cast<qint64>(f.BuyQty) * p.s().lotSize;
    form.product = JOL->JOL_OTU_option.value(0);
    form.order_type = KiteApp::ORDER_TYPE_LIMIT;
    form.price = limit;
    return form;
}

KiteApp &broker() {
    if (!kite)
        throw std::runtime_error("no broker client");
    return *kite;
}

// The day's orders, read inside the pass: the window waits on the read, so it stops at
// the short bound of a read in a pass and then counts as a failed read.
std::optional<QJsonArray> dayOrders() { return broker().orders(RequestBound::passRead()); }

// What the lines of a placed order say, and the cells they change.
void announcePlaced(Pass &p, double limit, int balanceDecrease) {
    LegFields &f = p.f();
    GuiLeg &g = p.g();
    const IndexInfo &s = p.s();
    if (p.spreadDecrease > 0)
        Print(QString("%1 %2-Lot(s) Decreased, SpotLoss > Risk in Trade, New Position")
                  .arg(p.name())
                  .arg(p.spreadDecrease));
    if (balanceDecrease > 0)
        Print(QString("%1 %2-Lot(s) Decreased, LiveBalance < Investment, New Position")
                  .arg(p.name())
                  .arg(balanceDecrease));
    f.Price_Try = limit;
    setText(p.in('B'), QString::number(f.BuyQty));
    f.Investment = Num::round2(limit * f.BuyQty * s.lotSize);
    setText(p.pos('B'), Num::fixed2(f.Investment));
    Print(QString("%1%2, NW-PO %3 (%4, %5, %6, %7, %8, Risk-%9%, TF-%10 Min,\n%11Delta-%12, Price-%13, FQL-%14, "
                  "Lot Size-%15, Trading Level-%16)%17")
              .arg(Ansi::YellowBg, T(), f.OPT_Trade_Symbol, g.E7flag, f.SharedPVar.moneyness, f.Product, g.G12flag,
                   g.E17flag, Num::shortest(GUI->H17_Value))
              .arg(Win->text("H0"), QString(17, ' '), Num::shortest(f.Delta), Num::shortest(f.AskPrice))
              .arg(s.freezeLimit)
              .arg(s.lotSize)
              .arg(GUI->PL_Level, Ansi::Reset));
    Print(nwpo(p, QString("Order (Qty-%1), Tried at: %2(%3)")
                      .arg(f.BuyQty)
                      .arg(Num::shortest(limit), Win->text(p.in('F')))));
}


// A failed placement: the request stays, and in real trading the pass frame starts
// Refresh instead of the next pass.
void refused(Pass &p, const QString &line) {
    p.f().Order_Rejected = true;
    Print(line);
}

// A failed read of the day's orders is reported once, until a read works again.
void readFailed(Pass &p, bool markCell) {
    JOL->Zerodha_Buy_Orders = true;
    if (JOL->ZDOrder_Info)
        return;
    JOL->ZDOrder_Info = true;
    Print(QString("%1, Not getting Order Status/Information from Zerodha").arg(T()));
    if (markCell) {
        setText(p.pos('I'), "-" + Num::fixed2(p.f().SL_in_Points) + "  ( Wait )");
        setCellColors(p.pos('I'), QString("yellow"), QString("black"));
    }
}

// The day's orders the slot may act on: those the watch of unfollowed placements has
// acted on are left out.
OrderReports keep(Pass &p, const QJsonArray &records) {
    p.f().DayOrders = records;
    return OrderWatchOf::visible(parseOrders(records).reports);
}

// The marks of a poll's read that worked.
void readWorked(Pass &p) {
    JOL->ZDOrder_Info = false;
    setText(p.pos('I'), "-" + Num::fixed2(p.f().SL_in_Points));
    setCellColors(p.pos('I'), QString("white"), QString("black"));
}

// The poll's read. A read that works but holds no list fails the pass, after the
// read's own marks, with the order still followed.
std::optional<OrderReports> pollRead(Pass &p) {
    JOL->Zerodha_Buy_Orders = false;
    std::optional<QJsonArray> records;
    try {
        records = dayOrders();
    } catch (const std::exception &) {
        readFailed(p, true);
        return std::nullopt;
    }
    if (!records) {
        readWorked(p);
        throw std::runtime_error("the order read holds no list");
    }
    return keep(p, *records);
}

// The read a placement may need first; nothing is placed until it has worked.
std::optional<OrderReports> readFirst(Pass &p) {
    JOL->Zerodha_Buy_Orders = false;
    try {
        if (const auto records = dayOrders())
            return keep(p, *records);
    } catch (const std::exception &) {
    }
    readFailed(p, false);
    return std::nullopt;
}

// The read that confirms a cancellation; a failure is silent.
std::optional<OrderReports> confirmRead(Pass &p) {
    try {
        if (const auto records = dayOrders())
            return keep(p, *records);
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

// The lines of an order found at the broker for a placement whose answer was lost, or
// of an earlier placement that was not settled; the slot follows it from now on.
void announceAdopted(Pass &p, const OrderReport &r, double limit, int balanceDecrease) {
    LegFields &f = p.f();
    const int lotSize = p.s().lotSize;
    if (r.quantity && *r.quantity >= lotSize)
        f.BuyQty = static_cast<int>(*r.quantity / lotSize);
    if (!r.product.isEmpty())
        f.Product = r.product;
    Print(red(nwpo(p, QString("Order found in Zerodha Orders (%1), following it").arg(r.id))));
    announcePlaced(p, r.price && *r.price > 0 ? *r.price : limit, balanceDecrease);
    // The order is this slot's now, not the watch's.
    OrderWatchOf::adopted(r.tag);
}

void endCancelled(Pass &p, const QString &attempt) {
    Print(nwpo(p, QString("OPEN Order Cancelled in %1 attempt").arg(attempt)));
    setCellColors(p.in('D'), QString("white"), QString("black"));
    setText(p.pos('I'), "CANCELLED");
    setCellColors(p.pos('I'), QString("red"), QString("white"));
    clearEntryRequest(p.leg);
    p.kill = true;
}

double averagePrice(const OrderReport &r) {
    if (!r.average)
        throw std::runtime_error("the order's average_price does not read");
    return Num::round2(*r.average);
}

// A cancelled real order may have bought part of its lots first: those become the
// leg (whole lots of the filled quantity at the average price), never left untracked.
// A filled quantity that does not read fails the pass with the order still followed.
bool partlyFilled(Pass &p, const OrderReport &r) {
    LegFields &f = p.f();
    if (!r.filled)
        throw std::runtime_error("the order's filled_quantity does not read");
    if (*r.filled <= 0)
        return false;
    const int lots = static_cast<int>(*r.filled / p.s().lotSize);
    if (lots < 1) {
        Print(red(nwpo(p, QString("Order Cancelled after a partial fill of %1 units, less than one lot").arg(*r.filled))));
        return false;
    }
    const double price = averagePrice(r);
    f.BuyPrice = price;
    f.BuyPriceTr = price;
    f.BuyQty = lots;
    Print(red(nwpo(p, QString("Order Cancelled after a partial fill, %1-Lot(s) bought at %2 are kept as the position")
                          .arg(lots)
                          .arg(Num::shortest(price)))));
    return true;
}

void cancelled(Pass &p, const OrderReport &r, const QString &attempt) {
    if (JOL->MY_TRADE == "REAL" && partlyFilled(p, r)) {
        bookFill(p);
        return;
    }
    endCancelled(p, attempt);
}

void showOpen(Pass &p, int count) {
    if (count == OrderTrack::kOpenPolls)
        Print(nwpo(p, QString("Order is OPEN, (Qty-%1), Wait for %2 Sec").arg(p.f().BuyQty).arg(count)));
    setText(p.pos('I'), QString(" Wait (%1)").arg(count));
    setCellColors(p.pos('I'), QString("yellow"), QString("black"));
}

void cancelAfterWait(Pass &p) {
    LegFields &f = p.f();
    Print(nwpo(p, "Could't get Buy Price, Canceling Order"));
    if (JOL->MY_TRADE != "REAL") {
        endCancelled(p, "1st");
        return;
    }
    if (!sendCancel(f.buyOrder)) {
        Print(nwpo(p, "Buy Order Cancellation failed (TechnicalError)"));
        return;
    }
    Clock::pause(500);
    const auto book = confirmRead(p);
    if (!book)
        return;
    const OrderStep s = Orders::confirmCancel(f.buyOrder, *book);
    f.buyOrder = s.track;
    if (s.event == OrderStep::Event::Cancelled)
        cancelled(p, *s.report, "1st");
}

void rejected(Pass &p) {
    Print(nwpo(p, "Order Placement Rejected"));
    setCellColors(p.in('D'), QString("#5D03FC"), QString("black"));
    setText(p.pos('I'), "REJECTED");
    setCellColors(p.pos('I'), QString("red"), QString("white"));
    clearEntryRequest(p.leg);
    p.kill = true;
}

void complete(Pass &p, const OrderReport &r) {
    LegFields &f = p.f();
    double price = 0;
    if (JOL->MY_TRADE == "REAL") {
        price = averagePrice(r);
    } else {
        const auto it = JOL->KWS_OPT_Data.constFind(f.OPT_Trade_Symbol);
        if (it == JOL->KWS_OPT_Data.constEnd())
            throw std::runtime_error("the paper order's option has no quote");
        price = it->ask;
    }
    f.BuyPrice = price;
    f.BuyPriceTr = price;
    bookFill(p);
}

void act(Pass &p, const OrderStep &s) {
    switch (s.event) {
    case OrderStep::Event::None:
    case OrderStep::Event::Unreadable:
        break;
    case OrderStep::Event::Open:
        showOpen(p, s.count);
        break;
    case OrderStep::Event::CancelDue:
        cancelAfterWait(p);
        break;
    case OrderStep::Event::Complete:
        complete(p, *s.report);
        break;
    case OrderStep::Event::Rejected:
        rejected(p);
        break;
    case OrderStep::Event::Cancelled:
        cancelled(p, *s.report, "2nd");
        break;
    case OrderStep::Event::PlacementFailed:
        // Nothing turned up within the time a late order is waited for.
        p.f().Price_Try.reset();
        refused(p, nwpo(p, "Order Placement failed (TechnicalError)"));
        break;
    }
}

// One poll of the entry order (or of a placement whose outcome is still unknown; an
// order found for it is announced with the lots the balance rule of its pass removed).
void poll(Pass &p, int balanceDecrease = 0) {
    LegFields &f = p.f();
    OrderStep s;
    if (JOL->MY_TRADE == "REAL") {
        const auto book = pollRead(p);
        if (!book)
            return;
        s = Orders::next(f.buyOrder, *book, Clock::now());
        // A record of the order that cannot be settled is no answer: the read failed,
        // and the next pass reads again.
        if (s.event == OrderStep::Event::Unreadable) {
            readFailed(p, true);
            return;
        }
        readWorked(p);
    } else {
        s = Orders::paperStep(f.buyOrder, f.Price_Try && *f.Price_Try >= f.AskPrice);
    }
    f.buyOrder = s.track;
    if (s.adopted)
        announceAdopted(p, *s.report, f.Price_Try.value_or(0.0), balanceDecrease);
    act(p, s);
}

// Places the entry order, or takes over an order of the leg's unsettled last placement
// that has turned up at the broker, and polls it in the same pass.
void place(Pass &p) {
    LegFields &f = p.f();
    const IndexInfo &s = p.s();
    const bool real = JOL->MY_TRADE == "REAL";
    f.Trade_Time.reset();
    const double limit = limitPrice(f.AskPrice, JOL->Limit_Factor);
    if (limit < MinimumLimit) {
        // A buy at no price is never sent.
        Print(red(nwpo(p, QString("Order not placed, Limit Price %1 is below 0.05").arg(Num::shortest(limit)))));
        if (real) {
            f.Order_Rejected = true;
        } else {
            clearEntryRequest(p.leg);
            p.kill = true;
        }
        return;
    }
    const int startLots = f.BuyQty;
    f.BuyQty = lotsAfterBalanceRule(JOL->Live_Balance, limit, f.BuyQty, s.lotSize);
    const int balanceDecrease = startLots - f.BuyQty;
    const OrderForm form = buyForm(p, limit);
    const OrderIntent intent{form.tradingsymbol, OrderSide::Buy, form.quantity};

    if (!real) {
        f.Product = form.product;
        // A paper order never reaches the broker: what the slot owes its next real
        // placement (a read of the day's orders first, the order of an unsettled real
        // placement to look for) still stands after it.
        const OrderTrack before = f.buyOrder;
        f.buyOrder = Orders::placed(f.buyOrder, intent, QString(s.paperBuyOrderId));
        f.buyOrder.readBeforePlacing = before.readBeforePlacing;
        f.buyOrder.unsettled = before.unsettled;
        announcePlaced(p, limit, balanceDecrease);
        Clock::pause(500);
        poll(p);
        return;
    }

    // The ids already at the broker, so that an order of a lost answer is told apart
    // from older ones; and an order that an earlier, unsettled placement made after
    // all is taken over rather than bought twice.
    if (f.buyOrder.readBeforePlacing) {
        const auto book = readFirst(p);
        if (!book) {
            f.BuyQty = startLots;
            return;
        }
        const OrderStep found = Orders::beforePlacing(f.buyOrder, *book, intent);
        if (found.event == OrderStep::Event::Unreadable) {
            readFailed(p, false);
            f.BuyQty = startLots;
            return;
        }
        JOL->ZDOrder_Info = false;
        f.buyOrder = found.track;
        if (found.stray)
            Print(red(nwpo(p, strayOrderText(*found.stray))));
        if (found.adopted) {
            f.Product = form.product;
            announceAdopted(p, *found.report, limit, balanceDecrease);
            act(p, found);
            return;
        }
    }

    const SendOutcome sent = sendOrder(form, p.leg);
    f.buyOrder = sent.track(f.buyOrder, intent);
    if (sent.kind == SendOutcome::Kind::Refused) {
        const KiteException &e = *sent.refusal;
        if (e.kind() == KiteError::Network)  // failed before the request went out
            refused(p, nwpo(p, "Order Placement failed (TechnicalError)"));
        else if (e.message().contains("Fresh buy orders are not allowed"))
            refused(p, QString("%1%2%3").arg(Ansi::Red, nwpo(p, "Rejection : MIS Order Type is blocked, try NRML"),
                                              Ansi::Reset));
        else
            refused(p, QString("%1%2\n%3%4").arg(Ansi::Red, nwpo(p, "Rejection : "), e.message(), Ansi::Reset));
        return;
    }
    f.Product = form.product;

    if (sent.kind == SendOutcome::Kind::Unknown) {
        f.Price_Try = limit;
        Print(red(nwpo(p, "Order Placement answer not received, checking Zerodha Orders")));
        Clock::pause(500);
        poll(p, balanceDecrease);
        return;
    }
    announcePlaced(p, limit, balanceDecrease);
    Clock::pause(500);
    poll(p);
}

} // namespace

void orderStep(Pass &p) {
    LegFields &f = p.f();
    if (f.buyOrder.orderMayExist()) {
        if (!f.Order_Rejected)
            poll(p);
        return;
    }
    const LegChoice &c = f.SharedPVar;
    const bool choiceComplete = !c.type.isEmpty() && !c.moneyness.isEmpty() && c.strike != 0;
    if (!(f.Intreasted_Trade && f.Stop_Trail && p.ready && choiceComplete) || f.OPT_Trade_Symbol.isEmpty())
        return;
    // A placement held back by a failed read must not go out later on the sizing of an
    // earlier pass: only a pass that found the stop-loss valid places.
    if (!p.sizedValid)
        return;
    // A refused or failed placement waits for Refresh or a new strike click.
    if (f.Order_Rejected)
        return;
    place(p);
}

} // namespace Entry
