#pragma once
// The account controls' and Refresh's decisions that need no widgets: what a typed
// opening balance or risk becomes, how the risk reads in rupees, and how Ctrl +
// Refresh answers. The handlers read the cells and records, ask here, and write back.
#include <QString>

namespace Account {

// ---------------------------------------------------------------- opening balance (F17)

enum class BalanceInput {
    Accepted,    // a number of 0 or more
    Negative,    // refused: the last accepted balance is shown again
    NotANumber,  // refused the same way: nothing typed may leave a balance nobody chose
};

BalanceInput readOpeningBalance(const QString &text, double *value);

// ---------------------------------------------------------------- risk (H16, H17)

// The rupees of a risk in percent of the live balance, to two decimals.
double riskRupees(double percent, double liveBalance);

// What H17 shows for the stored risk in the unit in force: the percent, or its rupees
// of the live balance, with two decimals.
QString riskText(double percent, bool percentUnit, double liveBalance);

enum class RiskInput {
    Unchanged,   // the cell already shows the stored risk (a second run on its own text)
    Taken,       // within the limits: stored as typed (rupees as percent of the balance)
    Capped,      // above 100 % or above the live balance: 100 %
    NotANumber,  // 0 %, shown "0.0"
    Negative,    // refused: the stored risk is shown again
    NoBalance,   // live balance 0 or below: the typed text is dropped
};

struct RiskEntry {
    RiskInput input = RiskInput::Unchanged;
    double percent = 0.0;  // the risk to store, in percent
    QString shown;         // the text for H17
};

// The text typed into H17, in percent or in rupees, against the live balance and the
// risk stored now.
RiskEntry readRisk(const QString &text, bool percentUnit, double liveBalance, double currentPercent);

// ---------------------------------------------------------------- Ctrl + Refresh

enum class CtrlAnswer {
    RunningTrades,  // a leg open, or an entry request or order on any index: refused
    Reload,         // the candle state is reset and loaded again
    TryLater,       // a candle has just closed (or candle work is under way): refused
};

struct CtrlState {
    bool tradesRunning = false;      // leg open, request accepted or armed, entry order pending
    bool candleLoadGaveUp = false;   // the last load gave up and nothing candle-wise runs
    bool candleWorkPending = false;  // a link or retry of the candle analysis is scheduled
    bool forming3 = false;           // curr_3mCandle_forming
    bool forming5 = false;           // curr_5mCandle_forming
};

CtrlAnswer ctrlAnswer(const CtrlState &s);

} // namespace Account
