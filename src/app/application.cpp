#include "app/application.h"

#include "broker/kite_app.h"
#include "candles/candles.h"
#include "commands/install_handlers.h"
#include "commands/strike_buttons.h"
#include "dialogs/leg_reset.h"
#include "dialogs/unfollowed_orders.h"
#include "entry/entry_cycle.h"
#include "entry/lot_estimate.h"
#include "feed/deferred_calls.h"
#include "feed/main_cycle.h"
#include "feed/tick_handler.h"
#include "session/instrument_download.h"
#include "session/logout.h"
#include "session/sign_in.h"
#include "shell/clock.h"
#include "shell/console.h"
#include "shell/emotion.h"
#include "shell/first_paint.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/order_tag.h"
#include "shell/print.h"
#include "shell/secrets.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/style.h"
#include "shell/tick_signal.h"
#include "shell/timers.h"
#include "trailing/trailing_cases.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <fontconfig/fontconfig.h>
#include <future>
#include <thread>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Reading the font configuration and listing the installed fonts take a good part of a
// start-up, and nothing needs them before the first cell is made: a thread of their own
// does them while the display connection is made and the broker is asked. Fontconfig
// may be set up from any thread; Qt's font database (which guards itself with a lock of
// its own) only once the application object exists.
std::thread g_fontWarmup;
std::promise<void> g_applicationMade;

void startFontWarmup() {
    g_fontWarmup = std::thread([made = g_applicationMade.get_future()]() mutable {
        FcInit();
        made.wait();
        QFontDatabase().families();
    });
}

void finishFontWarmup() {
    if (g_fontWarmup.joinable())
        g_fontWarmup.join();
}

void out(const char *line) {
    std::fprintf(stdout, "%s\n", line);
    std::fflush(stdout);
}

// Blocks of a megabyte or more (the instrument list's text, some 9 MB per download, and
// the tables read from it) are mapped on their own: freed, they go back to the system at
// once, and a growing one is moved by remapping instead of copying. Left to itself the C
// library raises that threshold to the largest block freed so far, after which the next
// lists and tables land in its heap, where a table that grows is copied (two of them
// resident for a moment, the run's peak memory) and freed texts stay resident.
void keepLargeBlocksApart() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

// The functions the timer table runs, each under its own name.
void defineTimerFunctions() {
    Timers::define("QEL_MAIN", [] { QEL_MAIN(); });
    for (Leg leg : ALL_LEGS)
        Timers::define(indexInfo(leg).entryTimer, [leg] { EntryCycle(leg); });
    // A fill hands its leg to the trailing case of its booking plan.
    Entry::setTrailingStarter([](int leg, int caseNumber) { startTrailingCase(leg, caseNumber); });
}

// What a lower folder asks of a higher one, handed down from here: the lower folder
// offers the hook, the wiring fills it.
void connectLayers() {
    // The forced logout of the main cycle waits while the session's logout question is open.
    MainCycle::setLogoutQuestionOpen(logoutQuestionOpen);
    // An entry request ended inside the system leaves the strike buttons plain.
    setStrikeButtonsPlainPainter([] { Commands::paintStrikeButtonsPlain(); });
    // The feed's deferred calls: the candle loads and the lot estimate.
    DeferredCalls::define(DeferredCalls::kLogin3MinuteLoad, [] { Login_3MSL_Data(); });
    DeferredCalls::define(DeferredCalls::kUpdate3MinuteLink, [] { Update_3MSL_Data(); });
    DeferredCalls::define(DeferredCalls::kUpdate5MinuteLink, [] { Update_5MSL_Data(); });
    for (Leg leg : ALL_LEGS)
        DeferredCalls::define(DeferredCalls::lotEstimateName(leg), [leg] { Lot_Estimate(leg); });
    // The watch of unfollowed placements takes a leg's late sales into the leg.
    UnfollowedOrders::setLateSaleHooks(lateSaleRooms, takeLateSale);
}

} // namespace

bool startup() {
    keepLargeBlocksApart();
    // Before any widget: the platform's style, painting equal palettes as one.
    QApplication::setStyle(new SharedPaletteStyle);
    qRegisterMetaType<Tick>("Tick");
    qRegisterMetaType<TickBatch>("TickBatch");

    // The timer table comes first; its timers stay unconnected until scheduled.
    make_timer_table();
    defineTimerFunctions();
    connectLayers();
    ns = std::make_shared<SharedNamespace>();

    QDir().mkpath(Paths::log_folder());
    prepareAudioFolder(Paths::audio_dir(), QCoreApplication::applicationDirPath() + "/../Resources/AUDIO_CLIPS");

    JOL = new QEL_JOL(ns);
    GUI = new QEL_GUI;
    Win = new MainWindow;
    tick_signal = new TickSignal;
    QObject::connect(tick_signal, &TickSignal::tick_received, tick_signal,
                     [](const TickBatch &ticks) { Process_KWS_Ticks(ticks); });
    GUI->Audio_Dir_Exist = audioFolderHasClips(Paths::audio_dir());

    Win->setWindowTitle(QString("Jolvane-VOKT (%1)").arg(JOL->JOL_Version));
    Win->setGeometry(300, 300, 960, 510);
    Win->setMinimumSize(918, 432);
    Win->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint |
                        Qt::WindowMaximizeButtonHint);
    Win->setStyleSheet("background-color:#D6D6D2;");
    if (QScreen *screen = QGuiApplication::primaryScreen())
        base_font_size = static_cast<int>(9.0 * 96.0 / screen->logicalDotsPerInch());

    // The first broker client, still with the placeholder token: one request to the
    // REST root tells whether the broker can be reached at all.
    bool reachable = true;
    try {
        kite = std::make_unique<KiteApp>(JOL->enctoken);
    } catch (const KiteException &) {
        reachable = false;
        out("Please Check Internet Connection or Zerodha Login");
        out("");
    }

    loadEmotionList();

    ns->df1 = JOL->instrument_nsebse;
    ns->df2 = JOL->instrument_nfobfo;
    if (!reachable || !startExchangeDownload()) {
        out("");
        out("");
        out("Please Check Internet Connection to get Exchange Data");
        out("");
        return false;
    }

    finishFontWarmup();
    Win->buildCells();
    installHandlers();
    WidgetStylesUpdate(all_widgets, base_font_size);
    FirstPaint::markWhenAsked(Win, "main");
    Win->show();

    Print_Console = new ANSIConsole(Paths::log_folder());
    Print_Console->show();
    if (QWidget *d0 = Win->cell("D0"))
        d0->setFocus();

    // Every placement of the session carries a tag of it; an order a lost answer makes
    // late is watched by it until it ends.
    OrderTags::startSession(Clock::now());
    auto *watchTimer = new QTimer(Win);
    watchTimer->setObjectName("UnfollowedOrders");
    QObject::connect(watchTimer, &QTimer::timeout, watchTimer, [] { UnfollowedOrders::poll(); });
    watchTimer->start(UnfollowedOrders::kReadEveryMs);

    Print(starLine());
    Print(QString("Jolvane-VOKT (%1)").arg(JOL->JOL_Version));
    Print("Welcome to Live Market Rule Based Trading By Tarrowen");
    if (!GUI->Audio_Dir_Exist)
        Print("❌ Audio folder/files not found:");

    JOL->qel_main_interval = JOL->ZDelay;
    JOL->SharedPVar = {{0, "NIFTY"}, {1, "NIFTY"}};
    for (Leg l : ALL_LEGS) {
        JOL->leg[l].SharedPVar.clear();
        GUI->leg[l].E17flag = "NORMAL";
    }
    readTokenFile();

    Win->raise();
    Win->activateWindow();
    return true;
}

void shutdown() {
    brokerShutdown();
    delete Print_Console;
    Print_Console = nullptr;
    delete Win;
    Win = nullptr;
    all_widgets.clear();
    delete tick_signal;
    tick_signal = nullptr;
    kite.reset();
    releaseAudioPlayer();
    delete GUI;
    GUI = nullptr;
    delete JOL;
    JOL = nullptr;
    ns.reset();
    destroy_timer_table();
    Secrets::forget();
}

void setApplicationAttributes() {
    // The libraries' warnings stay out of the trader's way.
    QLoggingCategory::setFilterRules("*.debug=false\n*.warning=false\n*.info=false");
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // The windows are drawn by Qt's raster engine only: without this, making the first
    // window loads and sets up the system's OpenGL driver (some 50 ms under Xvfb, a
    // third of the start-up, and tens of megabytes resident), although the program
    // draws nothing with OpenGL.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}

int run_jolvane(int argc, char **argv) {
    setApplicationAttributes();
    startFontWarmup();
    int appArgc = 1;
    char *appArgv[] = {argc > 0 ? argv[0] : const_cast<char *>("jolvane-vokt"), nullptr};
    QApplication application(appArgc, appArgv);
    app = &application;
    g_applicationMade.set_value();
    const bool started = startup();
    finishFontWarmup();
    if (!started)
        return 1;
    const int rc = application.exec();
    return rc != 0 ? rc : quitStatus();
}
