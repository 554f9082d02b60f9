// The sign-in from the profile menu to a running session, against the sandbox.
#include "feed/kite_ticker.h"
#include "session/instrument_download.h"
#include "session/instrument_prep.h"
#include "session/login_dialog.h"
#include "session/sign_in.h"
#include "shell/clock.h"
#include "shell/console.h"
#include "shell/modal.h"
#include "shell/print.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/timers.h"
#include "sign_in_rig.h"

#include <QComboBox>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const QString kToken = SandboxBroker::demoToken();
// The user id stands on the first line and the token on the second, with no line break at the end.
// Tests compare the stored file with this byte for byte, so an added line break or space would
// fail them.
const QByteArray kSavedToken = "AB1234\nsandbox+demo/token==";

// The lines from the first one equal to `first`, or that start with it.
int indexOf(const QStringList &lines, const QString &prefix, int from = 0) {
    // A negative start counts as 0. Searches can therefore be chained: one that begins at an
    // earlier miss (-1) starts again at the top instead of reading outside the list, and the
    // caller has to compare the positions to notice the miss.
    for (int i = qMax(0, from); i < lines.size(); ++i)
        if (lines[i].startsWith(prefix))
            return i;
    return -1;
}

QStringList comboItems(const QString &name) {
    QStringList out;
    QComboBox *c = Win->combo(name);
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

} // namespace

class SignIn : public ::testing::Test {
protected:
    // Starts the program with this token file and signs in by hand as AB1234, the
    // token dialog answered with `typed` in turn.
    bool signInManually(const QByteArray &tokenFile, const QStringList &typed) {
        // The token file and the typed answers are in place before the program starts, because the
        // start-up reads the file and the dialogs may come at any moment after the login. A false
        // return means one of the steps failed, and the steps after it were skipped, so callers
        // wrap this in ASSERT_TRUE.
        rig.writeHomeFile("JOL_VOKT/Etoken.txt", tokenFile);
        rig.typedTokens = typed;
        if (!rig.start())
            return false;
        rig.choose("Manual Login");
        return rig.loginAs("AB1234") && rig.waitSignedIn();
    }

    // GoogleTest builds a new fixture for each test, so a rig's recorded dialogs and prepared
    // answers do not carry over to the next test.
    SignInRig rig;
};

TEST_F(SignIn, ASavedTokenThatChecksOutReachesTheReadyLines) {
    rig.writeHomeFile("JOL_VOKT/Etoken.txt", kSavedToken);
    rig.writeHomeFile("Downloads/cookies.txt", "{}");
    rig.writeHomeFile("Downloads/cookies (1).txt", "{}");
    rig.writeHomeFile("Downloads/notes.txt", "keep");
    ASSERT_TRUE(rig.start());
    rig.choose("Manual Login");
    // Checked before the login is confirmed: once the session stands, the same combo box is
    // enabled again and holds the user id, Settings and Logout.
    EXPECT_EQ(comboItems("I0"), QStringList{"Logging"});
    EXPECT_FALSE(Win->combo("I0")->isEnabled());
    EXPECT_EQ(Win->text("D0"), "-- PLEASE --\n-- WAIT --");
    ASSERT_TRUE(rig.loginAs("AB1234"));
    ASSERT_TRUE(rig.waitSignedIn());

    const QStringList lines = rig.consoleLines();
    // Each search begins at the previous hit, so the four positions prove the order of the lines.
    // If the RTT line were absent, rtt would be -1 and the search for the ready line would start
    // at the top and might succeed, but rtt > trying would still fail.
    const int start = indexOf(lines, "Start of New Session Log, ");
    const int trying = indexOf(lines, "Trying Manual Login, for User-ID : AB1234", start);
    const int rtt = indexOf(lines, "Zerodha RTT : ", trying);
    const int ready = indexOf(lines, "System is Ready to Take Positions (Underlaying : FUTURE)", rtt);
    ASSERT_TRUE(start >= 0 && trying > start && rtt > trying && ready > rtt) << lines.join('\n').toStdString();
    EXPECT_TRUE(QRegularExpression("^Zerodha RTT : \\d+\\.\\d\\d ms, SD RTT: \\d+\\.\\d\\d ms, \\(1000\\) ms$")
                    .match(lines[rtt])
                    .hasMatch())
        << lines[rtt].toStdString();
    // The three lines must follow the ready line directly; one printed in between fails the
    // comparison. With fewer lines left, mid() returns a shorter list, which fails too without
    // reading past the end.
    EXPECT_EQ(lines.mid(ready + 1, 3),
              (QStringList{"          You are in  P A P E R  Trading Mode",
                           "          Your Opening Balance: 500000.0, Live Balance: 500000.0", QString(59, '*')}));
    EXPECT_TRUE(rig.tokenLabels.isEmpty()) << "no token dialog";
    EXPECT_EQ(rig.readHomeFile("JOL_VOKT/Etoken.txt"), kSavedToken);

    // Session, balances, pacing and menu.
    EXPECT_EQ(GUI->A16flag, "PAPER_ONLY");
    EXPECT_EQ(Win->text("A16"), "PAPER\nONLY");
    EXPECT_EQ(JOL->MY_TRADE, "PAPER");
    EXPECT_EQ(JOL->oc_symbol, "NIFTY");
    EXPECT_EQ(JOL->SharedPVar.value(0), "NIFTY");
    EXPECT_EQ(JOL->SharedPVar.value(1), "NIFTY");
    EXPECT_TRUE(Win->cell("H2")->styleSheet().contains("background-color: green"));
    EXPECT_EQ(Win->text("A6"), "1");
    EXPECT_EQ(JOL->ZDelay, 1000);
    EXPECT_EQ(JOL->qel_main_interval, 1000);
    EXPECT_EQ(Win->text("F17"), "500000.00");
    EXPECT_EQ(Win->text("G17"), "500000.00");
    EXPECT_TRUE(Win->cell("F17")->isEnabled());
    EXPECT_EQ(comboItems("I0"), (QStringList{"AB1234", "Settings", "Logout"}));
    EXPECT_TRUE(Win->combo("I0")->isEnabled());
    EXPECT_TRUE(signedIn());
    EXPECT_TRUE(Win->cell("D5")->isEnabled());
    // One value a line: opening balance, live balance, then the risk that H17 shows. This test
    // wrote no settings file, so the sign-in itself created this one from the broker's balances
    // and a risk of 2.0.
    EXPECT_EQ(rig.readHomeFile("JOL_VOKT/Log/Settings.txt"), "500000.0\n500000.0\n2.0\n");
    // Runs the event loop for a moment, so that work queued by the sign-in is done before the
    // schedule is looked up.
    QTest::qWait(20);
    EXPECT_TRUE(schedule_active("QEL_MAIN"));
    EXPECT_EQ(schedule_interval("QEL_MAIN"), 1000);

    // Cookie exports are gone; other downloads stay.
    EXPECT_FALSE(rig.homeFileExists("Downloads/cookies.txt"));
    EXPECT_FALSE(rig.homeFileExists("Downloads/cookies (1).txt"));
    EXPECT_TRUE(rig.homeFileExists("Downloads/notes.txt"));

    // Instruments: narrowed, expiry lists, futures, subscriptions, feed.
    const QDate today = Clock::today();
    for (const Instrument &r : JOL->instrument_nfobfo) {
        // The expiry is optional, so its presence is tested before it is dereferenced. Both ends
        // of the window count: an expiry today and one exactly 120 days ahead are kept.
        ASSERT_TRUE(r.expiry && *r.expiry >= today && *r.expiry <= today.addDays(120));
        // Catches SENSEX futures with a digit right before FUT. A symbol ending in 26DECFUT
        // passes, one ending in 04FUT would fail.
        EXPECT_FALSE(r.tradingsymbol.startsWith("SENSEX") && r.instrument_type == "FUT" &&
                     r.tradingsymbol.toString().contains(QRegularExpression("\\dFUT$")));
    }
    // At most five dates are taken, in the order the sandbox lists them, under the same 120-day
    // window as the instrument table. The combo box and the leg's own list must both show exactly
    // these.
    QStringList nearest;
    for (const QDate &d : rig.env->sb().optionExpiries("NIFTY"))
        if (d >= today && d <= today.addDays(120) && nearest.size() < 5)
            nearest << d.toString("yyyy-MM-dd");
    EXPECT_EQ(comboItems("B17"), nearest);
    EXPECT_EQ(GUI->leg[NF].expiryOptions, nearest);
    EXPECT_EQ(JOL->mkt[NF].FUT_TF_Symbol, rig.env->sb().futureSymbol("NIFTY"));
    EXPECT_EQ(JOL->mkt[SNX].FUT_TF_Symbol, rig.env->sb().futureSymbol("SENSEX"));
    // Keyed by token, so the comparison with the program's map does not depend on the order of
    // insertion. Each leg gives two entries, its index and its future.
    std::map<qint64, QString> want;
    for (Leg l : ALL_LEGS) {
        want[rig.env->sb().tokenOf(indexInfo(l).feedSymbol)] = indexInfo(l).feedSymbol;
        want[rig.env->sb().tokenOf(rig.env->sb().futureSymbol(indexInfo(l).name))] = rig.env->sb().futureSymbol(indexInfo(l).name);
    }
    // The tick handler adds the ladder options as soon as the first batches arrive.
    std::map<qint64, QString> have;
    for (const auto &e : JOL->KWS_Subscribe_Tokens)
        if (!e.second.isOption)
            have[e.first] = e.second.symbol;
    EXPECT_EQ(have, want);
    ASSERT_NE(kws_nse, nullptr);
    // The connection is made while the event loop runs, which qWaitFor keeps going; it returns as
    // soon as the condition holds. The test stops here on a timeout, since without a connection
    // the waits below could only time out as well.
    ASSERT_TRUE(QTest::qWaitFor([] { return kws_nse->is_connected(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Asks that the wanted tokens are among those subscribed, not that the sets are equal,
            // because ladder options may have joined them by now. The cast matches the sandbox's
            // 32-bit tokens to the 64-bit keys.
            const QVector<quint32> subscribed = rig.env->sb().subscribedTokens();
            for (const auto &w : want)
                if (!subscribed.contains(static_cast<quint32>(w.first)))
                    return false;
            return true;
        },
        5000));
    EXPECT_FALSE(JOL->Ready_Once);

    // At the wire, tokens go out in the order the map was built: the three futures, the
    // three indices, then each index's ladder options as the tick handler adds them
    // (calls, then puts, each by ascending strike).
    QVector<qint64> built;
    // A vector this time, because here the order matters: futures first, then the indices. These
    // tokens must open the first subscribe message and every later one is compared through its
    // last.
    for (const char *name : {"NIFTY", "BANKNIFTY", "SENSEX"})
        built << rig.env->sb().tokenOf(rig.env->sb().futureSymbol(name));
    for (Leg l : ALL_LEGS)
        built << rig.env->sb().tokenOf(indexInfo(l).feedSymbol);
    const auto subscriptions = [&] {
        QVector<QVector<qint64>> out;
        for (const QString &line : rig.env->sb().wsLog()) {
            // The offset of 6 skips the marker up to the brace (a space, the word text, a space),
            // so the JSON handed to the parser begins with its opening brace. Log lines without
            // the marker are not text frames of this kind and are passed over.
            const int at = line.indexOf(" text {");
            if (at < 0)
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line.mid(at + 6).toUtf8()).object();
            // Other actions are skipped. So is text that does not parse: it gives an empty object,
            // whose action is an empty string.
            if (o.value("a").toString() != "subscribe")
                continue;
            QVector<qint64> tokens;
            // JSON numbers arrive as doubles, which hold whole numbers exactly up to 2^53, so a
            // 32-bit token survives the conversion unchanged.
            for (const QJsonValue &v : o.value("v").toArray())
                tokens << static_cast<qint64>(v.toDouble());
            out << tokens;
        }
        return out;
    };
    // At least two messages are needed: the first carries the futures and indices alone, a later
    // one repeats them and adds the options. More may have come by the time the list is read,
    // hence last() rather than the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return subscriptions().size() >= 2; }, 5000));
    const QVector<QVector<qint64>> sent = subscriptions();
    EXPECT_EQ(sent.first(), built);
    const QVector<qint64> later = sent.last();
    ASSERT_GT(later.size(), built.size());
    EXPECT_EQ(later.mid(0, built.size()), built);
    QStringList options;
    for (qint64 t : later.mid(built.size()))
        options << rig.env->sb().symbolOf(static_cast<quint32>(t));
    // The expected order is made by sorting what was sent, so this proves the order of the options
    // and not which strikes are among them.
    QStringList expectedOrder = options;
    std::stable_sort(expectedOrder.begin(), expectedOrder.end(), [&](const QString &a, const QString &b) {
        // Index groups keep their order of arrival; within one, calls before puts by strike.
        const auto group = [&](const QString &s) {
            // A group's rank is the position of its first option in the list as sent. Five letters
            // tell the indices apart: NIFTY, BANKN, SENSE. The lookup reads the unsorted list, so
            // the ranks stay fixed while the copy is being sorted.
            for (int i = 0; i < options.size(); ++i)
                if (options[i].left(5) == s.left(5))
                    return i;
            return -1;
        };
        if (group(a) != group(b))
            return group(a) < group(b);
        if (a.right(2) != b.right(2))
            return a.endsWith("CE");
        // Comparing text gives the order of the strikes as long as the expiry is the same and the
        // strikes have equally many digits, as with 22000CE before 22050CE.
        return a < b;
    });
    EXPECT_EQ(options, expectedOrder);

    // Clips play in processes of their own, so the note that one was played can come after the
    // session is ready.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.playedClips().contains("System_Ready_Paper.wav"); }, 3000));
    EXPECT_TRUE(rig.playedClips().contains("All_Instructions.wav"));
}

TEST_F(SignIn, ARefusedSavedTokenIsDeletedAndTheTypedOneWrittenAndChecked) {
    rig.writeHomeFile("JOL_VOKT/Etoken.txt", "AB1234\nold+token==");
    rig.typedTokens = QStringList{"  " + kToken + "  "};
    bool tokenFileGoneAtTheDialog = false;
    ASSERT_TRUE(rig.start());
    rig.choose("Manual Login");
    ASSERT_TRUE(rig.loginAs("AB1234"));
    // The file is gone while the dialog is open.
    Modal::Answerer answer = [&](QDialog *d) {
        tokenFileGoneAtTheDialog = !rig.homeFileExists("JOL_VOKT/Etoken.txt");
        qobject_cast<QInputDialog *>(d)->setTextValue("  " + kToken + "  ");
        rig.tokenLabels << qobject_cast<QInputDialog *>(d)->labelText();
        return int(QDialog::Accepted);
    };
    // From here this answerer takes the token dialog in place of the rig's own, which is why it
    // records the label itself. It refers to locals of this test and must not be called after the
    // test body ends.
    Modal::setAnswerer(answer);
    ASSERT_TRUE(rig.waitSignedIn());
    EXPECT_TRUE(tokenFileGoneAtTheDialog);
    // The two counters differ. The dialog counts token checks, and the saved token used up the
    // first of three; the console line counts the requests for a new token, of which this is the
    // first of two.
    EXPECT_EQ(rig.tokenLabels, QStringList{"Enctoken (Attempt: 2/3)"});
    EXPECT_GE(indexOf(rig.consoleLines(), "Please Provide New E-Token Mannuly, (Attempt : 1/2)"), 0);
    EXPECT_EQ(rig.readHomeFile("JOL_VOKT/Etoken.txt"), "AB1234\n" + kToken.toUtf8()) << "trimmed";
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(rig.home() + "/JOL_VOKT/Etoken.txt").constData(), &st), 0);
    // The mask drops the file type bits that stat also returns, leaving the permissions: read and
    // write for the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(JOL->enctoken, kToken);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.playedClips().contains("Manual_Etoken.wav"); }, 3000));
    EXPECT_FALSE(Print_Console->plainText().contains("sandbox+demo")) << "the token is never printed";
}

TEST_F(SignIn, EveryTokenTakenInIsMaskedHoweverShortAndLaterRefused) {
    ASSERT_TRUE(signInManually("AB1234\nold+token==", {"short+1", kToken}));
    // Neither refused token is the one in force any more; both stay secrets.
    Print("tokens old+token==, short+1 and " + kToken + "; short+12 and 1 stay");
    // Tokens are masked as whole words: short+1 is hidden while short+12, which begins with it,
    // stays. The mask has eight characters for a short token and a long one alike, so it does not
    // show the length.
    EXPECT_TRUE(rig.consoleLines().contains("tokens ********, ******** and ********; short+12 and 1 stay"))
        << rig.consoleLines().join('\n').toStdString();
}

TEST_F(SignIn, BrowserLoginTakesTheTokenFromTheCookieExportAtTheFirstRefusal) {
    rig.writeHomeFile("Downloads/cookies.txt", sandboxCookieExport("AB1234", kToken));
    ASSERT_TRUE(rig.start());
    // Without a token file the session starts with this placeholder. It goes through the first
    // check and is refused, and that refusal is what leads to the cookie export.
    EXPECT_EQ(JOL->enctoken, "Zelkin");
    rig.choose("Browser Login");
    ASSERT_TRUE(rig.loginAs("AB1234"));
    ASSERT_TRUE(rig.waitSignedIn());
    EXPECT_TRUE(rig.tokenLabels.isEmpty());
    EXPECT_GE(indexOf(rig.consoleLines(), "Trying Browser Login, for User-ID : AB1234"), 0);
    EXPECT_EQ(rig.readHomeFile("JOL_VOKT/Etoken.txt"), "AB1234\n" + kToken.toUtf8());
    EXPECT_FALSE(rig.homeFileExists("Downloads/cookies.txt"));
}

TEST_F(SignIn, BrowserLoginWithoutACookieExportAsksAtTheSecondRefusal) {
    rig.typedTokens = QStringList{kToken};
    ASSERT_TRUE(rig.start());
    rig.choose("Browser Login");
    ASSERT_TRUE(rig.loginAs("AB1234"));
    ASSERT_TRUE(rig.waitSignedIn());
    const QStringList lines = rig.consoleLines();
    const int notFound = indexOf(lines, "Cookie File Not Found");
    const int refused = indexOf(lines, "E-Token refused", notFound);
    const int manual = indexOf(lines, "Trying Manual Login (Browser Failed), for User-ID : AB1234", refused);
    EXPECT_TRUE(notFound >= 0 && refused > notFound && manual > refused) << lines.join('\n').toStdString();
    // The refused placeholder counts as the first attempt and the absent cookie file as the
    // second, so one dialog is left, labelled 3/3.
    EXPECT_EQ(rig.tokenLabels, QStringList{"Enctoken (Attempt: 3/3)"});
    // The saved placeholder was refused by the broker; the empty token never reached it.
    // The status cycle's sample runs on the broker worker: wait for it, the next one
    // comes two seconds later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.requests("margins") >= 2 + 5 + 1 + 1; }, 3000));
    // The wait above accepts nine or more requests; this exact comparison then fails if there was
    // a tenth.
    EXPECT_EQ(rig.requests("margins"), 2 + 5 + 1 + 1)
        << "two checks, the five probes, the balance read, the status cycle's first sampling pass";
}

TEST_F(SignIn, AnInvalidTypedTokenIsARefusalWithoutARequest) {
    // The first typed text holds a space and a line break. It uses up an attempt, as the labels
    // going from 2/3 to 3/3 show, but sends nothing: the two checks counted below are the old
    // token's and the good one's.
    ASSERT_TRUE(signInManually("AB1234\nold+token==", {"bad token\r\nX: y", kToken}));
    EXPECT_EQ(rig.tokenLabels, (QStringList{"Enctoken (Attempt: 2/3)", "Enctoken (Attempt: 3/3)"}));
    EXPECT_GE(indexOf(rig.consoleLines(), "Please Provide New E-Token Mannuly, (Attempt : 2/2)"), 0);
    // The status cycle's sample runs on the broker worker: wait for it, the next one
    // comes two seconds later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.requests("margins") >= 2 + 5 + 1 + 1; }, 3000));
    EXPECT_EQ(rig.requests("margins"), 2 + 5 + 1 + 1)
        << "two checks, the five probes, the balance read, the status cycle's first sampling pass";
}

TEST_F(SignIn, ASettingsFileGivesAPaperSessionItsBalancesAndEverySessionItsRisk) {
    rig.writeHomeFile("JOL_VOKT/Etoken.txt", kSavedToken);
    rig.writeHomeFile("JOL_VOKT/Log/Settings.txt", "150000.5\n140000.25\n3.5\n");
    ASSERT_TRUE(rig.start());
    rig.choose("Manual Login");
    ASSERT_TRUE(rig.loginAs("AB1234"));
    ASSERT_TRUE(rig.waitSignedIn());
    // The same balance appears in three forms: 150000.50 in the cell, 150000.5 on the console and
    // as a plain number in the session. The file must come back unchanged, with 140000.25 keeping
    // both decimals.
    EXPECT_EQ(Win->text("F17"), "150000.50");
    EXPECT_EQ(Win->text("G17"), "140000.25");
    EXPECT_EQ(Win->text("H17"), "3.50");
    EXPECT_DOUBLE_EQ(JOL->Opening_Balance, 150000.5);
    EXPECT_DOUBLE_EQ(JOL->Live_Balance, 140000.25);
    EXPECT_DOUBLE_EQ(GUI->F17_Value_Prv, 150000.5);
    EXPECT_GE(indexOf(rig.consoleLines(), "          Your Opening Balance: 150000.5, Live Balance: 140000.25"), 0);
    EXPECT_EQ(rig.readHomeFile("JOL_VOKT/Log/Settings.txt"), "150000.5\n140000.25\n3.5\n");
}

TEST_F(SignIn, APaperAndRealSessionKeepsTheBrokersBalancesAndLocksF17) {
    rig.writeHomeFile("JOL_VOKT/Etoken.txt", kSavedToken);
    rig.writeHomeFile("JOL_VOKT/Log/Settings.txt", "150000.5\n140000.25\n3.5\n");
    ASSERT_TRUE(rig.start());
    rig.choose("Manual Login");
    ASSERT_TRUE(rig.loginAs("AB1234", /*spot=*/true, /*both=*/true));
    ASSERT_TRUE(rig.waitSignedIn());
    EXPECT_EQ(GUI->A16flag, "PAPER_REAL_BOTH");
    EXPECT_EQ(Win->text("A16"), "PAPER\nREAL\nBOTH");
    // The file's 150000.5 is passed over for the broker's 500000, while its third line, the risk,
    // still applies.
    EXPECT_EQ(Win->text("F17"), "500000.00");
    EXPECT_EQ(Win->text("H17"), "3.50");
    EXPECT_FALSE(Win->cell("F17")->isEnabled());
    EXPECT_TRUE(Win->cell("F17")->styleSheet().contains("color: black"));
    EXPECT_EQ(JOL->MY_TRADE, "PAPER") << "every session starts trading PAPER";
    EXPECT_GE(indexOf(rig.consoleLines(), "System is Ready to Take Positions (Underlaying : SPOT)"), 0);
    // Read straight after the sign-in, without running the event loop in between, because arriving
    // ticks can add options to this map.
    EXPECT_EQ(JOL->KWS_Subscribe_Tokens.size(), 3u) << "SPOT: the three indices";
}

TEST_F(SignIn, ACorruptedSettingsFileIsReportedAndLeftAlone) {
    rig.writeHomeFile("JOL_VOKT/Etoken.txt", kSavedToken);
    // Two values where three are expected: the absent risk line is what makes the file count as
    // corrupted.
    rig.writeHomeFile("JOL_VOKT/Log/Settings.txt", "150000.5\n140000.25\n");
    ASSERT_TRUE(rig.start());
    rig.choose("Manual Login");
    ASSERT_TRUE(rig.loginAs("AB1234"));
    ASSERT_TRUE(rig.waitSignedIn());
    const QStringList lines = rig.consoleLines();
    const int at = indexOf(lines, "          Default Setting File is Corrupted,");
    ASSERT_GE(at, 0);
    // value() gives an empty string past the end of the list, so a report cut off after its first
    // line fails the comparison instead of reading out of range.
    EXPECT_EQ(lines.value(at + 1), "          Please Save Default Setting");
    EXPECT_EQ(Win->text("F17"), "500000.00");
    EXPECT_EQ(rig.readHomeFile("JOL_VOKT/Log/Settings.txt"), "150000.5\n140000.25\n");
}

TEST_F(SignIn, NoLiveBalanceMeansNoRisk) {
    rig.writeHomeFile("JOL_VOKT/Etoken.txt", kSavedToken);
    SandboxMargins m;
    // Both balances are set before the start, so the sign-in never sees the sandbox's usual
    // 500000. The risk then drops from the default 2.0 to 0.0, on screen and in the file.
    m.opening_balance = 0;
    m.live_balance = 0;
    rig.env->sb().setMargins(m);
    ASSERT_TRUE(rig.start());
    rig.choose("Manual Login");
    ASSERT_TRUE(rig.loginAs("AB1234"));
    ASSERT_TRUE(rig.waitSignedIn());
    EXPECT_EQ(Win->text("H17"), "0.0");
    EXPECT_EQ(rig.readHomeFile("JOL_VOKT/Log/Settings.txt"), "0.0\n0.0\n0.0\n");
}

TEST_F(SignIn, OnAnExpiryDayTheAlertOpensAndTheBookingPlanIsTheWholeLot) {
    rig.env->sb().setExpiryToday("SENSEX");
    ASSERT_TRUE(signInManually(kSavedToken, {}));
    EXPECT_EQ(Win->text("D17"), Clock::today().toString("yyyy-MM-dd"));
    EXPECT_EQ(GUI->leg[SNX].G12flag, "F ( P / L )-100%");
    EXPECT_EQ(GUI->leg[NF].G12flag, "F ( P / L )");
    EXPECT_EQ(Win->text("G12"), "F ( P / L )") << "G12 keeps NIFTY's plan";
    // Waiting for the SENSEX alert first gives the check after it some weight: by then the alerts
    // have begun to open, and none may be for NIFTY.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.boxTitles.contains("Expiry Day (SENSEX)"); }, 2000));
    EXPECT_FALSE(rig.boxTitles.contains("Expiry Day (NIFTY)"));
}

TEST_F(SignIn, ANiftyExpiryDayShowsInG12) {
    rig.env->sb().setExpiryToday("NIFTY");
    ASSERT_TRUE(signInManually(kSavedToken, {}));
    EXPECT_EQ(Win->text("G12"), "F ( P / L )-100%");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.boxTitles.contains("Expiry Day (NIFTY)"); }, 2000));
}

TEST_F(SignIn, WithoutAPlayerTheReadyLineBecomesTheFailure) {
    // The path leads to no program, so starting the player fails. It is set before the program
    // starts, ahead of the first clip.
    qputenv("JOL_AUDIO_PLAYER", "/nonexistent/player");
    ASSERT_TRUE(signInManually(kSavedToken, {}));
    const QStringList lines = rig.consoleLines();
    EXPECT_EQ(indexOf(lines, "System is Ready to Take Positions"), -1);
    const int failed = indexOf(lines, "Failed to Play Sound");
    ASSERT_GE(failed, 0);
    EXPECT_EQ(lines.value(failed + 1), "          You are in  P A P E R  Trading Mode");
}

TEST_F(SignIn, TheLoginDialogStaysOpenWhileTheSignInWaits) {
    ASSERT_TRUE(rig.start());
    rig.choose("Manual Login");
    // The event loop runs for these 2.5 seconds, so a sign-in that went on without the Login click
    // would have had time to close the dialog or ask for the profile.
    QTest::qWait(2500);
    ASSERT_NE(openLoginDialog(), nullptr);
    EXPECT_TRUE(openLoginDialog()->isVisible());
    EXPECT_EQ(GUI->I0Status, "Logging");
    EXPECT_FALSE(signInDone());
    EXPECT_EQ(rig.requests("profile"), 0);
}

TEST_F(SignIn, LogoutAnsweredNoKeepsTheSession) {
    ASSERT_TRUE(signInManually(kSavedToken, {}));
    // Values other than zero, so that finding 0 afterwards proves that the logout question reset
    // both counters even though the answer was No.
    JOL->Kws_ReconnAttempt = 5;
    JOL->Kws_DelayCounter = 7;
    QStringList itemsAtQuestion;
    // Starts as true, the opposite of what is expected, so the check also fails if the question
    // never opened and the callback never ran.
    bool enabledAtQuestion = true;
    QString text;
    rig.questionAnswer = QMessageBox::No;
    rig.onQuestion = [&](QDialog *d) {
        itemsAtQuestion = comboItems("I0");
        enabledAtQuestion = Win->combo("I0")->isEnabled();
        text = qobject_cast<QMessageBox *>(d)->text();
        EXPECT_EQ(d->parent(), nullptr);
        EXPECT_EQ(qobject_cast<QMessageBox *>(d)->defaultButton(), qobject_cast<QMessageBox *>(d)->button(QMessageBox::Yes));
    };
    rig.choose("Logout");
    EXPECT_EQ(rig.boxTitles.last(), "Confirmation");
    EXPECT_EQ(itemsAtQuestion, (QStringList{"AB1234", "Settings", "Logout"}));
    EXPECT_FALSE(enabledAtQuestion);
    EXPECT_EQ(text, "Zerodha Server Not Responding.\nMaximum Reconnection Attempts Reached. Logging Out.\n"
                    "Please, Verify all Positions are Cleared in your DMAT Account.\n\nAre you sure that you want to quit?");
    EXPECT_EQ(JOL->Kws_ReconnAttempt, 0);
    EXPECT_EQ(JOL->Kws_DelayCounter, 0);
    EXPECT_TRUE(Win->combo("I0")->isEnabled());
    EXPECT_EQ(GUI->I0Status, "AB1234");
    EXPECT_TRUE(signedIn());
}

TEST_F(SignIn, LogoutInPaperPrintsThePaperBalanceAsTheCellHoldsIt) {
    ASSERT_TRUE(signInManually(kSavedToken, {}));
    // A sale has just credited the paper balance; the status cycle has not read it back.
    Win->setText("G17", "500325.00");
    // Differs from the cell's 500325 and from the opening 500000, so the printed figure tells
    // which source the logout used.
    JOL->Live_Balance = 490250.0;
    rig.questionAnswer = QMessageBox::Yes;
    rig.choose("Logout");
    EXPECT_TRUE(rig.consoleLines().contains("          Your Opening Balance: 500000.0, Live Balance: 500325.0"))
        << rig.consoleLines().join('\n').toStdString();
    // The logout stores the balances as the cells show them, with two decimals, where the sign-in
    // writes 500000.0.
    EXPECT_EQ(rig.readHomeFile("JOL_VOKT/Log/Settings.txt"), "500000.00\n500325.00\n2.0\n");
}

TEST_F(SignIn, SettingsOpensTheWindowAndTheMenuComesBackToTheUserId) {
    ASSERT_TRUE(signInManually(kSavedToken, {}));
    QString statusWhileOpen;
    Modal::Answerer previous = [&](QDialog *d) {
        rig.boxTitles << d->windowTitle();
        statusWhileOpen = GUI->I0Status;
        return int(QDialog::Rejected);
    };
    // Stands in for the trader closing the window without saving. The status is noted inside the
    // callback because it has already gone back to the user id when the menu choice returns.
    Modal::setAnswerer(previous);
    rig.choose("Settings");
    EXPECT_EQ(rig.boxTitles.value(0), "Settings");
    EXPECT_EQ(statusWhileOpen, "Settings") << "the session commands are refused meanwhile";
    EXPECT_EQ(GUI->I0Status, "AB1234");
    EXPECT_EQ(comboItems("I0"), (QStringList{"AB1234", "Settings", "Logout"}));
    EXPECT_EQ(Win->combo("I0")->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(signedIn());
}

TEST_F(SignIn, ACutInstrumentListIsDownloadedAgainAndTheSessionHasTheWholeList) {
    // Taken before the cuts are ordered, so the expected tables come from the full list.
    const QByteArray whole = rig.env->sb().instrumentCsv();
    const ExchangeTables expected = buildExchangeTables(whole, whole, whole, whole);
    // The first two downloads end inside a BANKNIFTY option row.
    rig.env->sb().cutInstrumentLists(2);
    rig.writeHomeFile("JOL_VOKT/Etoken.txt", kSavedToken);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(exchangeDownload());
    // Must come after the start, which creates the download, and before the menu choice that leads
    // to the sign-in. The short interval keeps the two retries from using up the wait for the
    // session.
    exchangeDownload()->setRetryIntervalMs(50);
    rig.choose("Manual Login");
    ASSERT_TRUE(rig.loginAs("AB1234"));
    ASSERT_TRUE(rig.waitSignedIn());
    EXPECT_EQ(rig.requests("instruments"), 6) << "two attempts stopped at their cut list, then four downloads";

    EXPECT_EQ(JOL->instrument_nsebse.size(), expected.cash.size());
    // Narrowed with the same date limits as the session's own table, since the full list also
    // holds expiries that a session leaves out.
    const InstrumentTable derivatives = narrowDerivatives(expected.derivatives, Clock::today());
    ASSERT_EQ(JOL->instrument_nfobfo.size(), derivatives.size());
    const auto options = [](const InstrumentTable &t, const char *name) {
        int n = 0;
        // Adds 1 for an option of this index and 0 otherwise; its futures are not counted.
        for (const Instrument &r : t)
            n += r.name == name && (r.instrument_type == "CE" || r.instrument_type == "PE");
        return n;
    };
    for (const char *name : {"NIFTY", "BANKNIFTY", "SENSEX", "BANKEX"}) {
        // Without this, an index with no options on either side would pass the next comparison as
        // 0 equal to 0.
        EXPECT_GT(options(derivatives, name), 0) << name;
        EXPECT_EQ(options(JOL->instrument_nfobfo, name), options(derivatives, name)) << name;
    }
}

TEST_F(SignIn, LogoutRefusedBeforeSignInLeavesTheProfileMenu) {
    ASSERT_TRUE(rig.start());
    rig.questionAnswer = QMessageBox::No;
    rig.choose("Logout");
    // Compares the whole list, so a second box opening after the No would fail here. With no
    // session to return to, the menu goes back to its four starting entries rather than to a user
    // id.
    EXPECT_EQ(rig.boxTitles, QStringList{"Confirmation"});
    EXPECT_EQ(GUI->I0Status, "Profile");
    EXPECT_EQ(comboItems("I0"), (QStringList{"Profile", "Manual Login", "Browser Login", "Logout"}));
    EXPECT_TRUE(Win->combo("I0")->isEnabled());
}
