#include "session/logout.h"

#include "broker/settings_file.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/modal.h"
#include "shell/numbers.h"
#include "shell/order_watch.h"
#include "shell/print.h"
#include "shell/sound.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QMessageBox>

void refillI0() {
    QComboBox *i0 = Win ? Win->combo("I0") : nullptr;
    if (!i0)
        return;
    i0->clear();
    i0->addItems(GUI->I0options);
}

namespace {
bool g_logoutQuestionOpen = false;
} // namespace

bool logoutQuestionOpen() { return g_logoutQuestionOpen; }

void confirm_logout() {
    if (g_logoutQuestionOpen)
        return;
    refillI0();
    if (QComboBox *i0 = Win ? Win->combo("I0") : nullptr)
        i0->setEnabled(false);

    QString text;
    if (JOL->Kws_ReconnAttempt >= JOL->Kws_MaxReconAttempt)
        text = "Zerodha Server Not Responding.\nMaximum Reconnection Attempts Reached. Logging Out.\n";
    text += "Please, Verify all Positions are Cleared in your DMAT Account.\n\nAre you sure that you want to quit?";
    QMessageBox box(QMessageBox::Question, "Confirmation", text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    int answer = QMessageBox::No;
    {
        struct Open {
            Open() { g_logoutQuestionOpen = true; }
            ~Open() { g_logoutQuestionOpen = false; }
        } open;
        answer = Modal::exec(&box);
    }

    if (answer == QMessageBox::Yes) {
        // In PAPER the balance cell is the balance; the status cycle takes it into
        // Live_Balance only once a second, so a sale settled just before the logout
        // would be missing from the session's last balance line.
        double paper = 0.0;
        if (JOL->MY_TRADE == QLatin1String("PAPER") && Num::parse(Win ? Win->text("G17") : QString(), &paper))
            JOL->Live_Balance = paper;
        if (GUI->A16flag == "PAPER_ONLY") {
            // A new opening balance that never took effect ends with the session: the
            // balances of the legs just traded grew from the old one.
            if (JOL->OP_Bal_Changed) {
                Print("New Opening Balance not applied, Running Trades were open");
                JOL->OP_Bal_Changed = false;
                GUI->F17_Value = GUI->F17_Value_Prv = JOL->Opening_Balance;
                if (Win)
                    Win->setText("F17", Num::fixed2(JOL->Opening_Balance));
            }
            Save_OB_LB();
        }
        // Orders that lost answers may have made and that nothing follows.
        OrderWatchOf::sayStillUnknown();
        Print("          Your Opening Balance: " + Num::shortest(JOL->Opening_Balance) +
              ", Live Balance: " + Num::shortest(JOL->Live_Balance));
        printClosingBanner();
        playLoggedOut();
        if (Print_Console)
            Print_Console->export_to_pdf();
        QCoreApplication::quit();
        return;
    }
    JOL->Kws_ReconnAttempt = 0;
    JOL->Kws_DelayCounter = 0;
    if (QComboBox *i0 = Win ? Win->combo("I0") : nullptr)
        i0->setEnabled(true);
}
