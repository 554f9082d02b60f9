/*
 * Does the arithmetic and the case choices of an entry: stop-loss, lots, limit price, trigger, and
 * the targets and stops of a fill. The functions keep no state between calls and touch no cells;
 * callers pass in quotes and levels and chain the results. A stop-loss is measured, widened to the
 * minimum and checked before lots are sized on it, and the limit price comes before the balance
 * rule that uses it.
 */
#include "entry/sizing.h"

#include "shell/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Entry {

// The match is exact; other text becomes Unknown, on which triggerFires never fires.
ChartMode chartModeOf(const QString &e7flag) {
    if (e7flag == "CHART")
        return ChartMode::Chart;
    if (e7flag == "CHART ( BO )")
        return ChartMode::BreakOut;
    if (e7flag == "CHART ( PB )")
        return ChartMode::PullBack;
    return ChartMode::Unknown;
}

// Everything but "CE" counts as a put, even empty text, so the type has to be checked beforehand
// where that matters.
Side sideOf(const QString &type) { return type == "CE" ? Side::Call : Side::Put; }

std::optional<LadderRow> ladderRowOf(const QString &type, const QString &moneyness) {
    if (type == "CE") {
        if (moneyness == "ITM")
            return LadderRow::CE_ITM;
        if (moneyness == "ATM")
            return LadderRow::CE_ATM;
        if (moneyness == "OTM")
            return LadderRow::CE_OTM;
    } else if (type == "PE") {
        if (moneyness == "OTM")
            return LadderRow::PE_OTM;
        if (moneyness == "ATM")
            return LadderRow::PE_ATM;
        if (moneyness == "ITM")
            return LadderRow::PE_ITM;
    }
    return std::nullopt;
}

// Relies on the call rows being numbered up to 3 and the put rows after them; strikeButtonOf
// depends on the same numbering, starting at 1.
Side sideOf(LadderRow row) { return static_cast<int>(row) <= 3 ? Side::Call : Side::Put; }

QString moneynessOf(LadderRow row) {
    switch (row) {
    case LadderRow::CE_ITM:
    case LadderRow::PE_ITM:
        return "ITM";
    case LadderRow::CE_ATM:
    case LadderRow::PE_ATM:
        return "ATM";
    case LadderRow::CE_OTM:
    case LadderRow::PE_OTM:
        return "OTM";
    }
    return {};
}

QString strikeButtonOf(LadderRow row) {
    static const char *names[] = {"C2", "C3", "C4", "E2", "E3", "E4"};
    return names[static_cast<int>(row) - 1];
}

// Chart mode always yields a value; the other modes yield none until an entry level above 0 is
// set. A call from 22000 with bullLevel 21950 gives 50 points. The result is negative when the
// price is already past the stop level.
std::optional<double> stopLossPoints(Side side, ChartMode mode, double underlying, double entryLevel,
                                     double bullLevel, double bearLevel) {
    double from = underlying;
    if (mode != ChartMode::Chart) {
        if (!(entryLevel > 0))
            return std::nullopt;
        from = entryLevel;
    }
    return Num::round2(side == Side::Call ? from - bullLevel : bearLevel - from);
}

// With 12 points and a minimum of 20 the shortfall is 8. A zero or negative stop-loss gets 0, so
// widening cannot turn an invalid stop into a valid one.
double minimumShortfall(double slPoints, double minSL) {
    return (slPoints > 0 && slPoints < minSL) ? minSL - slPoints : 0.0;
}

bool stopLossValid(double stopLevel, double profitPoints, double slPoints) {
    return stopLevel > 0 && profitPoints > 0 && slPoints > 0;
}

namespace {

// floor() of a ratio as a lot count; counts beyond any real order are held at a
// bound so that no conversion overflows.
double flooredCount(double numerator, double denominator) {
    // 0/0 gives NaN and throws, while an infinite ratio is held at the bound.
    const double q = std::floor(numerator / denominator);
    if (std::isnan(q))
        throw std::domain_error("lot count is not a number");
    constexpr double bound = 1e9;
    return std::clamp(q, -bound, bound);
}

} // namespace

// Takes the smaller of what the risk allows and what the balance can pay for. With risk 4000, 40
// points, lot size 75 and delta 0.5, a lot loses 1500, so risk allows 2; a balance of 200000 at
// 9000 per lot allows 22, and the result is 2.
Lots lotsFor(double totalRisk, double slPoints, int lotSize, double delta, double premiumPerLot,
             double liveBalance, int freezeLimit) {
    const double lossPerLot = slPoints * lotSize * delta;
    // This check comes before the premium check, so a zero delta throws even when there is no ask.
    if (lossPerLot == 0.0 || !std::isfinite(lossPerLot))
        throw std::domain_error("no loss per lot to size by");
    const double byRisk = flooredCount(totalRisk, lossPerLot);
    if (!(premiumPerLot > 0))
        return {};
    const double byPremium = flooredCount(liveBalance, premiumPerLot);
    const double smaller = byPremium < byRisk ? byPremium : byRisk;
    // The flag marks a count that was cut; a count equal to the limit passes unmarked.
    if (smaller > freezeLimit)
        return {freezeLimit, true};
    return {static_cast<int>(smaller), false};
}

// Adds 2.5 percent to the ask before tick rounding, so 100 is reckoned as 102.5.
double fundsNeeded(double ask, int lots, int lotSize) {
    return Num::round2(Num::floorTick(ask + ask / 40.0) * lots * lotSize);
}

// Before the first trail the result is the smallest of the computed loss, the investment and
// totalRisk: 5000, 9000 and 4000 give 4000. From the first trail on, the computed value is
// returned uncapped.
double legRisk(double slPoints, double delta, double lotsAtRisk, int lotSize, double investment, double totalRisk,
               int trailCount) {
    const double m = slPoints * delta * lotsAtRisk * lotSize;
    if (trailCount >= 1)
        return Num::round2(m);
    double risk;
    if (m > investment)
        risk = investment > totalRisk ? totalRisk : investment;
    else if (m > totalRisk)
        risk = totalRisk;
    else
        risk = m;
    return Num::round2(risk);
}

CellLook riskCell(int trailCount, double risk) {
    if (trailCount == 1 && risk == 0)
        return {Num::fixed2(risk), "white", "black"};
    if (trailCount > 1 && risk > 0)
        return {"+" + Num::fixed2(risk), "#C6ECC6", "black"};
    return {"-" + Num::fixed2(risk), "#FFE6E6", "black"};
}

// Accepts the lots when selling at the bid would lose at most 85 percent of the risk, and
// otherwise removes lots until it does. With bid 98, buy price 100, lot size 75 and risk 600 the
// limit is 510: 4 lots lose 600, 3 lose 450, so one lot is removed.
SpreadOutcome spreadCheck(double bid, double buyPrice, int lots, int lotSize, double risk, double slPoints) {
    SpreadOutcome out;
    out.lots = lots;
    const double difference = Num::round2(bid - buyPrice);
    const double limit = 0.85 * risk;
    auto lossAt = [&](int n) { return Num::round2(difference * n * lotSize); };
    const double loss = lossAt(lots);
    if (!(loss < 0) || std::fabs(loss) <= limit)
        return out;
    const int start = lots;
    // The last of the start steps is the one that finds a single lot still too costly and cancels:
    // 3 lots go to 2, then 1, then cancel.
    for (int step = 0; step < start; ++step) {
        if (out.lots > 1) {
            --out.lots;
            const double lower = lossAt(out.lots);
            if (lower < 0 && std::fabs(lower) <= limit) {
                // Delta is recomputed so that the remaining lots carry the full risk again;
                // slPoints must not be 0.
                out.delta = Num::round2(risk / (slPoints * out.lots * lotSize));
                break;
            }
        } else {
            out.cancel = true;
            out.lots = 0;
            return out;
        }
    }
    out.decreased = start - out.lots;
    return out;
}

// A pullback call fires at or below the level and a breakout call at or above it; puts are
// mirrored. Touching the level is enough.
bool triggerFires(ChartMode mode, const QString &type, double level, double underlying) {
    if (mode == ChartMode::Chart)
        return true;
    if (!(level > 0))
        return false;
    const bool call = type == "CE";
    const bool put = type == "PE";
    if (mode == ChartMode::PullBack)
        return (call && underlying <= level) || (put && underlying >= level);
    if (mode == ChartMode::BreakOut)
        return (call && underlying >= level) || (put && underlying <= level);
    return false;
}

double limitPrice(double ask, double limitFactor) { return Num::floorTick(ask + ask * limitFactor / 100.0); }

// Removes lots until the cost is below 99 percent of the balance. With 100000, limit 200 and lot
// size 75, 7 lots cost 105000 and become 6 at 90000. The last lot is kept even if the balance does
// not cover it.
int lotsAfterBalanceRule(double liveBalance, double limit, int lots, int lotSize) {
    const int start = lots;
    for (int i = 0; i < start - 1; ++i) {
        if (liveBalance - liveBalance * 0.01 > limit * lots * lotSize)
            break;
        if (lots > 1)
            --lots;
        else
            break;
    }
    return lots;
}

// Delta converts underlying points into premium. A call at 22000 with bullLevel 21950, 100 profit
// points, fill 120 and delta 0.5 gets underlying target 22100, premium target 170 and premium stop
// 95.
FillPlan fillPlan(Side side, double entryReference, double bullLevel, double bearLevel, double profitPoints,
                  double fillPrice, double delta, int lots, int lotSize) {
    FillPlan p;
    const bool call = side == Side::Call;
    p.slPoints = Num::round2(call ? entryReference - bullLevel : bearLevel - entryReference);
    p.investment = Num::round2(fillPrice * lots * lotSize);
    p.underlyingTarget = Num::round2(call ? entryReference + profitPoints : entryReference - profitPoints);
    p.underlyingStop = Num::round2(call ? bullLevel : bearLevel);
    p.premiumTarget = Num::round2(fillPrice + profitPoints * delta);
    p.premiumStop = Num::round2(fillPrice - p.slPoints * delta);
    p.riskAt = Num::round2(p.slPoints * delta * lots * lotSize);
    return p;
}

// The order decides: the 100% plan wins even with one lot, and a single lot takes Case1 before the
// partial plans are looked at. An unknown plan falls through to Case2.
CaseChoice trailingCaseFor(const QString &bookingPlan, int lots) {
    if (bookingPlan == "F ( P / L )-100%")
        return {6, "Case6_100IniQty"};
    if (lots == 1)
        return {1, "Case1_MinQty"};
    if (bookingPlan == "F ( P / L )-20%")
        return {3, "Case3_20IniQty"};
    if (bookingPlan == "F ( P / L )-33%")
        return {4, "Case4_33IniQty"};
    if (bookingPlan == "F ( P / L )-50%")
        return {5, "Case5_50IniQty"};
    // "F ( P / L )", the default plan.
    return {2, "Case2_50BalQty"};
}

} // namespace Entry
