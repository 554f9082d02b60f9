/*
 * Runs the handlers behind the balance, risk, trading mode and audio cells. Each one returns at
 * once unless JOL, GUI and Win exist, then updates the stored value and the cell together and
 * hands the focus to D0. Number checks are left to the Account functions, which return a verdict
 * that is applied here. The balance and mode handlers ask for confirmation first and call
 * H5Pressed last, so that it runs on the state already stored.
 */
#include "commands/account_controls.h"

#include "commands/account_rules.h"
#include "commands/chart_inputs.h"
#include "commands/refresh.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/modal.h"
#include "shell/numbers.h"
#include "shell/print.h"
#include "shell/sound.h"
#include "shell/style.h"

#include <QMessageBox>

namespace {

const char *PercentCaption = "TOTAL RISK\n( % )";
const char *RupeeCaption = "TOTAL RISK\n( Rs. )";

// The live balance is the number G17 shows; anything else counts as none.
double liveBalance() {
    // A result of 0 makes readRisk answer NoBalance, so an unreadable cell never leads to a
    // division by the balance.
    double v = 0.0;
    return Num::parse(Win->text("G17"), &v) ? v : 0.0;
}

// Any outcome but Yes counts as a refusal. The preselected button is the box's default.
bool askYes(const QString &title, const QString &question, QMessageBox::StandardButton preselected) {
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(preselected);
    return Modal::exec(&box) == QMessageBox::Yes;
}

// Writes the cell from the stored value, which also wipes out whatever was typed there.
void showOpeningBalance() { Win->setText("F17", Num::fixed2(GUI->F17_Value)); }

// The typed opening balance, after a Yes in the box.
void takeOpeningBalance() {
    double balance = 0.0;
    switch (Account::readOpeningBalance(Win->text("F17"), &balance)) {
    case Account::BalanceInput::Accepted:
        GUI->F17_Value = balance;
        // Keeps the accepted value as the one that a later refused entry falls back to.
        GUI->F17_Value_Prv = balance;
        showOpeningBalance();
        JOL->OP_Bal_Changed = true;
        // A new balance starts again from the default risk, in percent.
        Win->setText("H16", PercentCaption);
        // H17_Value is always a percentage, so with the unit set back to percent it can be shown
        // without conversion.
        GUI->H16flagPer = true;
        GUI->H17_Value = JOL->JOL_Risk;
        Win->setText("H17", Num::fixed2(GUI->H17_Value));
        return;
    case Account::BalanceInput::Negative:
        GUI->F17_Value = GUI->F17_Value_Prv;
        showOpeningBalance();
        Print("Paper Balance Cannot be Negative");
        return;
    case Account::BalanceInput::NotANumber:
        GUI->F17_Value = GUI->F17_Value_Prv;
        showOpeningBalance();
        Print("Paper Balance must be a Number");
        return;
    }
}

} // namespace

void F17Pressed() {
    if (!JOL || !GUI || !Win)
        return;
    // Outside a paper-only session in paper mode the typed text is discarded, with no question and
    // no refresh.
    if (GUI->A16flag != QLatin1String("PAPER_ONLY") || GUI->I16flag != QLatin1String("PAPER")) {
        showOpeningBalance();
        Commands::focusD0();
        return;
    }
    JOL->Want_ChangeBal =
        askYes("Balance Confirmation",
               "Do you want to Update Balances?\n\nYou can change Balances only once, in one Login Session.",
               QMessageBox::Yes);
    if (JOL->Want_ChangeBal) {
        takeOpeningBalance();
        // Runs after every Yes, also when the typed text was refused and the earlier balance put
        // back.
        H5Pressed();
    } else {
        showOpeningBalance();
    }
    Commands::focusD0();
}

void H16Pressed() {
    if (!JOL || !GUI || !Win)
        return;
    if (GUI->Allow_Change && signedIn()) {
        // Only the display changes unit; the stored risk stays in percent. With a balance of 50000
        // and a risk of 2, the cell alternates between 2.00 and 1000.00.
        GUI->H16flagPer = !GUI->H16flagPer;
        Win->setText("H16", GUI->H16flagPer ? PercentCaption : RupeeCaption);
        Win->setText("H17", Account::riskText(GUI->H17_Value, GUI->H16flagPer, liveBalance()));
    }
    Commands::focusD0();
}

void H17Pressed() {
    if (!JOL || !GUI || !Win)
        return;
    const Account::RiskEntry e = Account::readRisk(Win->text("H17"), GUI->H16flagPer, liveBalance(), GUI->H17_Value);
    // Can be stored without looking at the verdict: for a refused or unchanged entry, percent is
    // the value passed in.
    GUI->H17_Value = e.percent;
    if (Win->text("H17") != e.shown)
        Win->setText("H17", e.shown);
    if (e.input == Account::RiskInput::Negative)
        Print("Total Risk Cannot be Negative");
    Commands::focusD0();
}

void I16Pressed() {
    if (!JOL || !GUI || !Win)
        return;
    // The box comes last in the condition, so it opens only for a signed-in paper-and-real
    // session. No is preselected here, unlike in the balance box.
    if (signedIn() && GUI->A16flag == QLatin1String("PAPER_REAL_BOTH") &&
        askYes("Trading Mode Confirmation",
               "Are you sure, you want to Change Mode?\n\nTo Change Mode, \nYou should not have any Running Trade.",
               QMessageBox::No)) {
        if (GUI->I16flag == QLatin1String("PAPER")) {
            Win->setText("I16", "REAL");
            setCellColors("I16", QString("#FFE6E6"), QString("red"));
            GUI->I16flag = "REAL";
        } else {
            Win->setText("I16", "PAPER");
            setCellColors("I16", QString("white"), QString("blue"));
            GUI->I16flag = "PAPER";
        }
        // The flag must be switched before this call, or the refresh would still find the old
        // mode.
        H5Pressed();
    }
    Commands::focusD0();
}

void I17Pressed() {
    if (!JOL || !GUI || !Win)
        return;
    if (GUI->I0Status == QLatin1String("Profile")) {
        Commands::focusD0();
        return;
    }
    // Without the audio folder the switch keeps its state and its text.
    if (!GUI->Audio_Dir_Exist) {
        Print("Audio files not available");
    } else if (GUI->I17flag == QLatin1String("Audio On")) {
        Win->setText("I17", "Audio Off");
        setCellColors("I17", QString("white"), QString("blue"));
        // Set before the player is stopped, so audio counts as off even if the stop fails.
        GUI->I17flag = "Audio Off";
        if (!stopAudioPlayer())
            Print(red("The playing clip could not be stopped"));
    } else {
        Win->setText("I17", "Audio On");
        setCellColors("I17", QString("#FFE6E6"), QString("blue"));
        GUI->I17flag = "Audio On";
        // While the sign-in runs, the instructions the login dialog would have played.
        if (GUI->I0Status == QLatin1String("Logging") && PlayAll_Instructions() == ClipStart::Failed)
            Print(red("Failed to Play Sound"));
    }
    Commands::focusD0();
}
