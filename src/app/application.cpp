#include "app/application.h"

#include "broker/exchange_download.h"
#include "broker/kite_app.h"
#include "broker/sign_in.h"
#include "commands/install_handlers.h"
#include "entry/entry_cycle.h"
#include "feed/main_cycle.h"
#include "feed/tick_handler.h"
#include "shell/console.h"
#include "shell/emotion.h"
#include "shell/globals.h"
#include "shell/main_window.h"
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
#include <QLoggingCategory>
#include <QScreen>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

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

    Win->buildCells();
    installHandlers();
    WidgetStylesUpdate(all_widgets, base_font_size);
    Win->show();

    Print_Console = new ANSIConsole(Paths::log_folder());
    Print_Console->show();
    if (QWidget *d0 = Win->cell("D0"))
        d0->setFocus();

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

int run_jolvane(int argc, char **argv) {
    // The libraries' warnings stay out of the trader's way.
    QLoggingCategory::setFilterRules("*.debug=false\n*.warning=false\n*.info=false");
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    int appArgc = 1;
    char *appArgv[] = {argc > 0 ? argv[0] : const_cast<char *>("jolvane-vokt"), nullptr};
    QApplication application(appArgc, appArgv);
    app = &application;
    if (!startup())
        return 1;
    const int rc = application.exec();
    return rc != 0 ? rc : quitStatus();
}
