// Start-up to the main window, as a trader launches the program: from the launch of the
// process to its main window's first paint (done: the window, its cells and the frame
// sent to the display), on a real display server (Xvfb) with a window manager
// (openbox), against the smallest Qt program showing one window of the same size
// (jol_min_window), timed the same way: launch and mark are read off the system's
// monotonic clock, the mark being the line each program writes after its first paint
// when JOL_MARK_FIRST_PAINT is set. The programs are launched in turn, seven times each
// after one launch of each to warm the disk cache and to make the program's folders as
// a trader's second start finds them; the medians and their ratio are reported, with
// the spread.
//
// The program draws with Qt's raster engine only (AA_ForceRasterWidgets): the smallest
// Qt window is timed as Qt makes it by default (ratio, the goal's figure) and also with
// that attribute set (ratio_to_raster_only: what the program's own cells, fonts and
// console add to a window that does the same work).
//
// The program runs against the sandbox broker (a program of its own, serving the
// full-size list), with a session token file as a trader's machine has it. Xvfb and
// openbox are started by this program on a free display and ended with it; without
// them the benchmark reports an error instead of a figure.
#include "support/sandbox_program.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 7;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

QString binDir() { return qEnvironmentVariable("JOL_BIN_DIR", QCoreApplication::applicationDirPath()); }

// Xvfb on a display it picks itself, and openbox on it.
class Display {
public:
    bool start(QString &why) {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        const QString wm = QStandardPaths::findExecutable("openbox");
        if (xvfb.isEmpty() || wm.isEmpty()) {
            why = "Xvfb and openbox are needed (scripts/deps installs them)";
            return false;
        }
        server_.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        QByteArray number;
        while (!number.endsWith('\n') && server_.waitForReadyRead(10000))
            number += server_.readAllStandardOutput();
        if (number.trimmed().isEmpty()) {
            why = "Xvfb did not start";
            return false;
        }
        name_ = ":" + QString::fromLatin1(number.trimmed());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", name_);
        wm_.setProcessEnvironment(env);
        wm_.start(wm, {"--sm-disable"});
        if (!wm_.waitForStarted(5000)) {
            why = "openbox did not start";
            return false;
        }
        // The manager has taken the screen once it names itself on the root window.
        const QString xprop = QStandardPaths::findExecutable("xprop");
        for (int i = 0; i < 100; ++i) {
            if (xprop.isEmpty()) {
                QThread::msleep(1000);
                break;
            }
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(xprop, {"-root", "_NET_SUPPORTING_WM_CHECK"});
            p.waitForFinished(2000);
            if (p.readAllStandardOutput().contains("window id"))
                break;
            QThread::msleep(50);
        }
        return true;
    }
    ~Display() {
        for (QProcess *p : {&wm_, &server_}) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(1000);
        }
    }
    const QString &name() const { return name_; }

private:
    QProcess server_;
    QProcess wm_;
    QString name_;
};

struct Launch {
    QString program;
    QProcessEnvironment env;
    QStringList args;
};

// Milliseconds from the launch to the first-paint mark; negative when there was none.
double timeToFirstPaint(const Launch &l) {
    QProcess p;
    p.setProcessEnvironment(l.env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setReadChannel(QProcess::StandardError);
    const double launched = nowMs();
    p.start(l.program, l.args);
    QByteArray err;
    double painted = -1;
    const double deadline = launched + 20000;
    while (painted < 0 && nowMs() < deadline) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError();
        const int at = err.indexOf("JOL_FIRST_PAINT main ");
        const int end = at < 0 ? -1 : err.indexOf('\n', at);
        if (end > 0)
            painted = err.mid(at + 21, end - at - 21).toDouble() / 1000.0;
    }
    p.kill();
    p.waitForFinished(5000);
    return painted < 0 ? -1 : painted - launched;
}

struct Figures {
    std::vector<double> program, smallest, rasterOnly;
    QString error;
};
Figures g_figures;

void measure(Figures &f) {
    Display display;
    if (!display.start(f.error))
        return;
    SandboxProgram sandbox({"--port", "0", "--ws-port", "0", "--full-list", "--clock", "2026-12-14T09:00:00"});
    if (sandbox.restUrl().isEmpty()) {
        f.error = "the sandbox broker did not start (is build/bin/sandbox-broker built?)";
        return;
    }
    // The sandbox makes its full list at the first request for it, holding its lock a
    // good part of a second: made before the clock starts, as the broker has its own.
    {
        QNetworkAccessManager net;
        QNetworkReply *reply = net.get(QNetworkRequest(QUrl(sandbox.restUrl() + "/instruments")));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        const bool listed = reply->isFinished() && reply->error() == QNetworkReply::NoError;
        delete reply;
        if (!listed) {
            f.error = "the sandbox broker served no instrument list";
            return;
        }
    }
    QTemporaryDir home;
    QDir().mkpath(home.path() + "/JOL_VOKT");
    QFile token(home.path() + "/JOL_VOKT/Etoken.txt");
    if (!token.open(QIODevice::WriteOnly)) {
        f.error = "no session token file";
        return;
    }
    token.write("AB1234\nsandbox+demo/token==");
    token.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display.name());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", home.path());
    env.insert("JOL_MARK_FIRST_PAINT", "1");
    env.insert("JOL_OMS_HOST", QString::fromUtf8(sandbox.line("REST")));
    env.insert("JOL_INSTRUMENTS_HOST", QString::fromUtf8(sandbox.line("REST")));
    env.insert("JOL_WS_HOST", QString::fromUtf8(sandbox.line("WS")));
    env.insert("JOL_WS_API_KEY", QString::fromUtf8(sandbox.line("API_KEY")));
    env.insert("JOL_CLOCK", QString::fromUtf8(sandbox.line("CLOCK")));
    env.insert("JOL_AUDIO_PLAYER", "/bin/true");
    const Launch program{binDir() + "/jolvane-vokt", env, {}};
    const Launch smallest{binDir() + "/jol_min_window", env, {}};
    const Launch rasterOnly{binDir() + "/jol_min_window", env, {"--raster-only"}};

    for (const Launch *l : {&program, &smallest, &rasterOnly})
        if (timeToFirstPaint(*l) < 0) {
            f.error = "no first-paint mark from " + l->program;
            return;
        }
    for (int i = 0; i < kRounds; ++i) {
        const double a = timeToFirstPaint(program);
        const double b = timeToFirstPaint(smallest);
        const double c = timeToFirstPaint(rasterOnly);
        if (a < 0 || b < 0 || c < 0) {
            f.error = "a launch gave no first-paint mark";
            return;
        }
        f.program.push_back(a);
        f.smallest.push_back(b);
        f.rasterOnly.push_back(c);
    }
}

void BM_StartupToMainWindow(benchmark::State &state) {
    for (auto _ : state) {
    }
    if (!g_figures.error.isEmpty()) {
        state.SkipWithError(qPrintable(g_figures.error));
        return;
    }
    const auto &a = g_figures.program;
    const auto &b = g_figures.smallest;
    state.counters["program_ms"] = median(a);
    state.counters["program_min_ms"] = *std::min_element(a.begin(), a.end());
    state.counters["program_max_ms"] = *std::max_element(a.begin(), a.end());
    state.counters["smallest_ms"] = median(b);
    state.counters["smallest_min_ms"] = *std::min_element(b.begin(), b.end());
    state.counters["smallest_max_ms"] = *std::max_element(b.begin(), b.end());
    state.counters["ratio"] = median(a) / median(b);
    state.counters["raster_only_ms"] = median(g_figures.rasterOnly);
    state.counters["ratio_to_raster_only"] = median(a) / median(g_figures.rasterOnly);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    measure(g_figures);
    std::fprintf(stderr, "display: Xvfb with openbox\n");
    for (size_t i = 0; i < g_figures.program.size(); ++i)
        std::fprintf(stderr, "round %zu: program %.1f ms, smallest Qt window %.1f ms (raster only %.1f ms)\n", i + 1,
                     g_figures.program[i], g_figures.smallest[i], g_figures.rasterOnly[i]);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("BM_StartupToMainWindow", BM_StartupToMainWindow)->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
