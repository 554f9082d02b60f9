#pragma once
// Sound clips: short ".wav" files of the audio folder, each played by the audio
// player (Config::audioPlayer()) in a child process of its own with the clip's full
// path as its only argument. The player started most recently is held in
// JOL->Audio_Process_ID (nullptr when none is held). Everything here runs on the
// window thread.
#include <QString>
#include <functional>

class QProcess;

// Clip file names.
namespace Clip {
constexpr const char *Beep = "beephigh.wav";
constexpr const char *AllInstructions = "All_Instructions.wav";
constexpr const char *ManualEtoken = "Manual_Etoken.wav";
constexpr const char *NotGivenCorrectEtoken = "NotGiven_Correct_Etoken.wav";
constexpr const char *SystemReadyPaper = "System_Ready_Paper.wav";
constexpr const char *LoggedOut = "Logged_Out.wav";
constexpr const char *ResetRealMode = "Reset_Real_Mode.wav";
constexpr const char *ResetPaperMode = "Reset_Paper_Mode.wav";
} // namespace Clip

enum class ClipStart {
    Started,  // the player runs and is held
    Skipped,  // a condition of the clip did not hold; nothing was tried
    Failed,   // the player could not be stopped or started
};

// Interrupting start: a held player that still runs is terminated and waited for,
// then the clip starts and is held. On failure `failureLine` (when not empty) is
// printed as one console line and the caller goes on.
ClipStart playInterrupting(const QString &clip, const QString &failureLine);
// Polite start: the clip starts only when no player is held. A failure to start is
// not printed to the console (stderr only).
ClipStart playPolite(const QString &clip);

// The announcements: interrupting, only when the audio folder held clips at start-up
// (GUI->Audio_Dir_Exist), whatever the audio switch shows. A failure prints
// "Failed to Play Sound" ("Failed to Play Sound:" for the logout clip).
ClipStart playManualEtoken();           // a refused token that asks for a new one
ClipStart playNotGivenCorrectEtoken();  // the failed sign-in
ClipStart playSystemReady();            // the end of the sign-in
ClipStart playLoggedOut();              // the confirmed logout

// count beeps of beephigh.wav, 200 ms apart, each interrupting the one before. Stops
// silently at count <= 0 or without the audio folder; a failure prints
// "Failed to Play DHL Sound" and ends the chain. The tick handler starts the chain
// only when no player is held (audioPlayerHeld()).
void play_beepsound(int count);

// The instruction clip: polite, only with "Audio On" and the audio folder.
ClipStart PlayAll_Instructions();

// Refresh: Reset_Real_Mode.wav or Reset_Paper_Mode.wav by the trading mode in force,
// started when no player is held or the held one has ended, only with "Audio On"
// (the audio folder is not tested).
ClipStart playRefreshClip(bool realMode);

// True while a player is held (running or ended but not yet reaped).
bool audioPlayerHeld();
// The status cycle, every second: drops a held player that has ended.
void reapAudioPlayer();
// The audio switch turned off, the login dialog cancelled: stops a running player and
// drops it. False when the player would not end; it is let go of all the same (no
// longer held, so it holds no later clip back), its handle kept aside until its
// process ends, since destroying a running handle would wait for that end.
bool stopAudioPlayer();
// How a running player is ended: terminated, killed when it ignores that, true once it
// has ended. Tests stand in a player that will not end; an empty function restores
// this one.
void setAudioPlayerEnder(std::function<bool(QProcess *)> ender);
// The records are going (start-up's teardown): a clip still playing plays on to its
// end, its handle kept for the rest of the process; an ended player is freed.
void releaseAudioPlayer();
