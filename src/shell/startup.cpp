/*
 * Sets up the audio folder and loads the kept session token into JOL, which must exist before
 * readTokenFile() runs. The token file's permissions are narrowed before it is opened, and a token
 * read from it is handed to Secrets so that later output can mask it. Clips are copied only when
 * the audio folder is new.
 */
#include "shell/startup.h"

#include "shell/globals.h"
#include "shell/print.h"
#include "shell/secrets.h"
#include "shell/token_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Copies a file keeping its time stamps and permission bits, or a folder with its
// whole content.
void copyEntry(const QFileInfo &from, const QString &to) {
    if (from.isDir()) {
        QDir().mkpath(to);
        QDir src(from.absoluteFilePath());
        for (const QFileInfo &e : src.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            copyEntry(e, to + "/" + e.fileName());
        return;
    }
    // QFile::copy() does not overwrite; an entry that fails is skipped and its siblings are still
    // copied.
    if (!QFile::copy(from.absoluteFilePath(), to))
        return;
    QFile dst(to);
    dst.setPermissions(QFile(from.absoluteFilePath()).permissions());
    // setFileTime() needs an open file, and ReadWrite opens it without truncating the fresh copy.
    if (dst.open(QIODevice::ReadWrite)) {
        dst.setFileTime(from.lastModified(), QFileDevice::FileModificationTime);
        dst.setFileTime(from.lastRead(), QFileDevice::FileAccessTime);
    }
}

} // namespace

void prepareAudioFolder(const QString &audioDir, const QString &installedClips) {
    if (QFileInfo::exists(audioDir))
        return;
    // Made before the source is checked, so without installed clips the folder exists but stays
    // empty.
    QDir().mkpath(audioDir);
    const QFileInfo src(installedClips);
    if (!src.isDir())
        return;
    for (const QFileInfo &e : QDir(installedClips).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        copyEntry(e, audioDir + "/" + e.fileName());
}

bool audioFolderHasClips(const QString &audioDir) {
    const QDir d(audioDir);
    if (!d.exists())
        return false;
    // Only the name counts, case-sensitively: "a.wav" matches, "a.WAV" does not, and subfolders
    // are not searched.
    for (const QString &name : d.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name.endsWith(".wav"))
            return true;
    return false;
}

void restrictToOwner(const QString &path) {
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
    QFile f(path);
    // Mode 0644 has group and other read bits, so it becomes 0600; 0400 has none and stays as it
    // is.
    if (!f.exists() || !(f.permissions() & others))
        return;
    if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        Print(red("Could not make " + path + " private to its owner: " + f.errorString()));
}

void readTokenFile() {
    // The session token is as good as the trader's password.
    restrictToOwner(Paths::EtokenFilePath());
    QFile f(Paths::EtokenFilePath());
    std::optional<TokenFile::Content> content;
    if (f.open(QIODevice::ReadOnly))
        content = TokenFile::read(f.readAll());
    // Empty both when the file cannot be opened and when TokenFile::read() yields nothing; either
    // way the placeholders go in.
    if (content) {
        JOL->your_user_id = content->userId;
        JOL->enctoken = content->token;
        JOL->Etoken_File_Exists = true;
        Secrets::remember(content->token);
    } else {
        JOL->your_user_id = PLACEHOLDER_USER_ID;
        JOL->enctoken = PLACEHOLDER_TOKEN;
        JOL->Etoken_File_Exists = false;
    }
}
