#pragma once
// The home-folder steps of start-up: the audio folder and the kept session token.
// The start-up sequence itself is the program's wiring (app/application.h).
#include <QString>

// Reads Etoken.txt into your_user_id, enctoken and Etoken_File_Exists of JOL.
void readTokenFile();

// Copies the installed clips into a new audio folder; an existing folder is left alone.
void prepareAudioFolder(const QString &audioDir, const QString &installedClips);
// True when the folder exists and holds an entry whose name ends in ".wav".
bool audioFolderHasClips(const QString &audioDir);
