// The booking order of the booking cases: at a target hit the case's plan sizes a
// sale of part of the lots, which the sale routine places on the leg's booking slot
// and follows pass by pass. Its fill settles the lots sold (cost, result, balances,
// lots held) and moves the stops and targets one step, as a trail step would; once
// the case's bookings are done every target hit is a trail step.
#include "entry/trade_cost.h"
#include "shell/globals.h"
#include "shell/numbers.h"
#include "shell/print.h"
#include "shell/style.h"
#include "trailing/booking_rules.h"
#include "trailing/sale_order.h"
#include "trailing/trailing_internal.h"

#include <optional>

namespace Trailing {

namespace {

// The case's bookings are done (its row names the leg's flag).
bool &bookingsDone(const Pass &p) { return *p.f().bookingsDone(p.c->number); }

const BookingPlan &planOf(const Pass &p) { return *p.c->plan; }

QString label(const Pass &p) { return planOf(p).label; }

PlanState planState(const Pass &p) {
    const LegFields &f = p.f();
    PlanState s;
    s.held = f.BuyQtyTr;
    s.bought = f.BuyQty;
    s.bookings = f.Trail_Count;
    return s;
}

SaleOrder bookingSale(Pass &p) {
    LegFields &f = p.f();
    const QString l = label(p);
    SaleOrder o;
    o.slot = &f.bookingOrder;
    o.lots = &f.Book_Qty;
    o.paperId = paperOrderId(p.leg, p.c->paperBookingNo);
    o.texts.priceTag = bookingTag(p.leg, *p.c);
    o.texts.firstOpen = QString("%1 Profit (Qty-{lots}), Booking Status: OPEN, Wait for {count} Sec").arg(l);
    o.texts.countdownSpent = QString("Could't Book %1 Profit Qty. Canceling Order").arg(l);
    o.texts.cancelRefused = QString("Book %1 Profit Qty. Cancellation failed (TechnicalError)").arg(l);
    o.texts.unanswered = "Booking Order answer not received, checking Zerodha Orders";
    o.texts.found = "Booking Order found in Zerodha Orders (%1), following it";
    o.realFillMovesReference = true;
    return o;
}

void bookingPlaced(Pass &p, double limit) {
    LegFields &f = p.f();
    f.Exit_SL = f.SL_in_Points;
    Print(trLine(p, QString("%1 Profit (Qty-%2), Booking Tried at: %3(%4)")
                        .arg(label(p), f.Book_Qty.text(), Num::shortest(limit), Num::shortest(p.underlying))));
}

// Nothing is pending: the manual exit is free again (the booking is tried at the next
// target hit).
void bookingFailed(Pass &p) {
    p.f().MayBook = false;
    Print(trLine(p, QString("Book %1 Profit Qty. failed (TechnicalError)").arg(label(p))));
}

// The booking sold `sold` at `price` (it becomes NF_Book_At, and the reference price
// too when `movesReference`): the lots sold are settled, and the lots left trail on
// with the stop and both targets one step on (the first booking puts the stop at
// break-even); a booking that leaves no lot ends the leg.
void bookingFill(Pass &p, const LotQty &sold, double price, bool movesReference) {
    LegFields &f = p.f();
    const IndexInfo &s = p.s();
    const BookingPlan &plan = planOf(p);
    const PlanState before = planState(p);
    const LotQty left = lotsLeft(before.held, sold);
    const TradeCost::Rates rates = TradeCost::ratesOf(*JOL);
    // Read before anything changes: a balance that does not read fails the pass with
    // the booking still done on its slot, for the next pass to settle.
    const double balance = balanceCell();

    f.Book_At = price;
    if (movesReference)
        f.BuyPriceTr = price;
    f.Book_Qty = sold;
    GUI->Allow_Change = false;
    const double cost = TradeCost::tradeCost(rates, 0.0, f.BuyPrice, p.premium, sold.count(), s.lotSize);
    f.TradeBookedCostTr += cost;
    f.TradeCost = left.none() ? Num::round0(f.TradeBookedCostTr)
                              : TradeCost::tradeCost(rates, f.TradeBookedCostTr, f.BuyPrice, p.premium,
                                                     left.count(), s.lotSize);
    const QString booked =
        QString("(Qty-%1), Booked at: %2(%3)").arg(sold.text(), Num::shortest(f.Book_At), Num::shortest(p.underlying));
    if (left.none()) {
        setCellText(p.pos('I'), "EXITED (T)");
        Print(trLine(p, "Final Profit " + booked));
    } else {
        Print(trLine(p, QString("%1 Profit %2").arg(bookedName(plan, before.bookings), booked)));
    }
    // "Hard" takes this booking's own cost off its result, and the last sale whatever
    // the leg's result has not yet taken.
    const double costDue = GUI->PL_Level != "Hard" ? 0.0 : left.none() ? f.TradeCost - f.CostTaken : cost;
    settleSale(p, balance, sold, costDue, left.none() ? f.TradeCost : cost);
    GUI->Allow_Change = true;
    if (left.none()) {
        finalBookingFill(p);
        return;
    }

    // A trail step on the lots left, except that the reference stays the fill price.
    TrailLevels t = trailStep(trailLevelsOf(f), directionOf(f.CEPE), p.step, f.Delta, p.premium, p.g().E_Value,
                              f.BuyPrice, left.count(), s.lotSize);
    t.reference = f.BuyPriceTr;
    stepLevels(p, t);
    if (plan.finishes(plan, before))
        bookingsDone(p) = true;
    holdLots(p, left);
    f.TPL = Num::round2((f.SellPrice - f.BuyPrice) * left.count() * s.lotSize);
    setCellText(p.pos('F'), profitLossText(f.TPL, f.Investment));
    Print(trLine(p, QString("Order (Qty-%1), SL at: %2(%3)")
                        .arg(left.text(), Num::shortest(f.Current_PSL), Num::shortest(f.Current_USL))));
    Print(trLine(p, QString("Next (Qty-%1), Will Trail at: %2(%3)")
                        .arg(left.text(), Num::shortest(f.My_FNOTarget), Num::shortest(f.My_UTarget))));
}

// The booking was cancelled: what it sold before is settled (all of the lots held: as
// a booking fill), and I13 shows the stop distance frozen at its placement.
void bookingCancelled(Pass &p, const SalePoll &r) {
    LegFields &f = p.f();
    if (r.filledUnits > 0) {
        const LotQty sold = LotQty::ofUnits(r.filledUnits, p.s().lotSize);
        if (lotsLeft(f.BuyQtyTr, sold).none()) {
            bookingFill(p, sold, r.averagePrice, true);
            return;
        }
        settlePartialSale(p, f.BuyQtyTr, sold, r.averagePrice);
    }
    setCellText(p.pos('I'), (f.Trail_Count == 0 ? "-" : "+") + Num::fixed2(f.Exit_SL));
    Print(trLine(p, QString("Book %1 Profit Qty. Order Cancelled in %2 attempt").arg(label(p), r.attempt)));
}

} // namespace

void bookingStep(Pass &p) {
    LegFields &f = p.f();
    const BookingPlan &plan = planOf(p);
    const bool done = bookingsDone(p);
    const bool pending = f.bookingOrder.orderMayExist();
    if (!pending && done && f.Trail_Count > 0) {
        takeTrailStep(p);
        return;
    }
    if (!pending && !booksAt(plan, done, f.Trail_Count))
        return;

    SaleOrder o = bookingSale(p);
    SaleHooks h;
    // The broker holds fewer lots than the leg counts: the leg holds what the broker
    // holds, so that a booking of all of them leaves none.
    h.lowered = [&p](const LotQty &brokerHolds) { holdBrokersCount(p, brokerHolds); };
    h.sent = [&f] { f.MayBook = false; };
    h.placed = [&p](double limit) { bookingPlaced(p, limit); };
    h.failed = [&p] { bookingFailed(p); };
    h.filled = [&p](const SalePoll &r) { bookingFill(p, p.f().Book_Qty, r.averagePrice, r.movesReference); };
    h.rejected = [&p] {
        Print(trLine(p, QString("Rejected Book %1 Profit Qty. ").arg(label(p))));
        rejectedBookingEnding(p);
    };
    h.cancelled = [&p](const SalePoll &r) { bookingCancelled(p, r); };
    if (pending) {
        followSale(p, o, h);
        return;
    }
    // A size fixed once stays for the leg, through failed placements and cancellations.
    std::optional<LotQty> fixed;
    if (plan.fixedOnce && f.Book_Logic_Tr.isEmpty() && !f.Book_Qty.none())
        fixed = f.Book_Qty;
    const BookingSize size = sizeBooking(plan, planState(p), fixed);
    if (plan.fixedOnce)
        f.Book_Logic_Tr.clear();
    f.Book_Qty = size.book;
    if (size.book.none())
        return;
    placeAndFollow(p, o, size.book, h);
}

} // namespace Trailing
