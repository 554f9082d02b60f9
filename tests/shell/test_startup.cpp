/*
 * Starts the shell in a home folder of its own and checks what start-up leaves behind: files on
 * disk, cell texts, flags, timers and the console's first lines. Most tests get the running
 * program from the StartedShell fixture and look at it through the globals. Where start-up has to
 * meet existing files, a derived fixture writes them in beforeStartup(), which must run before the
 * program reads its home. The failing start runs the built program as a separate process instead,
 * because its exit status and output are what counts.
 */
#include "app/application.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/timers.h"
#include "support/shell_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QWindow>
#include <sys/stat.h>

TEST_F(StartedShell, FirstRunCreatesTheHomeFolderAndCopiesTheClips) {
    const QString root = home->path() + "/JOL_VOKT";
    EXPECT_TRUE(QFileInfo(root + "/Log").isDir());
    // Sorted by name with case taken into account, which puts the lower-case beephigh.wav after
    // all the capitalised names.
    const QStringList clips = QDir(root + "/AUDIO_CLIPS").entryList({"*.wav"}, QDir::Files, QDir::Name);
    EXPECT_EQ(clips, (QStringList{"All_Instructions.wav", "Logged_Out.wav", "Manual_Etoken.wav",
                                  "NotGiven_Correct_Etoken.wav", "Reset_Paper_Mode.wav", "Reset_Real_Mode.wav",
                                  "System_Ready_Paper.wav", "beephigh.wav"}));
    EXPECT_TRUE(GUI->Audio_Dir_Exist);
    // The emotion list is written with its eleven default words; D5 shows the first.
    QFile emotions(root + "/Setup_Emotion.txt");
    // An ASSERT, because the comparison below would otherwise report wrong contents when the file
    // is simply missing.
    ASSERT_TRUE(emotions.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(emotions.readAll()),
              "Afraid\nAnxious\nDepression\nDesperation\nEuphoric\nExcited\nHopeful\nOptimistic\nPanicked\n"
              "Relieved\nThrilled\n");
    EXPECT_EQ(Win->text("D5"), "Afraid");
    EXPECT_EQ(JOL->Setup_Emotion.size(), 11);
    // Every cell has its font: Arial at the base size, D3 Menlo four points larger.
    EXPECT_EQ(Win->cell("C9")->font().family(), "Arial");
    EXPECT_EQ(Win->cell("C9")->font().pointSize(), base_font_size);
    EXPECT_EQ(Win->cell("D3")->font().family(), "Menlo");
    EXPECT_EQ(Win->cell("D3")->font().pointSize(), base_font_size + 4);
    EXPECT_EQ(rest->requests(), 1) << "the first broker client asks the REST root once";
    EXPECT_EQ(Win->windowTitle(), "Jolvane-VOKT (v500.1)");
    EXPECT_EQ(Win->size(), QSize(960, 510));
    EXPECT_EQ(Win->minimumSize(), QSize(918, 432));
    // Without this hint the title bar offers no close button; a close request that arrives another
    // way is covered by the last test.
    EXPECT_FALSE(Win->windowFlags() & Qt::WindowCloseButtonHint);
}

// A home from an earlier run: the audio folder exists but holds no clips, and the emotion file has
// a line of several words, an indented line and an empty line.
class StartedWithEmptyAudioFolder : public StartedShell {
    void beforeStartup() override {
        // Creates JOL_VOKT along with the audio folder; without it the file below could not be
        // opened.
        QDir().mkpath(home->path() + "/JOL_VOKT/AUDIO_CLIPS");
        QFile f(home->path() + "/JOL_VOKT/Setup_Emotion.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Calm and steady\n  Focused\n\nIgnored\n");
    }
};

TEST_F(StartedWithEmptyAudioFolder, ALaterRunLeavesTheAudioFolderAndTheEmotionFileAlone) {
    EXPECT_TRUE(QDir(home->path() + "/JOL_VOKT/AUDIO_CLIPS").isEmpty());
    // Each line gives its first word, leading spaces ignored, and the list ends at the empty line:
    // "Calm and steady" becomes "Calm", "  Focused" becomes "Focused", and "Ignored" is not
    // reached.
    EXPECT_EQ(JOL->Setup_Emotion, (QStringList{"Calm", "Focused"}));
    EXPECT_EQ(Win->text("D5"), "Calm");
    QFile f(home->path() + "/JOL_VOKT/Setup_Emotion.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte, so a rewrite with the shortened words or the default list would
    // show.
    EXPECT_EQ(f.readAll(), "Calm and steady\n  Focused\n\nIgnored\n");
    // The folder itself is there, so the flag depends on the clips in it and not just on the
    // folder.
    EXPECT_FALSE(GUI->Audio_Dir_Exist);
    EXPECT_TRUE(Print_Console->plainText().contains("❌ Audio folder/files not found:"));
}

TEST_F(StartedShell, StartUpSetsTheHandshakeLegChoicesAndPacing) {
    EXPECT_EQ(JOL->SharedPVar.value(0), "NIFTY");
    EXPECT_EQ(JOL->SharedPVar.value(1), "NIFTY");
    EXPECT_TRUE(JOL->oc_symbol.isEmpty()) << "the handshake stays unsettled until sign-in";
    // Tied to ZDelay first and to the number on the next line, so a failure tells whether the link
    // or the value changed.
    EXPECT_EQ(JOL->qel_main_interval, JOL->ZDelay);
    EXPECT_EQ(JOL->ZDelay, 5000);
    for (Leg l : ALL_LEGS) {
        EXPECT_TRUE(JOL->leg[l].SharedPVar.empty());
        EXPECT_EQ(GUI->leg[l].E17flag, "NORMAL");
        // Compared with the index's own default, since the legs need not share one value.
        EXPECT_EQ(GUI->leg[l].H_Value, indexInfo(l).defPP);
    }
    EXPECT_EQ(GUI->H17_Value, 2.0);
    // No cycle runs before sign-in, but each timer knows its pass.
    for (const char *t : {"NF_BUY", "BNF_BUY", "SNX_BUY", "QEL_MAIN"}) {
        // Two separate things: a timer can have its pass defined without being scheduled. Sign-in
        // needs the first, and the second must not happen yet.
        EXPECT_FALSE(schedule_active(t)) << t;
        EXPECT_TRUE(Timers::defined(t)) << t;
    }
}

TEST_F(StartedShell, TheConsoleOpensWithTheBanner) {
    const QStringList lines = Print_Console->plainText().split('\n');
    // Stops the test here when the console is too short, because the indexing below would run past
    // the end of the list.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QString(59, '*'));
    EXPECT_EQ(lines[1], "Jolvane-VOKT (v500.1)");
    EXPECT_EQ(lines[2], "Welcome to Live Market Rule Based Trading By Tarrowen");
    // On a first run the clips have just been copied, so the warning that the empty audio folder
    // brings must be absent.
    EXPECT_FALSE(Print_Console->plainText().contains("Audio folder/files not found"));
    EXPECT_EQ(Print_Console->windowTitle(), "Console Details");
}

// Token file cases: (content or none) -> user id, token, exists.
struct TokenCase {
    const char *name;
    const char *content;  // nullptr: no file
    // For the cases without a usable file, this and the token are the defaults that must remain in
    // place.
    const char *userId;
    const char *token;
    bool exists;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in place of the
// struct's raw bytes.
inline void PrintTo(const TokenCase &c, std::ostream *os) { *os << c.name; }

// StartedShell is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class TokenFileAtStartUp : public StartedShell, public ::testing::WithParamInterface<TokenCase> {
    void beforeStartup() override {
        const TokenCase &c = GetParam();
        // A null content means no file at all, while the empty string still creates a file with
        // nothing in it.
        if (!c.content)
            return;
        QDir().mkpath(home->path() + "/JOL_VOKT");
        QFile f(home->path() + "/JOL_VOKT/Etoken.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                     QFileDevice::ReadOther | QFileDevice::WriteOther));
    }
};

// The user id is the first six characters of the first line, so "AB1234XY" gives "AB1234". A line
// end after the token does not make a third line, and its carriage return is dropped. One line,
// three lines or an empty file leave the defaults and a false flag.
TEST_P(TokenFileAtStartUp, ReadsUserIdAndTokenOnlyFromExactlyTwoLines) {
    const TokenCase &c = GetParam();
    EXPECT_EQ(JOL->your_user_id, c.userId);
    EXPECT_EQ(JOL->enctoken, c.token);
    EXPECT_EQ(JOL->Etoken_File_Exists, c.exists);
    // "tok" begins every token in the table, so one search covers all the cases.
    EXPECT_FALSE(Print_Console->plainText().contains("tok")) << "the token is not printed";
    // Written with the group and others allowed in (0646), the file is the owner's only now.
    if (c.content) {
        // Checked for each case that has a file, including those whose contents are turned down.
        // The mask leaves out the file type bits that st_mode also carries.
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(home->path() + "/JOL_VOKT/Etoken.txt").constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenFileAtStartUp,
    ::testing::Values(TokenCase{"NoFile", nullptr, "User-ID", "Zelkin", false},
                      TokenCase{"TwoLines", "AB1234\ntok+en/==", "AB1234", "tok+en/==", true},
                      TokenCase{"LongFirstLine", "AB1234XY\ntoken", "AB1234", "token", true},
                      TokenCase{"LineEndAfterToken", "AB1234\r\ntoken\r\n", "AB1234", "token", true},
                      TokenCase{"OneLine", "AB1234", "User-ID", "Zelkin", false},
                      TokenCase{"ThreeLines", "AB1234\ntoken\nmore", "User-ID", "Zelkin", false},
                      TokenCase{"Empty", "", "User-ID", "Zelkin", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FailedStart, UnreachableBrokerEndsBeforeAnyWindowWithANonZeroStatus) {
    // A home of its own, handed to the child through HOME, keeps the run away from the user's real
    // folder.
    FreshHome home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("JOL_OMS_HOST", "http://127.0.0.1:1");
    // Lets the program run on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    // Looks in JOL_BIN_DIR if it is set, otherwise next to the test program.
    p.start(qEnvironmentVariable("JOL_BIN_DIR", QCoreApplication::applicationDirPath()) + "/jolvane-vokt", QStringList());
    // The exit code and the full output are only meaningful once the process has ended, so a
    // timeout stops the test here.
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              "Please Check Internet Connection or Zerodha Login\n\n\n\n"
              "Please Check Internet Connection to get Exchange Data\n\n");
    // The home folder is made before the broker is tried; no console PDF is written.
    EXPECT_TRUE(QFileInfo(home.path() + "/JOL_VOKT/Log").isDir());
    EXPECT_TRUE(QDir(home.path() + "/JOL_VOKT/Log").entryList({"*.pdf"}).isEmpty());
}

TEST_F(StartedShell, TheWindowManagerCannotCloseTheMainWindow) {
    // The native window behind the widget. Closing it takes the path of a request from the window
    // system, while Win->close() further down comes from inside the program; both must be refused.
    QWindow *handle = Win->windowHandle();
    ASSERT_NE(handle, nullptr);
    // A close from the window system (title bar, Alt+F4) is refused.
    EXPECT_FALSE(handle->close());
    // Handles whatever the refused close left in the queue, so a window hidden late would still be
    // noticed.
    QApplication::processEvents();
    EXPECT_TRUE(Win->isVisible());
    EXPECT_TRUE(Print_Console->isVisible());
    EXPECT_FALSE(Win->close());
    EXPECT_TRUE(Win->isVisible());
    // The program's own ending (a failed sign-in closes all windows) still closes it.
    Win->allowClose();
    // The same call that was refused above, so allowClose() alone makes the difference.
    EXPECT_TRUE(handle->close());
    EXPECT_FALSE(Win->isVisible());
}
