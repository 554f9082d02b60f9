// The fill of the entry order: the request becomes an open position with its stop,
// targets, cost and balances, and the trailing case of its booking plan takes it
// over one second later.
#include "dialogs/alerts.h"
#include "dialogs/leg_reset.h"
#include "entry/entry_cycle.h"
#include "entry/entry_internal.h"
#include "entry/trade_cost.h"
#include "shell/clock.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/print.h"
#include "shell/style.h"

#include <QTimer>

namespace Entry {

namespace {
TrailingStarter &starter() {
    static TrailingStarter s;
    return s;
}
} // namespace

void setTrailingStarter(TrailingStarter s) { starter() = std::move(s); }

void startTrailing(int leg, int caseNumber) {
    if (starter())
        starter()(leg, caseNumber);
}

void bookFill(Pass &p) {
    LegFields &f = p.f();
    GuiLeg &g = p.g();
    const IndexInfo &s = p.s();
    const bool call = f.CEPE == "CE";
    const double fillPrice = f.BuyPrice;
    const int lots = f.BuyQty;
    const QString sym = f.OPT_Trade_Symbol;
    auto line = [&](const QString &rest) {
        return QString("%1, NW-PO %2 Order (Qty-%3), %4").arg(T(), sym).arg(lots).arg(rest);
    };

    // Read before anything changes: a balance cell that does not read fails the pass
    // with the order still pending and the balance guard below never left set.
    const double balance = balanceCell();
    // The earlier leg of the index hands its late sales over at its end; one that never
    // had its last pass does it now, before its figures give way to this one's.
    if (f.Owner != 0 && Watch::watchesFor(JOL->Order_Watch, f.Owner))
        JOL->Ended_Legs.push_back(endedLegOf(f, p.leg, JOL->Order_Watch));
    GUI->Allow_Change = false;
    // The underlying at the fill is the leg's entry reference from now on.
    if (p.mode != ChartMode::Chart) {
        setCellColors(p.in('E'), QString("white"), QString("black"));
        f.BOPB_Value = 0.0;
    }
    g.E_Value = p.underlying;
    setText(p.in('E'), Num::fixed2(g.E_Value));
    // A stop level reset to 0.0 while the order was pending is no stop: the leg keeps
    // the level its request was sized with.
    double &stopLevel = call ? g.G_Value : g.I_Value;
    if (stopLevel == 0.0 && f.Sized_Stop_Level != 0.0) {
        stopLevel = f.Sized_Stop_Level;
        setText(p.in(call ? 'G' : 'I'), Num::fixed2(stopLevel));
    }
    const FillPlan plan = fillPlan(call ? Side::Call : Side::Put, g.E_Value, g.G_Value, g.I_Value, g.H_Value,
                                   fillPrice, f.Delta, lots, s.lotSize);
    f.SL_in_Points = plan.slPoints;
    setCellColors(p.in('D'), QString(call ? "#99FF99" : "#FF99FF"), std::nullopt);
    setText(p.pos('I'), "-" + Num::fixed2(f.SL_in_Points));
    setText(p.in('D'), Num::fixed2(fillPrice));

    // The lots the leg holds: those bought, which a partial fill leaves below the lots
    // the order asked for.
    setText(p.in('B'), QString::number(lots));
    f.Investment = plan.investment;
    setText(p.pos('B'), Num::fixed2(f.Investment));
    f.Trade_Time = Clock::epochSeconds();
    Print(line(QString("Bought at: %1(%2)").arg(Num::shortest(fillPrice), Num::shortest(g.E_Value))));

    if (const auto bid = quotedBid(p))
        f.SellPrice = *bid;
    setText(p.pos('D'), Num::fixed2(f.SellPrice));
    f.TPL = Num::round2((f.SellPrice - fillPrice) * lots * s.lotSize);
    setText(p.pos('F'), Num::fixed2(f.TPL));
    if (f.TPL > 0)
        setCellColors(p.pos('F'), QString("green"), QString("white"));
    else if (f.TPL < 0)
        setCellColors(p.pos('F'), QString("red"), QString("white"));
    else
        setCellColors(p.pos('F'), QString("white"), QString("black"));
    setCellColors(p.pos('I'), QString(f.TPL > 0 ? "#C6ECC6" : f.TPL < 0 ? "#FFE6E6" : "white"), std::nullopt);

    f.My_UTarget = plan.underlyingTarget;
    f.Current_USL = plan.underlyingStop;
    f.My_FNOTarget = plan.premiumTarget;
    f.Current_PSL = plan.premiumStop;
    f.Trail_Count = 0;
    f.Book_Qty = LotQty::whole(0, s.lotSize);
    f.Curr_PP = 0;
    f.PP = 0;
    Print(line(QString("SL(P) : %1, PP(P) : %2").arg(Num::shortest(f.SL_in_Points), Num::shortest(g.H_Value))));
    Print(line(QString("SL at: %1(%2)").arg(Num::shortest(f.Current_PSL), Num::shortest(f.Current_USL))));
    Print(line(QString("Risk at: %1").arg(Num::shortest(plan.riskAt))));
    Print(line(QString("Will Trail at: %1(%2)").arg(Num::shortest(f.My_FNOTarget), Num::shortest(f.My_UTarget))));
    setText(p.pos('E'), QString("%1(%2)").arg(Num::fixed2(f.My_UTarget), Num::fixed2(f.My_FNOTarget)));
    setText(p.pos('H'), Num::fixed2(f.Current_USL));
    setCellColors(p.pos('H'), QString("yellow"), QString("black"));

    // Balances: the paper balance pays for the position; a rupee risk follows the
    // balance left.
    JOL->Live_Balance = balance;
    const double left = Num::round2(JOL->Live_Balance - f.Investment);
    if (JOL->MY_TRADE == "PAPER")
        setText("G17", Num::fixed2(left));
    if (!GUI->H16flagPer)
        setText("H17", Num::fixed2(Num::round2(left * GUI->H17_Value / 100.0)));

    GUI->Allow_Change = true;
    f.BuyQtyTr = LotQty::whole(lots, s.lotSize);
    f.Stop_Trail = false;
    f.LEG = true;
    // Both sale slots start empty with the ids the entry slot has seen, so that an
    // order a lost answer may make is told from older ones without a read first: a
    // stop's exit never waits on a broker whose order book cannot be read. (What an
    // earlier leg's slot left unresolved is the watch's now.)
    f.bookingOrder = Orders::freshFrom(f.buyOrder);
    f.exitOrder = Orders::freshFrom(f.buyOrder);
    // A real leg's sales are its own to the end, late ones too.
    f.Owner = JOL->MY_TRADE == "REAL" ? ++JOL->Last_Owner : 0;
    f.GoneUnits = 0;
    f.HeldAtEnd = -1;
    f.DOE_Timeout = false;
    f.MayBook = false;
    f.TradeMode = JOL->MY_TRADE;

    f.TradeCost = TradeCost::atFill(TradeCost::ratesOf(*JOL), fillPrice, f.SellPrice, lots, s.lotSize, f.Investment);
    setText(p.pos('G'), QString("0.0 / %1").arg(static_cast<qint64>(f.TradeCost)));
    f.TradeBookedCostTr = 0;
    f.CostTaken = 0;

    if (f.SL_in_Points < 0)
        Print(QString("%1, %2 Wrong SL Value : Negative SL(P)").arg(T(), p.prefix()));

    f.Book100 = false;
    f.QTY_2033 = g.G12flag;
    const CaseChoice choice = trailingCaseFor(f.QTY_2033, lots);
    f.Book_Logic_Tr = choice.bookLogic;
    f.TrailCase = choice.caseNumber;
    if (bool *done = f.bookingsDone(choice.caseNumber))
        *done = false;
    f.NWPO = true;
    // A new generation: whatever was scheduled for an earlier position of this leg
    // finds it changed and does nothing.
    const quint64 generation = ++f.Generation;
    const int leg = p.leg;
    const int caseNumber = choice.caseNumber;
    QTimer::singleShot(1000, Win, [leg, generation, caseNumber] {
        if (JOL && JOL->leg[leg].Generation == generation)
            startTrailing(leg, caseNumber);
    });
    closeOrderProblemBox(p.leg);
    // The buy order is done with: it is the leg now.
    clearEntryRequest(p.leg);
}

} // namespace Entry
