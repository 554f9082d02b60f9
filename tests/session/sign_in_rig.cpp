/*
 * Surrounds the real program with replacements that answer at once and note what was asked of
 * them. The constructor writes a shell script as the audio player into a fresh HOME, brings up the
 * sandbox and installs hooks for pauses and modal dialogs; both hooks capture the rig, so the
 * destructor clears them before it ends. A test sets its files and typed tokens, calls start(),
 * then loginAs() and waitSignedIn(), and reads back the recorded labels, pauses, clips and
 * requests. Teardown stops the program first, while the hooks still answer.
 */
#include "sign_in_rig.h"

#include "app/application.h"
#include "session/login_dialog.h"
#include "session/sign_in.h"
#include "shell/clock.h"
#include "shell/console.h"
#include "shell/delay.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/modal.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

SignInRig::SignInRig() {
    home_ = std::make_unique<FreshHome>();
    const QString player = home_->path() + "/player.sh";
    QFile f(player);
    f.open(QIODevice::WriteOnly);
    f.write(QString("#!/bin/sh\necho \"$1\" >> '%1/played.txt'\n").arg(home_->path()).toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("JOL_AUDIO_PLAYER", player.toUtf8());
    env = std::make_unique<SandboxEnv>();
    // The 5-second waits between tries that do not hold the window pass quickly here.
    setQelDelaySecondMs(40);
    Clock::setPauseHook([this](int ms) {
        pauses << ms;
        if (onPause)
            onPause(ms);
    });
    Modal::setAnswerer([this](QDialog *d) -> int {
        if (auto *in = qobject_cast<QInputDialog *>(d)) {
            tokenLabels << in->labelText();
            // One text per dialog: with two texts queued, a third dialog is cancelled, yet its
            // label is noted too.
            if (typedTokens.isEmpty())
                return QDialog::Rejected;
            in->setTextValue(typedTokens.takeFirst());
            return QDialog::Accepted;
        }
        boxTitles << d->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(d)) {
            // Runs before questionAnswer is read, so it can still change the answer to this box.
            if (onQuestion)
                onQuestion(box);
            return questionAnswer;
        }
        return QDialog::Accepted;
    });
}

SignInRig::~SignInRig() {
    stop();
    Modal::setAnswerer({});
    Clock::setPauseHook({});
    setQelDelaySecondMs(1000);
    env.reset();
    qunsetenv("JOL_AUDIO_PLAYER");
    home_.reset();
}

void SignInRig::writeHomeFile(const QString &relative, const QByteArray &content) {
    const QString path = home_->path() + "/" + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
}

QByteArray SignInRig::readHomeFile(const QString &relative) const {
    QFile f(home_->path() + "/" + relative);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool SignInRig::homeFileExists(const QString &relative) const {
    return QFileInfo::exists(home_->path() + "/" + relative);
}

bool SignInRig::start() {
    started_ = startup();
    return started_;
}

void SignInRig::stop() {
    // Only a start-up that succeeded is shut down, and clearing the flag lets the destructor call
    // this again after a test did.
    if (started_)
        shutdown();
    started_ = false;
}

void SignInRig::choose(const QString &item) { Win->combo("I0")->setCurrentText(item); }

bool SignInRig::loginAs(const QString &userId, bool spot, bool both, int timeoutMs) {
    // The second lookup runs only when the first gave a dialog, as && stops at null.
    if (!QTest::qWaitFor([] { return openLoginDialog() && openLoginDialog()->login->isEnabled(); }, timeoutMs))
        return false;
    LoginDialog *d = openLoginDialog();
    d->userEdit->setText(userId);
    if (spot)
        d->spot->click();
    if (both)
        d->modeButton->click();
    // True from here means Login was pressed, not that the session is up; waitSignedIn() tells
    // that.
    d->login->click();
    return true;
}

bool SignInRig::waitSignedIn(int timeoutMs) { return QTest::qWaitFor([] { return signInDone(); }, timeoutMs); }

QStringList SignInRig::playedClips() const {
    QStringList out;
    // The script ends each clip with a line feed; skipping empty parts keeps that from adding a
    // blank clip at the end.
    for (const QString &line : QString::fromUtf8(readHomeFile("played.txt")).split('\n', Qt::SkipEmptyParts))
        out << QFileInfo(line).fileName();
    return out;
}

QStringList SignInRig::consoleLines() const { return Print_Console ? Print_Console->plainText().split('\n') : QStringList(); }

int SignInRig::requests(const QString &endpoint) const {
    int n = 0;
    for (const SandboxRequest &r : env->sb().requests())
        n += r.endpoint == endpoint;
    return n;
}
