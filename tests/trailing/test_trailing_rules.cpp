// The rules of a trailing pass on their own, tables taken from the worked examples.
#include "entry/trade_cost.h"
#include "shell/qel_jol.h"
#include "trailing/trailing_cases.h"
#include "trailing/trailing_rules.h"

#include <gtest/gtest.h>

using namespace Trailing;

namespace {

// Builds the settings object once, on the first call, and hands the same one to each test that
// needs the timeout table, the book factor or the cost rates. It is const, so a test cannot change
// a value that a later test reads.
const QEL_JOL &jol() {
    static const QEL_JOL j(nullptr);
    return j;
}

} // namespace

TEST(TrailingRules, AgeCaption) {
    struct Case {
        const char *label;
        double seconds;
        const char *caption;
    };
    // Seconds are cut, not rounded: 59.9 stays 00:59 and 760.4 gives 12:40. Minutes do not roll
    // over into hours, so 6005 s, which is 100 x 60 + 5, reads 100:05 and the field grows to three
    // digits.
    const Case cases[] = {
        {"NF", 0.0, "NF(00:00)"},          {"NF", 59.9, "NF(00:59)"},      {"NF", 65.0, "NF(01:05)"},
        {"NF", 425.0, "NF(07:05)"},        {"NF", 6005.0, "NF(100:05)"},   {"BNF20%", 125.0, "BNF20%(02:05)"},
        {"SNX100%", 6002.0, "SNX100%(100:02)"}, {"NF20%", 760.4, "NF20%(12:40)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ageCaption(c.label, c.seconds), c.caption) << c.seconds;
}

// The limit depends on the days to expiry: 5, 10, 15 and 20 minutes for 0, 1, 2 and 3 days. Each
// limit is tested one second short and exactly on it, because reaching the limit already counts as
// passed.
TEST(TrailingRules, TradeAgeLimitByDaysToExpiry) {
    struct Case {
        int days;
        double seconds;
        bool passed;
    };
    // Seven days out still passes at 20 minutes, the limit of day 3. A negative day count must not
    // fall under the 5 minute limit of expiry day: 19 minutes is not enough there.
    const Case cases[] = {
        {0, 4 * 60 + 59, false}, {0, 5 * 60, true},   {1, 9 * 60 + 59, false}, {1, 10 * 60, true},
        {2, 14 * 60 + 59, false}, {2, 15 * 60, true}, {3, 19 * 60 + 59, false}, {3, 20 * 60, true},
        {7, 20 * 60, true},       {-1, 19 * 60, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tradeAgePassed(ageMinutes(c.seconds), c.days, jol().Timeout_Conditions), c.passed)
            << c.days << " days, " << c.seconds << " s";
}

TEST(TrailingRules, ProfitLossTextsAndColours) {
    // The percentage is the result over the investment, 650 / 6500 = 10 %, and keeps the sign of
    // the result: -32.5 / 6500 = -0.5 %.
    EXPECT_EQ(profitLossText(650.0, 6500.0), "650.00(10.00%)");
    EXPECT_EQ(profitLossText(-32.5, 6500.0), "-32.50(-0.50%)");
    EXPECT_EQ(profitLossText(0.0, 6500.0), "0.00(0.00%)");
    EXPECT_EQ(profitLossText(-130.0, 0.0), "-130.00(0.00%)") << "an empty investment gives no percentage";
    // The sign alone picks the colours, with no dead band around zero: one paisa either way is
    // already green or red, and only an exact 0 is white.
    EXPECT_EQ(profitLossLook(0.01).background, "green");
    EXPECT_EQ(profitLossLook(0.01).exitTint, "#C6ECC6");
    EXPECT_EQ(profitLossLook(-0.01).background, "red");
    EXPECT_EQ(profitLossLook(-0.01).exitTint, "#FFE6E6");
    EXPECT_EQ(profitLossLook(0.0).background, "white");
    EXPECT_EQ(profitLossLook(0.0).foreground, "black");
    EXPECT_EQ(profitLossLook(0.0).exitTint, "white");
}

TEST(TrailingRules, RunningCostAndItsResultCell) {
    const TradeCost::Rates r = TradeCost::ratesOf(jol());
    // One NIFTY lot bought at 100 and priced at 100: the tax 6.5 rounds to 6, the total 58.6 to 59.
    const double cost = TradeCost::runningCost(r, 0.0, 100.0, 100.0, 1, 65);
    // The total is compared exactly because the running cost comes back as a whole number of
    // rupees.
    EXPECT_EQ(cost, 59.0);
    // The blank before the bracket belongs to the index: NIFTY has none, the other two have one.
    // Taking it from indexInfo keeps the cell text exact for each leg.
    EXPECT_EQ(passResultText(0.0, cost, indexInfo(NF).passResultBlank), "0.00(59)");
    EXPECT_EQ(passResultText(0.0, cost, indexInfo(BNF).passResultBlank), "0.00 (59)");
    EXPECT_EQ(passResultText(0.0, cost, indexInfo(SNX).passResultBlank), "0.00 (59)");
    EXPECT_EQ(resultText(1300.0, 146.0), "1300.00(146)");
    // A lot that the broker lowered to 1.5 lots is priced on what is held.
    EXPECT_EQ(TradeCost::runningCost(r, 0.0, 100.0, 100.0, 1.5, 20), TradeCost::runningCost(r, 0.0, 100.0, 100.0, 1, 30));
}

TEST(TrailingRules, ExitPrice) {
    struct Case {
        double bid, reference;
        double price;
        bool fallback;
        const char *line;
    };
    // In the two POS cases the price lies 6.7 under the bid, whether the reference is below or
    // above it. In the NEG cases the bid is far under the reference and the fallback price is
    // about two thirds of it, cut down to the 0.05 tick: 10.0 gives 6.65 and 2.0 gives 1.3.
    const Case cases[] = {
        {100.0, 80.0, 93.3, false, "NF(C1-Exit) POS (100.0-93.3=6.7)"},
        {80.0, 100.0, 73.3, false, "NF(C1-Exit) POS (80.0-73.3=6.7)"},
        {10.0, 50.0, 6.65, true, "NF(C1-Exit) NEG (10.0-6.65=3.35)"},
        {2.0, 7.9, 1.3, true, "NF(C1-Exit) NEG (2.0-1.3=0.7)"},
        {0.05, 5.0, 0.05, true, "NF(C1-Exit) NEG (0.1-0.05=0.05)"},
        // 1.15 x 100 is just under 115 in binary: the tick floor keeps 1.15.
        {1.15, 1.15, 1.15, false, "NF(C1-Exit) POS (1.15-1.15=0.0)"},
    };
    for (const Case &c : cases) {
        // The price and the printed line both start from the value premiumValue returns, not from
        // the raw bid. The smallest case shows it: a bid of 0.05 is printed as 0.1, and 0.1 - 0.05
        // leaves 0.05.
        const double premium = premiumValue(c.bid);
        const ExitPrice p = exitPrice(premium, c.reference, jol().BookFactor);
        EXPECT_DOUBLE_EQ(p.price, c.price) << c.bid << " against " << c.reference;
        EXPECT_EQ(p.fallback, c.fallback) << c.bid << " against " << c.reference;
        // The word in the line follows the fallback flag, POS for the normal price and NEG for the
        // fallback, so the text also checks that priceLine reads the flag and rounds the
        // difference.
        EXPECT_EQ(priceLine("NF(C1-Exit)", premium, p), c.line);
    }
}

TEST(TrailingRules, TargetChain) {
    // A NIFTY call bought at 100 with delta 0.5 and 15 points a step, entry reference 22000.
    TargetView base;
    // The levels fit together: the underlying target is 22000 + 15, and the premium target is 100
    // + 15 x 0.5 = 107.5.
    base.direction = Direction::Call;
    base.buyPrice = 100.0;
    base.reference = 100.0;
    base.step = 15.0;
    base.delta = 0.5;
    base.underlyingTarget = 22015.0;
    base.premiumTarget = 107.5;
    struct Case {
        const char *what;
        Direction direction;
        double underlying, premium;
        int count;
        double reference, premiumTarget;
        TargetHit hit;
    };
    // The underlying is tested first. When it is hit but the premium is not above the reference,
    // the result is UnderlyingNotBooked and the premium target is not tried, as with premium and
    // reference both at 110. Without an underlying hit, count 0 compares with the sum 100 + 15 x
    // 0.5 = 107.5, so a stored target of 107.6 does not hold it back. From count 1 the stored
    // target decides.
    const Case cases[] = {
        {"underlying at the target, premium at the buy price: dropped", Direction::Call, 22015, 100.0, 0, 100, 107.5,
         TargetHit::UnderlyingNotBooked},
        {"one tick above the buy price: stands", Direction::Call, 22015, 100.05, 0, 100, 107.5, TargetHit::Underlying},
        {"underlying and premium both beyond: the underlying decides", Direction::Call, 22030, 120.0, 0, 100, 107.5,
         TargetHit::Underlying},
        {"dropped although the premium is beyond its target", Direction::Call, 22030, 110.0, 1, 110, 107.5,
         TargetHit::UnderlyingNotBooked},
        {"count 0: the exact sum, not the rounded target", Direction::Call, 22010, 107.5, 0, 100, 107.6,
         TargetHit::Premium},
        {"count 0: just short of the sum", Direction::Call, 22010, 107.45, 0, 100, 107.0, TargetHit::None},
        {"count 1: the premium target", Direction::Call, 22010, 115.0, 1, 107.5, 115.0, TargetHit::Premium},
        {"count 1: short of it", Direction::Call, 22010, 114.95, 1, 107.5, 115.0, TargetHit::None},
        {"a put at or below its target", Direction::Put, 21985, 101.0, 0, 100, 107.5, TargetHit::Underlying},
        {"a put above its target", Direction::Put, 21986, 101.0, 0, 100, 107.5, TargetHit::None},
        {"no option type: no test", Direction::None, 22030, 130.0, 0, 100, 107.5, TargetHit::None},
    };
    for (const Case &c : cases) {
        // Each case starts from a fresh copy, so nothing set for one case reaches the next.
        TargetView v = base;
        v.direction = c.direction;
        v.underlying = c.underlying;
        v.premium = c.premium;
        v.trailCount = c.count;
        v.reference = c.reference;
        v.premiumTarget = c.premiumTarget;
        // A put gains as the underlying falls, so its target lies one step below the entry
        // reference, 22000 - 15.
        if (c.direction == Direction::Put)
            v.underlyingTarget = 21985.0;
        EXPECT_EQ(targetTest(v), c.hit) << c.what;
    }
}

TEST(TrailingRules, TrailStepsOfACall) {
    // One NIFTY lot at 100, delta 0.5, 15 points a step, entry reference 22000, chart stop 21980.
    TrailLevels t;
    t.reference = 100.0;
    t.underlyingTarget = 22015.0;
    t.premiumTarget = 107.5;
    // No target has been replaced yet. The first step must therefore take its premium stop from
    // the buy price, since this 0 would be no stop at all.
    t.premiumTargetOld = 0.0;
    t.underlyingStop = 21980.0;
    t.premiumStop = 90.0;
    t.slPoints = 20.0;
    // The risk is the stop distance in premium for the lots held: 20 points x 0.5 x 65 = 650. The
    // premium stop of 90 is the same distance under the buy price, 100 - 20 x 0.5.
    t.risk = 650.0;

    t = trailStep(t, Direction::Call, 15.0, 0.5, 108.0, 22000.0, 100.0, 1, 65);
    EXPECT_DOUBLE_EQ(t.reference, 108.0);
    EXPECT_DOUBLE_EQ(t.underlyingTarget, 22030.0);
    EXPECT_DOUBLE_EQ(t.underlyingStop, 22000.0) << "break-even at the entry reference";
    EXPECT_DOUBLE_EQ(t.slPoints, 0.0);
    EXPECT_DOUBLE_EQ(t.premiumStop, 100.0);
    EXPECT_DOUBLE_EQ(t.premiumTargetOld, 107.5);
    // The new target is counted from the old target, 107.5 + 7.5, not from the premium of 108 that
    // triggered the step, which would give 115.5.
    EXPECT_DOUBLE_EQ(t.premiumTarget, 115.0);
    EXPECT_EQ(t.trailCount, 1);
    EXPECT_DOUBLE_EQ(t.risk, 0.0);

    // The second step works on the result of the first, so the order of the two calls matters. The
    // underlying stop now moves by a full step, from 22000 to 22015, and slPoints turns from a
    // distance at risk into 15 points of locked profit.
    t = trailStep(t, Direction::Call, 15.0, 0.5, 116.0, 22000.0, 100.0, 1, 65);
    EXPECT_DOUBLE_EQ(t.reference, 116.0);
    EXPECT_DOUBLE_EQ(t.underlyingTarget, 22045.0);
    EXPECT_DOUBLE_EQ(t.underlyingStop, 22015.0);
    EXPECT_DOUBLE_EQ(t.slPoints, 15.0);
    EXPECT_DOUBLE_EQ(t.premiumStop, 107.5) << "the premium target the previous step replaced";
    EXPECT_DOUBLE_EQ(t.premiumTargetOld, 115.0);
    EXPECT_DOUBLE_EQ(t.premiumTarget, 122.5);
    EXPECT_EQ(t.trailCount, 2);
    EXPECT_DOUBLE_EQ(t.risk, 487.5) << "15 points x 0.5 x 65";
}

TEST(TrailingRules, TrailStepOfAPutMovesDown) {
    TrailLevels t;
    t.underlyingTarget = 21985.0;
    t.underlyingStop = 22020.0;
    t.premiumTarget = 107.5;
    // Targets and stops step downwards: the target goes 21985, 21970, 21955, and the stop goes
    // 22020, then break-even at 22000, then 21985.
    t = trailStep(t, Direction::Put, 15.0, 0.5, 108.0, 22000.0, 100.0, 2, 65);
    t = trailStep(t, Direction::Put, 15.0, 0.5, 116.0, 22000.0, 100.0, 2, 65);
    EXPECT_DOUBLE_EQ(t.underlyingTarget, 21955.0);
    EXPECT_DOUBLE_EQ(t.underlyingStop, 21985.0);
    // The locked points stay positive for a put, 22000 - 21985 = 15, and so does the risk: 15 x
    // 0.5 x 2 lots x 65 = 975.
    EXPECT_DOUBLE_EQ(t.slPoints, 15.0);
    EXPECT_DOUBLE_EQ(t.risk, 975.0);
}

// The underlying stop is tested before the premium stop, whose meaning changes with the count. At
// 0 the risk is a loss limit, so -650 against 650 stops. At 1 any result of 0 or less stops. At 2
// the risk is locked profit, and falling back to 487.5 stops, but a risk of 0 switches the test
// off.
TEST(TrailingRules, StopTestsByCount) {
    struct Case {
        const char *what;
        Direction direction;
        double underlying, pnl, risk;
        int count;
        StopHit hit;
    };
    // Calls stop at or below 21980, puts at or above 22020.
    const Case cases[] = {
        {"U_SL of a call", Direction::Call, 21980, 500, 650, 0, StopHit::Underlying},
        {"U_SL wins over P_SL", Direction::Call, 21970, -900, 650, 0, StopHit::Underlying},
        {"U_SL of a put", Direction::Put, 22020, 0, 650, 0, StopHit::Underlying},
        {"count 0: loss equal to the risk", Direction::Call, 21990, -650, 650, 0, StopHit::Premium},
        {"count 0: loss below the risk", Direction::Call, 21990, -649.99, 650, 0, StopHit::None},
        {"count 0: P/L of 0", Direction::Call, 21990, 0, 0, 0, StopHit::None},
        {"count 1: P/L of 0 at break-even", Direction::Call, 21990, 0, 0, 1, StopHit::Premium},
        {"count 1: a profit", Direction::Call, 21990, 0.01, 0, 1, StopHit::None},
        {"count 2: fallen back to the locked risk", Direction::Call, 21990, 487.5, 487.5, 2, StopHit::Premium},
        {"count 2: above the locked risk", Direction::Call, 21990, 487.51, 487.5, 2, StopHit::None},
        {"count 2 with no risk: nothing", Direction::Call, 21990, -10, 0, 2, StopHit::None},
        {"no option type: only the premium stop", Direction::None, 0, -700, 650, 0, StopHit::Premium},
    };
    for (const Case &c : cases) {
        // A leg without an option type also gets 21980. With its underlying at 0 a call would stop
        // there, so that case proves the underlying is ignored and only the loss decides.
        const double stop = c.direction == Direction::Put ? 22020.0 : 21980.0;
        EXPECT_EQ(stopTest(c.direction, c.underlying, stop, c.pnl, c.risk, c.count), c.hit) << c.what;
    }
}

TEST(TrailingCases, NamesLabelsTagsAndPaperIdsOfTheEighteenPairs) {
    struct Case {
        Leg leg;
        int number;
        const char *cycle, *label, *banner, *exit, *exitId;
    };
    // A paper id is four digits for the leg followed by a five digit order number, so case 6 ends
    // in 00010 on both SENSEX and BANKNIFTY. The percentage shows in the label but not in the exit
    // tag.
    const Case cases[] = {
        {NF, 1, "NIFTY_C1Tr", "NF", "( C1 )", "NF(C1-Exit)", "111100001"},
        {NF, 2, "NIFTY_C2Tr", "NF", "( C2 )", "NF(C2-Exit)", "111100003"},
        {BNF, 3, "BANKNIFTY_C3Tr", "BNF20%", "( C3 )", "BNF(C3-Exit)", "222200005"},
        {SNX, 4, "SENSEX_C4Tr", "SNX33%", "( C4 )", "SNX(C4-Exit)", "333300007"},
        {NF, 5, "NIFTY_C5Tr", "NF50%", "( C5 )", "NF(C5-Exit)", "111100009"},
        {SNX, 6, "SENSEX_C6Tr", "SNX100%", "( C6 )", "SNX(C6-Exit)", "333300010"},
        {BNF, 6, "BANKNIFTY_C6Tr", "BNF100%", "( C6 )", "BNF(C6-Exit)", "222200010"},
    };
    for (const Case &c : cases) {
        const Trailing::TrailingCase &t = Trailing::trailingCase(c.number);
        EXPECT_EQ(trailingCaseName(c.leg, c.number), c.cycle);
        EXPECT_EQ(Trailing::caseLabel(c.leg, t), c.label);
        EXPECT_EQ(Trailing::bannerTag(t), c.banner);
        EXPECT_EQ(Trailing::exitTag(c.leg, t), c.exit);
        EXPECT_EQ(Trailing::paperOrderId(c.leg, t.paperExitNo), c.exitId);
    }
    // The booking cases' tags and paper booking ids, for the booking order.
    EXPECT_EQ(Trailing::bookingTag(NF, Trailing::trailingCase(2)), "NF(C2-50%)");
    EXPECT_EQ(Trailing::bookingTag(BNF, Trailing::trailingCase(3)), "BNF(C3-20%)");
    EXPECT_EQ(Trailing::bookingTag(SNX, Trailing::trailingCase(5)), "SNX(C5-503020%)");
    // Booking and exit have their own numbers, so their paper ids never coincide within a case:
    // case 4 books under 6 and exits under 7.
    EXPECT_EQ(Trailing::paperOrderId(BNF, Trailing::trailingCase(4).paperBookingNo), "222200006");
    // The QString on the right makes this a comparison of text.
    EXPECT_EQ(Trailing::trailingCase(1).bookLogic, QString("Case1_MinQty"));
    EXPECT_EQ(Trailing::trailingCase(6).bookLogic, QString("Case6_100IniQty"));
    // Case 6 sells the whole position when its target is hit, where the booking cases sell a part
    // and trail the rest.
    EXPECT_EQ(Trailing::trailingCase(6).onHit, Trailing::OnHit::SellAll);
}
