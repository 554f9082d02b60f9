// A real leg's late sales: a SELL of the leg that the broker made or filled after the
// leg stopped following it sold the leg's own lots. The watch of unfollowed placements
// finds such units (shell/order_watch.h) in any good read, the leg's pass's or its own;
// here they are taken into the leg as a partial sale is, or end it as its final sale
// does when it holds nothing more, and a leg that has ended takes them into its result.
#include "dialogs/unfollowed_orders.h"
#include "entry/trade_cost.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/print.h"
#include "shell/style.h"
#include "trailing/trailing_cases.h"
#include "trailing/trailing_internal.h"
#include "trailing/trailing_rules.h"

#include <QScopedValueRollback>

namespace Trailing {

namespace {

// The pass running now, if any: a late sale found by its own read settles through it.
Pass *g_running = nullptr;

std::optional<Leg> liveLegOf(quint64 owner) {
    if (owner == 0 || !JOL)
        return std::nullopt;
    for (Leg l : ALL_LEGS)
        if (JOL->leg[l].Owner == owner)
            return l;
    return std::nullopt;
}

// The leg's sales that its slots follow or wait for but that sell more than the `holds`
// units it holds now: a late sale took the lots they were for. They are the watch's
// from now on, to be cancelled and their fills taken or reported; the slot is free (a
// placement whose answer was lost is watched since it went out; its slot stops waiting
// for it, and never takes it over, being larger than what the leg holds).
void handOverOversizedSales(Pass &p, qint64 holds) {
    LegFields &f = p.f();
    for (OrderTrack *t : {&f.exitOrder, &f.bookingOrder}) {
        if (!t->orderMayExist() || t->intent.units <= holds)
            continue;
        if (t->phase != OrderTrack::Phase::Unresolved)
            JOL->Order_Watch = Watch::handedOver(JOL->Order_Watch, p.leg, t->intent, t->id, f.Owner);
        *t = Orders::release(*t);
    }
}

// `a.units` of the open leg's sale sold at `a.average`: units the broker was found to
// hold fewer of are taken first (their lots are already off the leg: only the proceeds
// and cost join), then lots held.
void takeIntoOpenLeg(Pass &p, const WatchAction &a) {
    LegFields &f = p.f();
    const int lotSize = p.s().lotSize;
    const qint64 fromGone = qMin(a.units, f.GoneUnits);
    const qint64 fromHeld = qMin(a.units - fromGone, f.BuyQtyTr.units);
    const LotQty sold = LotQty::ofUnits(fromGone + fromHeld, lotSize);
    const LotQty left = f.BuyQtyTr.minus(LotQty::ofUnits(fromHeld, lotSize));
    const double price = Num::round2(a.average);
    // Read before anything changes: a balance that does not read leaves the sale to a
    // later read, whole.
    const double balance = balanceCell();
    f.GoneUnits -= fromGone;
    Print(red(trLine(p, Watch::takenText(a))));
    if (left.none()) {
        handOverOversizedSales(p, 0);
        lateSaleEnding(p, balance, sold, price);
        return;
    }
    settleSoldPart(p, balance, sold, price, left);
    handOverOversizedSales(p, f.BuyQtyTr.units);
}

void takeIntoEndedLeg(EndedLeg &e, const WatchAction &a) {
    const qint64 fromGone = qMin(a.units, e.gone);
    const qint64 fromHeld = qMin(a.units - fromGone, e.held);
    const qint64 units = fromGone + fromHeld;
    const double lots = double(units) / e.lotSize;
    const double price = Num::round2(a.average);
    const double cost = TradeCost::tradeCost(TradeCost::ratesOf(*JOL), 0.0, e.buyPrice, price, lots, e.lotSize);
    const double costDue = GUI->PL_Level == "Hard" ? cost : 0.0;
    e.gone -= fromGone;
    e.held -= fromHeld;
    e.TradeBookedCostTr += cost;
    e.CostTaken += costDue;
    e.PP += Num::round2((price - e.buyPrice) * lots * e.lotSize) - costDue;
    Print(red(QString("%1, Tr-SL %2 %3").arg(T(), e.symbol, Watch::takenText(a))));
    printFinalResult(e.symbol, e.PP);
    // The row still shows this leg until its index fills again.
    LegFields &f = JOL->leg[static_cast<size_t>(e.leg)];
    if (f.Generation != e.generation)
        return;
    f.PP = e.PP;
    f.CostTaken = e.CostTaken;
    f.TradeBookedCostTr = e.TradeBookedCostTr;
    const QString g = cellOf('G', static_cast<Leg>(e.leg), Row::Position);
    setCellText(g, resultText(e.PP, e.TradeCost));
    setCellColors(g, QString(e.PP <= 0 ? "red" : "green"), QString("white"));
}

} // namespace

void lateSalesIn(Pass &p, const OrderReports &book) {
    const quint64 owner = p.f().Owner;
    if (owner == 0 || p.ended)
        return;
    QScopedValueRollback<Pass *> running(g_running, &p);
    UnfollowedOrders::onLegsRead(owner, book);
}

void handOverEndedLeg(Leg leg) {
    if (!JOL)
        return;
    LegFields &f = JOL->leg[leg];
    if (f.Owner == 0)
        return;
    // The placements whose outcome is still unknown are watched already (since they
    // went out); their slots stop waiting for them, so the watch acts on them now. An
    // order a slot follows by its id stays with it.
    for (OrderTrack *t : {&f.exitOrder, &f.bookingOrder})
        if (t->phase == OrderTrack::Phase::Unresolved)
            *t = Orders::release(*t);
    if (Watch::watchesFor(JOL->Order_Watch, f.Owner))
        JOL->Ended_Legs.push_back(endedLegOf(f, leg, JOL->Order_Watch));
    f.Owner = 0;
}

} // namespace Trailing

LegRooms lateSaleRooms() {
    LegRooms rooms;
    if (!JOL)
        return rooms;
    for (const LegFields &f : JOL->leg)
        if (f.Owner != 0)
            rooms.insert(f.Owner, f.BuyQtyTr.units + f.GoneUnits);
    for (const EndedLeg &e : JOL->Ended_Legs)
        rooms.insert(e.owner, e.held + e.gone);
    return rooms;
}

void takeLateSale(const WatchAction &a) {
    using namespace Trailing;
    if (!JOL || !GUI || !Win || a.units <= 0)
        return;
    if (const std::optional<Leg> leg = liveLegOf(a.owner)) {
        if (g_running && g_running->leg == *leg) {
            takeIntoOpenLeg(*g_running, a);
            return;
        }
        LegFields &f = JOL->leg[*leg];
        Pass p;
        p.leg = *leg;
        p.c = &trailingCase(f.TrailCase);
        p.underlying = JOL->mkt[*leg].Und_Value;
        p.premium = premiumValue(f.SellPrice);
        p.step = GUI->leg[*leg].H_Value;
        takeIntoOpenLeg(p, a);
        if (p.ended) {
            // Ended between its passes: the one already scheduled has nothing to do.
            cancelPass(*leg);
            handOverEndedLeg(*leg);
        }
        return;
    }
    for (EndedLeg &e : JOL->Ended_Legs)
        if (e.owner == a.owner) {
            takeIntoEndedLeg(e, a);
            return;
        }
}
