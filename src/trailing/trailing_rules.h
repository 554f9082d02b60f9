#pragma once
// The arithmetic and decisions of a trailing pass, free of widgets and state records:
// the trade-age caption, the profit-and-loss texts and colours, the premium value,
// the target tests, the trail step, the stop tests, the exit price and the texts of
// the realised result. The pass feeds them from the leg's fields and writes the
// results back; tests and benchmarks call them directly.
#include <QString>
#include <map>

namespace Trailing {

// A13's caption: the case's label and the trade age "(mm:ss)", each part at least two
// digits (minutes above 99 keep all theirs): "NF(07:05)", "SNX100%(100:02)".
QString ageCaption(const QString &label, double elapsedSeconds);
// Whole minutes of a trade age.
int ageMinutes(double elapsedSeconds);
// The trade-age limit is passed: more minutes than the limit of the days to expiry
// (when the table has one), or more than 19 minutes whatever the days.
bool tradeAgePassed(int minutes, int daysToExpiry, const std::map<int, int> &limits);

// The premium value the tests, the exit price and the running cost use: the bid, at
// least 0.1.
double premiumValue(double bid);

// F13: "{:.2f}({:.2f}%)"; a P/L of an empty investment reads "0.00%".
QString profitLossText(double pnl, double investment);

// The colours of the P/L: F13's background and text, and I13's tint (background; its
// text is black).
struct ProfitLossLook {
    QString background;
    QString foreground;
    QString exitTint;
};
ProfitLossLook profitLossLook(double pnl);

// G13 to G15 as a pass writes them: the realised result and the running cost,
// "{:.2f}({})", with a blank before "(" where the leg's table says so.
QString passResultText(double realised, double cost, bool blank);
// The same as the fills and the leg end write it: never a blank.
QString resultText(double realised, double cost);

// ---------------------------------------------------------------- targets and stops

enum class Direction { Call, Put, None };  // "CE", "PE", no option type
Direction directionOf(const QString &cepe);

// What the target tests see of the leg and the pass.
struct TargetView {
    Direction direction = Direction::None;
    double underlying = 0;       // the pass's underlying
    double premium = 0;          // the pass's premium value
    double buyPrice = 0;
    double reference = 0;        // the reference price of the last step
    double step = 0;             // profit points
    double delta = 0;
    int trailCount = 0;
    double underlyingTarget = 0;
    double premiumTarget = 0;
};

enum class TargetHit {
    None,
    Underlying,          // the underlying reached its target and the premium rose since the reference
    UnderlyingNotBooked, // the underlying reached its target, the premium did not rise: dropped
    Premium,
};
// The four tests in their order; the first that holds decides. At count 0 the premium
// target is the exact sum buy price + step x delta, not the rounded target.
TargetHit targetTest(const TargetView &v);

// The trail levels of a leg, as a trail step moves them.
struct TrailLevels {
    double reference = 0;          // NF_BuyPriceTr
    double underlyingTarget = 0;   // My_UTarget_NF
    double premiumTarget = 0;      // My_FNOTarget_NF
    double premiumTargetOld = 0;   // My_FNOTarget_NF_Old
    double underlyingStop = 0;     // Current_USL_NF
    double premiumStop = 0;        // Current_PSL_NF
    double slPoints = 0;           // NF_SL_in_Points
    int trailCount = 0;            // Trail_Count_NF
    double risk = 0;               // NF_Risk
};
// One trail step: the first (count 0) to break-even at the entry reference, a later one
// a step further. `lotsHeld` is a count of lots (fractional after a partial sale).
TrailLevels trailStep(TrailLevels t, Direction direction, double step, double delta, double premium,
                      double entryReference, double buyPrice, double lotsHeld, int lotSize);

enum class StopHit { None, Underlying, Premium };
// U_SL on the underlying, else P_SL by the trail count: at count 0 a loss of at least
// the risk; at count 1 a P/L of at most the risk (0 after break-even); above 1, with a
// risk above 0, a P/L fallen back to the risk.
StopHit stopTest(Direction direction, double underlying, double underlyingStop, double pnl, double risk,
                 int trailCount);

// ---------------------------------------------------------------- exit price

struct ExitPrice {
    double price = 0;
    bool fallback = false;  // the first form floored to 0 or below: two thirds of the premium
};
// The premium less a third (`bookFactor`) of its distance from the reference, floored
// to the 0.05 tick; when that is not positive, the premium less a third of itself.
ExitPrice exitPrice(double premium, double reference, int bookFactor);
// The price line: "{tag} POS ({premium}-{price}={difference})" (NEG for the fallback).
QString priceLine(const QString &tag, double premium, const ExitPrice &p);

} // namespace Trailing
