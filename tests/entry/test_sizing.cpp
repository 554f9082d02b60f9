// The arithmetic of an entry request, case tables taken from worked examples.
#include "entry/sizing.h"
#include "shell/numbers.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace Entry;

namespace {

// One row per sizing request. The ask is per unit and is multiplied by the lot size at the call;
// the last two fields are the expected answer, and the text only labels a failure.
struct SizingCase {
    const char *what;
    // The balance is used twice: the risk percentage is taken from it, and the premium of the lots
    // has to fit into it.
    double balance, riskPercent, slPoints, delta, ask;
    int lotSize, freezeLimit;
    int lots;
    bool capped;
};

} // namespace

TEST(Sizing, LotsByRiskPremiumAndFreezeLimit) {
    // Each count is a whole number of lots, rounded down, and the smaller of the two applies. In
    // the row where the premium binds, 1000 / (5 x 65 x 0.1) allows 30 lots by risk but 10000 /
    // 6500 only 1. A zero ask gives zero lots instead of a division by zero, and a risk of 100
    // does not cover one lot at 650.
    const SizingCase cases[] = {
        // 2000 / 650 = 3 by risk, 100000 / 9750 = 10 by premium.
        {"risk binds", 100000.0, 2.0, 20.0, 0.5, 150.0, 65, 27, 3, false},
        // 2000 / 65 = 30 by risk, 100000 / 1300 = 76 by premium: freeze limit.
        {"freeze limit caps", 100000.0, 2.0, 20.0, 0.05, 20.0, 65, 27, 27, true},
        {"SENSEX freeze limit", 100000.0, 2.0, 20.0, 0.05, 20.0, 20, 50, 50, true},
        // 40 by risk, 35 by premium on NIFTY: 27 capped.
        // 40 by risk (13000 / 325), 35 by premium (650000 / 18200): held to 27.
        {"both above the limit", 650000.0, 2.0, 10.0, 0.5, 280.0, 65, 27, 27, true},
        // 27 by risk (1800 / 65), 30 by premium (100000 / 3250): the limit itself is not capped.
        {"equal to the limit", 100000.0, 1.8, 10.0, 0.1, 50.0, 65, 27, 27, false},
        {"premium binds", 10000.0, 10.0, 5.0, 0.1, 100.0, 65, 27, 1, false},
        {"no quote yet", 100000.0, 2.0, 20.0, 0.5, 0.0, 65, 27, 0, false},
        {"risk too small", 100000.0, 0.1, 20.0, 0.5, 150.0, 65, 27, 0, false},
    };
    for (const SizingCase &c : cases) {
        const double totalRisk = c.balance * (c.riskPercent / 100.0);
        // The fifth argument is the premium of a whole lot, not of a unit: 150 x 65 = 9750.
        const Lots got = lotsFor(totalRisk, c.slPoints, c.lotSize, c.delta, c.ask * c.lotSize, c.balance,
                                 c.freezeLimit);
        EXPECT_EQ(got.lots, c.lots) << c.what;
        EXPECT_EQ(got.capped, c.capped) << c.what;
    }
}

// One lot risks 20 x 65 x 0.5 = 650, so budgets written as multiples of 650 hit the count by risk
// exactly, with no fraction to hide an off-by-one at the limit.
TEST(Sizing, LimitItselfAndCappingBoundary) {
    // by risk exactly 27, by premium 30: 27 and not capped; by risk 28: capped at 27.
    EXPECT_EQ(lotsFor(27 * 650.0, 20.0, 65, 0.5, 1000.0, 30000.0, 27).lots, 27);
    // The flag means that the limit took lots away, not that the count equals the limit; both
    // calls return 27 and only the flag tells them apart.
    EXPECT_FALSE(lotsFor(27 * 650.0, 20.0, 65, 0.5, 1000.0, 30000.0, 27).capped);
    EXPECT_TRUE(lotsFor(28 * 650.0, 20.0, 65, 0.5, 1000.0, 30000.0, 27).capped);
    EXPECT_EQ(lotsFor(28 * 650.0, 20.0, 65, 0.5, 1000.0, 30000.0, 27).lots, 27);
}

// The delta is a factor of the risk per lot, so zero would leave nothing to divide by. The second
// call has no premium either, which with a usable delta gives zero lots, so it pins down that the
// throw comes first.
TEST(Sizing, ZeroDeltaCannotBeSized) {
    EXPECT_THROW(lotsFor(2000.0, 20.0, 65, 0.0, 9750.0, 100000.0, 27), std::domain_error);
    // Even without a premium the lots by risk come first.
    EXPECT_THROW(lotsFor(2000.0, 20.0, 65, 0.0, 0.0, 100000.0, 27), std::domain_error);
}

// A call measures from the reference down to the bull level, a put from the reference up to the
// bear level. The reference is the underlying on a plain chart and the entry level in the other
// two modes. The result is rounded to two decimals: 22112.345 - 22100 becomes 12.35.
TEST(Sizing, StopLossInPoints) {
    struct Case {
        Side side;
        ChartMode mode;
        double und, entry, bull, bear;
        // Empty means there was no reference to measure from. A level on the wrong side is still a
        // number, such as 22000 - 22010 = -10, so callers have to check the sign as well.
        std::optional<double> sl;
    };
    const Case cases[] = {
        {Side::Call, ChartMode::Chart, 22050.0, 0.0, 22030.0, 0.0, 20.0},
        {Side::Put, ChartMode::Chart, 22050.0, 0.0, 0.0, 22075.5, 25.5},
        {Side::Call, ChartMode::BreakOut, 22050.0, 22100.0, 22080.0, 0.0, 20.0},
        {Side::Put, ChartMode::PullBack, 22050.0, 22100.0, 0.0, 22112.345, 12.35},
        {Side::Call, ChartMode::Chart, 22000.0, 0.0, 22010.0, 0.0, -10.0},
        // A level mode without a level has no stop-loss at all.
        {Side::Call, ChartMode::BreakOut, 22050.0, 0.0, 22030.0, 0.0, std::nullopt},
        {Side::Put, ChartMode::PullBack, 22050.0, -5.0, 0.0, 22100.0, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stopLossPoints(c.side, c.mode, c.und, c.entry, c.bull, c.bear), c.sl);
}

TEST(Sizing, MinimumStopLossAndValidity) {
    // 22000 against 21997: 3 points, widened by 2 to the NIFTY minimum of 5.
    EXPECT_DOUBLE_EQ(minimumShortfall(3.0, 5.0), 2.0);
    // The result is the amount to add, not the widened stop-loss. Zero and negative stops get no
    // addition, so an unusable stop is not lifted into a usable one.
    EXPECT_EQ(minimumShortfall(5.0, 5.0), 0.0);
    EXPECT_EQ(minimumShortfall(0.0, 5.0), 0.0);
    EXPECT_EQ(minimumShortfall(-4.0, 10.0), 0.0);
    EXPECT_TRUE(stopLossValid(22030.0, 15.0, 20.0));
    // Each argument is set to zero in turn, and a single zero is enough to refuse.
    EXPECT_FALSE(stopLossValid(0.0, 15.0, 20.0));
    EXPECT_FALSE(stopLossValid(22030.0, 0.0, 20.0));
    EXPECT_FALSE(stopLossValid(22030.0, 15.0, 0.0));
}

// The floor goes to a step of 0.05 and is applied to the unit price before it is multiplied by
// lots and lot size; flooring the product instead would give other sums.
TEST(Sizing, FundsNeededFloorsTheAskPlusAFortieth) {
    // 150 + 3.75 = 153.75; x 3 x 65.
    EXPECT_DOUBLE_EQ(fundsNeeded(150.0, 3, 65), 29981.25);
    // 10.01 + 0.25025 = 10.26025, floored to 10.25.
    EXPECT_DOUBLE_EQ(fundsNeeded(10.01, 1, 1), 10.25);
    EXPECT_DOUBLE_EQ(fundsNeeded(10.01, 0, 65), 0.0);
}

// Here m is stop-loss x delta x lots x 65, for example 20 x 0.5 x 3 x 65 = 1950. Before the first
// trail step the risk is the smallest of m, the investment and the total risk.
TEST(Sizing, RiskBeforeAndAfterTrailSteps) {
    struct Case {
        double sl, delta;
        int lots;
        double investment, totalRisk;
        int trail;
        double risk;
    };
    const Case cases[] = {
        {20.0, 0.5, 3, 29250.0, 2000.0, 0, 1950.0},  // full risk m
        {40.0, 0.5, 2, 29250.0, 2000.0, 0, 2000.0},  // m 2600 above the total risk
        {40.0, 0.5, 2, 1500.0, 2000.0, 0, 1500.0},   // m above the investment, which is below the total risk
        {40.0, 0.5, 2, 2400.0, 2000.0, 0, 2000.0},   // m above both: the total risk
        {0.0, 0.5, 2, 2400.0, 2000.0, 1, 0.0},       // stop at the entry
        {12.333, 0.5, 2, 2400.0, 2000.0, 2, 801.64}, // m 801.645 (just below in binary) rounded
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(legRisk(c.sl, c.delta, c.lots, 65, c.investment, c.totalRisk, c.trail), c.risk);

    // The amount passed in has no sign; the trail count supplies it. Counts 0 and 1 show a loss,
    // count 2 a gain, and a zero amount after the first step has neither sign nor colour.
    EXPECT_EQ(riskCell(0, 1950.0).text, "-1950.00");
    EXPECT_EQ(riskCell(0, 1950.0).background, "#FFE6E6");
    EXPECT_EQ(riskCell(1, 0.0).text, "0.00");
    EXPECT_EQ(riskCell(1, 0.0).background, "white");
    EXPECT_EQ(riskCell(2, 801.64).text, "+801.64");
    EXPECT_EQ(riskCell(2, 801.64).background, "#C6ECC6");
    EXPECT_EQ(riskCell(1, 5.0).text, "-5.00");
}

// The loss at once is (buy - bid) x lots x 65 and may reach 85 % of the risk. Lots are taken off
// until it fits; if even one lot loses too much, the order is cancelled with zero lots.
TEST(Sizing, SpreadCheck) {
    struct Case {
        const char *what;
        double bid, buy;
        int lots;
        double risk;
        int lotsAfter;
        bool cancel;
        // Set only when lots were taken off and some remain: the risk spread over the smaller
        // count, 1950 / (20 x 2 x 65) = 0.75.
        std::optional<double> delta;
        // Stays 0 on a cancel, although the count drops from 3 to 0, so the cancel flag has to be
        // read first.
        int decreased;
    };
    const Case cases[] = {
        {"loss 1950 > 1657.5 at 3 lots, 1300 at 2", 140.0, 150.0, 3, 1950.0, 2, false, 0.75, 1},
        {"no count fits", 120.0, 150.0, 3, 1950.0, 0, true, std::nullopt, 0},
        {"one lot that loses too much", 120.0, 150.0, 1, 1950.0, 0, true, std::nullopt, 0},
        {"bid above the buy price", 155.0, 150.0, 3, 1950.0, 3, false, std::nullopt, 0},
        // 0.85 x 1950 = 1657.5 exactly: 25.5 x 1 x 65.
        {"equal to the limit stands", 124.5, 150.0, 1, 1950.0, 1, false, std::nullopt, 0},
        {"bid equals the buy price", 150.0, 150.0, 3, 1950.0, 3, false, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        const SpreadOutcome o = spreadCheck(c.bid, c.buy, c.lots, 65, c.risk, 20.0);
        EXPECT_EQ(o.lots, c.lotsAfter) << c.what;
        EXPECT_EQ(o.cancel, c.cancel) << c.what;
        EXPECT_EQ(o.delta, c.delta) << c.what;
        EXPECT_EQ(o.decreased, c.decreased) << c.what;
    }
}

TEST(Sizing, SpreadCheckStopsAtTheLargestCountThatFits) {
    // diff -2.0 x 65 = 130 a lot; risk 1000 allows 850: 6 lots (780) of 10.
    const SpreadOutcome o = spreadCheck(98.0, 100.0, 10, 65, 1000.0, 10.0);
    // Seven lots would lose 910, above the 850 allowed.
    EXPECT_EQ(o.lots, 6);
    EXPECT_EQ(o.decreased, 4);
    // 1000 / 3900 = 0.2564, rounded to 0.26.
    EXPECT_DOUBLE_EQ(*o.delta, Num::round2(1000.0 / (10.0 * 6 * 65)));
}

// A pull back fires a call at or below the level and a put at or above it; a break out is the
// mirror image. Touching the level exactly fires in both modes.
TEST(Sizing, BreakOutAndPullBackTrigger) {
    struct Case {
        ChartMode mode;
        const char *type;
        double level, und;
        bool fires;
    };
    const Case cases[] = {
        {ChartMode::PullBack, "CE", 22000.0, 22010.0, false},
        {ChartMode::PullBack, "CE", 22000.0, 22000.0, true},
        {ChartMode::PullBack, "CE", 22000.0, 21990.0, true},
        {ChartMode::PullBack, "PE", 22000.0, 21990.0, false},
        {ChartMode::PullBack, "PE", 22000.0, 22000.0, true},
        {ChartMode::BreakOut, "CE", 22000.0, 21999.95, false},
        {ChartMode::BreakOut, "CE", 22000.0, 22000.0, true},
        {ChartMode::BreakOut, "PE", 22000.0, 22000.0, true},
        {ChartMode::BreakOut, "PE", 22000.0, 22000.05, false},
        {ChartMode::BreakOut, "CE", 0.0, 22000.0, false},  // no level, never
        {ChartMode::BreakOut, "", 22000.0, 22100.0, false},  // no option type, never
        {ChartMode::Chart, "CE", 0.0, 1.0, true},           // plain chart: no trigger
    };
    for (const Case &c : cases)
        EXPECT_EQ(triggerFires(c.mode, c.type, c.level, c.und), c.fires)
            << static_cast<int>(c.mode) << " " << c.type << " " << c.level << " " << c.und;
}

// The factor is a percentage added to the ask, and the result is floored to 0.05: 12.35 x 1.03 =
// 12.7205 gives 12.70. The tolerance matters because 1.15 x 100 falls just below 115 in binary,
// and a bare floor would lose a whole tick.
TEST(Sizing, LimitPriceFlooredToTheTick) {
    struct Case {
        double ask, factor, limit;
    };
    const Case cases[] = {
        {100.0, 3.0, 103.0}, {12.35, 3.0, 12.7},  {250.45, 3.0, 257.95}, {12.35, -5.0, 11.7},
        {0.05, -5.0, 0.0},   // below the smallest limit: never placed
        {1.15, 0.0, 1.15},   // not 1.1: the floor works in whole paise with a tolerance
        {4.35, 0.0, 4.35},
        {10.01, 2.5, 10.25},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(limitPrice(c.ask, c.factor), c.limit) << c.ask << " " << c.factor;
    // The price is not raised to the minimum, so the caller has to compare before placing an
    // order.
    EXPECT_LT(limitPrice(0.05, -5.0), MinimumLimit);
}

// The lots have to fit into 99 % of the balance at the limit price, and the count is lowered until
// they do, but never below one.
TEST(Sizing, BalanceRule) {
    // 9900 covers neither 20085 (3 lots) nor 13390 (2 lots): 1 lot.
    EXPECT_EQ(lotsAfterBalanceRule(10000.0, 103.0, 3, 65), 1);
    // 1 lot that costs more than the balance still goes out.
    EXPECT_EQ(lotsAfterBalanceRule(1000.0, 103.0, 1, 65), 1);
    EXPECT_EQ(lotsAfterBalanceRule(100000.0, 103.0, 3, 65), 3);
    // 20000 x 0.99 = 19800 covers 2 lots (13390) but not 3.
    EXPECT_EQ(lotsAfterBalanceRule(20000.0, 103.0, 3, 65), 2);
}

// The stop-loss is measured again from the underlying at the fill. Premium levels are the
// underlying distances times delta: 100 + 15 x 0.5 = 107.5 and 100 - 20 x 0.5 = 90.
TEST(Sizing, FillPlanFromTheEntryReference) {
    const FillPlan ce = fillPlan(Side::Call, 24500.0, 24480.0, 0.0, 15.0, 100.0, 0.5, 2, 65);
    EXPECT_DOUBLE_EQ(ce.slPoints, 20.0);
    EXPECT_DOUBLE_EQ(ce.underlyingTarget, 24515.0);
    EXPECT_DOUBLE_EQ(ce.underlyingStop, 24480.0);
    EXPECT_DOUBLE_EQ(ce.premiumTarget, 107.5);
    EXPECT_DOUBLE_EQ(ce.premiumStop, 90.0);
    EXPECT_DOUBLE_EQ(ce.riskAt, 1300.0);
    EXPECT_DOUBLE_EQ(ce.investment, 13000.0);

    // For a put the underlying target lies below and the stop above, yet the premium target is
    // still the higher price, because a bought put gains as the underlying falls.
    const FillPlan pe = fillPlan(Side::Put, 24500.0, 0.0, 24525.0, 15.0, 120.0, 0.45, 3, 65);
    EXPECT_DOUBLE_EQ(pe.slPoints, 25.0);
    EXPECT_DOUBLE_EQ(pe.underlyingTarget, 24485.0);
    EXPECT_DOUBLE_EQ(pe.underlyingStop, 24525.0);
    EXPECT_DOUBLE_EQ(pe.premiumTarget, 126.75);
    EXPECT_DOUBLE_EQ(pe.premiumStop, 108.75);
    EXPECT_DOUBLE_EQ(pe.riskAt, 2193.75);
    EXPECT_DOUBLE_EQ(pe.investment, 23400.0);

    // The underlying fell below the bull level before the fill: a negative stop-loss.
    EXPECT_LT(fillPlan(Side::Call, 24470.0, 24480.0, 0.0, 15.0, 100.0, 0.5, 2, 65).slPoints, 0.0);
}

// One lot cannot be split, so it takes case 1 under every plan here except the 100 % one, which
// books everything anyway. From two lots on, only the plan text decides.
TEST(Sizing, TrailingCaseByPlanAndLots) {
    struct Case {
        const char *plan;
        int lots;
        int caseNumber;
        const char *logic;
    };
    const Case cases[] = {
        {"F ( P / L )-100%", 1, 6, "Case6_100IniQty"}, {"F ( P / L )-100%", 5, 6, "Case6_100IniQty"},
        {"F ( P / L )-50%", 1, 1, "Case1_MinQty"},     {"F ( P / L )", 1, 1, "Case1_MinQty"},
        {"F ( P / L )", 2, 2, "Case2_50BalQty"},       {"F ( P / L )-20%", 5, 3, "Case3_20IniQty"},
        {"F ( P / L )-33%", 3, 4, "Case4_33IniQty"},   {"F ( P / L )-50%", 4, 5, "Case5_50IniQty"},
        {"F ( P / L )-20%", 1, 1, "Case1_MinQty"},     {"F ( P / L )-33%", 1, 1, "Case1_MinQty"},
        {"F ( P / L )-20%", 2, 3, "Case3_20IniQty"},   {"F ( P / L )-33%", 2, 4, "Case4_33IniQty"},
        {"F ( P / L )-50%", 2, 5, "Case5_50IniQty"},   {"F ( P / L )", 27, 2, "Case2_50BalQty"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(trailingCaseFor(c.plan, c.lots).caseNumber, c.caseNumber) << c.plan << " " << c.lots;
        EXPECT_EQ(trailingCaseFor(c.plan, c.lots).bookLogic, c.logic) << c.plan << " " << c.lots;
    }
}

TEST(Sizing, LadderRows) {
    EXPECT_EQ(ladderRowOf("CE", "ITM"), LadderRow::CE_ITM);
    EXPECT_EQ(ladderRowOf("PE", "ITM"), LadderRow::PE_ITM);
    // The numeric value is pinned too, so reordering the enumerators fails here.
    EXPECT_EQ(static_cast<int>(*ladderRowOf("PE", "OTM")), 4);
    // A missing option type or strike gives no row, so the result must be checked before it is
    // dereferenced.
    EXPECT_EQ(ladderRowOf("", ""), std::nullopt);
    EXPECT_EQ(ladderRowOf("CE", ""), std::nullopt);
    EXPECT_EQ(strikeButtonOf(LadderRow::PE_OTM), "E2");
    EXPECT_EQ(strikeButtonOf(LadderRow::CE_OTM), "C4");
    EXPECT_EQ(sideOf(LadderRow::PE_ATM), Side::Put);
}
