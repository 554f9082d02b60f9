// The account controls' arithmetic and Ctrl + Refresh's answer, as case tables.
#include "commands/account_rules.h"

#include <gtest/gtest.h>

using namespace Account;

namespace {

// One call of readRisk with its full expected answer: typed, percentUnit, live and stored are the
// arguments in that order, and input, percent and shown are compared with the entry it returns.
// The percent field is a percentage even when the text was typed in rupees; only shown follows the
// unit of the cell.
struct RiskCase {
    const char *what;
    const char *typed;
    bool percentUnit;
    double live;
    double stored;  // H17_Value before
    RiskInput input;
    double percent;  // H17_Value after
    const char *shown;
};

} // namespace

TEST(AccountRules, RiskTypedInPercentOrRupees) {
    const RiskCase cases[] = {
        {"percent as typed", "1.5", true, 650, 2.0, RiskInput::Taken, 1.5, "1.50"},
        {"percent at the cap", "100", true, 650, 2.0, RiskInput::Taken, 100.0, "100.00"},
        {"percent above the cap", "150", true, 650, 2.0, RiskInput::Capped, 100.0, "100.00"},
        {"percent not a number", "abc", true, 650, 2.0, RiskInput::NotANumber, 0.0, "0.0"},
        {"percent empty", "", true, 650, 2.0, RiskInput::NotANumber, 0.0, "0.0"},
        {"percent negative refused", "-3", true, 650, 2.0, RiskInput::Negative, 2.0, "2.00"},
        {"rupees 12 of 600", "12", false, 600, 5.0, RiskInput::Taken, 2.0, "12.00"},
        {"rupees above the balance", "900", false, 600, 5.0, RiskInput::Capped, 100.0, "600.00"},
        {"rupees equal to the balance", "600", false, 600, 5.0, RiskInput::Taken, 100.0, "600.00"},
        // 100 x 7 / 650 = 1.0769..
        {"rupees rounded percent", "7", false, 650, 2.0, RiskInput::Taken, 1.08, "7.00"},
        {"rupees not a number", "x", false, 600, 5.0, RiskInput::NotANumber, 0.0, "0.0"},
        // The stored 2 % of 650 reads 13.00 in rupees.
        {"rupees negative refused", "-13", false, 650, 2.0, RiskInput::Negative, 2.0, "13.00"},
        {"no live balance", "5", true, 0.0, 2.0, RiskInput::NoBalance, 2.0, "2.00"},
        {"negative live balance, rupees", "5", false, -10.0, 2.5, RiskInput::NoBalance, 2.5, "2.50"},
        {"the text it shows already", "13.00", false, 650, 2.0, RiskInput::Unchanged, 2.0, "13.00"},
    };
    // Rupees are turned into a share of the live balance: 12 of 600 is 100 x 12 / 600 = 2.0
    // percent, still shown as 12.00. A refused negative keeps the stored percent and shows it
    // again in the cell's unit. Without a positive live balance there is nothing to convert with,
    // so even the rupee row shows the stored percent itself, 2.50.
    for (const RiskCase &c : cases) {
        const RiskEntry e = readRisk(c.typed, c.percentUnit, c.live, c.stored);
        // The kind of answer is checked apart from the number, because 100 and 150 percent both
        // store 100.0 and only this field tells Taken from Capped.
        EXPECT_EQ(e.input, c.input) << c.what;
        EXPECT_DOUBLE_EQ(e.percent, c.percent) << c.what;
        EXPECT_EQ(e.shown, c.shown) << c.what;
    }
}

// Enter and the focus loss both run the handler: the second run reads the text the
// first one wrote and must leave the stored risk as it is, whatever was typed.
TEST(AccountRules, ASecondRunOnItsOwnTextChangesNothing) {
    // Holds inputs only: the expected values of the second run are whatever the first run
    // returned.
    struct Typed {
        const char *typed;
        bool percentUnit;
        double live;
    };
    // The echo can differ from what the stored percent would give: 7 of 650 is stored as 1.08
    // percent, which is 7.02 rupees, while the cell shows 7.00. The second run must come back to
    // 1.08 from that 7.00.
    const Typed typed[] = {{"2.345", true, 650}, {"150", true, 650},  {"7", false, 650},   {"900", false, 600},
                           {"12", false, 600},   {"0.004", true, 650}, {"1e2", true, 650}, {"zz", false, 600}};
    for (const Typed &t : typed) {
        const RiskEntry first = readRisk(t.typed, t.percentUnit, t.live, 2.0);
        // The first result is fed back as both the text and the stored percent, which is the state
        // a second handler run finds.
        const RiskEntry second = readRisk(first.shown, t.percentUnit, t.live, first.percent);
        EXPECT_DOUBLE_EQ(second.percent, first.percent) << t.typed;
        // Compared as numbers, so a change from 0.0 to 0.00 in the text does not count as a
        // change.
        EXPECT_EQ(second.shown.toDouble(), first.shown.toDouble()) << t.typed;
    }
}

TEST(AccountRules, RiskInRupeesOfTheLiveBalance) {
    EXPECT_EQ(riskText(2.0, false, 650), "13.00");
    EXPECT_EQ(riskText(2.0, true, 650), "2.00");
    EXPECT_EQ(riskText(1.25, false, 1001), "12.51");  // 12.5125 to two decimals
    EXPECT_DOUBLE_EQ(riskRupees(2.0, 0.0), 0.0);
}

TEST(AccountRules, OpeningBalanceTyped) {
    // Starts at a value that neither accepted text gives, so a call that forgot to write its
    // result would show.
    double v = -1;
    EXPECT_EQ(readOpeningBalance(" 50000 ", &v), BalanceInput::Accepted);
    EXPECT_DOUBLE_EQ(v, 50000.0);
    EXPECT_EQ(readOpeningBalance("0", &v), BalanceInput::Accepted);
    EXPECT_DOUBLE_EQ(v, 0.0);
    v = 7;
    EXPECT_EQ(readOpeningBalance("-1", &v), BalanceInput::Negative);
    EXPECT_EQ(readOpeningBalance("1,000", &v), BalanceInput::NotANumber);
    EXPECT_EQ(readOpeningBalance("nan", &v), BalanceInput::NotANumber);
    EXPECT_EQ(readOpeningBalance("", &v), BalanceInput::NotANumber);
    EXPECT_DOUBLE_EQ(v, 7.0) << "a refused text leaves the value alone";
}

TEST(AccountRules, CtrlRefreshAnswers) {
    struct Case {
        const char *what;
        CtrlState state;
        CtrlAnswer answer;
    };
    // Fields in order: trades running, load gave up, candle work pending, forming 3, 5.
    auto state = [](bool trades, bool gaveUp, bool pending, bool f3, bool f5) {
        return CtrlState{trades, gaveUp, pending, f3, f5};
    };
    // The rows fix the precedence. Running trades win whatever the forming flags say, and over a
    // give-up. Without trades, pending candle work holds the reload back even when both candles
    // are forming, a give-up allows it when neither is, and otherwise both must be forming.
    const Case cases[] = {
        {"both candles forming", state(false, false, false, true, true), CtrlAnswer::Reload},
        {"a 3-minute candle just closed", state(false, false, false, false, true), CtrlAnswer::TryLater},
        {"a 5-minute candle just closed", state(false, false, false, true, false), CtrlAnswer::TryLater},
        {"outside market hours", state(false, false, false, false, false), CtrlAnswer::TryLater},
        {"after a give-up, without the forming test", state(false, true, false, false, false), CtrlAnswer::Reload},
        {"a candle update under way", state(false, false, true, true, true), CtrlAnswer::TryLater},
        {"trades first", state(true, true, false, true, true), CtrlAnswer::RunningTrades},
        {"trades while a candle just closed", state(true, false, false, false, false), CtrlAnswer::RunningTrades},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ctrlAnswer(c.state), c.answer) << c.what;
}
