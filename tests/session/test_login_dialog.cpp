// The login dialog: its download poll, the user-id entry and its ways out.
#include "session/instrument_download.h"
#include "session/login_dialog.h"
#include "session/session_token.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/modal.h"
#include "support/shell_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A download the test finishes by hand.
class FakeDownload : public ExchangeDownload {
public:
    bool isRunning() const override { return running; }
    // Notes the call, so a test can tell a stopped download from one that ended by itself: both
    // have running false, but only this sets stopped.
    void stopAndWait() override {
        running = false;
        stopped = true;
    }
    bool running = true;
    bool stopped = false;
};

Instrument named(const QString &symbol) {
    Instrument r;
    r.tradingsymbol = symbol;
    return r;
}

} // namespace

// Puts the fake in place of the running download for each test and takes it out again. A test
// prepares JOL and the tables first and then calls open(), since the dialog looks at them as it
// opens.
class LoginDialogTest : public StartedShell {
protected:
    void SetUp() override {
        StartedShell::SetUp();
        stopExchangeDownload();  // the real one is replaced by the fake
        JOL->Exchange_Data_Process = &fake;
    }
    void TearDown() override {
        // The dialog goes first, while the fake it polls is still alive; the QPointer is null if
        // it has already gone, and deleting null does nothing.
        delete dialog;
        // The fake dies with the fixture, so the global must not keep pointing at it.
        JOL->Exchange_Data_Process = nullptr;
        StartedShell::TearDown();
    }
    void fillTables() {
        // One lock covers both tables, so a reader that takes it cannot see one new table without
        // the other.
        QMutexLocker g(&ns->lock);
        ns->df1 = {named("NIFTY 50")};
        ns->df2 = {named("NIFTY26DECFUT")};
    }
    void open() {
        dialog = LoginSettingPopup(nullptr);
        // Qt gives keyboard focus only within the active window; without this the hasFocus()
        // checks could fail.
        QApplication::setActiveWindow(dialog);
    }
    // Clicks into the entry (its only way to the focus) and types.
    void type(const QString &keys) {
        QTest::mouseClick(dialog->userEdit, Qt::LeftButton);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(dialog->userEdit->hasFocus());
        QTest::keyClicks(dialog->userEdit, keys);
    }
    void pressReturn() { QTest::keyClick(dialog->userEdit, Qt::Key_Return); }

    FakeDownload fake;
    QPointer<LoginDialog> dialog;
};

TEST_F(LoginDialogTest, AFinishedDownloadEnablesLoginAtOnceAndHandsOverTheTables) {
    fake.running = false;
    fillTables();
    open();
    EXPECT_EQ(dialog->windowTitle(), "Login JOL");
    EXPECT_EQ(dialog->size(), QSize(570, 500));
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->status->text(), "Downloaded Exchange Data");
    EXPECT_TRUE(dialog->login->isEnabled());
    EXPECT_EQ(dialog->login->styleSheet(), "background-color:green; color:white; font-size: 14px;");
    ASSERT_EQ(JOL->instrument_nsebse.size(), 1);
    EXPECT_EQ(JOL->instrument_nfobfo.value(0).tradingsymbol, "NIFTY26DECFUT");
    EXPECT_EQ(JOL->Exchange_Data_Process, nullptr);
}

TEST_F(LoginDialogTest, LoginWaitsForTheDownloadToEnd) {
    open();
    EXPECT_EQ(dialog->status->text(), "Downloading Exchange Data, please wait.... ... .. .");
    EXPECT_FALSE(dialog->login->isEnabled());
    // qWait serves events while it waits, so the dialog's poll can run; a plain sleep would hold
    // it up.
    QTest::qWait(1200);
    EXPECT_FALSE(dialog->login->isEnabled()) << "still running at the next poll";
    // Tables before flag: a download that has ended with an empty table counts as failed and is
    // started again.
    fillTables();
    fake.running = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->login->isEnabled(); }, 3000));
    EXPECT_EQ(dialog->status->text(), "Downloaded Exchange Data");
}

TEST_F(LoginDialogTest, ADownloadThatEndedWithoutBothTablesIsStartedAgain) {
    fake.running = false;
    {
        QMutexLocker g(&ns->lock);
        ns->df1 = {named("NIFTY 50")};
        ns->df2.clear();
    }
    open();
    EXPECT_EQ(dialog->status->text(), "Exchange Data Download Failed, Retrying");
    EXPECT_FALSE(dialog->login->isEnabled());
    ASSERT_NE(JOL->Exchange_Data_Process, nullptr);
    EXPECT_NE(JOL->Exchange_Data_Process, &fake) << "a new download runs";
    EXPECT_EQ(JOL->Exchange_Data_Process, exchangeDownload());
    // The retry is a real download, unlike the fake, so it is ended before TearDown drops the
    // pointer to it.
    stopExchangeDownload();
}

TEST_F(LoginDialogTest, NoDownloadRecordedSaysSoAndLeavesLoginDisabled) {
    JOL->Exchange_Data_Process = nullptr;
    open();
    EXPECT_FALSE(dialog->login->isEnabled());
    EXPECT_TRUE(Print_Console->plainText().contains("Exchange Data Downloading not Started, Restart JOL"));
}

TEST_F(LoginDialogTest, TheStoredIdIsAHintThatTheFirstKeyReplaces) {
    JOL->your_user_id = "User-ID";
    open();
    // The first key keeps only what does not occur in the stored id, compared by exact case, and
    // shows it in capitals: against User-ID, u gives U but e gives nothing.
    type("u");
    EXPECT_EQ(dialog->userEdit->text(), "U") << "u does not occur in User-ID (U does)";
    EXPECT_TRUE(dialog->userEdit->styleSheet().startsWith("color:blue"));
    QTest::keyClicks(dialog->userEdit, "ab12");
    EXPECT_EQ(dialog->userEdit->text(), "UAB12") << "later keys in capitals";
    pressReturn();
    EXPECT_EQ(dialog->UserID_Value, "UAB12");
    EXPECT_FALSE(dialog->userEdit->hasFocus());

    type("e");
    EXPECT_EQ(dialog->userEdit->text(), "E") << "E does not occur in UAB12";
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));  // focus leaves the entry
    // The first key is judged against this field, so changing it alone is enough to turn the same
    // e from kept to dropped.
    dialog->UserID_Value = "User-ID";
    type("e");
    EXPECT_EQ(dialog->userEdit->text(), "") << "e occurs in User-ID: nothing is left";
}

TEST_F(LoginDialogTest, ReturnAcceptsOnlyUpToTenLettersAndDigits) {
    JOL->your_user_id = "User-ID";
    open();
    struct Case {
        const char *typed;
        const char *stored;
    };
    // Eleven characters are refused and ten pass. The refused rows come first because a refusal
    // puts back the last accepted id: after zy9876 it would be ZY9876, not User-ID.
    const Case cases[] = {{"", "User-ID"}, {"ab1234cdef9", "User-ID"}, {"ab 12", "User-ID"}, {"zy9876", "ZY9876"},
                          {"xw12345678", "XW12345678"}};
    for (const Case &c : cases) {
        // Typing nothing only clicks into the entry; setText then places the text whole, past the
        // first-key rule.
        type("");
        dialog->userEdit->setText(QString(c.typed).toUpper());
        pressReturn();
        EXPECT_EQ(dialog->UserID_Value, c.stored) << c.typed;
        EXPECT_EQ(dialog->userEdit->text(), c.stored) << c.typed;
    }
    // The hint left as it is: refused for its hyphen.
    dialog->UserID_Value = "User-ID";
    type("");
    pressReturn();
    EXPECT_EQ(dialog->UserID_Value, "User-ID");
}

TEST_F(LoginDialogTest, AClickOnTheDialogDropsWhatWasTypedButNotConfirmed) {
    JOL->your_user_id = "AB1234";
    open();
    type("zz");
    EXPECT_EQ(dialog->userEdit->text(), "ZZ");
    QTest::mouseClick(dialog->spot, Qt::LeftButton);
    EXPECT_EQ(dialog->userEdit->text(), "ZZ") << "a radio button does not reset the entry";
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(dialog->userEdit->text(), "AB1234");
    EXPECT_FALSE(dialog->userEdit->hasFocus());
    EXPECT_EQ(dialog->UserID_Value, "AB1234");
}

TEST_F(LoginDialogTest, ModeCollateralAndUnderlyingChoices) {
    // Set before open(), because the dialog picks its checked radio button from it.
    JOL->JOL_OTU_option[1] = "FUTURE";
    open();
    EXPECT_TRUE(dialog->future->isChecked());
    EXPECT_EQ(GUI->Mode_Flag, "PAPER");
    dialog->modeButton->click();
    EXPECT_EQ(GUI->Mode_Flag, "BOTH");
    EXPECT_EQ(dialog->modeButton->text(), "BOTH");
    dialog->modeButton->click();
    EXPECT_EQ(dialog->modeButton->text(), "PAPER");
    dialog->collateral->click();
    EXPECT_TRUE(JOL->Collateral);
    EXPECT_TRUE(Print_Console->plainText().contains("Use Collateral : True"));
    dialog->collateral->click();
    EXPECT_TRUE(Print_Console->plainText().contains("Use Collateral : False"));
}

TEST_F(LoginDialogTest, LoginTakesTheTypedIdAndUnderlyingAndStartsTheSessionLog) {
    fake.running = false;
    fillTables();
    JOL->your_user_id = "User-ID";
    open();
    type("ab1234");
    dialog->spot->click();
    dialog->login->click();
    EXPECT_EQ(JOL->your_user_id, "AB1234") << "typed without Return, still taken";
    EXPECT_EQ(JOL->JOL_OTU_option[1], "SPOT");
    EXPECT_FALSE(JOL->Login_selected_flag);
    EXPECT_TRUE(dialog->isHidden());
    // Trimming drops any final line feed, which would otherwise count as an empty last line; the
    // log heading is then the last two lines.
    const QStringList lines = Print_Console->plainText().trimmed().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(QRegularExpression("^Start of New Session Log, \\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}$")
                    .match(lines[lines.size() - 2])
                    .hasMatch())
        << lines[lines.size() - 2].toStdString();
    EXPECT_EQ(lines.last(), QString(59, '*'));

    // A second press that still reaches the closing dialog is not a second Login.
    JOL->JOL_OTU_option[1] = "FUTURE";
    dialog->login->click();
    EXPECT_EQ(Print_Console->plainText().count("Start of New Session Log"), 1);
    EXPECT_EQ(JOL->JOL_OTU_option[1], "FUTURE");
}

TEST_F(LoginDialogTest, CancelEndsTheDownloadAndQuits) {
    open();
    // Queued so that it fires inside exec(): a quit asked for before the loop runs has no effect.
    QTimer::singleShot(0, [this] { dialog->cancel->click(); });
    // If Cancel does not quit, the loop ends with 99 after 5 seconds and the check for 0 fails
    // instead of the test hanging.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(fake.stopped);
    EXPECT_FALSE(Print_Console->plainText().contains("Start of New Session Log"));
}

TEST_F(LoginDialogTest, EscapeDoesNotEndTheDialog) {
    open();
    // QDialog by itself rejects on Escape, so this holds only as long as the dialog handles the
    // key differently.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(fake.stopped);
}

TEST_F(StartedShell, TheTokenDialogCountsTheAttemptAndHidesTheToken) {
    JOL->your_user_id = "AB1234";
    // My_try counts from 0 and the label from 1, so 1 shows as 2/3.
    JOL->My_try = 1;
    QString title, label;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    Modal::setAnswerer([&](QDialog *d) {
        auto *in = qobject_cast<QInputDialog *>(d);
        title = in->windowTitle();
        label = in->labelText();
        echo = in->textEchoMode();
        // The outer spaces would vanish if get_enctoken() trimmed its result.
        in->setTextValue(" typed+token== ");
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(get_enctoken(), " typed+token== ") << "returned as typed";
    EXPECT_EQ(title, "Provide Enctoken Manually for User-ID: AB1234");
    EXPECT_EQ(label, "Enctoken (Attempt: 2/3)");
    EXPECT_EQ(echo, QLineEdit::Password);
    Modal::setAnswerer([](QDialog *) { return int(QDialog::Rejected); });
    // Cancel gives an empty string, the same as accepting an empty entry, and isValidToken()
    // refuses it.
    EXPECT_EQ(get_enctoken(), "");
}
