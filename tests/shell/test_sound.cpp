// The sound-clip protocol, driven through a stand-in audio player that records each
// start and each termination in a log file.
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/sound.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test runs against fresh JOL, GUI and Print_Console globals and a real child process for the
// player. A test sees a clip from two sides: JOL->Audio_Process_ID is the player the shell holds,
// and the log tells what the script itself went through.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        player = dir.path() + "/player.sh";
        log = dir.path() + "/player.log";
        QFile script(player);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Plays for $CLIP_SECONDS; a termination is logged before the player ends. The
        // trap is in place before "start" is logged, so a test that saw the start can
        // rely on the termination being logged.
        script.write("#!/bin/sh\n"
                     "log='" + log.toUtf8() + "'\n"
                     "pid=''\n"
                     "trap '[ -n \"$pid\" ] && kill $pid; echo \"term $1\" >> \"$log\"; exit 0' TERM\n"
                     "sleep \"${CLIP_SECONDS:-30}\" &\n"
                     "pid=$!\n"
                     "echo \"start $1\" >> \"$log\"\n"
                     "wait $pid\n"
                     "echo \"end $1\" >> \"$log\"\n");
        // Closed before any clip plays, since the buffered text has to reach the disk and Linux
        // refuses to execute a file that is still open for writing.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("JOL_AUDIO_PLAYER", player.toLocal8Bit());
        // Far longer than the waits in these tests, so a started clip is still playing when it is
        // checked. The script inherits the value from this process.
        qputenv("CLIP_SECONDS", "30");

        JOL = new QEL_JOL(std::make_shared<SharedNamespace>());
        GUI = new QEL_GUI;
        GUI->Audio_Dir_Exist = true;
        console = std::make_unique<ANSIConsole>(dir.path() + "/Log");
        // Only borrowed: the unique_ptr owns the console, so TearDown clears this pointer before
        // it resets the owner.
        Print_Console = console.get();
    }
    // The order matters: the player is stopped while JOL still holds it, pending deletions run
    // next, and the globals go last.
    void TearDown() override {
        // Drops an ender that a failed test left behind. Its lambda refers to a local of that
        // test, which is gone by now, and the stop below could call it.
        setAudioPlayerEnder({});
        stopAudioPlayer();
        // No event loop runs between tests, so objects handed to deleteLater() would otherwise
        // outlive this one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Print_Console = nullptr;
        console.reset();
        delete JOL;
        JOL = nullptr;
        delete GUI;
        GUI = nullptr;
        qunsetenv("JOL_AUDIO_PLAYER");
        qunsetenv("CLIP_SECONDS");
    }

    // The full path as the player gets it in its first argument, so it matches both the log lines
    // and heldClip().
    static QString clip(const char *name) { return Paths::audio_dir() + "/" + name; }

    // Reads the log afresh on each call. A missing file gives an empty list, which is how a test
    // sees that no player has started.
    QStringList logLines() const {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Compares whole lines, so a clip's path must match to its end.
    bool logged(const QString &line) const { return logLines().contains(line); }
    // qWaitFor keeps handling events while it waits, so process signals and timers still get
    // through. It gives false when the time runs out.
    bool waitLogged(const QString &line, int ms = 5000) const {
        return QTest::qWaitFor([&] { return logged(line); }, ms);
    }
    // The clip of the held player, or empty.
    QString heldClip() const {
        return JOL->Audio_Process_ID ? JOL->Audio_Process_ID->arguments().value(0) : QString();
    }
    // A player that is still starting counts as running; no held player counts as not running.
    bool heldRunning() const {
        return JOL->Audio_Process_ID && JOL->Audio_Process_ID->state() != QProcess::NotRunning;
    }
    // A held player that still plays.
    void holdRunning() {
        // A failed ASSERT leaves only this helper, and the calling test goes on. Waiting for the
        // start line makes sure the script's trap is set before a test stops the player.
        ASSERT_EQ(playInterrupting(Clip::Beep, ""), ClipStart::Started);
        ASSERT_TRUE(waitLogged("start " + clip(Clip::Beep)));
    }
    // A held player whose clip has ended, not yet reaped by the status cycle.
    void holdEnded() {
        // With 0 seconds the script's sleep returns at once. The variable goes back to 30 right
        // after the start, because the running script keeps the value it inherited and the next
        // clip must be long again.
        qputenv("CLIP_SECONDS", "0");
        ASSERT_EQ(playInterrupting(Clip::Beep, ""), ClipStart::Started);
        qputenv("CLIP_SECONDS", "30");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !heldRunning(); }, 5000));
        // The end of the process alone must not clear the pointer; the Held::Ended rows depend on
        // that.
        ASSERT_TRUE(JOL->Audio_Process_ID);
    }
    QString consoleText() const { return console->plainText(); }

    QTemporaryDir dir;
    QString player, log;
    std::unique_ptr<ANSIConsole> console;
};

// What the shell holds before the call: nothing, a player still playing, or one that has finished
// but was not let go.
enum class Held { None, Running, Ended };

struct Rule {
    const char *what;
    bool audioOn;
    bool audioDir;
    Held held;
    // A std::function, so that a row can name a play function directly or wrap playRefreshClip
    // with its argument.
    std::function<ClipStart()> play;
    const char *clip;      // the clip that must be held afterwards (nullptr: no new start)
    ClipStart result;
};

// Announcements play even with Audio Off and cut a playing clip. Instructions and refresh clips
// need Audio On and give way to a playing one. They differ on an ended clip that is still held: it
// blocks the instructions, while refresh replaces it.
TEST_F(SoundTest, WhoPlaysWhenTable) {
    const Rule rules[] = {
        {"ready interrupts a playing clip, even with Audio Off", false, true, Held::Running, playSystemReady,
         Clip::SystemReadyPaper, ClipStart::Started},
        {"logout plays with Audio Off", false, true, Held::None, playLoggedOut, Clip::LoggedOut,
         ClipStart::Started},
        {"token request interrupts", true, true, Held::Running, playManualEtoken, Clip::ManualEtoken,
         ClipStart::Started},
        {"failed sign-in replaces an ended clip", false, true, Held::Ended, playNotGivenCorrectEtoken,
         Clip::NotGivenCorrectEtoken, ClipStart::Started},
        {"announcements need the audio folder", true, false, Held::None, playLoggedOut, nullptr,
         ClipStart::Skipped},
        {"instructions with Audio On and nothing held", true, true, Held::None, PlayAll_Instructions,
         Clip::AllInstructions, ClipStart::Started},
        {"instructions stay silent with Audio Off", false, true, Held::None, PlayAll_Instructions, nullptr,
         ClipStart::Skipped},
        {"instructions wait for a playing clip", true, true, Held::Running, PlayAll_Instructions, nullptr,
         ClipStart::Skipped},
        {"instructions wait while an ended clip is still held", true, true, Held::Ended,
         PlayAll_Instructions, nullptr, ClipStart::Skipped},
        {"instructions need the audio folder", true, false, Held::None, PlayAll_Instructions, nullptr,
         ClipStart::Skipped},
        {"refresh (REAL) needs no audio folder", true, false, Held::None, [] { return playRefreshClip(true); },
         Clip::ResetRealMode, ClipStart::Started},
        {"refresh (PAPER) replaces an ended clip", true, true, Held::Ended,
         [] { return playRefreshClip(false); }, Clip::ResetPaperMode, ClipStart::Started},
        {"refresh never cuts a playing clip", true, true, Held::Running, [] { return playRefreshClip(false); },
         nullptr, ClipStart::Skipped},
        {"refresh stays silent with Audio Off", false, true, Held::None, [] { return playRefreshClip(true); },
         nullptr, ClipStart::Skipped},
    };
    for (const Rule &r : rules) {
        SCOPED_TRACE(r.what);
        // Stop first, then remove the log: stopping a running player writes a term line, which
        // would otherwise count for the next row.
        stopAudioPlayer();
        QFile::remove(log);
        GUI->I17flag = r.audioOn ? "Audio On" : "Audio Off";
        GUI->Audio_Dir_Exist = true;
        if (r.held == Held::Running)
            holdRunning();
        else if (r.held == Held::Ended)
            holdEnded();
        // The row's folder setting comes after the held player is set up, so it bears only on the
        // call under test.
        GUI->Audio_Dir_Exist = r.audioDir;
        QProcess *before = JOL->Audio_Process_ID;
        const QString beforeClip = heldClip();
        // Also the expected answer for the term line. A running beep logs "term" when it is cut,
        // an ended one has logged "end" instead, and with nothing held the clip name is empty and
        // no line matches.
        const bool wasRunning = heldRunning();

        EXPECT_EQ(r.play(), r.result);

        if (r.clip) {
            EXPECT_EQ(heldClip(), clip(r.clip));
            EXPECT_TRUE(waitLogged("start " + clip(r.clip)));
            // A clip that was playing was stopped first, and its end awaited.
            EXPECT_EQ(logged("term " + beforeClip), wasRunning);
        } else {
            EXPECT_EQ(JOL->Audio_Process_ID, before);  // the held player, untouched
            EXPECT_EQ(heldRunning(), wasRunning);
        }
        // The console lives through the whole table, so a failure printed in one row shows up in
        // the later rows too.
        EXPECT_FALSE(consoleText().contains("Failed"));
    }
}

TEST_F(SoundTest, BeepsInterruptEachOther) {
    play_beepsound(3);
    const QString beep = "start " + clip(Clip::Beep);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logLines().count(beep) == 3; }, 5000));
    QTest::qWait(500);  // no fourth beep follows
    const QStringList lines = logLines();
    EXPECT_EQ(lines.count(beep), 3);
    // Three starts give two terminations: the second beep cuts the first, the third cuts the
    // second, and the third plays on for its 30 seconds.
    EXPECT_EQ(lines.count("term " + clip(Clip::Beep)), 2);
    EXPECT_TRUE(heldRunning());
}

TEST_F(SoundTest, BeepsStaySilentWithoutAudioFolderOrCount) {
    GUI->Audio_Dir_Exist = false;
    play_beepsound(3);
    // The folder is back before the next two calls, so 0 and -2 are turned down for the count
    // alone.
    GUI->Audio_Dir_Exist = true;
    play_beepsound(0);
    play_beepsound(-2);
    // Leaves time for a beep that would come late; an immediate look at the log could miss it.
    QTest::qWait(700);
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_EQ(JOL->Audio_Process_ID, nullptr);
    EXPECT_TRUE(consoleText().isEmpty());
}

TEST_F(SoundTest, APlayerThatCannotStartPrintsTheCallersLine) {
    qputenv("JOL_AUDIO_PLAYER", (dir.path() + "/no-such-player").toLocal8Bit());
    EXPECT_EQ(playSystemReady(), ClipStart::Failed);
    EXPECT_EQ(playLoggedOut(), ClipStart::Failed);
    EXPECT_EQ(playManualEtoken(), ClipStart::Failed);
    play_beepsound(3);
    QTest::qWait(700);  // the chain ended at its first failure
    // One line for each of the four calls, in call order and with each caller's own wording. The
    // three beeps asked for give a single line.
    EXPECT_EQ(consoleText(),
              "Failed to Play Sound\nFailed to Play Sound:\nFailed to Play Sound\nFailed to Play DHL Sound\n");
    // The unguarded starts fail quietly.
    EXPECT_EQ(PlayAll_Instructions(), ClipStart::Failed);
    // Failed and not Skipped: the flags let the clip through and the start itself went wrong. The
    // count of four lines below shows that neither call printed.
    EXPECT_EQ(playRefreshClip(false), ClipStart::Failed);
    EXPECT_EQ(consoleText().count('\n'), 4);
    EXPECT_EQ(JOL->Audio_Process_ID, nullptr);
}

TEST_F(SoundTest, StatusCycleReapsOnlyAnEndedPlayer) {
    holdRunning();
    reapAudioPlayer();
    EXPECT_TRUE(heldRunning());
    // Clears the running player, so the second half starts with nothing held.
    stopAudioPlayer();
    holdEnded();
    reapAudioPlayer();
    EXPECT_EQ(JOL->Audio_Process_ID, nullptr);
}

TEST_F(SoundTest, AudioSwitchOffStopsAndDropsTheRunningPlayer) {
    holdRunning();
    EXPECT_TRUE(stopAudioPlayer());
    EXPECT_EQ(JOL->Audio_Process_ID, nullptr);
    // Checked without waiting: the script logs the termination before it exits, and
    // stopAudioPlayer() has seen it end.
    EXPECT_TRUE(logged("term " + clip(Clip::Beep)));
    EXPECT_TRUE(stopAudioPlayer());  // nothing held: nothing to do
}

// A player that will not end is let go of all the same: no longer held, it keeps no
// polite clip back, and its handle is freed once its process ends after all.
TEST_F(SoundTest, APlayerThatWouldNotEndIsNoLongerHeld) {
    holdRunning();
    // Turns null when the QProcess is deleted, so the test can follow the handle after JOL has
    // dropped it.
    QPointer<QProcess> stuck = JOL->Audio_Process_ID;
    int asked = 0;
    // Reports that the player did not end and sends it no signal, so the script really keeps
    // playing. The counter shows how often a stop got this far.
    setAudioPlayerEnder([&asked](QProcess *) {
        ++asked;
        return false;
    });
    EXPECT_FALSE(stopAudioPlayer());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(JOL->Audio_Process_ID, nullptr);
    ASSERT_FALSE(stuck.isNull());
    EXPECT_NE(stuck->state(), QProcess::NotRunning);
    EXPECT_FALSE(logged("term " + clip(Clip::Beep)));
    EXPECT_TRUE(stopAudioPlayer()) << "nothing held any more";
    EXPECT_EQ(asked, 1);

    // Instructions play only when nothing is held, so a start here proves that the dropped player
    // no longer blocks them.
    GUI->I17flag = "Audio On";
    EXPECT_EQ(PlayAll_Instructions(), ClipStart::Started);
    EXPECT_EQ(heldClip(), clip(Clip::AllInstructions));

    setAudioPlayerEnder({});
    // Now the script gets its signal, runs its trap and exits, and the handle must then free
    // itself.
    stuck->terminate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stuck.isNull(); }, 5000)) << "freed once it ended";
    EXPECT_TRUE(consoleText().isEmpty());
}

} // namespace
