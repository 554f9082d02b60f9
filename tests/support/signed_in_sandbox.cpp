/*
 * Brings the whole program up against a private home and a sandbox broker, then drives its login
 * dialog by widget input. SetUp creates the home first because the token file lies inside it, and
 * has the sandbox running before startup(). Its waits keep the event loop turning until a
 * condition holds. TearDown calls shutdown() while both still exist and drops the home last.
 */
#include "support/signed_in_sandbox.h"

#ifdef JOL_HAVE_SANDBOX
#include "app/application.h"
#include "session/login_dialog.h"
#include "session/sign_in.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/modal.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QTest>

void SignedInSandbox::SetUp() {
    home = std::make_unique<FreshHome>();
    qputenv("JOL_AUDIO_PLAYER", "/bin/true");
    env = std::make_unique<SandboxEnv>(instant(), sandboxOptions());
    ASSERT_TRUE(env->started());
    QDir().mkpath(home->path() + "/JOL_VOKT");
    QFile token(home->path() + "/JOL_VOKT/Etoken.txt");
    ASSERT_TRUE(token.open(QIODevice::WriteOnly));
    token.write(("AB1234\n" + SandboxBroker::demoToken()).toUtf8());
    token.close();
    beforeStartup();
    ASSERT_TRUE(startup());
    beforeSignIn();

    Win->combo("I0")->setCurrentText("Manual Login");
    // The null test comes first because the dialog may not be open yet when the wait begins.
    ASSERT_TRUE(QTest::qWaitFor([] { return openLoginDialog() && openLoginDialog()->login->isEnabled(); }, 60000));
    LoginDialog *d = openLoginDialog();
    d->userEdit->setText("AB1234");
    d->spot->setChecked(true);
    if (paperAndReal)
        d->modeButton->click();
    d->login->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return signInDone(); }, 30000));
    ASSERT_TRUE(kws_nse);
}

void SignedInSandbox::TearDown() {
    shutdown();
    Modal::setAnswerer({});
    env.reset();
    qunsetenv("JOL_AUDIO_PLAYER");
    home.reset();
}

bool SignedInSandbox::ladderFull() {
    // A cell that is empty or not a number converts to 0, so it counts as unfilled.
    for (const char *c : {"C2", "C3", "C4", "E2", "E3", "E4", "B2", "B3", "B4", "F2", "F3", "F4"})
        if (Win->text(c).toDouble() <= 0)
            return false;
    return true;
}

void SignedInSandbox::typeBullLevel() {
    QLineEdit *g9 = Win->edit("G9");
    g9->setText(QString::number(JOL->mkt[NF].Und_Value - 20.0, 'f', 2));
    QTest::keyClick(g9, Qt::Key_Return);
    // A failed assertion returns from this helper only; the calling test goes on unless it checks
    // for a fatal failure.
    ASSERT_GT(GUI->leg[NF].G_Value, 0.0);
}

QString SignedInSandbox::console() { return Print_Console ? Print_Console->plainText() : QString(); }
#endif
