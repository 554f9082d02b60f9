#include "session/sign_in.h"

#include "broker/account.h"
#include "broker/broker_worker.h"
#include "broker/kite_app.h"
#include "broker/latency.h"
#include "broker/settings_file.h"
#include "candles/candles.h"
#include "dialogs/alerts.h"
#include "feed/status_cycle.h"
#include "session/instrument_download.h"
#include "session/instrument_prep.h"
#include "session/login_dialog.h"
#include "session/logout.h"
#include "session/session_token.h"
#include "shell/clock.h"
#include "shell/console.h"
#include "shell/emotion.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/print.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/style.h"
#include "shell/timers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>

namespace {

enum class Phase { Idle, Waiting, Running, Done, Failed };
Phase g_phase = Phase::Idle;
bool g_pollPending = false;
// The running sign-in's waits and continuations hang on this object: when a test or
// the shutdown tears the session down, they go with it.
QObject *g_flow = nullptr;

// The sign-in goes on in steps: each broker read runs on the broker worker and its
// result, back on the window thread, starts the next step.
void afterTokens(TokenCheck tokens);
void afterProfile(bool ok);
void afterSecondClient();
void afterBalances(bool ok);

// A step's result still belongs to the sign-in that is running.
bool flowAlive(const QPointer<QObject> &flow) { return flow && JOL && g_phase == Phase::Running; }

// A new client for the token in force (and the user id, when given): its first request
// goes to the broker from the worker; when it got no answer the sign-in goes on with the
// previous client, after `failureLine`.
void rebuildClient(const QString &userId, const char *failureLine, std::function<void()> next) {
    QPointer<QObject> flow = g_flow;
    BrokerWorker::post<std::optional<QString>>(
        BrokerWorker::Kind::SignIn, reachOnce, [userId, failureLine, next, flow](std::optional<QString> unreached) {
            if (!flowAlive(flow))
                return;
            try {
                if (unreached)
                    throw KiteException("No answer");
                kite = userId.isNull() ? std::make_unique<KiteApp>(KiteApp::Quiet{}, JOL->enctoken)
                                       : std::make_unique<KiteApp>(KiteApp::Quiet{}, JOL->enctoken, userId);
            } catch (const std::exception &) {
                Print(failureLine);
            }
            next();
        });
}

// No broker account has the placeholder id: a sign-in that fails with it says so rather
// than end in silence.
void printPlaceholderUserIdCause() {
    printEndingCause(red(QString("Sign-in failed: the user id was left at \"%1\" in the login dialog; "
                                 "enter your Zerodha user id")
                             .arg(PLACEHOLDER_USER_ID)));
}

void deleteCookieFiles() {
    QDir downloads(Paths::download_folder());
    for (const QString &name : downloads.entryList({"cookies*.txt"}, QDir::Files | QDir::Hidden))
        QFile::remove(downloads.filePath(name));
}

// The latency class, then the profile's user id against the one entered: both on the
// broker worker, the results taken in on the window thread.
struct ProbeAndProfile {
    LatencyProbe probe;
    std::optional<QJsonObject> profile;  // absent: the profile request failed
};

ProbeAndProfile probeAndProfile(KiteApp *k) {
    ProbeAndProfile r;
    r.probe = probeLatency(k);
    if (!k)
        return r;
    BrokerWorker::sleep(500);
    try {
        r.profile = k->profile();
    } catch (const std::exception &) {
        r.profile.reset();
    }
    return r;
}

// False when the sign-in has failed.
bool takeProbeAndProfile(const ProbeAndProfile &r) {
    reportLatencyProbe(r.probe, ProbeLines::SignIn, true);
    switch (checkProfile(r.profile, JOL->your_user_id, r.probe.lastAnswer.has_value())) {
    case ProfileCheck::Passed:
        return true;
    case ProfileCheck::FailedTokenOrUserId:
        Print("\nYou have not provided correct Etoken / User-ID\n");
        return false;
    case ProfileCheck::Failed:
        return false;
    }
    return false;
}

void readSettingsFile() {
    const QString path = Paths::TxtSettingPath();
    if (!QFile::exists(path))
        return;
    auto corrupted = [] { Print("          Default Setting File is Corrupted,\n          Please Save Default Setting"); };
    const QStringList lines = SettingsFile::lines(path);
    if (lines.size() != 3) {
        corrupted();
        return;
    }
    double v[3];
    for (int i = 0; i < 3; ++i) {
        if (!Num::parse(lines[i], &v[i])) {
            corrupted();
            return;
        }
        if (GUI->A16flag == "PAPER_ONLY" && i == 0) {
            GUI->F17_Value = v[0];
            GUI->F17_Value_Prv = v[0];
            JOL->Opening_Balance = v[0];
            Win->setText("F17", Num::fixed2(v[0]));
        } else if (GUI->A16flag == "PAPER_ONLY" && i == 1) {
            GUI->G17_Value = v[1];
            JOL->Live_Balance = v[1];
            Win->setText("G17", Num::fixed2(v[1]));
        } else if (i == 2) {
            GUI->H17_Value = v[2];
            if (GUI->G17_Value <= 0) {
                GUI->H17_Value = 0.0;
                Win->setText("H17", "0.0");
            } else {
                Win->setText("H17", Num::fixed2(GUI->H17_Value));
            }
        }
    }
}

void expiryDays() {
    try {
        const QString today = Clock::today().toString("yyyy-MM-dd");
        for (Leg l : ALL_LEGS) {
            if (Win->text(indexInfo(l).expiryCombo) != today)
                continue;
            const QString name = indexInfo(l).name;
            QTimer::singleShot(2, [name] { ExpiryDayPopup(name); });
            GUI->leg[l].G12flag = "F ( P / L )-100%";
            if (l == NF)
                Win->setText("G12", GUI->leg[l].G12flag);
        }
    } catch (const std::exception &) {
    }
}

void createSettingsFileIfMissing() {
    const QString path = Paths::TxtSettingPath();
    if (QFile::exists(path))
        return;
    double live = 0;
    if (!Num::parse(Win->text("G17"), &live) || live <= 0) {
        GUI->H17_Value = 0.0;
        Win->setText("H17", "0.0");
    }
    SettingsFile::writeWhole(path, JOL->Opening_Balance, JOL->Live_Balance, GUI->H17_Value);
}

void signIn() {
    delete g_flow;
    g_flow = new QObject;
    // The token in force, checked (and replaced after refusals).
    JOL->User_Prv_Etoken = JOL->enctoken;
    rebuildClient(QString(), "Please Check Internet Connection, Not Connecting to Zerodha ( KAPI )\n", [] {
        JOL->My_try = 0;
        Print(QString("Trying %1 Login, for User-ID : %2").arg(JOL->User_Type, JOL->your_user_id));
        if (JOL->User_Type == "Browser" && JOL->your_user_id == PLACEHOLDER_USER_ID) {
            // The cookie export is taken only for the user id typed in the login dialog,
            // and no broker account has the placeholder: no token could pass, so no
            // token is asked for.
            deleteCookieFiles();
            printPlaceholderUserIdCause();
            failSignIn();
            return;
        }
        if (JOL->User_Type == "Browser")
            Verify_Browser_Enctoken(g_flow, afterTokens);
        else
            Verify_Manual_Enctoken(g_flow, afterTokens);
    });
}

void afterTokens(TokenCheck tokens) {
    // Browser cookie exports do not outlive a sign-in attempt.
    deleteCookieFiles();
    if (tokens == TokenCheck::NoAnswer) {
        Print(red("Zerodha Not Responding / Check Internet Connection"));
        failSignIn();
        return;
    }
    QPointer<QObject> flow = g_flow;
    BrokerWorker::post<ProbeAndProfile>(BrokerWorker::Kind::SignIn, probeAndProfile, [flow](ProbeAndProfile r) {
        if (flowAlive(flow))
            afterProfile(takeProbeAndProfile(r));
    });
}

void afterProfile(bool ok) {
    if (!ok) {
        if (JOL->your_user_id == PLACEHOLDER_USER_ID)
            printPlaceholderUserIdCause();
        failSignIn();
        return;
    }
    // From here on the client carries the user id (the market-data client needs it).
    rebuildClient(JOL->your_user_id, "Please Check Internet Connection, Not Connecting to Zerodha ( KWS )\n",
                  afterSecondClient);
}

void afterSecondClient() {
    // Session mode.
    const bool both = GUI->Mode_Flag == "BOTH";
    GUI->A16flag = both ? "PAPER_REAL_BOTH" : "PAPER_ONLY";
    Win->setText("A16", both ? "PAPER\nREAL\nBOTH" : "PAPER\nONLY");
    JOL->MY_TRADE = GUI->I16flag;
    JOL->oc_symbol = "NIFTY";
    // Balances.
    JOL->NO_Response = 2;
    Get_OB_LB(g_flow, afterBalances);
}

void afterBalances(bool ok) {
    if (!ok) {
        Print(red("Zerodha Not Responding / Check Internet Connection"));
        failSignIn();
        return;
    }
    const bool both = GUI->A16flag == "PAPER_REAL_BOTH";
    JOL->Opening_Balance = Num::round2(GUI->F17_Value);
    JOL->Live_Balance = Num::round2(GUI->G17_Value);
    // Instrument tables, and on the first sign-in the feed.
    prepareInstrumentTables();
    prepareFeed();
    // A paper-and-real session takes its opening balance from the broker only.
    if (both) {
        WidgetStylesUpdate(Win->cell("F17"), std::nullopt, std::nullopt, QString("black"));
        Win->cell("F17")->setEnabled(false);
    }
    // NIFTY selected, the handshake settled.
    JOL->oc_symbol = "NIFTY";
    JOL->SharedPVar = {{0, "NIFTY"}, {1, "NIFTY"}};
    WidgetStylesUpdate(Win->cell("H2"), std::nullopt, QString("green"), QString("white"));
    // The main cycle, paced by the latency class.
    JOL->qel_main_interval = JOL->ZDelay;
    post_start_schedule("QEL_MAIN", JOL->qel_main_interval);
    // From here on I0Status equal to the user id marks the trader as signed in.
    g_phase = Phase::Done;
    GUI->I0options = QStringList{JOL->your_user_id, "Settings", "Logout"};
    refillI0();
    Win->combo("I0")->setEnabled(true);
    readSettingsFile();
    // The status cycle repeats itself from its first pass on.
    JOL->Zlatencies.clear();
    StatusJOL_UpdateFUT();
    // The ready announcement (its line gives way to the failure line of the clip).
    if (playSystemReady() != ClipStart::Failed)
        Print(QString("System is Ready to Take Positions (Underlaying : %1)").arg(JOL->JOL_OTU_option.value(1)));
    Print("          You are in  P A P E R  Trading Mode");
    Print("          Your Opening Balance: " + Num::shortest(JOL->Opening_Balance) +
          ", Live Balance: " + Num::shortest(JOL->Live_Balance));
    Print(starLine());
    Login_3MSL_Data();
    expiryDays();
    createSettingsFileIfMissing();
    // The emotion pick list.
    if (QLineEdit *d5 = Win->edit("D5")) {
        d5->setEnabled(true);
        Setup_Emotion(d5);
    }
}

} // namespace

void failSignIn() {
    g_phase = Phase::Failed;
    playNotGivenCorrectEtoken();
    printClosingBanner();
    setQuitStatus(1);
    // The console's own closing exports the PDF and ends the download.
    Win->allowClose();
    QApplication::closeAllWindows();
    QCoreApplication::exit(1);
}

void TT_Login() {
    if (g_phase == Phase::Running || g_phase == Phase::Done || g_phase == Phase::Failed)
        return;
    if (JOL->User_Type.isEmpty()) {
        if (GUI->I0Status != "Manual Login" && GUI->I0Status != "Browser Login")
            return;
        const QString kind = GUI->I0Status == "Manual Login" ? "Manual" : "Browser";
        GUI->I0options = QStringList{"Logging"};
        refillI0();
        JOL->User_Type = kind;
        Win->combo("I0")->setEnabled(false);
        Win->setText("D0", "-- PLEASE --\n-- WAIT --");
        g_phase = Phase::Waiting;
        LoginSettingPopup(nullptr);
    }
    if (JOL->Login_selected_flag) {
        // One poll chain, however often the sign-in is asked for meanwhile.
        if (!g_pollPending) {
            g_pollPending = true;
            QTimer::singleShot(1000, [] {
                g_pollPending = false;
                if (JOL && g_phase == Phase::Waiting)
                    TT_Login();
            });
        }
        return;
    }
    g_phase = Phase::Running;
    signIn();
}

ProfileCheck checkProfile(const std::optional<QJsonObject> &profile, const QString &enteredUserId,
                          bool probeAnswered) {
    if (!profile || !profile->contains("user_id"))
        return ProfileCheck::FailedTokenOrUserId;
    const QString id = profile->value("user_id").toString();
    // A user id that is not letters and digits is never taken as the trader's.
    if (!isValidUserId(id) || id != enteredUserId || !probeAnswered)
        return ProfileCheck::Failed;
    return ProfileCheck::Passed;
}

bool signInDone() { return g_phase == Phase::Done; }

void brokerShutdown() {
    // The worker first: a read still out must not call back into a session going away.
    BrokerWorker::stop();
    delete g_flow;
    g_flow = nullptr;
    stopMarketFeed();
    stopExchangeDownload();
    delete openLoginDialog();
    g_phase = Phase::Idle;
}
