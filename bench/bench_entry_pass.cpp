// One pass of an entry cycle: a NIFTY break-out request sized and held back by its
// trigger every pass (the work a waiting request costs each second), and the
// arithmetic of the sizing alone.
#include "bench_window.h"
#include "entry/entry_cycle.h"
#include "entry/sizing.h"
#include "shell/numbers.h"

namespace {

// Needs Win, GUI and JOL to exist already, since it writes straight into them; every pass then
// starts from what the previous one left.
void setUpWaitingRequest() {
    JOL->oc_symbol = "NIFTY";
    JOL->SharedPVar = {{0, "NIFTY"}, {1, "NIFTY"}};
    JOL->MY_TRADE = "PAPER";
    JOL->Live_Balance = 500000.0;
    Win->setText("G17", "500000.00");
    JOL->mkt[NF].Und_Value = 22050.0;
    JOL->CE_ITM_STRIKE = 22000;
    JOL->CE_ITM_ASK = 150.0;
    JOL->CE_ITM_DELTA = 0.6;
    Instrument row;
    row.tradingsymbol = "NIFTY26DEC22000CE";
    row.name = "NIFTY";
    // Taken from the window's own expiry cell, so the contract matches whatever expiry is selected
    // there.
    row.expiry = QDate::fromString(Win->text("B17"), "yyyy-MM-dd");
    row.strike = 22000;
    row.instrument_type = "CE";
    JOL->instrument_nfobfo.push_back(row);
    OptQuote q;
    q.bid = 149.0;
    q.ask = 150.0;
    // Keyed by the contract's symbol, with the same 150.0 ask as CE_ITM_ASK above.
    JOL->KWS_OPT_Data.insert(row.tradingsymbol.toString(), q);
    GuiLeg &g = GUI->leg[NF];
    g.E7flag = "CHART ( BO )";
    // Above the 22050 underlying set earlier, and no ticks move that price here, so the break-out
    // stays 50 points away.
    g.E_Value = 22100.0;
    g.G_Value = 22030.0;
    g.H_Value = 15.0;
    GUI->H17_Value = 2.0;
    LegFields &f = JOL->leg[NF];
    f.CEPE = "CE";
    f.SharedPVar.type = "CE";
    f.SharedPVar.moneyness = "ITM";
    f.SharedPVar.strike = 22000;
}

void BM_EntryPassWaitingForBreakOut(benchmark::State &state) {
    for (auto _ : state) {
        EntryCycle(NF);
        benchmark::DoNotOptimize(JOL->leg[NF].BuyQty);
    }
    // An order id would mean the trigger fired, a zero quantity that sizing gave nothing; either
    // way the loop timed a different path.
    if (JOL->leg[NF].OrderID_Buy() || JOL->leg[NF].BuyQty <= 0)
        state.SkipWithError("the request did not stay a sized, waiting request");
}
BENCHMARK(BM_EntryPassWaitingForBreakOut);

void BM_SizingArithmetic(benchmark::State &state) {
    double balance = 100000.0;
    for (auto _ : state) {
        // With the starting balance, 2% is 2000 and one lot of 65 at 150 costs 9750; the 29250
        // below is three such lots.
        const auto lots = Entry::lotsFor(balance * 0.02, 20.0, 65, 0.5, 150.0 * 65, balance, 27);
        const double risk = Entry::legRisk(20.0, 0.5, lots.lots, 65, 29250.0, balance * 0.02, 0);
        const auto spread = Entry::spreadCheck(140.0, 150.0, lots.lots, 65, risk, 20.0);
        const double limit = Entry::limitPrice(150.0, 3.0);
        benchmark::DoNotOptimize(spread.lots + Entry::lotsAfterBalanceRule(balance, limit, spread.lots, 65));
        // Changes the inputs a little each round, so the compiler cannot compute the result once
        // and reuse it.
        balance += 0.01;
    }
}
BENCHMARK(BM_SizingArithmetic);

} // namespace

int main(int argc, char **argv) { return runWithWindow(argc, argv, setUpWaitingRequest); }
