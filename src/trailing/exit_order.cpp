// The exit order: all the lots still held are sold by one limit sell when a stop is
// hit, when the trader asks for an immediate exit, or (case 6) at the 100 % booking;
// it is followed pass by pass until it fills, is rejected or is cancelled.
#include "dialogs/alerts.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/print.h"
#include "shell/style.h"
#include "trailing/sale_order.h"
#include "trailing/trailing_internal.h"
#include "trailing/trailing_rules.h"

#include <QTimer>

namespace Trailing {

const ExitReasonTexts *exitReasonTexts(ExitReason r) {
    static const ExitReasonTexts manual{"Im Exit (Qty-%1), Tried at: %2(%3)", "Immediate Exit failed (TechnicalError)",
                                        "Im Exited (Qty-%1), at: %2(%3)", "EXITED", "Rejected, Immediate Exit"};
    static const ExitReasonTexts underlying{"U_SL Exit (Qty-%1), Tried at: %2(%3)", "U_SL Exit failed (TechnicalError)",
                                            "U_SL Taken (Qty-%1), at: %2(%3)", "SL HIT (U)", "Rejected, U_SL Exit"};
    static const ExitReasonTexts premium{"P_SL Exit (Qty-%1), Tried at: %2(%3)", "P_SL Exit failed (TechnicalError)",
                                         "P_SL Taken (Qty-%1), at: %2(%3)", "SL HIT (P)", "Rejected, P_SL Exit"};
    static const ExitReasonTexts book100{"Book 100% (Qty-%1), Tried at: %2(%3)", "Book 100% failed (TechnicalError)",
                                         "Book 100% (Qty-%1), Booked at: %2(%3)", "EXITED (T)", "Rejected, Book 100%"};
    switch (r) {
    case ExitReason::Manual:
        return &manual;
    case ExitReason::UnderlyingStop:
        return &underlying;
    case ExitReason::PremiumStop:
        return &premium;
    case ExitReason::Book100:
        return &book100;
    case ExitReason::None:
        break;
    }
    return nullptr;
}

namespace {

SaleOrder exitSale(Pass &p) {
    SaleOrder o;
    o.slot = &p.f().exitOrder;
    o.lots = &p.f().Exit_Qty;
    o.paperId = paperOrderId(p.leg, p.c->paperExitNo);
    o.texts.priceTag = exitTag(p.leg, *p.c);
    o.texts.firstOpen = "Exit (Immediate/Stoploss) Status: OPEN, Wait for {count} Sec";
    o.texts.countdownSpent = "Could't Exit (Immediate/Stoploss) Qty. Canceling Order";
    o.texts.cancelRefused = "Exit (Immediate/Stoploss) Qty. Cancellation failed (TechnicalError)";
    o.texts.unanswered = "Exit Order answer not received, checking Zerodha Orders";
    o.texts.found = "Exit Order found in Zerodha Orders (%1), following it";
    o.realFillMovesReference = false;
    return o;
}

void failed(Pass &p, ExitReason r) {
    if (const ExitReasonTexts *t = exitReasonTexts(r))
        Print(trLine(p, t->failed));
}

// A placement made (or an earlier one found, at its own limit): the stop distance it
// froze, case 6's booking mark, and the reason's line.
void placed(Pass &p, ExitReason r, double limit) {
    LegFields &f = p.f();
    if (p.c->onHit == OnHit::SellAll)
        f.MayBook = false;
    if (r != ExitReason::Manual)
        f.Exit_SL = f.SL_in_Points;
    if (const ExitReasonTexts *t = exitReasonTexts(r))
        Print(trLine(p, QString(t->placed).arg(f.Exit_Qty.text(), Num::shortest(limit), Num::shortest(p.underlying))));
}

// The order was cancelled: what was sold of it before is settled, the frozen stop
// distance shows in I13, and a manual request ends with the Imm Exit Cancelled box.
void exitCancelled(Pass &p, const SalePoll &r) {
    LegFields &f = p.f();
    GuiLeg &g = p.g();
    if (r.filledUnits > 0) {
        const LotQty held = f.Exit_Qty;
        const LotQty sold = LotQty::ofUnits(r.filledUnits, p.s().lotSize);
        if (held.minus(sold).none()) {
            // Everything the broker held was sold before the cancellation.
            filledExitEnding(p, sold, r.averagePrice, false);
            return;
        }
        settlePartialSale(p, held, sold, r.averagePrice);
    }
    setCellText(p.pos('I'), (f.Trail_Count == 0 ? "-" : "+") + Num::fixed2(f.Exit_SL));
    Print(red(trLine(p, QString("Exit (Immediate/Stoploss) Qty. Order Cancelled in %1 attempt").arg(r.attempt))));
    if (!g.I_flag)
        return;
    g.I_flag = false;
    setCellColors(p.pos('I'), profitLossLook(f.TPL).exitTint, QString("black"));
    const IndexInfo &s = p.s();
    const int x = Win->x() + s.immExitX;
    const int y = Win->y() + s.immExitY;
    const QString index = s.name;
    QTimer::singleShot(0, Win, [x, y, index] { POPUP_ImmExit_CANCEL(x, y, 300, 195, index); });
}

} // namespace

void exitStep(Pass &p) {
    const ExitReason reason = exitReasonOf(p);
    SaleOrder o = exitSale(p);
    SaleHooks h;
    // The broker holds fewer lots than the leg counts: the leg holds what it holds, and
    // the exit sells that.
    h.lowered = [&p](const LotQty &brokerHolds) { holdBrokersCount(p, brokerHolds); };
    h.placed = [&p, reason](double limit) { placed(p, reason, limit); };
    h.failed = [&p, reason] { failed(p, reason); };
    h.filled = [&p](const SalePoll &r) { filledExitEnding(p, p.f().Exit_Qty, r.averagePrice, r.movesReference); };
    h.rejected = [&p] { rejectedExitEnding(p); };
    h.cancelled = [&p](const SalePoll &r) { exitCancelled(p, r); };
    if (p.f().exitOrder.orderMayExist()) {
        followSale(p, o, h);
        return;
    }
    if (reason != ExitReason::None)
        placeAndFollow(p, o, p.f().BuyQtyTr, h);
}

} // namespace Trailing
