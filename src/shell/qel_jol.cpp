/*
 * Computes what the trading record does not simply store: a call delta looked up by window row and
 * days to expiry, the morning's candle windows, and the snapshot of a leg that has ended. The
 * snapshot reads the leg and the order watch and changes neither.
 */
#include "shell/qel_jol.h"

#include "shell/clock.h"

// Row 11 is the middle, 0.5 in every column; towards D0 the rows above it rise and those below it
// fall.
const std::array<std::array<double, 5>, 23> QEL_JOL::Delta_Values_df{{
    {0.72, 0.78, 0.83, 0.89, 0.99}, {0.7, 0.75, 0.8, 0.85, 0.95},   {0.68, 0.73, 0.77, 0.82, 0.91},
    {0.66, 0.7, 0.74, 0.78, 0.86},  {0.64, 0.68, 0.71, 0.75, 0.82}, {0.62, 0.65, 0.68, 0.71, 0.77},
    {0.6, 0.63, 0.65, 0.68, 0.73},  {0.58, 0.6, 0.62, 0.64, 0.68},  {0.57, 0.58, 0.6, 0.61, 0.64},
    {0.56, 0.57, 0.59, 0.6, 0.62},  {0.55, 0.56, 0.57, 0.58, 0.6},  {0.5, 0.5, 0.5, 0.5, 0.5},
    {0.45, 0.44, 0.43, 0.42, 0.4},  {0.44, 0.43, 0.42, 0.41, 0.38}, {0.43, 0.42, 0.41, 0.4, 0.37},
    {0.42, 0.4, 0.38, 0.36, 0.32},  {0.4, 0.38, 0.35, 0.33, 0.28},  {0.38, 0.35, 0.32, 0.29, 0.23},
    {0.36, 0.33, 0.29, 0.26, 0.19}, {0.34, 0.3, 0.26, 0.22, 0.14},  {0.32, 0.28, 0.23, 0.19, 0.1},
    {0.3, 0.25, 0.2, 0.15, 0.05},   {0.28, 0.23, 0.17, 0.12, 0.01},
}};

double QEL_JOL::callDelta(int row, int daysToExpiry) {
    // 0 to 3 days pick D0 to D3; more days, or an expiry already past, DX.
    const int column = (daysToExpiry < 0 || daysToExpiry > 3) ? 0 : 4 - daysToExpiry;
    // One day left gives column 3, so row 0 yields 0.89. A row outside 0 to 22 makes at() throw, a
    // negative one too, since the cast turns it into a huge index.
    return Delta_Values_df.at(static_cast<size_t>(row)).at(static_cast<size_t>(column));
}

QEL_JOL::QEL_JOL(std::shared_ptr<SharedNamespace> ns_) : ns(std::move(ns_)) {
    resetCandleWindows();
}

void QEL_JOL::resetCandleWindows() {
    QDateTime now = Clock::now();
    // Otherwise 09:02:59.500 would lie past the 09:02:59 end and count as outside the candle.
    now = now.addMSecs(-now.time().msec());  // the windows end on whole seconds
    const QDate d = now.date();
    auto at = [&](int h, int m, int s) { return QDateTime(d, QTime(h, m, s), Clock::zone()); };
    start_3mCandle_time = at(9, 0, 0);
    end_3mCandle_time = at(9, 2, 59);
    start_5mCandle_time = at(9, 0, 0);
    end_5mCandle_time = at(9, 4, 59);
    start_15mCandle_time = at(9, 0, 0);
    end_15mCandle_time = at(9, 14, 59);
    auto within = [&](const QDateTime &a, const QDateTime &b) { return now >= a && now <= b; };
    curr_3mCandle_forming = within(start_3mCandle_time, end_3mCandle_time);
    curr_5mCandle_forming = within(start_5mCandle_time, end_5mCandle_time);
    curr_15mCandle_forming = within(start_15mCandle_time, end_15mCandle_time);
    curr_75mCandle_forming = true;
}

EndedLeg endedLegOf(const LegFields &f, int leg, const OrderWatch &w) {
    EndedLeg e;
    e.owner = f.Owner;
    e.leg = leg;
    e.generation = f.Generation;
    e.symbol = f.OPT_Trade_Symbol;
    // There is no break, so the owner's last placement with a symbol wins; without one the leg's
    // own symbol stays.
    for (const WatchedPlacement &p : w.placements)
        if (p.owner == f.Owner && !p.intent.symbol.isEmpty())
            e.symbol = p.intent.symbol;
    e.lotSize = indexInfo(leg).lotSize;
    e.buyPrice = f.BuyPrice;
    // Zero is a real answer here and must not fall back to BuyQtyTr; only the unset -1 does.
    e.held = f.HeldAtEnd >= 0 ? f.HeldAtEnd : f.BuyQtyTr.units;
    e.gone = f.GoneUnits;
    e.PP = f.PP;
    e.CostTaken = f.CostTaken;
    e.TradeBookedCostTr = f.TradeBookedCostTr;
    e.TradeCost = f.TradeCost;
    return e;
}
