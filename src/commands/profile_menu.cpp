/*
 * Runs the action named by the chosen menu text; any other item only updates I0Status.
 */
#include "commands/profile_menu.h"

#include "dialogs/alerts.h"
#include "session/logout.h"
#include "session/sign_in.h"
#include "shell/globals.h"
#include "shell/main_window.h"

void I0Pressed() {
    QComboBox *i0 = Win ? Win->combo("I0") : nullptr;
    if (!i0)
        return;
    GUI->I0Status = i0->currentText();
    const QString item = GUI->I0Status;
    if (item == "Settings") {
        SettingsWindow(nullptr);
        // The refill runs this handler again and leaves I0Status at the first item.
        refillI0();
    } else if (item == "Logout") {
        confirm_logout();
    } else if (item == "Manual Login" || item == "Browser Login") {
        TT_Login();
    }
    // Changing the policy does not take away focus the combo already has, so the window claims it
    // explicitly.
    i0->setFocusPolicy(Qt::NoFocus);
    Win->setFocus();
}
