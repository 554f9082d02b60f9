#pragma once
// Start-up: from launch to the idle main window waiting for sign-in.
#include <QString>

// The program's main(): makes the application object, runs start-up and the event
// loop, and returns the process's exit status.
int run_jolvane(int argc, char **argv);

// Start-up on an existing application object, up to (not including) the event loop.
// False after a failed start (its lines already written to standard output); the
// process must then end with a non-zero status and no window is shown.
bool startup();

// Tears down what start-up made (the windows, the records, the broker client), so a
// test can start again in the same process.
void shutdown();

// Reads Etoken.txt into your_user_id, enctoken and Etoken_File_Exists of JOL.
void readTokenFile();

// Copies the installed clips into a new audio folder; an existing folder is left alone.
void prepareAudioFolder(const QString &audioDir, const QString &installedClips);
// True when the folder exists and holds an entry whose name ends in ".wav".
bool audioFolderHasClips(const QString &audioDir);
