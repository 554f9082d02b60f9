#pragma once
// What the broker, the exchange and the state charge for buying and selling an option
// position, in whole rupees. The entry cycle prices a leg at its fill; the trailing
// cycles reprice it on every pass and add the cost of each partial booking.
class QEL_JOL;

namespace TradeCost {

// The rates, as the trading state holds them (Brokerage, ExCharges, SEBIChanges, GST,
// StampCharges, STT).
struct Rates {
    double brokerage = 0;
    double exCharges = 0;
    double sebi = 0;
    double gst = 0;
    double stamp = 0;
    double stt = 0;
};
Rates ratesOf(const QEL_JOL &jol);

// One order side of turnover T: brokerage, exchange charge, regulator's fee and GST
// on those three, plus the stamp duty (buy) or the transaction tax (sell) rounded to
// whole rupees. Nothing else is rounded.
double buySide(const Rates &r, double turnover);
double sellSide(const Rates &r, double turnover);

// Buying q lots at B and selling them at S (lot size L), not rounded. The lots may be
// fractional once the broker has lowered a leg to part of a lot.
double roundTrip(const Rates &r, double buyPrice, double sellPrice, double lots, int lotSize);

// (booked + round trip) in whole rupees, ties to even.
double tradeCost(const Rates &r, double booked, double buyPrice, double sellPrice, double lots, int lotSize);

// The running cost of the trailing cycles: the sell side valued at the bid, but at no
// less than 0.1 a unit.
double runningCost(const Rates &r, double booked, double buyPrice, double bid, double lots, int lotSize);

// The cost at the fill of the entry order: the buy side's exchange charge and fee are
// taken on the investment (rounded to two decimals), its stamp duty on the unrounded
// turnover; the sell side at the current bid.
double atFill(const Rates &r, double fillPrice, double bid, int lots, int lotSize, double investment);

} // namespace TradeCost
