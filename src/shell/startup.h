#pragma once
// The home-folder steps of start-up: the audio folder and the kept session token.
// The start-up sequence itself is the program's wiring (app/application.h).
#include <QString>

// The user id start-up puts in place when Etoken.txt gives none; the login dialog
// shows it until the trader types one.
constexpr const char *PLACEHOLDER_USER_ID = "User-ID";

// Reads Etoken.txt into your_user_id, enctoken and Etoken_File_Exists of JOL. A file
// that its group or others may use is first made the owner's only (0600).
void readTokenFile();

// Takes group and other permissions off an existing file (a red console line when
// that fails).
void restrictToOwner(const QString &path);

// Copies the installed clips into a new audio folder; an existing folder is left alone.
void prepareAudioFolder(const QString &audioDir, const QString &installedClips);
// True when the folder exists and holds an entry whose name ends in ".wav".
bool audioFolderHasClips(const QString &audioDir);
