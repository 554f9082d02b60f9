/*
 * Turns typed text and state flags into verdicts without touching cells or globals. The risk
 * functions keep one unit, percent of the live balance, and convert to rupees only for display.
 * Callers get the value to store and the text to show in one result.
 */
#include "commands/account_rules.h"

#include "shell/numbers.h"

namespace Account {

BalanceInput readOpeningBalance(const QString &text, double *value) {
    double v = 0.0;
    if (!Num::parse(text, &v))
        return BalanceInput::NotANumber;
    if (v < 0)
        return BalanceInput::Negative;
    // The caller's variable is written only on acceptance; the refusals leave it as it was.
    if (value)
        *value = v;
    return BalanceInput::Accepted;
}

double riskRupees(double percent, double liveBalance) { return Num::round2(liveBalance * percent / 100.0); }

QString riskText(double percent, bool percentUnit, double liveBalance) {
    return Num::fixed2(percentUnit ? percent : riskRupees(percent, liveBalance));
}

RiskEntry readRisk(const QString &text, bool percentUnit, double liveBalance, double currentPercent) {
    const QString typed = text.trimmed();
    // Comes first because the rupee branch below divides by the balance.
    if (liveBalance <= 0)
        return {RiskInput::NoBalance, currentPercent, Num::fixed2(currentPercent)};
    const QString stored = riskText(currentPercent, percentUnit, liveBalance);
    if (typed == stored)
        return {RiskInput::Unchanged, currentPercent, stored};
    double v = 0.0;
    if (!Num::parse(typed, &v))
        return {RiskInput::NotANumber, 0.0, "0.0"};
    if (v < 0)
        return {RiskInput::Negative, currentPercent, stored};
    if (percentUnit) {
        if (v > 100.0)
            return {RiskInput::Capped, 100.0, Num::fixed2(100.0)};
        return {RiskInput::Taken, v, Num::fixed2(v)};
    }
    if (v > liveBalance)
        return {RiskInput::Capped, 100.0, Num::fixed2(liveBalance)};
    // The percentage is rounded but the typed amount is shown: 1000 of 70000 is stored as 1.43,
    // which riskText would turn back into 1001.00.
    return {RiskInput::Taken, Num::round2(100.0 * v / liveBalance), Num::fixed2(v)};
}

CtrlAnswer ctrlAnswer(const CtrlState &s) {
    // Checked first, so a running trade refuses the reload even after a give-up.
    if (s.tradesRunning)
        return CtrlAnswer::RunningTrades;
    // After a give-up the forming flags are no longer renewed; waiting would not help.
    if (s.candleLoadGaveUp)
        return CtrlAnswer::Reload;
    // A reset under a running load or update would have two chains fill one state.
    if (s.candleWorkPending)
        return CtrlAnswer::TryLater;
    return s.forming3 && s.forming5 ? CtrlAnswer::Reload : CtrlAnswer::TryLater;
}

} // namespace Account
