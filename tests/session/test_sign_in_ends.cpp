// The ways a run ends from the sign-in or the profile menu: each runs the program in a
// child process of the test (this very test program, in its child role below), which
// ends the way the program does and leaves a report of what it showed.
#include "app/application.h"
#include "session/login_dialog.h"
#include "session/sign_in.h"
#include "shell/clock.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "sign_in_rig.h"
#include "support/stall_monitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QByteArray kSavedToken = "AB1234\nsandbox+demo/token==";
const char *kScenarioVar = "JOL_TEST_SIGNIN_SCENARIO";
const char *kReportVar = "JOL_TEST_SIGNIN_REPORT";

struct Ended {
    int exitCode = -1;
    bool crashed = true;
    QStringList console;
    QStringList clips;
    QStringList pdfs;
    QString etoken;
    QString settings;
    QString errorOutput;  // the child's standard error
    QStringList tokenDialogs;  // the labels of the token dialogs that opened
    QStringList downloads;     // what the Downloads folder held at the end
    int marginsRequests = -1;  // the broker's balance endpoint, asked by the token checks too
    // The window thread's stall monitor, from the Login click on: the longest gap
    // between its 50 ms ticks, the number of failed-try lines each time it changed, and
    // the paint events counted by then.
    int maxGapMs = -1;
    QVector<int> triesSeen;
    QVector<int> paintsAtTry;
    QStringList lines(const QRegularExpression &re) const { return console.filter(re); }
    bool has(const QString &line) const { return console.contains(line); }
    bool hasPrefix(const QString &prefix) const {
        for (const QString &l : console)
            if (l.startsWith(prefix))
                return true;
        return false;
    }
};

Ended runChild(const QString &scenario) {
    QTemporaryDir dir;
    const QString report = dir.path() + "/report.json";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kScenarioVar, scenario);
    env.insert(kReportVar, report);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    p.start(QCoreApplication::applicationFilePath(),
            {"--gtest_filter=SignInChild.DISABLED_Run", "--gtest_also_run_disabled_tests"});
    Ended e;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return e;
    }
    e.errorOutput = QString::fromLocal8Bit(p.readAllStandardError());
    std::fputs(e.errorOutput.toLocal8Bit().constData(), stderr);
    e.crashed = p.exitStatus() != QProcess::NormalExit;
    e.exitCode = p.exitCode();
    QFile f(report);
    if (f.open(QIODevice::ReadOnly)) {
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        for (const QJsonValue &v : o.value("console").toArray())
            e.console << v.toString();
        for (const QJsonValue &v : o.value("clips").toArray())
            e.clips << v.toString();
        for (const QJsonValue &v : o.value("pdfs").toArray())
            e.pdfs << v.toString();
        e.etoken = o.value("etoken").toString();
        for (const QJsonValue &v : o.value("token_dialogs").toArray())
            e.tokenDialogs << v.toString();
        for (const QJsonValue &v : o.value("downloads").toArray())
            e.downloads << v.toString();
        e.marginsRequests = o.value("margins_requests").toInt(-1);
        e.settings = o.value("settings").toString();
        e.maxGapMs = o.value("max_gap_ms").toInt(-1);
        for (const QJsonValue &v : o.value("tries_seen").toArray())
            e.triesSeen << v.toInt();
        for (const QJsonValue &v : o.value("paints_at_try").toArray())
            e.paintsAtTry << v.toInt();
    }
    return e;
}

// Failed tries as the console showed them, numbered 1 to 12, and the window alive in
// between: no stall of a second, each try's line on screen while the sign-in went on
// (the monitor saw the count grow step by step), and the window repainted between them.
void expectTwelveTriesShownAsTheyCame(const Ended &e, const QString &what) {
    const QStringList tries =
        e.lines(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d, " + QRegularExpression::escape(what) +
                                   " failed \\(try \\d+ of 12\\): .+"));
    ASSERT_EQ(tries.size(), 12) << e.console.join('\n').toStdString();
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(tries[i].contains(QString("(try %1 of 12)").arg(i + 1))) << tries[i].toStdString();
    EXPECT_GE(e.maxGapMs, 0);
    EXPECT_LT(e.maxGapMs, 1000) << "the window thread was held";
    int steps = 0;
    for (int n : e.triesSeen)
        steps += n > 0 && n < 12;
    EXPECT_GE(steps, 6) << "seen: " << e.triesSeen.size();
    ASSERT_EQ(e.paintsAtTry.size(), e.triesSeen.size());
    int repainted = 0;
    for (int i = 1; i < e.paintsAtTry.size(); ++i)
        repainted += e.paintsAtTry[i] > e.paintsAtTry[i - 1];
    EXPECT_GE(repainted, steps / 2);
}

void expectClosedAfterAFailedSignIn(const Ended &e) {
    EXPECT_FALSE(e.crashed);
    EXPECT_EQ(e.exitCode, 1);
    const int banner = e.console.indexOf(QRegularExpression("^  End of Current Session Logs\\.\\.\\.\\.\\., .+"));
    ASSERT_GT(banner, 0) << e.console.join('\n').toStdString();
    EXPECT_EQ(e.console.value(banner - 1), QString(59, '*'));
    EXPECT_EQ(e.console.value(banner + 1), QString(59, '*'));
    EXPECT_TRUE(e.has("JOL closed directly from Console")) << "all windows closed, the console's closing ran";
    EXPECT_EQ(e.pdfs.size(), 1);
    EXPECT_TRUE(e.clips.contains("NotGiven_Correct_Etoken.wav")) << e.clips.join(',').toStdString();
    EXPECT_FALSE(e.hasPrefix("System is Ready"));
}

// The run ended on the placeholder user id, naming the cause on the console and on the
// error output.
void expectThePlaceholderNamed(const Ended &e) {
    expectClosedAfterAFailedSignIn(e);
    const QString cause =
        "Sign-in failed: the user id was left at \"User-ID\" in the login dialog; enter your Zerodha user id";
    EXPECT_TRUE(e.has(cause)) << e.console.join('\n').toStdString();
    EXPECT_TRUE(e.errorOutput.contains(cause + "\n")) << e.errorOutput.toStdString();
}

// Counts the paint events of every widget.
class PaintCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

TEST(SignInEnds, ThreeRefusalsEndTheRun) {
    const Ended e = runChild("three-refusals");
    expectClosedAfterAFailedSignIn(e);
    EXPECT_TRUE(e.has("Please Provide New E-Token Mannuly, (Attempt : 2/2)"));
    EXPECT_FALSE(e.has("Please Provide New E-Token Mannuly, (Attempt : 3/2)")) << "no third dialog";
    EXPECT_TRUE(e.has("You have not provided correct Etoken / User-ID"));
    EXPECT_EQ(e.etoken, "AB1234\nwrong+2==") << "the last token adopted, tried first at the next start";
}

TEST(SignInEnds, AnotherUserIdEndsTheRunWithoutTheTokenLine) {
    const Ended e = runChild("mismatch");
    expectClosedAfterAFailedSignIn(e);
    EXPECT_FALSE(e.has("You have not provided correct Etoken / User-ID"));
    EXPECT_TRUE(e.hasPrefix("Zerodha RTT : "));
}

TEST(SignInEnds, AUserIdThatIsNotLettersAndDigitsEndsTheRunLikeAnotherOne) {
    const Ended e = runChild("user-id-not-plain");
    expectClosedAfterAFailedSignIn(e);
    EXPECT_FALSE(e.has("You have not provided correct Etoken / User-ID"));
}

TEST(SignInEnds, ThePlaceholderUserIdEndsTheRunNamingTheCause) {
    const Ended e = runChild("placeholder-user-id");
    expectThePlaceholderNamed(e);
    EXPECT_TRUE(e.hasPrefix("Trying Manual Login, for User-ID : User-ID"));
}

// Browser Login finds the cookie export by the user id typed in the login dialog: with
// the placeholder still there it ends as Manual Login does, without a token asked for
// or checked, and the cookie exports go as after any sign-in attempt.
TEST(SignInEnds, BrowserLoginWithThePlaceholderUserIdEndsTheRunNamingTheCause) {
    const Ended e = runChild("browser-placeholder-user-id");
    expectThePlaceholderNamed(e);
    EXPECT_TRUE(e.hasPrefix("Trying Browser Login, for User-ID : User-ID"));
    EXPECT_TRUE(e.lines(QRegularExpression("E-Token refused")).isEmpty()) << e.console.join('\n').toStdString();
    EXPECT_FALSE(e.hasPrefix("Trying Manual Login (Browser Failed)"));
    EXPECT_TRUE(e.tokenDialogs.isEmpty()) << e.tokenDialogs.join(',').toStdString();
    EXPECT_EQ(e.marginsRequests, 0) << "no token was checked";
    EXPECT_TRUE(e.downloads.filter("cookies").isEmpty()) << e.downloads.join(',').toStdString();
    EXPECT_TRUE(e.downloads.contains("notes.txt")) << "only the cookie exports go";
}

TEST(SignInEnds, AProfileWithoutDataEndsTheRunWithTheTokenLine) {
    const Ended e = runChild("failed-profile");
    expectClosedAfterAFailedSignIn(e);
    const int line = e.console.indexOf("You have not provided correct Etoken / User-ID");
    ASSERT_GT(line, 0);
    EXPECT_EQ(e.console.value(line - 1), "") << "framed by blank lines";
    EXPECT_EQ(e.console.value(line + 1), "");
}

TEST(SignInEnds, AProbeWhoseLastAnswerHadNoDataEndsTheRun) {
    const Ended e = runChild("probe-without-answer");
    expectClosedAfterAFailedSignIn(e);
    EXPECT_FALSE(e.has("You have not provided correct Etoken / User-ID"));
}

TEST(SignInEnds, ABrokerThatStopsAnsweringEndsTheSignIn) {
    const Ended e = runChild("no-answer");
    expectClosedAfterAFailedSignIn(e);
    expectTwelveTriesShownAsTheyCame(e, "E-Token check");
    EXPECT_TRUE(e.has("Zerodha Not Responding / Check Internet Connection"));
}

TEST(SignInEnds, AHungBalanceEndpointEndsTheSignInAfterTwelveTimedOutChecks) {
    const Ended e = runChild("hung-check");
    expectClosedAfterAFailedSignIn(e);
    expectTwelveTriesShownAsTheyCame(e, "E-Token check");
    EXPECT_FALSE(e.hasPrefix("Zerodha RTT")) << "no probe after the token checks gave up";
}

TEST(SignInEnds, BalancesThatCannotBeReadEndTheSignInAfterTwelveTries) {
    const Ended e = runChild("balance-read-fails");
    expectClosedAfterAFailedSignIn(e);
    EXPECT_TRUE(e.hasPrefix("Zerodha RTT : ")) << "the token check and the probe were answered";
    expectTwelveTriesShownAsTheyCame(e, "Balance read");
    EXPECT_EQ(e.console.count("Zerodha Not Responding / Check Internet Connection(D)"), 4);
    EXPECT_TRUE(e.has("Zerodha Not Responding / Check Internet Connection"));
}

TEST(SignInEnds, LogoutConfirmedStoresThePaperBalancesAndQuits) {
    const Ended e = runChild("logout-yes");
    EXPECT_FALSE(e.crashed);
    EXPECT_EQ(e.exitCode, 0);
    // The ready lines carry the balances first; the logout prints them again.
    const int balances = e.console.lastIndexOf("          Your Opening Balance: 500000.0, Live Balance: 500000.0");
    ASSERT_GT(balances, e.console.indexOf("          You are in  P A P E R  Trading Mode") + 1);
    ASSERT_GT(balances, 0) << e.console.join('\n').toStdString();
    EXPECT_EQ(e.console.value(balances + 1), QString(59, '*'));
    EXPECT_TRUE(e.console.value(balances + 2).startsWith("  End of Current Session Logs....., "));
    // Before them, the placement still watched is named for the trader to check.
    EXPECT_TRUE(e.console.value(balances - 1).endsWith(", Unfollowed Order J0RS0042 still unknown, check Zerodha Orders"))
        << e.console.value(balances - 1).toStdString();
    EXPECT_EQ(e.console.value(balances + 3), QString(59, '*'));
    EXPECT_FALSE(e.has("JOL closed directly from Console"));
    EXPECT_EQ(e.pdfs.size(), 1);
    EXPECT_TRUE(e.clips.contains("Logged_Out.wav"));
    EXPECT_EQ(e.settings, "500000.00\n500000.00\n2.0\n") << "a paper-only session keeps its balances";
}

// A new opening balance typed while a leg was open and still waiting at the logout is
// dropped with a line; the file keeps the pair in force.
TEST(SignInEnds, LogoutDropsANewOpeningBalanceStillWaiting) {
    const Ended e = runChild("logout-balance-waiting");
    EXPECT_FALSE(e.crashed);
    EXPECT_EQ(e.exitCode, 0);
    const QRegularExpression waits("^\\d\\d:\\d\\d:\\d\\d, New Opening Balance waits, "
                                   "it applies at a Refresh without Running Trades$");
    ASSERT_EQ(e.lines(waits).size(), 1) << e.console.join('\n').toStdString();
    const int dropped = e.console.indexOf("New Opening Balance not applied, Running Trades were open");
    ASSERT_GT(dropped, e.console.indexOf(e.lines(waits).value(0)));
    EXPECT_EQ(e.console.value(dropped + 1), "          Your Opening Balance: 500000.0, Live Balance: 500000.0");
    EXPECT_EQ(e.settings, "500000.00\n500000.00\n2.0\n");
}

TEST(SignInEnds, CancelInTheLoginDialogQuitsWithoutALog) {
    const Ended e = runChild("cancel");
    EXPECT_FALSE(e.crashed);
    EXPECT_EQ(e.exitCode, 0);
    EXPECT_TRUE(e.pdfs.isEmpty());
    EXPECT_FALSE(e.hasPrefix("Start of New Session Log"));
}

// The child's side: one program run, driven as the trader would, then a report.
TEST(SignInChild, DISABLED_Run) {
    const QString scenario = qEnvironmentVariable(kScenarioVar);
    ASSERT_FALSE(scenario.isEmpty()) << "runs only as a child of the SignInEnds tests";
    auto *rig = new SignInRig;  // the process ends without tearing it down, as the program does
    QString user = "AB1234";
    QString menuItem = "Manual Login";
    bool logout = false, cancel = false;
    std::function<void()> beforeLogout;
    rig->writeHomeFile("JOL_VOKT/Etoken.txt", kSavedToken);
    if (scenario == "three-refusals") {
        rig->writeHomeFile("JOL_VOKT/Etoken.txt", "AB1234\nwrong+0==");
        rig->typedTokens = QStringList{"wrong+1==", "wrong+2=="};
    } else if (scenario == "mismatch") {
        rig->env->sb().addUser("ZZ9999", "zz+token==");
        user = "ZZ9999";  // the saved token belongs to AB1234
    } else if (scenario == "user-id-not-plain") {
        rig->env->sb().addUser("AB-123", "other+token==");
        rig->writeHomeFile("JOL_VOKT/Etoken.txt", "AB-123\nother+token==");
        user.clear();  // the id read at start-up stays in the dialog
    } else if (scenario == "placeholder-user-id") {
        // No token file: the dialog keeps the placeholder id; the typed token is good.
        QFile::remove(rig->home() + "/JOL_VOKT/Etoken.txt");
        rig->typedTokens = QStringList{"sandbox+demo/token=="};
        user.clear();
    } else if (scenario == "browser-placeholder-user-id") {
        // No token file, so the dialog keeps the placeholder id; the trader's cookie
        // exports (two of them) wait in Downloads, and a token would be typed if asked.
        QFile::remove(rig->home() + "/JOL_VOKT/Etoken.txt");
        rig->writeHomeFile("Downloads/cookies.txt", sandboxCookieExport("AB1234", "sandbox+demo/token=="));
        rig->writeHomeFile("Downloads/cookies (1).txt", sandboxCookieExport("AB1234", "sandbox+demo/token=="));
        rig->writeHomeFile("Downloads/notes.txt", "kept");
        rig->typedTokens = QStringList{"sandbox+demo/token=="};
        menuItem = "Browser Login";
        user.clear();
    } else if (scenario == "failed-profile") {
        rig->env->sb().failNext("profile", SandboxFault::Kind::NullData);
    } else if (scenario == "probe-without-answer") {
        // The token check and the first probe request are answered; the other four
        // come back without data.
        rig->env->sb().failNext("margins", SandboxFault::Kind::NullData, 4, {}, 2);
    } else if (scenario == "no-answer") {
        rig->env->sb().failNext("margins", SandboxFault::Kind::Transport, 1000);
    } else if (scenario == "hung-check") {
        rig->env->sb().hang("margins");
        qputenv("JOL_REQUEST_TIMEOUT_MS", "300");
    } else if (scenario == "balance-read-fails") {
        // The token check and the five probes are answered, no balance read is.
        rig->env->sb().failNext("margins", SandboxFault::Kind::Transport, 1000, {}, 6);
    } else if (scenario == "logout-yes") {
        logout = true;
        rig->questionAnswer = QMessageBox::Yes;
        // A placement whose answer was lost and whose order never showed.
        beforeLogout = [] {
            JOL->Order_Watch = Watch::lost(JOL->Order_Watch, NF,
                                           {"NIFTY26DEC22000CE", OrderSide::Sell, 65, "J0RS0042"}, Clock::now());
        };
    } else if (scenario == "logout-balance-waiting") {
        logout = true;
        rig->questionAnswer = QMessageBox::Yes;
        // A leg open while the trader types a new opening balance and says Yes.
        beforeLogout = [] {
            JOL->leg[NF].LEG = true;
            QLineEdit *f17 = Win->edit("F17");
            f17->setText("60000");
            emit f17->returnPressed();
            JOL->leg[NF].LEG = false;
        };
    } else if (scenario == "cancel") {
        cancel = true;
    }
    ASSERT_TRUE(rig->start());
    QTimer::singleShot(0, [rig, menuItem] { rig->choose(menuItem); });
    auto *drive = new QTimer;
    bool loggedIn = false, loggedOut = false;
    QObject::connect(drive, &QTimer::timeout, [&, rig] {
        LoginDialog *d = openLoginDialog();
        if (cancel && d) {
            d->cancel->click();
            cancel = false;
        } else if (!loggedIn && d && d->login->isEnabled()) {
            loggedIn = true;
            if (!user.isNull())
                d->userEdit->setText(user);
            d->login->click();
        } else if (logout && signInDone() && !loggedOut) {
            loggedOut = true;
            if (beforeLogout)
                beforeLogout();
            rig->choose("Logout");
        }
    });
    drive->start(50);

    // The stall monitor, from the Login click on, also noting how the failed tries
    // appeared on the console and how often the window was painted by then.
    PaintCounter paints;
    qApp->installEventFilter(&paints);
    QJsonArray triesSeen, paintsAtTry;
    auto *monitor = new StallMonitor([&] {
        const int tries = rig->consoleLines().filter(QRegularExpression(" failed \\(try \\d+ of 12\\): ")).size();
        if (triesSeen.isEmpty() || triesSeen.last().toInt() != tries) {
            triesSeen.append(tries);
            paintsAtTry.append(paints.count);
        }
    });
    auto *startMonitor = new QTimer;
    QObject::connect(startMonitor, &QTimer::timeout, [&] {
        if (loggedIn && !monitor->running())
            monitor->start();
    });
    startMonitor->start(10);

    QTimer::singleShot(60000, [] { QCoreApplication::exit(99); });
    const int rc = QCoreApplication::exec();
    drive->stop();
    startMonitor->stop();
    monitor->stop();

    // Clips play in processes of their own; give the last one a moment to be noted.
    QElapsedTimer t;
    t.start();
    int seen = -1;
    while (t.elapsed() < 3000) {
        const int n = rig->playedClips().size();
        if (n == seen)
            break;
        seen = n;
        QThread::msleep(300);
    }
    QJsonObject o;
    o["console"] = QJsonArray::fromStringList(rig->consoleLines());
    o["clips"] = QJsonArray::fromStringList(rig->playedClips());
    o["pdfs"] = QJsonArray::fromStringList(QDir(rig->home() + "/JOL_VOKT/Log").entryList({"Trade_Log_*.pdf"}));
    o["etoken"] = QString::fromUtf8(rig->readHomeFile("JOL_VOKT/Etoken.txt"));
    o["token_dialogs"] = QJsonArray::fromStringList(rig->tokenLabels);
    o["downloads"] = QJsonArray::fromStringList(QDir(rig->home() + "/Downloads").entryList(QDir::Files));
    o["margins_requests"] = rig->requests("margins");
    o["settings"] = QString::fromUtf8(rig->readHomeFile("JOL_VOKT/Log/Settings.txt"));
    o["max_gap_ms"] = loggedIn ? monitor->maxGapMs() : -1;
    o["tries_seen"] = triesSeen;
    o["paints_at_try"] = paintsAtTry;
    QFile report(qEnvironmentVariable(kReportVar));
    if (report.open(QIODevice::WriteOnly))
        report.write(QJsonDocument(o).toJson());
    report.close();
    std::fflush(stdout);
    std::_Exit(rc != 0 ? rc : quitStatus());
}
