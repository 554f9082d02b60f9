/*
 * Runs one pass of a leg's entry cycle: it reads the inputs into a Pass, sizes the request, checks
 * the spread and the trigger, hands over to orderStep() and then settles what the timer does next.
 * The steps work together through flags in the Pass and lasting fields in JOL->leg, so their order
 * matters: the spread check needs the lots and the buy price that sizing has set. While an entry
 * order is pending, sizing, spread check and trigger are passed over. An exception ends the steps,
 * but the scheduling after them still runs.
 */
#include "entry/entry_cycle.h"

#include "dialogs/alerts.h"
#include "dialogs/leg_reset.h"
#include "entry/entry_internal.h"
#include "broker/symbol_lookup.h"
#include "shell/globals.h"
#include "shell/handlers.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/print.h"
#include "shell/style.h"
#include "shell/timers.h"

#include <QDialog>
#include <QTimer>
#include <cmath>
#include <exception>

namespace Entry {

LegFields &Pass::f() const { return JOL->leg[leg]; }
GuiLeg &Pass::g() const { return GUI->leg[leg]; }

void setText(const QString &name, const QString &text) {
    if (Win)
        Win->setText(name, text);
}

void focusOn(const QString &name) {
    if (QWidget *w = Win ? Win->cell(name) : nullptr)
        w->setFocus();
}

// Throws rather than returning a substitute. negativeBalanceStep() calls it first in every pass,
// so an unreadable cell stops the pass before anything is sized or ordered.
double balanceCell() {
    double v = 0;
    if (!Num::parse(Win->text("G17"), &v))
        throw std::runtime_error("the balance cell does not hold a number");
    return v;
}

namespace {

// Looks up the leg's option in the live quotes and colours its cell on the way: black when quoted,
// red when the symbol is empty or has no quote. Callers keep the price they had when nothing comes
// back.
std::optional<double> quoted(Pass &p, bool ask) {
    const LegFields &f = p.f();
    const auto it = JOL->KWS_OPT_Data.constFind(f.OPT_Trade_Symbol);
    const bool found = !f.OPT_Trade_Symbol.isEmpty() && it != JOL->KWS_OPT_Data.constEnd();
    setCellColors(p.in('A'), std::nullopt, QString(found ? "black" : "red"));
    if (!found)
        return std::nullopt;
    return ask ? it->ask : it->bid;
}

} // namespace

std::optional<double> quotedAsk(Pass &p) { return quoted(p, true); }
std::optional<double> quotedBid(Pass &p) { return quoted(p, false); }

// A negative balance drops a request that has no order yet; a pending order is still
// followed and an open position is never touched.
void negativeBalanceStep(Pass &p) {
    LegFields &f = p.f();
    if (balanceCell() < 0 && !f.LEG && !f.entryOrderPending()) {
        f.CEPE.clear();
        f.SharedPVar.clear();
        f.Intreasted_Trade = false;
        // Makes the pass skip orderStep() and stops the leg's timer at its end.
        p.kill = true;
    }
}

LadderQuote ladderQuote(LadderRow row) {
    switch (row) {
    case LadderRow::CE_ITM:
        return {JOL->CE_ITM_STRIKE, JOL->CE_ITM_ASK, JOL->CE_ITM_DELTA};
    case LadderRow::CE_ATM:
        return {JOL->CE_ATM_STRIKE, JOL->CE_ATM_ASK, JOL->CE_ATM_DELTA};
    case LadderRow::CE_OTM:
        return {JOL->CE_OTM_STRIKE, JOL->CE_OTM_ASK, JOL->CE_OTM_DELTA};
    case LadderRow::PE_OTM:
        return {JOL->PE_OTM_STRIKE, JOL->PE_OTM_ASK, JOL->PE_OTM_DELTA};
    case LadderRow::PE_ATM:
        return {JOL->PE_ATM_STRIKE, JOL->PE_ATM_ASK, JOL->PE_ATM_DELTA};
    case LadderRow::PE_ITM:
        return {JOL->PE_ITM_STRIKE, JOL->PE_ITM_ASK, JOL->PE_ITM_DELTA};
    }
    // Reached only by a value outside the six rows, which gets a quote of zeros.
    return {};
}

namespace {

void reportWrongStopLoss(Pass &p, LadderRow row) {
    GuiLeg &g = p.g();
    // An open box means the wrong stop has been reported; without this test the line would be
    // printed again on each pass.
    if (g.WSL_Window)
        return;
    const bool call = sideOf(row) == Side::Call;
    const QString which = QString("%1 %2").arg(call ? "CE" : "PE", moneynessOf(row));
    Print(QString("%1%2, Check %3 %4 Stoploss (%5) %6")
              .arg(Ansi::Red, T(), p.name(), call ? "Bull" : "Bear", which, Ansi::Reset));
    const int leg = p.leg;
    const QString side = call ? "BULL" : "BEAR";
    const double cmp = p.underlying;
    // Opened from the event loop after the pass has returned. The values are copied because the
    // Pass is a local of runPass() and is gone by then.
    QTimer::singleShot(0, Win, [leg, side, cmp] { POPUP_WSL(leg, side, cmp); });
}

// Works out the stop distance first, then the option, then the lots and the investment. A wrong
// stop ends it before an option is looked up.
void sizeRequest(Pass &p, LadderRow row) {
    LegFields &f = p.f();
    GuiLeg &g = p.g();
    const Side side = sideOf(row);
    const bool call = side == Side::Call;
    const QString stopCell = p.in(call ? 'G' : 'I');
    const QString otherStopCell = p.in(call ? 'I' : 'G');

    // Stop-loss in points; a level mode without its level leaves nothing to size.
    const std::optional<double> measured =
        stopLossPoints(side, p.mode, p.underlying, p.entryLevel, p.bullLevel, p.bearLevel);
    double sl = measured.value_or(0.0);
    if (measured) {
        const double d = minimumShortfall(sl, p.s().minSL);
        // A stop nearer than the index's minimum is moved away from the price by the shortfall.
        // With d = 4, a call level of 100 becomes 96, a put level of 100 becomes 104, and sl grows
        // by 4.
        if (d > 0) {
            double &level = call ? g.G_Value : g.I_Value;
            level = call ? level - d : level + d;
            setText(stopCell, Num::fixed2(level));
            sl = sl + d;
        }
    }
    double profitPoints = p.profitPoints;
    // Comes after the move to the minimum distance, so that the profit points equal the stop
    // distance really used.
    if (GUI->PP_equ_SL && measured) {
        profitPoints = std::fabs(sl);
        g.H_Value = profitPoints;
        setText(p.in('H'), Num::fixed2(profitPoints));
    }
    const double stopLevel = call ? p.bullLevel : p.bearLevel;
    if (!measured || !stopLossValid(stopLevel, profitPoints, sl)) {
        // A missing level also withdraws the request, so p.ready ends up false in this pass.
        if (!measured)
            f.Intreasted_Trade = false;
        reportWrongStopLoss(p, row);
        return;
    }

    if (g.WSL_Window && g.WSL_Window->isVisible())
        closeWrongStopLossBox(p.leg);
    f.Intreasted_Trade = true;
    p.sizedValid = true;

    const LadderQuote ladder = ladderQuote(row);
    const int mark = static_cast<int>(row);
    // BuySell holds the row of the last choice, so this block runs once for each new choice, while
    // the code after it runs on every sizing.
    if (f.BuySell != mark) {
        // Marked done before the look-up, so a choice without a matching option is
        // looked up once only.
        f.BuySell = mark;
        setText(p.in('F'), Num::fixed2(p.underlying));
        setText(p.in('D'), Num::fixed2(ladder.ask));
        setCellColors(otherStopCell, QString("white"), QString("white"));
        setCellColors(stopCell, QString("white"), QString("blue"));
        f.BOPB_STRIKE = f.SharedPVar.strike;
        // An earlier request's option and ask must not stand in for this one's while
        // the look-up finds nothing or the option has no quote yet.
        f.OPT_Trade_Symbol.clear();
        f.AskPrice = 0;
        SYMBOL_TO_TRADE(p.name());
    }
    if (const auto ask = quotedAsk(p))
        f.AskPrice = *ask;

    // Margin_Req is the cost of one lot: an ask of 100 and a lot size of 50 give 5000. Total_Risk
    // is the rupee limit: a live balance of 200000 at a fraction of 0.02 gives 4000.
    f.Margin_Req = f.AskPrice * p.s().lotSize;
    f.Total_Risk = JOL->Live_Balance * p.riskFraction;
    f.SL_in_Points = sl;
    // Read back from the GUI level, so it includes a move to the minimum distance. bookFill()
    // falls back on it.
    f.Sized_Stop_Level = call ? g.G_Value : g.I_Value;
    setText(p.pos('I'), "-" + Num::fixed2(sl));

    const bool onDisplay = JOL->oc_symbol == p.name();
    if (onDisplay && p.mode != ChartMode::Chart) {
        const QString button = strikeButtonOf(row);
        // The ladder moves with the market: a differing strike means that this row no longer shows
        // the option that was chosen, and the button's colour tells so.
        if (f.BOPB_STRIKE != ladder.strike) {
            // BANKNIFTY and SENSEX have always shown their drifted CE ATM button plain.
            const bool plainDrift = p.leg != NF && row == LadderRow::CE_ATM;
            setCellColors(button, QString(plainDrift ? "white" : "yellow"), QString("blue"));
        } else {
            setCellColors(button, QString(call ? "green" : "red"), QString("white"));
        }
    }
    // The ladder belongs to the displayed index, so a leg of another index keeps the delta it had.
    if (onDisplay)
        f.Delta = ladder.delta;

    const Lots lots = lotsFor(f.Total_Risk, f.SL_in_Points, p.s().lotSize, f.Delta, f.Margin_Req,
                              JOL->Live_Balance, p.s().freezeLimit);
    f.BuyQty = lots.lots;
    setText(p.in('B'), QString::number(f.BuyQty));
    if (f.BuyQty <= 0) {
        setCellColors(p.in('B'), QString("red"), QString("white"));
        // The flag lets the warning print once for a run of passes without lots; the first pass
        // that gets lots resets it.
        if (!f.BuyQty_Flag) {
            Print(QString("%1%2, %3 QTY=0, Either Live Balance-Less, or Total Risk-Less, or StopLoss-More : "
                          "Either Wait or Cancel (Refresh) Trade %4")
                      .arg(Ansi::Red, T(), p.prefix(), Ansi::Reset));
            f.BuyQty_Flag = true;
        }
        // Zero also keeps riskSpreadAndTrigger() from running the risk cell and the spread check
        // on a request without lots.
        f.Investment = 0;
        setCellColors(p.pos('I'), QString("white"), QString("black"));
    } else {
        f.BuyQty_Flag = false;
        // The ask is taken as the buy price, against which the spread check then sets the bid.
        f.BuyPrice = f.AskPrice;
        if (lots.capped)
            setCellColors(p.in('B'), QString("purple"), QString("white"));
        else
            setCellColors(p.in('B'), QString("white"), QString("black"));
        f.Investment = Num::round2(f.Margin_Req * f.BuyQty);
        setText(p.pos('B'), Num::fixed2(f.Investment));
    }
    const double needed = fundsNeeded(f.AskPrice, f.BuyQty, p.s().lotSize);
    setCellColors(p.pos('B'), QString("white"), QString(JOL->Live_Balance < needed ? "red" : "black"));
}

} // namespace

void sizingStep(Pass &p) {
    LegFields &f = p.f();
    const std::optional<LadderRow> row = ladderRowOf(f.SharedPVar.type, f.SharedPVar.moneyness);
    if (row) {
        sizeRequest(p, *row);
        return;
    }
    // No choice.
    if (balanceCell() < 0) {
        f.Intreasted_Trade = false;
        if (f.BuySell != 0) {
            f.BuySell = 0;
            setCellColors(p.in('G'), QString("white"), QString("blue"));
            setCellColors(p.in('I'), QString("white"), QString("blue"));
        }
    }
}

namespace {

void riskCellStep(Pass &p) {
    LegFields &f = p.f();
    // An open leg that has begun to trail is counted by BuyQtyTr, any other by the lots sized or
    // bought.
    const double lotsAtRisk = (f.LEG && f.Trail_Count > 0) ? f.BuyQtyTr.count() : f.BuyQty;
    f.Risk = legRisk(f.SL_in_Points, f.Delta, lotsAtRisk, p.s().lotSize, f.Investment, f.Total_Risk, f.Trail_Count);
    const CellLook look = riskCell(f.Trail_Count, f.Risk);
    setText(p.pos('C'), look.text);
    setCellColors(p.pos('C'), look.background, look.foreground);
}

// Gives the request up altogether: with kill set, orderStep() is not reached in this pass and the
// timer is stopped rather than restarted.
void cancelForSpread(Pass &p) {
    LegFields &f = p.f();
    p.kill = true;
    f.BuyQty = 0;
    setCellColors(p.in('B'), QString("red"), QString("white"));
    clearEntryRequest(p.leg);
    Show_Trade_Cancelled(p.name());
    focusOn("H5");
}

void spreadCheckStep(Pass &p) {
    LegFields &f = p.f();
    if (const auto bid = quotedBid(p))
        f.SellPrice = *bid;
    setText(p.pos('D'), Num::fixed2(f.SellPrice));
    const SpreadOutcome o = spreadCheck(f.SellPrice, f.BuyPrice, f.BuyQty, p.s().lotSize, f.Risk, f.SL_in_Points);
    if (o.cancel) {
        cancelForSpread(p);
        return;
    }
    // The cut holds for this pass. While the request waits without an order, the next pass sizes
    // it anew and this check cuts it again if need be.
    if (o.lots != f.BuyQty) {
        f.BuyQty = o.lots;
        if (o.delta)
            f.Delta = *o.delta;
    }
    p.spreadDecrease = o.decreased;
}

} // namespace

void riskSpreadAndTrigger(Pass &p) {
    LegFields &f = p.f();
    // An order at the broker keeps the lots it was placed for: neither the spread
    // check nor the trigger may touch it until it completes or ends.
    const bool orderPending = f.entryOrderPending();
    if ((f.Intreasted_Trade || f.LEG) && f.Investment != 0) {
        riskCellStep(p);
        if (!f.LEG && !orderPending)
            spreadCheckStep(p);
    }
    // The spread check may just have cleared the request, so nothing below may act on it.
    if (p.kill)
        return;
    if (!f.OPT_Trade_Symbol.isEmpty() && f.Intreasted_Trade) {
        if (const auto ask = quotedAsk(p))
            f.AskPrice = *ask;
        setText(p.in('D'), Num::fixed2(f.AskPrice));
    }
    // Set before the trigger test, so in the BreakOut and PullBack modes it says that the request
    // has lots, not that the trigger has fired; Intreasted_Trade tells that.
    p.ready = f.Intreasted_Trade && f.BuyQty > 0;
    if (f.Intreasted_Trade && !f.LEG && !orderPending &&
        (p.mode == ChartMode::BreakOut || p.mode == ChartMode::PullBack)) {
        setCellColors(p.pos('I'), QString("white"), QString("black"));
        // Withdrawn until the trigger answers. sizeRequest() raises it again on the next pass, so
        // a trigger that fired once does not carry over.
        f.Intreasted_Trade = false;
        f.BOPB_Value = p.g().E_Value;
        f.Intreasted_Trade = triggerFires(p.mode, f.CEPE, f.BOPB_Value, p.underlying);
    }
}

namespace {

void runPass(Leg leg) {
    // Returning here schedules nothing, so the cycle does not go on by itself.
    if (!JOL || !GUI || !Win)
        return;
    Pass p;
    p.leg = leg;
    const GuiLeg &g = GUI->leg[leg];
    // Price and levels are read once, so the steps compare the same figures even when sizing moves
    // a level in the GUI.
    p.underlying = JOL->mkt[leg].Und_Value;
    p.bullLevel = g.G_Value;
    p.bearLevel = g.I_Value;
    p.profitPoints = g.H_Value;
    p.entryLevel = g.E_Value;
    // H17_Value is a percentage: 2 becomes 0.02.
    p.riskFraction = GUI->H17_Value / 100.0;
    p.mode = chartModeOf(g.E7flag);

    try {
        negativeBalanceStep(p);
        LegFields &f = p.f();
        if (!f.entryOrderPending())
            sizingStep(p);
        riskSpreadAndTrigger(p);
        if (!p.kill)
            orderStep(p);
        // Reached only when the steps ran through. The flag is shared by the legs, so a completed
        // pass of any of them clears it.
        JOL->TT_Exception_Flag = false;
    } catch (const std::exception &) {
        JOL->TT_Exception_Flag = true;
        setText("D0", QString("Exception\n%1 BuyData").arg(p.prefix()));
    } catch (...) {
        JOL->TT_Exception_Flag = true;
        setText("D0", QString("Exception\n%1 BuyData").arg(p.prefix()));
    }

    const QString timer = p.s().entryTimer;
    // A killed pass stops the timer even if an order was rejected. A rejection in REAL mode calls
    // the H5Pressed handler once this pass has returned, in place of scheduling another; otherwise
    // the next pass follows in one second.
    if (p.kill) {
        post_stop_schedule(timer);
    } else if (p.f().Order_Rejected && JOL->MY_TRADE == "REAL") {
        QTimer::singleShot(0, Win, [] { Handlers::call("H5Pressed"); });
    } else {
        start_schedule(timer, 1000);
    }
}

} // namespace

} // namespace Entry

void EntryCycle(Leg leg) { Entry::runPass(leg); }

void NF_BUY() { EntryCycle(NF); }
void BNF_BUY() { EntryCycle(BNF); }
void SNX_BUY() { EntryCycle(SNX); }
