#include "shell/startup.h"

#include "broker/exchange_download.h"
#include "broker/sign_in.h"
#include "commands/install_handlers.h"
#include "broker/kite_app.h"
#include "feed/tick_handler.h"
#include "shell/console.h"
#include "shell/emotion.h"
#include "shell/style.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/print.h"
#include "shell/tick_signal.h"
#include "shell/timers.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScreen>
#include <cstdio>

namespace {

void out(const char *line) {
    std::fprintf(stdout, "%s\n", line);
    std::fflush(stdout);
}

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
    if (!QFile::copy(from.absoluteFilePath(), to))
        return;
    QFile dst(to);
    dst.setPermissions(QFile(from.absoluteFilePath()).permissions());
    if (dst.open(QIODevice::ReadWrite)) {
        dst.setFileTime(from.lastModified(), QFileDevice::FileModificationTime);
        dst.setFileTime(from.lastRead(), QFileDevice::FileAccessTime);
    }
}

} // namespace

void prepareAudioFolder(const QString &audioDir, const QString &installedClips) {
    if (QFileInfo::exists(audioDir))
        return;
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
    for (const QString &name : d.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name.endsWith(".wav"))
            return true;
    return false;
}

void readTokenFile() {
    QFile f(Paths::EtokenFilePath());
    QStringList lines;
    if (f.open(QIODevice::ReadOnly)) {
        const QString content = QString::fromUtf8(f.readAll());
        lines = content.split('\n');
        // A line end after the token is not a third line.
        if (lines.size() > 1 && lines.last().isEmpty())
            lines.removeLast();
    }
    if (lines.size() == 2) {
        QString id = lines[0];
        QString token = lines[1];
        if (id.endsWith('\r'))
            id.chop(1);
        if (token.endsWith('\r'))
            token.chop(1);
        JOL->your_user_id = id.left(6);
        JOL->enctoken = token;
        JOL->Etoken_File_Exists = true;
    } else {
        JOL->your_user_id = "User-ID";
        JOL->enctoken = "Zelkin";
        JOL->Etoken_File_Exists = false;
    }
}

bool startup() {
    qRegisterMetaType<Tick>("Tick");
    qRegisterMetaType<TickBatch>("TickBatch");

    // The timer table comes first; its timers stay unconnected until scheduled.
    make_timer_table();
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
    delete GUI;
    GUI = nullptr;
    delete JOL;
    JOL = nullptr;
    ns.reset();
    destroy_timer_table();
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
