// One pass of each of three open paper legs with no order pending (the work every
// open leg costs each ZDelay), one pass of a booking case's leg waiting for its
// target, and the pure rules of a pass on their own. Goal: a pass under 100 us.
#include "bench_window.h"
#include "shell/numbers.h"
#include "trailing/trailing_cases.h"
#include "trailing/trailing_rules.h"

namespace {

// A leg as the entry cycle leaves it at the fill: bought at 150, the underlying at
// the entry reference, targets a step away and the stop 40 points below.
void openLeg(Leg l, double reference) {
    const IndexInfo &s = indexInfo(l);
    const QString symbol = QString("%1%2CE").arg(s.name).arg(static_cast<int>(reference) - 50);
    OptQuote q;
    q.bid = 149.0;
    q.ask = 150.0;
    JOL->KWS_OPT_Data.insert(symbol, q);
    JOL->mkt[l].Und_Value = reference;
    JOL->mkt[l].DOE = 3;
    GuiLeg &g = GUI->leg[l];
    g.E_Value = reference;
    g.H_Value = s.defPP;
    LegFields &f = JOL->leg[l];
    f.OPT_Trade_Symbol = symbol;
    f.CEPE = "CE";
    f.BuyPrice = f.BuyPriceTr = 150.0;
    f.BuyQty = 2;
    f.BuyQtyTr = LotQty::whole(2, s.lotSize);
    f.Investment = Num::round2(150.0 * 2 * s.lotSize);
    f.Delta = 0.5;
    f.SL_in_Points = 40.0;
    f.Current_USL = reference - 40.0;
    f.My_UTarget = reference + s.defPP;
    f.My_FNOTarget = Num::round2(150.0 + s.defPP * 0.5);
    f.Risk = 40.0 * 0.5 * 2 * s.lotSize;
    f.Trade_Time = 0.0;
    f.LEG = true;
    f.Stop_Trail = false;
    f.TradeMode = "PAPER";
    f.QTY_2033 = "F ( P / L )";
    Win->setText(cellOf('B', l, Row::Input), "2");
}

void setUpOpenLegs() {
    JOL->MY_TRADE = "PAPER";
    JOL->ZDelay = 3600 * 1000;  // the passes are run by the benchmark, never by their timers
    Win->setText("G17", "500000.00");
    openLeg(NF, 22050.0);
    openLeg(BNF, 48050.0);
    openLeg(SNX, 72050.0);
}

bool waiting(Leg l) {
    const LegFields &f = JOL->leg[l];
    return f.LEG && f.Trail_Count == 0 && !f.saleOrderPending() && f.BuyQtyTr == LotQty::whole(2, indexInfo(l).lotSize);
}

void BM_ThreeOpenPaperLegs(benchmark::State &state) {
    for (auto _ : state) {
        trailingPass(NF, 1);
        trailingPass(BNF, 1);
        trailingPass(SNX, 1);
        benchmark::DoNotOptimize(JOL->leg[SNX].TradeCost);
    }
    for (Leg l : ALL_LEGS)
        if (!waiting(l))
            state.SkipWithError("a leg did not stay open and waiting");
}
BENCHMARK(BM_ThreeOpenPaperLegs)->Unit(benchmark::kMicrosecond);

// A case-2 leg (half of the lots at each target) whose target has not come: the pass
// also asks whether a booking is pending, and none is.
void BM_BookingCaseLegWaitingForItsTarget(benchmark::State &state) {
    for (auto _ : state) {
        trailingPass(NF, 2);
        benchmark::DoNotOptimize(JOL->leg[NF].TradeCost);
    }
    if (!waiting(NF))
        state.SkipWithError("the leg did not stay open and waiting");
}
BENCHMARK(BM_BookingCaseLegWaitingForItsTarget)->Unit(benchmark::kMicrosecond);

void BM_PassRules(benchmark::State &state) {
    Trailing::TargetView v;
    v.direction = Trailing::Direction::Call;
    v.underlying = 22050.0;
    v.premium = 149.0;
    v.buyPrice = v.reference = 150.0;
    v.step = 15.0;
    v.delta = 0.5;
    v.underlyingTarget = 22065.0;
    v.premiumTarget = 157.5;
    for (auto _ : state) {
        const auto hit = Trailing::targetTest(v);
        const auto stop = Trailing::stopTest(v.direction, v.underlying, 22010.0, -130.0, 2600.0, 0);
        const auto price = Trailing::exitPrice(v.premium, v.reference, 3);
        benchmark::DoNotOptimize(hit);
        benchmark::DoNotOptimize(stop);
        benchmark::DoNotOptimize(price.price);
        v.underlying += 0.05;
        if (v.underlying > 22060.0)
            v.underlying = 22050.0;
    }
}
BENCHMARK(BM_PassRules);

} // namespace

int main(int argc, char **argv) { return runWithWindow(argc, argv, setUpOpenLegs); }
