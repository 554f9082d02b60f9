// Files replaced whole or not at all.
#include "shell/whole_file.h"
#include "support/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A file that cannot be opened gives a marker text, so a missing file is not mistaken for an empty
// one.
QByteArray contentOf(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(WholeFile, ReplacesTheFileWithThePermissionsAsked) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/Etoken.txt";
    ASSERT_TRUE(writeWholeFile(path, "old"));
    ASSERT_TRUE(writeWholeFile(path, "AB1234\ntoken==", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(contentOf(path), "AB1234\ntoken==");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits; 0600 is read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The folder holds the target and nothing else, so no temporary file is left after a
    // successful replacement.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Etoken.txt"});
}

TEST(WholeFile, AShortWriteKeepsThePreviousFileAndSaysWhy) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/Settings.txt";
    ASSERT_TRUE(writeWholeFile(path, "500000.0\n500000.0\n2.0\n"));
    QString why;
    // Starts as true so that the expected false has to come from the call.
    bool written = true;
    {
        // The new content is 24 bytes, so a limit of 4 stops it part way. The block lifts the
        // limit before the checks run.
        const FileSizeLimit fullDisk(4);
        ASSERT_TRUE(fullDisk.active());
        written = writeWholeFile(path, "499000.25\n498000.75\n2.0\n", std::nullopt, &why);
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(contentOf(path), "500000.0\n500000.0\n2.0\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Settings.txt"}) << "no half-written file stays";
}

TEST(WholeFile, AFolderThatIsNotThereIsAFailure) {
    QTemporaryDir dir;
    QString why;
    // A missing parent folder is reported like a short write: false, with the reason in `why`.
    EXPECT_FALSE(writeWholeFile(dir.path() + "/missing/Settings.txt", "1.0\n", std::nullopt, &why));
    EXPECT_FALSE(why.isEmpty());
}
