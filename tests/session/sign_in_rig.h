#pragma once
// A whole program run against the in-process sandbox, for the sign-in tests: a fresh
// HOME, an audio player that only notes the clips it was asked to play, start-up, and
// helpers that drive the profile menu, the login dialog and the token dialog the way a
// trader would.
#include "support/sandbox_env.h"
#include "support/shell_fixture.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

class SignInRig {
public:
    SignInRig();
    ~SignInRig();

    // Before start(): files in HOME.
    void writeHomeFile(const QString &relative, const QByteArray &content);
    QByteArray readHomeFile(const QString &relative) const;
    bool homeFileExists(const QString &relative) const;
    QString home() const { return home_->path(); }

    bool start();  // start-up, as the program does it
    void stop();

    // The profile menu item ("Manual Login", "Browser Login", "Logout", ...).
    void choose(const QString &item);
    // Waits (serving events) for the login dialog with Login enabled, types the user id
    // and presses Login.
    bool loginAs(const QString &userId, bool spot = false, bool both = false, int timeoutMs = 20000);
    bool waitSignedIn(int timeoutMs = 20000);

    // Token dialogs are answered with these texts in turn (then Cancel); their labels
    // are kept. Question boxes get `questionAnswer`; other boxes are closed.
    QStringList typedTokens;
    QStringList tokenLabels;
    QStringList boxTitles;
    int questionAnswer = 0;
    std::function<void(QDialog *)> onQuestion;
    // Called at every pause of the window thread (instead of waiting). The waits that
    // do not hold the window last 40 ms a second.
    std::function<void(int ms)> onPause;
    QVector<int> pauses;

    QStringList playedClips() const;
    QStringList consoleLines() const;
    int requests(const QString &endpoint) const;

    std::unique_ptr<SandboxEnv> env;

private:
    std::unique_ptr<FreshHome> home_;
    bool started_ = false;
};
