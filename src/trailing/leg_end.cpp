// The endings of a leg: a filled exit and a booking that leaves no lot settle the
// result and the balances; a rejected exit or booking and a missing position hand the
// leg to the trader. Each releases the leg and its row, and stops the leg's entry
// cycle after the pass.
#include "broker/settings_file.h"
#include "dialogs/alerts.h"
#include "dialogs/leg_reset.h"
#include "entry/trade_cost.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/print.h"
#include "shell/style.h"
#include "shell/timers.h"
#include "trailing/trailing_internal.h"
#include "trailing/trailing_rules.h"

#include <stdexcept>

namespace Trailing {

namespace {

const char *const ManualControl = "          ********  (N E E D  --   M A N U A L  --   C O N T R O L)  ********";

void closeLeg(Pass &p) {
    LegFields &f = p.f();
    f.exitOrder = Orders::release(f.exitOrder);
    f.LEG = false;
    f.Stop_Trail = true;
}

void idleProfitPoints(const Pass &p) {
    setCellColors(p.in('H'), QString("white"), QString(GUI->PP_equ_SL ? "black" : "blue"));
}

void closingLine(const Pass &p, bool redLine) {
    const QString line = eventLine(QString("********  Stopped %1 Trailing Position  ********").arg(p.name()));
    Print(redLine ? red(line) : line);
}

void finalResultLine(const Pass &p) { printFinalResult(p.f().OPT_Trade_Symbol, p.f().PP); }

// The rest of the leg end: the exit order, symbol, the Order Problem box, the manual
// request and the booking mark go with the leg; the entry cycle stops after the pass.
void releaseLeg(Pass &p) {
    endLegInSystem(p.leg);
    p.ended = true;
}

// The same for the booking endings: the leg is off with its symbol, and the Order
// Problem box and the booking mark go with it. No exit order or manual request can
// be pending beside a booking, so those are left as they are.
void releaseBookingLeg(Pass &p) {
    LegFields &f = p.f();
    f.LEG = false;
    f.Stop_Trail = true;
    f.OPT_Trade_Symbol.clear();
    f.MayBook = false;
    closeOrderProblemBox(p.leg);
    p.ended = true;
}

void stopEntryCycle(const Pass &p) { post_stop_schedule(p.s().entryTimer); }

// What the last sale still has to pay: in "Hard" the cost not yet taken off the
// result (by sales made in "Hard"); in "Normal" nothing.
double costStillDue(const LegFields &f) { return GUI->PL_Level == "Hard" ? f.TradeCost - f.CostTaken : 0.0; }

// A leg that sold its last lots: the row's colours by the result.
void showSoldOut(const Pass &p) {
    const LegFields &f = p.f();
    idleProfitPoints(p);
    setCellColors(QList<QWidget *>{Win->cell(p.in('D')), Win->cell(p.pos('H'))}, QString("white"), QString("black"));
    setCellColors(p.pos('I'), QString(f.PP > 0 ? "green" : "red"), QString("white"));
    setCellColors(p.pos('D'), QString(f.CEPE == "CE" ? "#99FF99" : "#FF99FF"), QString("black"));
}

// ... and its row emptied of the position, the closing line, the paper balances kept.
void clearSoldRow(Pass &p) {
    setCellText(p.in('B'), "0");
    for (char column : {'B', 'C', 'F'})
        setCellText(p.pos(column), "0.00");
    p.f().OPT_Trade_Symbol.clear();
    setCellColors(QList<QWidget *>{Win->cell(p.pos('C')), Win->cell(p.pos('F'))}, QString("white"), QString("black"));
    closingLine(p, false);
    if (GUI->A16flag == "PAPER_ONLY")
        Save_OB_LB();
}

// An ending that leaves the lots still held to the trader: `release` takes the leg
// off, I13 shows `exitCell` white on red.
void handOver(Pass &p, void (*release)(Pass &), const char *exitCell, bool redClosingLine) {
    p.f().Delta = 0.6;
    release(p);
    idleProfitPoints(p);
    setCellColors(p.pos('C'), QString("white"), QString("black"));
    closingLine(p, redClosingLine);
    setCellText(p.pos('I'), exitCell);
    setCellColors(p.pos('I'), QString("red"), QString("white"));
    stopEntryCycle(p);
}

// A rejected sale: the result carries the cost not yet taken, in either level.
void rejectedEnding(Pass &p, void (*release)(Pass &)) {
    LegFields &f = p.f();
    f.HeldAtEnd = f.BuyQtyTr.units;
    Print(ManualControl);
    f.PP = f.PP - (f.TradeCost - f.CostTaken);
    f.CostTaken = f.TradeCost;
    finalResultLine(p);
    handOver(p, release, "REJECTED", false);
}

// The end of a leg that sold its last lots at `price`: the sale settled as the final one
// (`exitCell` in I13), the result line, the row emptied and the leg released.
void soldOutEnding(Pass &p, double balanceBefore, const LotQty &sold, double price, const QString &exitCell) {
    LegFields &f = p.f();
    f.Book_At = price;
    GUI->Allow_Change = false;
    if (!exitCell.isEmpty())
        setCellText(p.pos('I'), exitCell);
    settleSale(p, balanceBefore, sold, costStillDue(f), f.TradeCost);
    GUI->Allow_Change = true;
    f.HeldAtEnd = 0;
    closeLeg(p);
    showSoldOut(p);
    p.g().I_flag = false;
    finalResultLine(p);
    f.Delta = 0.6;
    clearSoldRow(p);
    releaseLeg(p);
    stopEntryCycle(p);
}

} // namespace

void printFinalResult(const QString &symbol, double result) {
    const QString line = QString("%1, SQ-PO %2 Final P/L: %3, (%4)")
                             .arg(T(), symbol, Num::shortest(Num::round2(result)), GUI ? GUI->D5flag : QString());
    Print(QString("%1%2%3").arg(result >= 0 ? Ansi::WhiteOnGreen : Ansi::WhiteOnRed, line, Ansi::Reset));
}

double balanceCell() {
    double v = 0;
    if (!Num::parse(Win->text("G17"), &v))
        throw std::runtime_error("the balance cell does not hold a number");
    return v;
}

void creditSale(const Pass &p, double balanceBefore, const LotQty &sold, double result) {
    const LegFields &f = p.f();
    JOL->Live_Balance = balanceBefore;
    const double balance =
        Num::round2(JOL->Live_Balance + f.BuyPrice * p.s().lotSize * sold.count() + result);
    if (!p.real())
        setCellText("G17", Num::fixed2(balance));
    if (!GUI->H16flagPer)
        setCellText("H17", Num::fixed2(Num::round2(balance * GUI->H17_Value / 100.0)));
}

void settleSale(Pass &p, double balanceBefore, const LotQty &sold, double costDue, double costShown) {
    LegFields &f = p.f();
    f.Curr_PP = Num::round2((f.Book_At - f.BuyPrice) * sold.count() * p.s().lotSize) - costDue;
    f.CostTaken += costDue;
    f.PP += f.Curr_PP;
    setCellText(p.pos('G'), resultText(f.PP, f.TradeCost));
    Print(trLine(p, QString("(Qty-%1), BuyPrice:%2, SellPrice:%3, Cost:%4")
                        .arg(sold.text(), Num::shortest(f.BuyPrice), Num::shortest(p.premium),
                             Num::shortest(costShown))));
    setCellColors(p.pos('G'), QString(f.PP <= 0 ? "red" : "green"), QString("white"));
    creditSale(p, balanceBefore, sold, f.Curr_PP);
}

void holdLots(Pass &p, const LotQty &lots) {
    LegFields &f = p.f();
    f.BuyQtyTr = lots;
    f.Investment = Num::round2(f.BuyPrice * p.s().lotSize * lots.count());
    setCellText(p.in('B'), lots.text());
    setCellText(p.pos('B'), Num::fixed2(f.Investment));
}

void holdBrokersCount(Pass &p, const LotQty &brokerHolds) {
    LegFields &f = p.f();
    if (brokerHolds.units >= f.BuyQtyTr.units)
        return;
    f.GoneUnits += f.BuyQtyTr.units - brokerHolds.units;
    holdLots(p, brokerHolds);
}

void filledExitEnding(Pass &p, const LotQty &sold, double fillPrice, bool movesReference) {
    LegFields &f = p.f();
    // Read before anything changes: a balance that does not read fails the pass with
    // the exit order still done on its slot, for the next pass to settle.
    const double balance = balanceCell();
    if (movesReference)
        f.BuyPriceTr = fillPrice;
    QString exitCell;
    if (const ExitReasonTexts *t = exitReasonTexts(exitReasonOf(p))) {
        exitCell = t->exitCell;
        Print(trLine(p, QString(t->filled).arg(sold.text(), Num::shortest(fillPrice), Num::shortest(p.underlying))));
    }
    soldOutEnding(p, balance, sold, fillPrice, exitCell);
}

void lateSaleEnding(Pass &p, double balanceBefore, const LotQty &sold, double price) {
    soldOutEnding(p, balanceBefore, sold, price, "EXITED");
}

void finalBookingFill(Pass &p) {
    LegFields &f = p.f();
    f.HeldAtEnd = 0;
    f.LEG = false;
    f.Stop_Trail = true;
    showSoldOut(p);
    finalResultLine(p);
    f.Current_USL = Num::round2(f.Current_USL + (directionOf(f.CEPE) == Direction::Put ? -p.step : p.step));
    f.Delta = 0.6;
    f.Trail_Count += 1;
    setCellText(p.pos('H'), QString("%1 (%2)").arg(Num::fixed2(f.Current_USL)).arg(f.Trail_Count));
    f.BuyQtyTr = f.BuyQtyTr.minus(f.BuyQtyTr);
    clearSoldRow(p);
    releaseBookingLeg(p);
    stopEntryCycle(p);
}

void rejectedExitEnding(Pass &p) {
    if (const ExitReasonTexts *t = exitReasonTexts(exitReasonOf(p)))
        Print(trLine(p, t->rejected));
    rejectedEnding(p, releaseLeg);
}

void rejectedBookingEnding(Pass &p) { rejectedEnding(p, releaseBookingLeg); }

// No result is settled: the broker holds none of the lots. A late sale of the leg that
// turns up sold them: it takes them, with the result.
void noPositionEnding(Pass &p) {
    LegFields &f = p.f();
    f.GoneUnits += f.BuyQtyTr.units;
    f.HeldAtEnd = 0;
    handOver(p, releaseLeg, "EXITED (Z)", true);
}

void settlePartialSale(Pass &p, const LotQty &held, const LotQty &sold, double averagePrice) {
    const double balance = balanceCell();
    settleSoldPart(p, balance, sold, averagePrice, held.minus(sold));
    Print(red(trLine(p, QString("Order Cancelled after a partial fill, (Qty-%1) sold at: %2, (Qty-%3) held")
                            .arg(sold.text(), Num::shortest(averagePrice), p.f().BuyQtyTr.text()))));
}

void settleSoldPart(Pass &p, double balanceBefore, const LotQty &sold, double averagePrice, const LotQty &left) {
    LegFields &f = p.f();
    const IndexInfo &s = p.s();
    const TradeCost::Rates rates = TradeCost::ratesOf(*JOL);
    const double balance = balanceBefore;
    GUI->Allow_Change = false;
    const double cost = TradeCost::tradeCost(rates, 0.0, f.BuyPrice, p.premium, sold.count(), s.lotSize);
    const double costDue = GUI->PL_Level == "Hard" ? cost : 0.0;
    f.TradeBookedCostTr += cost;
    f.CostTaken += costDue;
    f.Curr_PP = Num::round2((averagePrice - f.BuyPrice) * sold.count() * s.lotSize) - costDue;
    f.PP += f.Curr_PP;
    creditSale(p, balance, sold, f.Curr_PP);
    GUI->Allow_Change = true;
    holdLots(p, left);
    f.TradeCost =
        TradeCost::runningCost(rates, f.TradeBookedCostTr, f.BuyPrice, p.premium, f.BuyQtyTr.count(), s.lotSize);
    setCellText(p.pos('G'), resultText(f.PP, f.TradeCost));
    setCellColors(p.pos('G'), QString(f.PP <= 0 ? "red" : "green"), QString("white"));
}

} // namespace Trailing
