#pragma once
// The arithmetic of an entry request, free of widgets and state records: stop-loss in
// points, lots by risk, premium and freeze limit, the rupee risk, the spread check,
// the break-out/pull-back trigger, the buy limit and the balance rule, and the
// position a fill sets up. The entry cycle and the lot estimate feed these from the
// records and write the results back; tests and benchmarks call them directly.
#include <QString>
#include <optional>

namespace Entry {

enum class Side { Call, Put };
enum class ChartMode { Chart, BreakOut, PullBack, Unknown };

ChartMode chartModeOf(const QString &e7flag);  // "CHART", "CHART ( BO )", "CHART ( PB )"
Side sideOf(const QString &type);               // "CE" is a call, anything else a put

// The six ladder rows a request may be for, with the set-up mark they carry
// (NF_BuySell 1 to 6) and their strike button.
enum class LadderRow { CE_ITM = 1, CE_ATM, CE_OTM, PE_OTM, PE_ATM, PE_ITM };
std::optional<LadderRow> ladderRowOf(const QString &type, const QString &moneyness);
Side sideOf(LadderRow row);
QString moneynessOf(LadderRow row);
QString strikeButtonOf(LadderRow row);  // "C2" .. "C4", "E2" .. "E4"

// Stop-loss in points, rounded to two decimals: from the underlying in plain chart
// mode, from the trader's entry level in break-out and pull-back mode. Absent when a
// level mode has no entry level (0 or below): no stop-loss is defined then.
std::optional<double> stopLossPoints(Side side, ChartMode mode, double underlying, double entryLevel,
                                     double bullLevel, double bearLevel);

// The shortfall d by which a stop-loss between 0 and the minimum is widened (0 when
// it is not): the stop level moves by d and the stop-loss becomes the minimum.
double minimumShortfall(double slPoints, double minSL);

// The stop-loss is usable: its stop level (as the pass found it), the profit points
// and the distance itself are all above 0.
bool stopLossValid(double stopLevel, double profitPoints, double slPoints);

// Lots for a request: by risk (total risk over the loss of one lot) and by premium
// (balance over the premium of one lot), the smaller of the two, held to the freeze
// limit. No premium yet gives 0 lots. Throws std::domain_error when the loss of one
// lot is 0 (a delta of 0): the lots by risk cannot be formed.
struct Lots {
    int lots = 0;
    bool capped = false;  // held to the freeze limit
};
Lots lotsFor(double totalRisk, double slPoints, int lotSize, double delta, double premiumPerLot,
             double liveBalance, int freezeLimit);

// What the balance must cover for the lots: the ask plus a fortieth floored to the
// tick, times lots and lot size, rounded to two decimals.
double fundsNeeded(double ask, int lots, int lotSize);

// Rupees at risk shown in the risk cell. Before the first trail step it is the full
// risk held to the investment and the total risk; afterwards the full risk of the
// lots still held (the points locked in once the stop passed the entry).
double legRisk(double slPoints, double delta, double lotsAtRisk, int lotSize, double investment, double totalRisk,
               int trailCount);

struct CellLook {
    QString text;
    QString background;
    QString foreground;
};
CellLook riskCell(int trailCount, double risk);

// The spread check: selling straight back at the bid must not lose more than 85 % of
// the risk. Lowers the lots until it holds, or cancels when not even one lot does.
struct SpreadOutcome {
    int lots = 0;
    bool cancel = false;
    std::optional<double> delta;  // the delta that keeps the risk at the lowered lots
    int decreased = 0;            // lots removed (0 when they stand or on cancel)
};
SpreadOutcome spreadCheck(double bid, double buyPrice, int lots, int lotSize, double risk, double slPoints);

// Break-out / pull-back: the underlying is beyond the trader's level for the mode and
// the option type. Plain chart mode has no trigger (true).
bool triggerFires(ChartMode mode, const QString &type, double level, double underlying);

// The buy limit: the ask raised by `limitFactor` percent, floored to the 0.05 tick.
double limitPrice(double ask, double limitFactor);
// The smallest limit a buy may carry.
constexpr double MinimumLimit = 0.05;

// Lowers the lots while the limit cost is not covered by the balance less 1 % of it;
// never below 1 lot.
int lotsAfterBalanceRule(double liveBalance, double limit, int lots, int lotSize);

// The position a fill sets up, from the entry reference (the underlying at the fill).
struct FillPlan {
    double slPoints = 0;         // NF_SL_in_Points
    double investment = 0;       // NF_Investment
    double underlyingTarget = 0; // My_UTarget_NF
    double underlyingStop = 0;   // Current_USL_NF
    double premiumTarget = 0;    // My_FNOTarget_NF
    double premiumStop = 0;      // Current_PSL_NF
    double riskAt = 0;           // the "Risk at:" figure
};
FillPlan fillPlan(Side side, double entryReference, double bullLevel, double bearLevel, double profitPoints,
                  double fillPrice, double delta, int lots, int lotSize);

// The trailing case a booking plan and the lots give (1 to 6), and its marker.
struct CaseChoice {
    int caseNumber = 2;
    QString bookLogic;
};
CaseChoice trailingCaseFor(const QString &bookingPlan, int lots);

} // namespace Entry
