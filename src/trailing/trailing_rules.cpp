/*
 * Works out what a trailing pass shows and decides for one leg, as plain functions that keep
 * nothing between calls. The trail count picks the rule in targetTest, trailStep and stopTest
 * alike, so the three have to be changed together. trailStep yields the targets, the stops and the
 * risk that the two tests take as inputs. exitPrice records which of its two forms gave the price,
 * and priceLine prints that mark.
 */
#include "trailing/trailing_rules.h"

#include "shell/numbers.h"

#include <cmath>

namespace Trailing {

namespace {

QString twoDigits(qint64 n) { return n < 10 ? QString("0%1").arg(n) : QString::number(n); }

} // namespace

// Rounds down, so 1199.9 seconds count as 19 minutes and tradeAgePassed turns true at 1200
// seconds.
int ageMinutes(double elapsedSeconds) { return static_cast<int>(std::floor(elapsedSeconds / 60.0)); }

QString ageCaption(const QString &label, double elapsedSeconds) {
    const qint64 minutes = static_cast<qint64>(std::floor(elapsedSeconds / 60.0));
    const qint64 seconds = static_cast<qint64>(std::floor(std::fmod(elapsedSeconds, 60.0)));
    // One arg call fills the three places in a single pass, so a percent sign in the label is not
    // taken for a place marker.
    return QString("%1(%2:%3)").arg(label, twoDigits(minutes), twoDigits(seconds));
}

bool tradeAgePassed(int minutes, int daysToExpiry, const std::map<int, int> &limits) {
    const auto it = limits.find(daysToExpiry);
    // The table can only tighten the limit: an entry of 10 passes at 11 minutes, an entry of 25
    // changes nothing.
    if (it != limits.end() && minutes > it->second)
        return true;
    return minutes > 19;
}

double premiumValue(double bid) { return bid < 0.1 ? 0.1 : bid; }

QString profitLossText(double pnl, double investment) {
    const double percent = investment == 0.0 ? 0.0 : pnl * 100.0 / investment;
    return QString("%1(%2%)").arg(Num::fixed2(pnl), Num::fixed2(percent));
}

ProfitLossLook profitLossLook(double pnl) {
    if (pnl > 0)
        return {"green", "white", "#C6ECC6"};
    if (pnl < 0)
        return {"red", "white", "#FFE6E6"};
    return {"white", "black", "white"};
}

QString passResultText(double realised, double cost, bool blank) {
    return QString("%1%2(%3)").arg(Num::fixed2(realised), blank ? " " : "").arg(static_cast<qint64>(cost));
}

QString resultText(double realised, double cost) { return passResultText(realised, cost, false); }

Direction directionOf(const QString &cepe) {
    if (cepe == "CE")
        return Direction::Call;
    if (cepe == "PE")
        return Direction::Put;
    return Direction::None;
}

TargetHit targetTest(const TargetView &v) {
    const bool underlyingHit = (v.direction == Direction::Call && v.underlying >= v.underlyingTarget) ||
                               (v.direction == Direction::Put && v.underlying <= v.underlyingTarget);
    if (underlyingHit) {
        // A target on the underlying counts only when the premium has risen since the
        // reference of the last step.
        const double since = v.trailCount <= 0 ? v.buyPrice : v.reference;
        // Ends the test either way: an unrisen premium is not tried against the premium target. An
        // equal premium counts as not risen.
        return v.premium <= since ? TargetHit::UnderlyingNotBooked : TargetHit::Underlying;
    }
    if (v.direction == Direction::None)
        return TargetHit::None;
    if (v.trailCount <= 0)
        return v.premium >= v.buyPrice + v.step * v.delta ? TargetHit::Premium : TargetHit::None;
    return v.premium >= v.premiumTarget ? TargetHit::Premium : TargetHit::None;
}

TrailLevels trailStep(TrailLevels t, Direction direction, double step, double delta, double premium,
                      double entryReference, double buyPrice, double lotsHeld, int lotSize) {
    const double sign = direction == Direction::Put ? -1.0 : 1.0;
    t.reference = premium;
    if (t.trailCount <= 0) {
        t.underlyingTarget = Num::round2(t.underlyingTarget + sign * step);
        t.slPoints = 0;
        t.underlyingStop = entryReference;
        t.premiumStop = Num::round2(buyPrice);
    } else {
        t.underlyingTarget = Num::round2(t.underlyingTarget + sign * step);
        t.underlyingStop = Num::round2(t.underlyingStop + sign * step);
        t.slPoints = direction == Direction::Put ? entryReference - t.underlyingStop
                                                 : t.underlyingStop - entryReference;
        // Has to read premiumTargetOld before it is replaced below; otherwise the stop would jump
        // to the target just reached.
        t.premiumStop = Num::round2(t.premiumTargetOld);
    }
    t.premiumTargetOld = t.premiumTarget;
    t.premiumTarget = Num::round2(t.premiumTarget + step * delta);
    t.trailCount += 1;
    // After a step the risk is the profit the stop would keep, not a possible loss.
    t.risk = Num::round2(t.slPoints * delta * lotsHeld * lotSize);
    return t;
}

StopHit stopTest(Direction direction, double underlying, double underlyingStop, double pnl, double risk,
                 int trailCount) {
    if ((direction == Direction::Call && underlying <= underlyingStop) ||
        (direction == Direction::Put && underlying >= underlyingStop))
        return StopHit::Underlying;
    if (pnl < 0 && trailCount == 0)
        return risk <= Num::round2(-pnl) ? StopHit::Premium : StopHit::None;
    if (trailCount == 1)
        return risk >= pnl ? StopHit::Premium : StopHit::None;
    if (trailCount > 1 && risk > 0)
        return risk >= pnl ? StopHit::Premium : StopHit::None;
    // Reached at count 0 without a loss, and above 1 when the risk is not positive.
    return StopHit::None;
}

ExitPrice exitPrice(double premium, double reference, int bookFactor) {
    ExitPrice p;
    // bookFactor must not be 0. With factor 3, premium 120 and reference 90 give 110; premium 10
    // and reference 50 go below zero, so the fallback gives 6.65.
    p.price = Num::floorTick(premium - std::fabs(premium - reference) / bookFactor);
    if (p.price <= 0) {
        p.price = Num::floorTick(premium - premium / bookFactor);
        p.fallback = true;
    }
    return p;
}

QString priceLine(const QString &tag, double premium, const ExitPrice &p) {
    return QString("%1 %2 (%3-%4=%5)")
        .arg(tag, p.fallback ? "NEG" : "POS", Num::shortest(premium), Num::shortest(p.price),
             Num::shortest(Num::round2(premium - p.price)));
}

} // namespace Trailing
