/*
 * Turns a position's prices and lots into charges through one shared sum over a turnover, to which
 * each side adds its own rounded levy. Nothing here keeps state, so the functions may be called in
 * any order with any set of rates. The trailing path runs from runningCost through tradeCost and
 * roundTrip down to the two sides, while the fill goes its own way with separate turnovers.
 */
#include "entry/trade_cost.h"

#include "shell/numbers.h"
#include "shell/qel_jol.h"

#include <algorithm>

namespace TradeCost {

Rates ratesOf(const QEL_JOL &jol) {
    return {static_cast<double>(jol.Brokerage), jol.ExCharges, jol.SEBIChanges, jol.GST, jol.StampCharges, jol.STT};
}

namespace {

// Brokerage, exchange charge, fee and GST, added in that order.
double chargesOf(const Rates &r, double chargedTurnover) {
    const double ex = chargedTurnover * r.exCharges;
    const double fee = chargedTurnover * r.sebi;
    // GST is taken on the brokerage too: with a brokerage of 20, an exchange charge of 5, no fee
    // and a GST rate of 0.18 it is 4.5, and the sum is 29.5.
    const double gst = (r.brokerage + ex + fee) * r.gst;
    return r.brokerage + ex + fee + gst;
}

// Takes two turnovers because atFill charges on the investment but stamps the unrounded value;
// buySide passes the same figure twice.
double buySideOn(const Rates &r, double chargedTurnover, double stampTurnover) {
    return chargesOf(r, chargedTurnover) + Num::round0(stampTurnover * r.stamp);
}

} // namespace

double buySide(const Rates &r, double turnover) { return buySideOn(r, turnover, turnover); }

double sellSide(const Rates &r, double turnover) {
    return chargesOf(r, turnover) + Num::round0(turnover * r.stt);
}

double roundTrip(const Rates &r, double buyPrice, double sellPrice, double lots, int lotSize) {
    const double units = lots * lotSize;
    return buySide(r, buyPrice * units) + sellSide(r, sellPrice * units);
}

double tradeCost(const Rates &r, double booked, double buyPrice, double sellPrice, double lots, int lotSize) {
    return Num::round0(booked + roundTrip(r, buyPrice, sellPrice, lots, lotSize));
}

double runningCost(const Rates &r, double booked, double buyPrice, double bid, double lots, int lotSize) {
    return tradeCost(r, booked, buyPrice, std::max(bid, 0.1), lots, lotSize);
}

double atFill(const Rates &r, double fillPrice, double bid, int lots, int lotSize, double investment) {
    const double units = static_cast<double>(lots) * lotSize;
    const double buy = buySideOn(r, investment, fillPrice * units);
    // Brokerage is already in the buy side once and is added again for the sell order. The sell
    // parts stay separate because the order of floating-point additions can tip a tie in the final
    // rounding.
    const double sellTurnover = bid * units;
    const double ex = sellTurnover * r.exCharges;
    const double fee = sellTurnover * r.sebi;
    const double gst = (r.brokerage + ex + fee) * r.gst;
    const double tax = Num::round0(sellTurnover * r.stt);
    // Added one by one onto the buy side, as the fill books it.
    return Num::round0(buy + r.brokerage + ex + fee + gst + tax);
}

} // namespace TradeCost
