#include "commands/refresh.h"

#include "broker/account.h"
#include "broker/latency.h"
#include "broker/settings_file.h"
#include "candles/candles.h"
#include "commands/account_rules.h"
#include "commands/chart_inputs.h"
#include "commands/strike_buttons.h"
#include "entry/entry_cycle.h"
#include "feed/main_cycle.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/print.h"
#include "shell/sound.h"
#include "shell/style.h"
#include "shell/timers.h"

#include <QGuiApplication>
#include <exception>

namespace {

// The leg has an entry request its entry cycle has taken up, or a break-out or
// pull-back entry armed (an open leg has none). Such a request was sized for the stop
// levels in force; Ctrl + Refresh may not reset them under it.
bool entryRequestActive(Leg leg) {
    const LegFields &f = JOL->leg[leg];
    return !f.LEG && (f.Intreasted_Trade || f.BOPB_Active);
}

// The row step leaves the request of an index not on display alone while it is
// accepted or armed; every other request without a buy order it drops.
bool rowStepKeepsRequest(Leg leg) {
    // A request whose placement the broker refused or that failed is never kept: the
    // entry cycle stopped for it and started this Refresh to clear it, so kept it would
    // stay armed on its row and hold back the mode switch and Ctrl + Refresh without
    // ever being placed.
    const LegFields &f = JOL->leg[leg];
    return JOL->oc_symbol != QLatin1String(indexInfo(leg).name) && f.BOPB_Active && !f.Order_Rejected;
}

// A request that outlives this Refresh was sized, and may be placed, in the mode in
// force; one the row step drops right after the session step never reaches an order.
bool requestOutlivesRefresh(Leg leg) { return !JOL->leg[leg].LEG && rowStepKeepsRequest(leg); }

// The red lines of Ctrl + Refresh stand indented by 16 blanks.
void printIndentedRed(const QString &text) { Print(QString(16, ' ') + red(text)); }

template <typename Test>
bool anyLeg(Test test) {
    for (Leg l : ALL_LEGS)
        if (test(l))
            return true;
    return false;
}

bool anyLegOpen() {
    return anyLeg([](Leg l) { return JOL->leg[l].LEG; });
}
bool anyEntryOrderPending() {
    return anyLeg([](Leg l) { return JOL->leg[l].entryOrderPending(); });
}
bool anyEntryRequest() {
    return anyLeg([](Leg l) { return entryRequestActive(l); });
}
bool anyRequestOutlivingRefresh() {
    return anyLeg([](Leg l) { return requestOutlivesRefresh(l); });
}

// Whatever way the body ends, the next Refresh may start.
struct RunAgainOnExit {
    ~RunAgainOnExit() {
        if (GUI)
            GUI->H5flag = "RUN";
    }
};

// ---------------------------------------------------------------- session step

void showPlainStrikeButtons() {
    using Entry::LadderRow;
    for (int r = static_cast<int>(LadderRow::CE_ITM); r <= static_cast<int>(LadderRow::PE_ITM); ++r) {
        const auto row = static_cast<LadderRow>(r);
        Win->setText(Entry::strikeButtonOf(row), QString::number(Entry::ladderQuote(row).strike));
    }
    Commands::paintStrikeButtonsPlain();
}

// A paper-and-real session takes the choice on I16 only with no leg open and no entry
// request that this Refresh keeps, so no request sized in one mode is placed in the
// other. REAL needs the broker's balances; without them trading stays (or becomes)
// PAPER.
void applyTradingMode() {
    if (anyLegOpen() || anyRequestOutlivingRefresh()) {
        if (GUI->I16flag != JOL->MY_TRADE)
            Print(red(eventLine("Trading Mode not changed, clear Running Trades and Entry Requests first")));
        return;
    }
    JOL->MY_TRADE = GUI->I16flag;
    if (JOL->MY_TRADE != QLatin1String("REAL"))
        return;
    JOL->NO_Response = 2;
    const bool offline = check_internet();
    if (!offline && !Get_OB_LB()) {
        Print(red(eventLine("Zerodha Balances not received, Trading stays in PAPER Mode")));
        JOL->MY_TRADE = "PAPER";
        return;
    }
    JOL->Opening_Balance = GUI->F17_Value;
    JOL->Live_Balance = GUI->G17_Value;
    Win->setText("F17", Num::fixed2(JOL->Opening_Balance));
}

// A paper-only session applies a confirmed opening balance once in the run, and only
// with no leg open (an entry order pending keeps the whole session step back).
void applyPaperBalance() {
    JOL->MY_TRADE = "PAPER";
    if (!JOL->Want_ChangeBal || !JOL->OP_Bal_Changed)
        return;
    if (anyLegOpen()) {
        Print(eventLine("New Opening Balance waits, it applies at a Refresh without Running Trades"));
        return;
    }
    JOL->OP_Bal_Changed = false;
    const double balance = GUI->F17_Value;
    GUI->G17_Value = balance;
    JOL->Opening_Balance = balance;
    JOL->Live_Balance = balance;
    Win->setText("G17", Num::fixed2(JOL->Opening_Balance));
    if (!GUI->H16flagPer)
        Win->setText("H17", Account::riskText(GUI->H17_Value, false, balance));
    Win->cell("F17")->setEnabled(false);
    setCellColors("F17", QString("white"), QString("black"));
    SettingsFile::writeWhole(Paths::TxtSettingPath(), JOL->Opening_Balance, JOL->Live_Balance, GUI->H17_Value);
}

void confirmMode() {
    const bool real = JOL->MY_TRADE == QLatin1String("REAL");
    setCellColors("I16", QString(real ? "#FFE6E6" : "white"), QString("blue"));
    if (playRefreshClip(real) == ClipStart::Failed)
        Print(red("Failed to Play Sound"));
    Print(eventLine(real ? "M A N U A L  --  R E S T A R T E D  -- ( R E A L )"
                         : "M A N U A L  --  R E S T A R T E D  -- ( P A P E R )"));
}

void sessionStep() {
    showPlainStrikeButtons();
    if (GUI->A16flag == QLatin1String("PAPER_REAL_BOTH"))
        applyTradingMode();
    else
        applyPaperBalance();
    GUI->I16flag = JOL->MY_TRADE;
    Win->setText("I16", JOL->MY_TRADE);
    confirmMode();
}

// One rejection flag per Refresh, in leg order. It is cleared after the row step, which
// drops every rejected request whatever index is on display.
void clearOneRejectionFlag() {
    for (Leg l : ALL_LEGS) {
        if (JOL->leg[l].Order_Rejected) {
            JOL->leg[l].Order_Rejected = false;
            return;
        }
    }
}

// ---------------------------------------------------------------- row step

// An armed request of an index not on display survives; everything else without a buy
// order loses its request, and a row left from a finished or abandoned trade is cleared.
void rowStep() {
    for (Leg l : ALL_LEGS) {
        LegFields &f = JOL->leg[l];
        const IndexInfo &s = indexInfo(l);
        if (rowStepKeepsRequest(l))
            continue;
        if (f.entryOrderPending()) {
            Print(QString("You have %1 OPEN Order in Zerodha").arg(s.prefix));
            continue;
        }
        f.BuySell = 0;
        f.SharedPVar.clear();
        if (QWidget *expiry = Win->cell(s.expiryCombo))
            expiry->setEnabled(true);
        f.Intreasted_Trade = false;
        f.BOPB_Value = 0.0;
        // Nothing is accepted or armed any more; the status cycle would say so only in
        // its next pass, and Ctrl + Refresh asks right after this one.
        f.BOPB_Active = false;
        if (!f.LEG && !Win->text(cellOf('C', l, Row::Input)).isEmpty()) {
            MainCycle::clearFinishedRows(l);
            post_stop_schedule(s.entryTimer, 0);
        }
    }
}

void closing() {
    Win->setText("D0", QString());
    if (!JOL->ctrl_pressed)
        TimeFrame_Changed();
    GUI->H5flag = "RUN";
    QList<QWidget *> captions;
    for (Leg l : ALL_LEGS)
        captions << Win->cell(cellOf('A', l, Row::Input));
    setCellColors(captions, std::nullopt, QString("black"));
    Commands::focusD0();
}

// ---------------------------------------------------------------- Ctrl step

void ctrlStep() {
    Account::CtrlState state;
    state.tradesRunning = anyLegOpen() || anyEntryRequest() || anyEntryOrderPending();
    state.candleLoadGaveUp = candleLoadGaveUp();
    state.candleWorkPending = candleWorkPending();
    state.forming3 = JOL->curr_3mCandle_forming;
    state.forming5 = JOL->curr_5mCandle_forming;
    switch (Account::ctrlAnswer(state)) {
    case Account::CtrlAnswer::RunningTrades:
        JOL->ctrl_pressed = false;
        printIndentedRed("Clear all running trades then try Ctrl + Refresh");
        return;
    case Account::CtrlAnswer::TryLater:
        JOL->ctrl_pressed = false;
        printIndentedRed("Sorry Try Ctrl + Refresh after 1-Sec.");
        return;
    case Account::CtrlAnswer::Reload:
        break;
    }
    Reset_Defaults();
    printIndentedRed("Ctrl + Refresh (Forced Resample Time-Frame Data)");
    Login_3MSL_Data();
    if (GUI->H0Status == QLatin1String("DHL"))
        TimeFrame_Changed();
    else if (GUI->H0Status == QLatin1String("0"))
        JOL->ctrl_pressed = false;
}

} // namespace

void TT_Refresh() {
    if (!JOL || !GUI || !Win || GUI->H5flag != QLatin1String("RESET"))
        return;
    RunAgainOnExit runAgain;
    try {
        const bool noEntryOrder = !anyEntryOrderPending();
        if (noEntryOrder)
            sessionStep();
        rowStep();
        if (noEntryOrder)
            clearOneRejectionFlag();
    } catch (const std::exception &e) {
        Print(red(eventLine(QString("Refresh could not finish: %1").arg(QString::fromLocal8Bit(e.what())))));
    }
    closing();
}

void H5Pressed() {
    if (!JOL || !GUI || !Win)
        return;
    JOL->ctrl_pressed = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    if (GUI->H5flag != QLatin1String("RUN") || !signedIn())
        return;
    GUI->H5flag = "RESET";
    TT_Refresh();
    if (JOL->ctrl_pressed)
        ctrlStep();
}
