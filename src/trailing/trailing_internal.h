#pragma once
// What the steps of one trailing pass share: the values the pass took, the leg, its
// case, and the endings. Only the trailing cycle's own files include this.
#include "shell/index_info.h"
#include "shell/lot_qty.h"
#include "shell/order_track.h"
#include "trailing/trailing_cases.h"
#include "trailing/trailing_rules.h"

#include <QString>

struct LegFields;
struct GuiLeg;

namespace Trailing {

struct Pass {
    Leg leg = NF;
    const TrailingCase *c = nullptr;
    // Taken once after the P/L step; every later step of the pass uses them.
    double underlying = 0;  // NF_Chart_Pr
    double premium = 0;     // NF_FNOSell: the bid, at least 0.1
    double step = 0;        // Avg_UTarget: the profit points
    bool ended = false;     // an ending ran: nothing more, no next pass

    LegFields &f() const;
    GuiLeg &g() const;
    const IndexInfo &s() const { return indexInfo(leg); }
    QString name() const { return s().name; }
    // The leg's trading mode since its fill is REAL.
    bool real() const;
    QString in(char column) const { return cellOf(column, leg, Row::Input); }
    QString pos(char column) const { return cellOf(column, leg, Row::Position); }
};

// One pass of the leg's case for a generation of the leg: nothing when the leg has
// been filled again since; the pass schedules the next one unless the leg is closed.
void runPass(Leg leg, int caseNumber, quint64 generation);
// Arms the leg's one pending pass.
void schedulePass(Leg leg, int caseNumber, quint64 generation, int delayMs);
// Drops the leg's pending pass, if any.
void cancelPass(Leg leg);

// "{time}, Tr-SL {symbol} {rest}".
QString trLine(const Pass &p, const QString &rest);
// A cell's text.
void setCellText(const QString &cell, const QString &text);

// Exit reasons, in the priority every line and ending names them.
enum class ExitReason { None, Manual, UnderlyingStop, PremiumStop, Book100 };
ExitReason exitReasonOf(const Pass &p);

// What each exit reason writes: lines with %1 the lots, %2 a price, %3 the underlying.
struct ExitReasonTexts {
    const char *placed;    // a placement made ("U_SL Exit (Qty-%1), Tried at: %2(%3)")
    const char *failed;    // a placement that failed
    const char *filled;    // the order filled (%2 the fill price)
    const char *exitCell;  // I13 after the fill
    const char *rejected;  // the order was rejected
};
// Absent for no reason.
const ExitReasonTexts *exitReasonTexts(ExitReason r);

// The leg's trail levels; a step's new levels written to the leg with I13 ("0.00" at
// the first step, "+" and the locked points later), E13 and H13.
TrailLevels trailLevelsOf(const LegFields &f);
void stepLevels(Pass &p, const TrailLevels &t);
// The trail step of a target hit (case 1; the trail-only stage of the booking cases):
// the levels one step on with the step's three lines; it clears NF_MayBook.
void takeTrailStep(Pass &p);

// The booking step of cases 2 to 5, on a target hit or while a booking is pending:
// the trail step once the case's bookings are done, else the booking order placed by
// the case's plan and followed, its fill settled; may end the leg.
void bookingStep(Pass &p);

// The exit step: places the exit order for the first reason that holds, or follows
// the pending one; may end the leg.
void exitStep(Pass &p);

// Endings of the leg. Each ends the pass (p.ended) and stops the entry cycle after it.
// sold: the lots the exit sold at `fillPrice` (it becomes NF_Book_At, and with
// `movesReference` the reference price too).
void filledExitEnding(Pass &p, const LotQty &sold, double fillPrice, bool movesReference);
void rejectedExitEnding(Pass &p);
void noPositionEnding(Pass &p);
// A late sale of the leg (shell/order_watch.h) took its last lots: `sold` at `price`,
// settled as a final sale.
void lateSaleEnding(Pass &p, double balanceBefore, const LotQty &sold, double price);
// "{time}, SQ-PO {symbol} Final P/L: {result}, ({mood})", green or red by the result.
void printFinalResult(const QString &symbol, double result);
// A booking that left no lot, once the booking fill has settled it: the leg ends with
// the stop one step on and the count up by one, the targets as they were.
void finalBookingFill(Pass &p);
// A rejected booking: the result takes the cost not yet taken; the lots stay with the
// broker for the trader.
void rejectedBookingEnding(Pass &p);

// The paper balance in G17; throws when the cell does not hold a number. A settlement
// reads it before it changes anything, so that it is made whole or not at all.
double balanceCell();

// A sale's credit on `balanceBefore` (G17 as read before the settlement): the balance
// cell takes back the sold lots' purchase value and their result (PAPER), and a risk
// in rupees follows the new balance.
void creditSale(const Pass &p, double balanceBefore, const LotQty &sold, double result);

// A filled sale of `sold` at NF_Book_At: its result less `costDue` joins the leg's
// (the cost joins what the result has taken, CostTaken), G13 and the result line show
// it (with `costShown`), and the sale is credited on `balanceBefore`.
void settleSale(Pass &p, double balanceBefore, const LotQty &sold, double costDue, double costShown);

// The lots the leg holds from now on, with their investment, in B9 and B13.
void holdLots(Pass &p, const LotQty &lots);
// A positions check found the broker holding `brokerHolds`, fewer than the leg: the leg
// holds them, and the units gone are owed an explanation (LegFields::GoneUnits).
void holdBrokersCount(Pass &p, const LotQty &brokerHolds);

// A sale cancelled after part of it filled: the part sold is settled at its average
// price (result, cost, balances, lots held), without moving stops, targets or count.
// `held` is the lots held before the sale, as the broker's count set them.
void settlePartialSale(Pass &p, const LotQty &held, const LotQty &sold, double averagePrice);
// The same for `sold` at `averagePrice` (balance read before as `balanceBefore`), the
// leg holding `left` afterwards; no line.
void settleSoldPart(Pass &p, double balanceBefore, const LotQty &sold, double averagePrice, const LotQty &left);

// Late sales of the leg inside its pass: a good read of the day's orders made by the
// pass hands the leg's watched sales to the watch first (they may take lots, or end the
// leg: p.ended), before the pass acts on its own slots with what the read showed.
void lateSalesIn(Pass &p, const OrderReports &book);
// The leg has ended (or is dropped, after its one last pass): the placements of its
// slots still unresolved pass to the watch, and what a late sale of it still needs is
// kept (QEL_JOL::Ended_Legs). Once per leg.
void handOverEndedLeg(Leg leg);

} // namespace Trailing
