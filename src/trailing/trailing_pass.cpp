// One pass of a trailing cycle: the position's display (age, underlying, bid, P/L),
// the target step (target tests, trail step or 100 % mark, stop tests), the running
// cost, the exit step and the rescheduling.
#include "dialogs/alerts.h"
#include "entry/trade_cost.h"
#include "shell/clock.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/pass_meter.h"
#include "shell/print.h"
#include "shell/style.h"
#include "trailing/trailing_internal.h"
#include "trailing/trailing_rules.h"

#include <exception>
#include <stdexcept>

namespace Trailing {

LegFields &Pass::f() const { return JOL->leg[leg]; }
GuiLeg &Pass::g() const { return GUI->leg[leg]; }
bool Pass::real() const { return f().TradeMode == "REAL"; }

QString trLine(const Pass &p, const QString &rest) {
    return QString("%1, Tr-SL %2 %3").arg(T(), p.f().OPT_Trade_Symbol, rest);
}

void setCellText(const QString &cell, const QString &text) {
    if (Win)
        Win->setText(cell, text);
}

ExitReason exitReasonOf(const Pass &p) {
    const LegFields &f = p.f();
    if (p.g().I_flag)
        return ExitReason::Manual;
    if (f.SL_Hit)
        return ExitReason::UnderlyingStop;
    if (f.PSL_Hit)
        return ExitReason::PremiumStop;
    if (p.c->onHit == OnHit::SellAll && f.Book100)
        return ExitReason::Book100;
    return ExitReason::None;
}

namespace {

// Every way out of a pass leaves the balance guard as the pass found it.
class AllowChangeGuard {
public:
    AllowChangeGuard() : saved_(GUI->Allow_Change) {}
    ~AllowChangeGuard() {
        if (GUI)
            GUI->Allow_Change = saved_;
    }
    AllowChangeGuard(const AllowChangeGuard &) = delete;
    AllowChangeGuard &operator=(const AllowChangeGuard &) = delete;

private:
    bool saved_;
};

void bannerStep(Pass &p) {
    LegFields &f = p.f();
    if (!f.NWPO)
        return;
    Print(eventLine(QString("********  Started %1 Trailing Position %2  ********").arg(p.name(), bannerTag(*p.c))));
    f.NWPO = false;
}

void ageStep(Pass &p) {
    LegFields &f = p.f();
    const double elapsed = f.Trade_Time ? Clock::epochSeconds() - *f.Trade_Time : 0.0;
    if (!f.DOE_Timeout && tradeAgePassed(ageMinutes(elapsed), JOL->mkt[p.leg].DOE, JOL->Timeout_Conditions)) {
        setCellColors(p.pos('A'), QString("#D6D6D2"), QString("red"));
        f.DOE_Timeout = true;
    }
    setCellText(p.pos('A'), ageCaption(caseLabel(p.leg, *p.c), elapsed));
}

void quoteStep(Pass &p) {
    LegFields &f = p.f();
    setCellText(p.in('F'), Num::fixed2(JOL->mkt[p.leg].Und_Value));
    const auto it = JOL->KWS_OPT_Data.constFind(f.OPT_Trade_Symbol);
    const bool found = !f.OPT_Trade_Symbol.isEmpty() && it != JOL->KWS_OPT_Data.constEnd();
    // A missing quote keeps the last bid: the rest of the pass works on it.
    if (found)
        f.SellPrice = it->bid;
    setCellColors(p.in('A'), std::nullopt, QString(found ? "black" : "red"));
    setCellText(p.pos('D'), Num::fixed2(f.SellPrice));
}

void profitLossStep(Pass &p) {
    LegFields &f = p.f();
    f.TPL = Num::round2((f.SellPrice - f.BuyPrice) * f.BuyQtyTr.count() * p.s().lotSize);
    setCellText(p.pos('F'), profitLossText(f.TPL, f.Investment));
    const ProfitLossLook look = profitLossLook(f.TPL);
    setCellColors(p.pos('F'), look.background, look.foreground);
    // A pending order keeps the colours of its own texts in I13.
    if (!f.saleOrderPending())
        setCellColors(p.pos('I'), look.exitTint, QString("black"));
}

double rowLots(const Pass &p) {
    double lots = 0;
    if (!Num::parse(Win->text(p.in('B')), &lots))
        throw std::runtime_error("the lots cell does not hold a number");
    return lots;
}

} // namespace

TrailLevels trailLevelsOf(const LegFields &f) {
    TrailLevels t;
    t.reference = f.BuyPriceTr;
    t.underlyingTarget = f.My_UTarget;
    t.premiumTarget = f.My_FNOTarget;
    t.premiumTargetOld = f.My_FNOTarget_Old;
    t.underlyingStop = f.Current_USL;
    t.premiumStop = f.Current_PSL;
    t.slPoints = f.SL_in_Points;
    t.trailCount = f.Trail_Count;
    t.risk = f.Risk;
    return t;
}

void stepLevels(Pass &p, const TrailLevels &t) {
    LegFields &f = p.f();
    const bool first = f.Trail_Count <= 0;
    f.BuyPriceTr = t.reference;
    f.My_UTarget = t.underlyingTarget;
    f.My_FNOTarget = t.premiumTarget;
    f.My_FNOTarget_Old = t.premiumTargetOld;
    f.Current_USL = t.underlyingStop;
    f.Current_PSL = t.premiumStop;
    f.SL_in_Points = t.slPoints;
    f.Trail_Count = t.trailCount;
    f.Risk = t.risk;
    setCellText(p.pos('I'), first ? Num::fixed2(f.SL_in_Points) : "+" + Num::fixed2(f.SL_in_Points));
    setCellText(p.pos('E'), QString("%1(%2)").arg(Num::fixed2(f.My_UTarget), Num::fixed2(f.My_FNOTarget)));
    setCellText(p.pos('H'), QString("%1 (%2)").arg(Num::fixed2(f.Current_USL)).arg(f.Trail_Count));
}

void takeTrailStep(Pass &p) {
    LegFields &f = p.f();
    // Read first: a row that does not read fails the pass before the step moves anything.
    const double nextLots = rowLots(p);
    stepLevels(p, trailStep(trailLevelsOf(f), directionOf(f.CEPE), p.step, f.Delta, p.premium, p.g().E_Value,
                            f.BuyPrice, f.BuyQtyTr.count(), p.s().lotSize));
    Print(trLine(p, QString("SL is %1-Time Modified, at: (%2)").arg(f.Trail_Count).arg(Num::shortest(f.Current_USL))));
    Print(trLine(p, QString("Order (Qty-%1), SL at: %2(%3)")
                        .arg(f.BuyQtyTr.text(), Num::shortest(f.Current_PSL), Num::shortest(f.Current_USL))));
    Print(trLine(p, QString("Next (Qty-%1), Will Trail at: %2(%3)")
                        .arg(Num::shortest(nextLots), Num::shortest(f.My_FNOTarget), Num::shortest(f.My_UTarget))));
    f.MayBook = false;
}

namespace {

// The target tests; true when a hit stands (the case's step for it has been taken,
// except a booking's, which the booking step takes).
bool targetTests(Pass &p) {
    LegFields &f = p.f();
    TargetView v;
    v.direction = directionOf(f.CEPE);
    v.underlying = p.underlying;
    v.premium = p.premium;
    v.buyPrice = f.BuyPrice;
    v.reference = f.BuyPriceTr;
    v.step = p.step;
    v.delta = f.Delta;
    v.trailCount = f.Trail_Count;
    v.underlyingTarget = f.My_UTarget;
    v.premiumTarget = f.My_FNOTarget;
    const TargetHit hit = targetTest(v);
    const QString at = QString("%1(%2)").arg(Num::shortest(p.premium), Num::shortest(p.underlying));
    switch (hit) {
    case TargetHit::None:
        return false;
    case TargetHit::UnderlyingNotBooked:
        // Once per opening of the alert: while it is open the drop is silent.
        if (!f.Target_PopUp) {
            Print(red(trLine(p, "Target Hit in Underlaying, but not Booked")));
            POPUP_UnderlayingTarget(p.name());
        }
        return false;
    case TargetHit::Underlying:
        f.MayBook = true;
        Print(trLine(p, "Target Hit in Underlaying: " + at));
        break;
    case TargetHit::Premium:
        f.MayBook = true;
        Print(trLine(p, "Target Hit in Premium: " + at));
        break;
    }
    switch (p.c->onHit) {
    case OnHit::TrailStep:
        takeTrailStep(p);
        break;
    case OnHit::SellAll:
        if (f.QTY_2033 == "F ( P / L )-100%")
            f.Book100 = true;
        break;
    case OnHit::Book:
        break;
    }
    return true;
}

void stopTests(Pass &p) {
    LegFields &f = p.f();
    switch (stopTest(directionOf(f.CEPE), p.underlying, f.Current_USL, f.TPL, f.Risk, f.Trail_Count)) {
    case StopHit::Underlying:
        f.SL_Hit = true;
        break;
    case StopHit::Premium:
        f.PSL_Hit = true;
        break;
    case StopHit::None:
        break;
    }
}

// Targets, then (booking cases) the booking step on a hit or while a booking is
// pending, then the stops; all of it waits while an exit is asked for or pending, and
// targets and stops wait while a booking is pending. A booking that fills or is
// cancelled in this pass lets the stop tests run on what it left.
void targetStep(Pass &p) {
    LegFields &f = p.f();
    if (p.g().I_flag || f.exitOrder.orderMayExist())
        return;
    const bool hit = !f.bookingOrder.orderMayExist() && targetTests(p);
    if (p.c->onHit == OnHit::Book && (hit || f.bookingOrder.orderMayExist())) {
        bookingStep(p);
        if (p.ended)
            return;
    }
    if (!f.bookingOrder.orderMayExist())
        stopTests(p);
}

void runningCostStep(Pass &p) {
    LegFields &f = p.f();
    f.TradeCost = TradeCost::runningCost(TradeCost::ratesOf(*JOL), f.TradeBookedCostTr, f.BuyPrice, p.premium,
                                         f.BuyQtyTr.count(), p.s().lotSize);
    setCellText(p.pos('G'), passResultText(f.PP, f.TradeCost, p.s().passResultBlank));
}

bool exitStepDue(const Pass &p) {
    const LegFields &f = p.f();
    if (f.bookingOrder.orderMayExist())
        return false;
    return f.exitOrder.orderMayExist() || exitReasonOf(p) != ExitReason::None;
}

void pass(Pass &p) {
    LegFields &f = p.f();
    bannerStep(p);
    ageStep(p);
    quoteStep(p);
    profitLossStep(p);
    // While an exit order is pending its reasons stay as it was placed with them.
    if (!f.exitOrder.orderMayExist()) {
        f.SL_Hit = false;
        f.PSL_Hit = false;
    }
    p.underlying = JOL->mkt[p.leg].Und_Value;
    p.premium = premiumValue(f.SellPrice);
    p.step = p.g().H_Value;
    targetStep(p);
    if (p.ended)
        return;
    runningCostStep(p);
    if (exitStepDue(p))
        exitStep(p);
}

} // namespace

void runPass(Leg leg, int caseNumber, quint64 generation) {
    if (!JOL || !GUI || !Win)
        return;
    LegFields &f = JOL->leg[leg];
    if (f.Generation != generation)
        return;
    PassMeter::Scope meter;
    Pass p;
    p.leg = leg;
    p.c = &trailingCase(caseNumber);
    {
        AllowChangeGuard guard;
        try {
            pass(p);
        } catch (const std::exception &e) {
            Print(red(eventLine(QString("Tr-SL %1 Trailing pass failed (%2), the next pass follows")
                                    .arg(p.name(), QString::fromLocal8Bit(e.what())))));
        } catch (...) {
            Print(red(eventLine(QString("Tr-SL %1 Trailing pass failed, the next pass follows").arg(p.name()))));
        }
    }
    if (p.ended || (!f.LEG && f.Stop_Trail)) {
        handOverEndedLeg(leg);
        return;
    }
    schedulePass(leg, caseNumber, generation, JOL->ZDelay);
}

} // namespace Trailing
