#include "shell/sound.h"

#include "shell/config.h"
#include "shell/globals.h"
#include "shell/print.h"

#include <QList>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int kStartWaitMs = 3000;
constexpr int kEndWaitMs = 2000;

QString clipPath(const QString &clip) { return Paths::audio_dir() + "/" + clip; }

bool running(const QProcess *p) { return p && p->state() != QProcess::NotRunning; }

void complain(const QString &what) {
    std::fprintf(stderr, "audio: %s\n", what.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Drops the held player's handle; the process has ended.
void dropHeld() {
    if (!JOL || !JOL->Audio_Process_ID)
        return;
    JOL->Audio_Process_ID->deleteLater();
    JOL->Audio_Process_ID = nullptr;
}

// Terminates a running player and waits for its end; one that ignores the request is
// killed. False when it still runs after that.
bool endPlayer(QProcess *p) {
    if (!running(p))
        return true;
    p->terminate();
    if (p->waitForFinished(kEndWaitMs))
        return true;
    p->kill();
    return p->waitForFinished(kEndWaitMs) || !running(p);
}

std::function<bool(QProcess *)> &playerEnder() {
    static std::function<bool(QProcess *)> ender = endPlayer;
    return ender;
}

// A player that would not end is no longer held. Its handle stays reachable until the
// process ends by itself, and is freed then.
void letGoOfRunningPlayer() {
    QProcess *p = JOL->Audio_Process_ID;
    if (!running(p)) {
        dropHeld();
        return;
    }
    JOL->Audio_Process_ID = nullptr;
    static auto *unstopped = new QList<QPointer<QProcess>>;
    unstopped->removeAll(nullptr);
    unstopped->append(p);
    QObject::connect(p, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), p, &QObject::deleteLater);
}

// Starts the player on the clip and holds it. The player is not parented to the
// application: a clip that still plays when the program ends plays on to its end.
bool startHeld(const QString &clip) {
    auto *p = new QProcess;
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    p->start(Config::audioPlayer(), {clipPath(clip)});
    if (!p->waitForStarted(kStartWaitMs)) {
        complain("cannot start " + Config::audioPlayer() + ": " + p->errorString());
        p->deleteLater();
        return false;
    }
    JOL->Audio_Process_ID = p;
    return true;
}

bool audioOn() { return GUI && GUI->I17flag == "Audio On"; }
bool audioDir() { return GUI && GUI->Audio_Dir_Exist; }

ClipStart announce(const QString &clip, const QString &failureLine) {
    if (!audioDir())
        return ClipStart::Skipped;
    return playInterrupting(clip, failureLine);
}

} // namespace

ClipStart playInterrupting(const QString &clip, const QString &failureLine) {
    auto fail = [&failureLine] {
        if (!failureLine.isEmpty())
            Print(failureLine);
        return ClipStart::Failed;
    };
    if (!JOL || !stopAudioPlayer())
        return fail();
    return startHeld(clip) ? ClipStart::Started : fail();
}

ClipStart playPolite(const QString &clip) {
    if (!JOL || JOL->Audio_Process_ID)
        return ClipStart::Skipped;
    return startHeld(clip) ? ClipStart::Started : ClipStart::Failed;
}

ClipStart playManualEtoken() { return announce(Clip::ManualEtoken, "Failed to Play Sound"); }
ClipStart playNotGivenCorrectEtoken() { return announce(Clip::NotGivenCorrectEtoken, "Failed to Play Sound"); }
ClipStart playSystemReady() { return announce(Clip::SystemReadyPaper, "Failed to Play Sound"); }
ClipStart playLoggedOut() { return announce(Clip::LoggedOut, "Failed to Play Sound:"); }

void play_beepsound(int count) {
    if (count <= 0 || !audioDir())
        return;
    if (playInterrupting(Clip::Beep, "Failed to Play DHL Sound") != ClipStart::Started)
        return;
    QTimer::singleShot(200, [count] { play_beepsound(count - 1); });
}

ClipStart PlayAll_Instructions() {
    if (!audioOn() || !audioDir())
        return ClipStart::Skipped;
    return playPolite(Clip::AllInstructions);
}

ClipStart playRefreshClip(bool realMode) {
    if (!audioOn())
        return ClipStart::Skipped;
    reapAudioPlayer();  // a clip that has ended does not hold the refresh clip back
    return playPolite(realMode ? Clip::ResetRealMode : Clip::ResetPaperMode);
}

bool audioPlayerHeld() { return JOL && JOL->Audio_Process_ID; }

void reapAudioPlayer() {
    if (JOL && JOL->Audio_Process_ID && !running(JOL->Audio_Process_ID))
        dropHeld();
}

bool stopAudioPlayer() {
    if (!JOL || !JOL->Audio_Process_ID)
        return true;
    if (!playerEnder()(JOL->Audio_Process_ID)) {
        complain("a running player would not end");
        letGoOfRunningPlayer();
        return false;
    }
    dropHeld();
    return true;
}

void setAudioPlayerEnder(std::function<bool(QProcess *)> ender) {
    playerEnder() = ender ? std::move(ender) : endPlayer;
}

void releaseAudioPlayer() {
    if (!JOL || !JOL->Audio_Process_ID)
        return;
    QProcess *p = JOL->Audio_Process_ID;
    JOL->Audio_Process_ID = nullptr;
    if (!running(p)) {
        delete p;
        return;
    }
    // Destroying the handle would end the clip; it stays with the process instead
    // (in a holder that is never destroyed either).
    static auto *playingOn = new QList<QProcess *>;
    playingOn->append(p);
}
