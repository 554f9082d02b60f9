/*
 * Builds the sign-in window and holds Login back until the instrument tables have arrived.
 * LoginSettingPopup creates the dialog and starts updateExchangeStatus, which checks the worker
 * once a second, restarts it after a failure, and on success moves both tables from ns to JOL and
 * enables the button. Meanwhile the entry and buttons edit the settings; loginClicked stores the
 * user id and the underlying in JOL, accepts and schedules deletion. Cancel and closing without a
 * sign-in both end in cancelLogin, which stops the download and quits. The download has to be
 * started before the popup, as an absent worker is reported and not polled for.
 */
#include "session/login_dialog.h"

#include "session/instrument_download.h"
#include "session/session_token.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/print.h"
#include "shell/sound.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

// Turns null by itself when the dialog is deleted, so openLoginDialog gives nullptr after a
// sign-in and not a stale pointer.
QPointer<LoginDialog> g_dialog;

// Blue marks a value being typed or in force; gray marks the stored id shown as a hint while the
// entry has just taken the focus.
const char *kEntryBlue = "color:blue; background-color:white; font-size: 14px; border: 1px solid black;";
const char *kEntryGray = "color:gray; background-color:white; font-size: 14px; border: 1px solid black;";
const char *kHeader = "background-color:#FF99FF;color:black;  font-size: 14px;";
const char *kStatus = "background-color:#FF99FF;color:black;";

const char *kEssentials =
    "JOL Does Not Take Trade Automatically. User has to  initiate trade, JOL helps User in booking Profits, "
    "whereas User can Exit at any time. All  our orders are Limit - Orders not Market - Orders, which avoids "
    "possibility of Freak Trades. JOL books Profits either when target reached in Underlaying  or in "
    "Option-Premium. JOL  takes  Stoploss  either  when  stoploss  is reached in Underlaying or P/L has crossed "
    "Risk in Trade.\n\n"
    "JOL trails Profit and Stop-loss levels based on the number of contracts being bought. JOL helps in appliing "
    "different strategies for booking Profit,  JOL has 5 different user selectable booking strategies.\n\n"
    "JOL generates Trade_Log file, along with emotions if selected by user for EOD analysis. Blue  fields  "
    "indicate  editability, which can include dropdown menus, buttons, and value input fields. Right-clicking on "
    "any button/field provides Information about that field.\n\n"
    "All JOL orders are by-default Intraday (MIS) and not Overnight (NRML). ";

bool acceptableUserId(const QString &t) { return t.size() <= 10 && isValidUserId(t); }

QLabel *headerLabel(const QString &text, const char *style, int w, int h) {
    auto *l = new QLabel(text);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(style);
    l->setFixedSize(w, h);
    return l;
}

} // namespace

// JOL and GUI must exist by now, as both are read without a check; the main window may still be
// missing, and the dialog then only gets a size.
LoginDialog::LoginDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle("Login JOL");
    if (Win)
        setGeometry(Win->x() + 120, Win->y() + 40, 570, 500);
    else
        resize(570, 500);
    setStyleSheet("QDialog {border: 3px solid #99FF99; background-color: #D6D6D2;}");
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowStaysOnTopHint |
                   Qt::WindowCloseButtonHint);
    UserID_Value = JOL->your_user_id;

    auto *grid = new QGridLayout(this);
    grid->setColumnMinimumWidth(0, 120);
    grid->setColumnMinimumWidth(1, 120);

    grid->addWidget(headerLabel("Essentials", kHeader, 540, 25), 0, 0, 1, 2);
    auto *essentials = new QLabel(kEssentials);
    essentials->setWordWrap(true);
    essentials->setStyleSheet("color:black; font-size: 12px;");
    grid->addWidget(essentials, 1, 0, 1, 2);

    collateral = new QCheckBox("Use Collateral Margin");
    collateral->setStyleSheet(kHeader);
    // Set before the signal is connected, so showing the stored choice does not log a line as if
    // the user had changed it.
    collateral->setChecked(JOL->Collateral);
    connect(collateral, &QCheckBox::toggled, this, [](bool on) {
        JOL->Collateral = on;
        Print(QString("Use Collateral : %1").arg(on ? "True" : "False"));
    });
    grid->addWidget(collateral, 2, 0, 1, 2, Qt::AlignCenter);

    grid->addWidget(headerLabel("UNDERLYING ( SPOT / FUTURE )", kHeader, 540, 25), 3, 0, 1, 2);
    // One of the two is checked from the start: SPOT only when entry 1 of JOL_OTU_option says so,
    // FUTURE for any other text or a missing entry.
    spot = new QRadioButton("SPOT");
    future = new QRadioButton("FUTURE");
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(spot);
    group->addButton(future);
    for (QRadioButton *b : {spot, future})
        b->setStyleSheet("color:black;  font-size: 14px;");
    (JOL->JOL_OTU_option.value(1) == "SPOT" ? spot : future)->setChecked(true);
    grid->addWidget(spot, 4, 0, Qt::AlignCenter);
    grid->addWidget(future, 4, 1, Qt::AlignCenter);

    grid->addWidget(headerLabel("PAPER / BOTH (PAPER & REAL)",
                                "background-color:#FF99FF;color:black; padding: 5px;  font-size: 14px;", 265, 25),
                    5, 0, Qt::AlignCenter);
    grid->addWidget(headerLabel("Zerodha User-ID",
                                "background-color:#FF99FF;color:black; padding: 5px; font-size: 14px;", 265, 25),
                    5, 1, Qt::AlignCenter);

    // Each new dialog starts in PAPER whatever mode was set before, so real orders need a
    // deliberate press; the flag and the button text have to agree.
    GUI->Mode_Flag = "PAPER";
    modeButton = new QPushButton("PAPER");
    modeButton->setFocusPolicy(Qt::NoFocus);
    modeButton->setStyleSheet("background-color: #FFFFCC; color: blue; font-size: 14px;");
    modeButton->setFixedSize(80, 30);
    connect(modeButton, &QPushButton::clicked, this, [this] { toggleMode(); });
    grid->addWidget(modeButton, 6, 0, Qt::AlignCenter);

    userEdit = new QLineEdit(UserID_Value);
    userEdit->setAlignment(Qt::AlignCenter);
    // The Tab key does not reach the entry, so the hint that FocusIn sets up appears when the user
    // clicks into it.
    userEdit->setFocusPolicy(Qt::ClickFocus);
    userEdit->setStyleSheet(kEntryBlue);
    userEdit->setFixedSize(80, 30);
    userEdit->installEventFilter(this);
    // textEdited reports only the user's typing. With textChanged, the setText calls inside
    // userEdited would call the handler again.
    connect(userEdit, &QLineEdit::textEdited, this, [this](const QString &t) { userEdited(t); });
    grid->addWidget(userEdit, 6, 1, Qt::AlignCenter);

    status = new QLabel("Downloading Exchange Data, please wait.... ... .. .");
    status->setAlignment(Qt::AlignCenter);
    status->setStyleSheet(kStatus);
    status->setFixedSize(540, 25);
    grid->addWidget(status, 7, 0, 1, 2);

    auto *buttons = new QHBoxLayout;
    login = new QPushButton("Login");
    // Stays disabled until updateExchangeStatus has found both tables filled.
    login->setEnabled(false);
    login->setFocusPolicy(Qt::NoFocus);
    login->setStyleSheet("background-color:green; color:black; font-size: 14px;");
    login->setFixedSize(80, 30);
    cancel = new QPushButton("Cancel");
    cancel->setFocusPolicy(Qt::NoFocus);
    cancel->setStyleSheet("background-color:red; color:white; font-size: 14px;");
    cancel->setFixedSize(80, 30);
    connect(login, &QPushButton::clicked, this, [this] { loginClicked(); });
    connect(cancel, &QPushButton::clicked, this, [this] { cancelLogin(); });
    buttons->addStretch();
    buttons->addWidget(login);
    buttons->addSpacing(30);
    buttons->addWidget(cancel);
    buttons->addStretch();
    grid->addLayout(buttons, 8, 0, 1, 2);
}

void LoginDialog::showStored() {
    userEdit->setText(UserID_Value);
    userEdit->setStyleSheet(kEntryBlue);
}

void LoginDialog::toggleMode() {
    GUI->Mode_Flag = GUI->Mode_Flag == "PAPER" ? "BOTH" : "PAPER";
    modeButton->setText(GUI->Mode_Flag);
    // Takes the focus off the id entry; if that was left empty, FocusOut puts the stored id back.
    setFocus();
}

void LoginDialog::userEdited(const QString &text) {
    if (!first_keystroke_done) {
        // The entry showed the stored id as a hint: the first key replaces it.
        QString typed;
        // Looks for the character that the stored id lacks: with AB1234 shown, typing x gives
        // AB1234x, and the entry becomes X.
        for (QChar c : text)
            if (!UserID_Value.contains(c)) {
                typed = QString(c).toUpper();
                break;
            }
        userEdit->setText(typed);
        userEdit->setCursorPosition(typed.size());
        userEdit->setStyleSheet(kEntryBlue);
        first_keystroke_done = true;
        return;
    }
    // setText moves the cursor to the end, so its place is kept and put back; otherwise typing in
    // the middle of the id would jump away after one letter.
    const int cursor = userEdit->cursorPosition();
    userEdit->setText(text.toUpper());
    userEdit->setCursorPosition(cursor);
}

// The one place where typed text becomes UserID_Value. Text that is refused is replaced by the
// last accepted id, without a message.
void LoginDialog::UserID_Entered() {
    const QString t = userEdit->text().trimmed();
    if (acceptableUserId(t)) {
        UserID_Value = t;
        userEdit->setText(t);
        setFocus();
    } else {
        showStored();
    }
}

bool LoginDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == userEdit) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                UserID_Entered();
                // Consuming the key keeps Enter from going on to the entry or the dialog; here it
                // confirms the id and does not sign in.
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
            // Rearmed on each focus, so the next key again replaces the hint instead of adding to
            // it.
            first_keystroke_done = false;
            userEdit->setText(UserID_Value);
            userEdit->setStyleSheet(kEntryGray);
            break;
        case QEvent::FocusOut:
            // Only an empty entry is restored; typed text stays, so a later Login can still
            // confirm it.
            if (userEdit->text().trimmed().isEmpty())
                showStored();
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void LoginDialog::mousePressEvent(QMouseEvent *event) {
    // A click on the dialog's own surface (or a label) drops what was typed but not
    // confirmed.
    showStored();
    userEdit->clearFocus();
    setFocus();
    QDialog::mousePressEvent(event);
}

void LoginDialog::loginClicked() {
    // One sign-in per run: a press that reaches the dialog after its Login was taken
    // (it is closing) starts nothing and logs nothing again.
    if (loggedIn_)
        return;
    // An id typed without Enter still counts. If it is refused, the sign-in goes on with the
    // previous UserID_Value.
    UserID_Entered();
    JOL->your_user_id = UserID_Value;
    // Entry 1 is assigned below, so a shorter list is first filled up with empty texts.
    while (JOL->JOL_OTU_option.size() < 2)
        JOL->JOL_OTU_option << QString();
    JOL->JOL_OTU_option[1] = spot->isChecked() ? "SPOT" : "FUTURE";
    JOL->Login_selected_flag = false;
    // Set before accept(), so that a close event or another press from here on is not taken for a
    // cancel or a second sign-in.
    loggedIn_ = true;
    accept();
    Print("Start of New Session Log, " + cTimeNow());
    Print(starLine());
    // Deletion waits for the event loop because this runs inside a signal of the dialog's own
    // button; a direct delete would destroy the sender in mid-call.
    deleteLater();
}

void LoginDialog::cancelLogin() {
    // The worker is stopped before the application is told to quit; stopExchangeDownload then
    // releases it and clears the pointer.
    if (JOL->Exchange_Data_Process && JOL->Exchange_Data_Process->isRunning())
        JOL->Exchange_Data_Process->stopAndWait();
    stopExchangeDownload();
    stopAudioPlayer();
    QCoreApplication::quit();
}

void LoginDialog::closeEvent(QCloseEvent *event) {
    event->accept();
    // Closing the window before a sign-in counts as Cancel and ends the program; after one it just
    // closes.
    if (!loggedIn_)
        cancelLogin();
}

// One polling step: it looks once and returns, so the window stays responsive while the worker
// runs.
void LoginDialog::updateExchangeStatus() {
    if (!JOL->Exchange_Data_Process) {
        Print("Exchange Data Downloading not Started, Restart JOL");
        return;
    }
    if (JOL->Exchange_Data_Process->isRunning()) {
        // The timer is bound to this dialog, so a pending check is dropped when the dialog is
        // deleted.
        QTimer::singleShot(1000, this, [this] { updateExchangeStatus(); });
        return;
    }
    // The download counts only when it ended by itself with two non-empty tables;
    // anything else is downloaded again.
    const auto *worker = dynamic_cast<const ExchangeDownloadWorker *>(JOL->Exchange_Data_Process);
    // A recorded process of another type has no succeeded() to ask, so the tables alone decide for
    // it.
    bool done = !worker || worker->succeeded();
    if (done) {
        // The worker may share ns with other code, so the tables are looked at under its lock;
        // they are not looked at when the worker did not succeed.
        QMutexLocker g(&ns->lock);
        done = !ns->df1.isEmpty() && !ns->df2.isEmpty();
    }
    if (!done) {
        status->setText("Exchange Data Download Failed, Retrying");
        // This deletes the object that worker points to, so worker must not be used from here on.
        finishExchangeDownload();
        // When the restart fails, polling ends as well: Login stays disabled, and Cancel or
        // closing the window is what remains.
        if (!startExchangeDownload()) {
            Print("Exchange Data Downloading not Started, Restart JOL");
            return;
        }
        QTimer::singleShot(1000, this, [this] { updateExchangeStatus(); });
        return;
    }
    status->setText("Downloaded Exchange Data");
    login->setEnabled(true);
    login->setStyleSheet("background-color:green; color:white; font-size: 14px;");
    finishExchangeDownload();  // also forgets JOL->Exchange_Data_Process
    std::array<int, 4> skipped{};
    {
        // The tables move over: nothing reads them from the namespace after this, and a
        // second copy of the derivatives would outlive the sign-in's narrowing.
        QMutexLocker g(&ns->lock);
        JOL->instrument_nsebse = std::move(ns->df1);
        JOL->instrument_nfobfo = std::move(ns->df2);
        // A moved-from table is not guaranteed to be empty, so both are set to empty ones
        // explicitly.
        ns->df1 = InstrumentTable();
        ns->df2 = InstrumentTable();
        // Copied out under the lock so that the message is built and printed after the lock is
        // released.
        skipped = ns->skipped;
    }
    const QString line = skippedRowsLine(skipped);
    if (!line.isEmpty())
        Print(red(line));
}

// Returns at once, without waiting for the user. The first status check comes before show(), so a
// download that has already ended well gives a dialog with Login enabled from the start. The
// dialog deletes itself after a sign-in; later users should ask openLoginDialog and not keep the
// returned pointer.
LoginDialog *LoginSettingPopup(QWidget *parent) {
    PlayAll_Instructions();
    auto *d = new LoginDialog(parent);
    g_dialog = d;
    d->updateExchangeStatus();
    d->show();
    return d;
}

LoginDialog *openLoginDialog() { return g_dialog.data(); }
