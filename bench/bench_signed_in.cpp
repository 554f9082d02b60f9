// The signed-in program as a trader runs it, measured from inside: the sandbox broker
// runs as a separate process serving the full-size instrument list (so its own memory
// is not counted) and sends a tick batch every 10 ms; this process starts up, signs
// in through the profile menu and the login dialog, and waits until the ladder is
// full. Then it reports
//   - BM_ResidentAfterSignIn: VmRSS and VmHWM from /proc/self/status (MB);
//   - BM_CpuAt100Batches: the process's CPU time over 10 s of that feed, as a share of
//     one core, with the batches processed meanwhile;
//   - the start-up time (process start to the main window shown) and the sign-in time.
// One iteration each: these are measurements of a whole program, not loops. The
// platform is whatever QT_QPA_PLATFORM says (offscreen when unset; run it under
// xvfb-run with QT_QPA_PLATFORM=xcb for a real display server).
//
// With --steady_seconds=N (scripts/bench --steady) it runs as a trader leaves it
// running instead: N seconds after the sign-in, every quote moving in every batch, with
// the resident size, the CPU time and the batch count sampled every second. Then
//   - BM_SteadyMemory: the resident size 30 s after the sign-in, the steady state (the
//     median of the last minute's samples), the peak (the largest of the samples and
//     the kernel's high-water mark) and their ratios;
//   - BM_SteadyCpu: the share of one core and the CPU time per processed batch from
//     30 s after the sign-in to the end.
// A line per 30 s on standard error shows the course.
#include "app/application.h"
#include "bench_window.h"
#include "proc_status.h"
#include "session/login_dialog.h"
#include "session/sign_in.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/tick.h"
#include "shell/tick_signal.h"
#include "support/sandbox_program.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVector>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kCpuSeconds = 10;
constexpr int kSettledSeconds = 30;  // the steady figures start here

// One sample of the steady run, taken every second.
struct Sample {
    double seconds = 0;  // since the sign-in completed
    double rssMb = 0;
    double cpuSeconds = 0;
    qint64 batches = 0;
};

struct Steady {
    int seconds = 0;  // 0: the quick run only
    QVector<Sample> samples;
    double hwmMb = 0;
};
Steady g_steady;

struct Measured {
    double startupMs = 0;
    double signInMs = 0;
    double rssMb = 0;
    double hwmMb = 0;
    double cpuShare = 0;
    double batchesPerSecond = 0;
    qint64 batches = 0;
};

Measured g_measured;
qint64 g_batches = 0;

bool waitFor(const std::function<bool()> &ready, int ms) {
    QElapsedTimer t;
    t.start();
    while (!ready()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}


double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Milliseconds since the process started (its start time from /proc/self/stat).
double msSinceProcessStart() {
    QFile f("/proc/self/stat");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startTicks = fields[19].toDouble();  // field 22 of the whole line
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (now.tv_sec + now.tv_nsec / 1e9 - startTicks / sysconf(_SC_CLK_TCK)) * 1000.0;
}

bool ladderFull() {
    for (const char *c : {"C2", "C3", "C4", "E2", "E3", "E4", "B2", "B3", "B4", "F2", "F3", "F4"})
        if (Win->text(c).toDouble() <= 0)
            return false;
    return true;
}

// The sandbox program next to this one; the program finds it through the URLs and
// the clock it reports.
bool pointAtSandbox(const SandboxProgram &p) {
    if (p.restUrl().isEmpty())
        return false;
    qputenv("JOL_OMS_HOST", p.line("REST"));
    qputenv("JOL_INSTRUMENTS_HOST", p.line("REST"));
    qputenv("JOL_WS_HOST", p.line("WS"));
    qputenv("JOL_WS_API_KEY", p.line("API_KEY"));
    qputenv("JOL_CLOCK", p.line("CLOCK"));
    return true;
}

bool signIn(Measured &m) {
    QElapsedTimer t;
    if (!startup())
        return false;
    m.startupMs = msSinceProcessStart();
    QObject::connect(tick_signal, &TickSignal::tick_received, [](const TickBatch &) { ++g_batches; });
    t.start();
    Win->combo("I0")->setCurrentText("Manual Login");
    if (!waitFor([] { return openLoginDialog() && openLoginDialog()->login->isEnabled(); }, 120000))
        return false;
    LoginDialog *d = openLoginDialog();
    d->userEdit->setText("AB1234");
    d->spot->setChecked(true);
    d->login->click();
    if (!waitFor([] { return signInDone(); }, 60000))
        return false;
    m.signInMs = t.elapsed();
    return waitFor(ladderFull, 60000);
}

void measure(Measured &m) {
    // Let the first batches, the candle loads and the repaints settle.
    waitFor([] { return false; }, 3000);
    m.rssMb = statusMb("VmRSS:");
    m.hwmMb = statusMb("VmHWM:");
    const qint64 batches0 = g_batches;
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(kCpuSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double seconds = wall.elapsed() / 1000.0;
    m.cpuShare = (cpuSeconds() - cpu0) / seconds;
    m.batches = g_batches - batches0;
    m.batchesPerSecond = m.batches / seconds;
}

double median(QVector<double> v) {
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const int n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Samples every second for `seconds` after the sign-in, the event loop running between.
void runSteady(Steady &st, const QElapsedTimer &sinceSignIn) {
    QEventLoop loop;
    QTimer every;
    every.setInterval(1000);
    const auto take = [&] {
        Sample x;
        x.seconds = sinceSignIn.elapsed() / 1000.0;
        x.rssMb = statusMb("VmRSS:");
        x.cpuSeconds = cpuSeconds();
        x.batches = g_batches;
        st.samples.push_back(x);
        if (st.samples.size() % 30 == 0) {
            const Sample &a = st.samples[st.samples.size() - 30];
            std::fprintf(stderr, "%5.0f s  VmRSS %6.1f MB  CPU %5.2f %% of a core  %6.1f batches/s\n", x.seconds,
                         x.rssMb, 100.0 * (x.cpuSeconds - a.cpuSeconds) / (x.seconds - a.seconds),
                         (x.batches - a.batches) / (x.seconds - a.seconds));
        }
        if (x.seconds >= st.seconds)
            loop.quit();
    };
    QObject::connect(&every, &QTimer::timeout, take);
    take();
    every.start();
    loop.exec();
    st.hwmMb = statusMb("VmHWM:");
}

const Sample *sampleAt(const Steady &st, double seconds) {
    for (const Sample &x : st.samples)
        if (x.seconds >= seconds)
            return &x;
    return nullptr;
}

void BM_SteadyMemory(benchmark::State &state) {
    for (auto _ : state) {
    }
    const Sample *settled = sampleAt(g_steady, kSettledSeconds);
    const double end = g_steady.samples.isEmpty() ? 0 : g_steady.samples.last().seconds;
    QVector<double> lastMinute;
    double largest = 0;
    for (const Sample &x : g_steady.samples) {
        if (x.seconds >= end - 60)
            lastMinute.push_back(x.rssMb);
        largest = std::max(largest, x.rssMb);
    }
    const double steady = median(lastMinute);
    const double peak = std::max(largest, g_steady.hwmMb);
    state.counters["seconds"] = end;
    state.counters["at_30s_MB"] = settled ? settled->rssMb : 0;
    state.counters["steady_MB"] = steady;
    state.counters["growth_MB"] = settled ? steady - settled->rssMb : 0;
    state.counters["steady_to_30s"] = settled && settled->rssMb > 0 ? steady / settled->rssMb : 0;
    state.counters["largest_sample_MB"] = largest;
    state.counters["VmHWM_MB"] = g_steady.hwmMb;
    state.counters["peak_to_steady"] = steady > 0 ? peak / steady : 0;
}

void BM_SteadyCpu(benchmark::State &state) {
    for (auto _ : state) {
    }
    const Sample *from = sampleAt(g_steady, kSettledSeconds);
    if (!from || g_steady.samples.isEmpty())
        return;
    const Sample &to = g_steady.samples.last();
    const double cpu = to.cpuSeconds - from->cpuSeconds;
    const double wall = to.seconds - from->seconds;
    const qint64 batches = to.batches - from->batches;
    state.counters["core_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
    state.counters["cpu_us_per_batch"] = batches > 0 ? 1e6 * cpu / batches : 0;
    state.counters["batches_per_s"] = wall > 0 ? batches / wall : 0;
}

// Takes --steady_seconds=N out of the arguments.
int steadySecondsFrom(int &argc, char **argv) {
    int seconds = 0;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a.startsWith("--steady_seconds="))
            seconds = a.mid(17).toInt();
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return seconds;
}

void BM_ResidentAfterSignIn(benchmark::State &state) {
    for (auto _ : state) {
    }
    state.counters["VmRSS_MB"] = g_measured.rssMb;
    state.counters["VmHWM_MB"] = g_measured.hwmMb;
    state.counters["startup_ms"] = g_measured.startupMs;
    state.counters["sign_in_ms"] = g_measured.signInMs;
}

void BM_CpuAt100Batches(benchmark::State &state) {
    for (auto _ : state) {
    }
    state.counters["core_percent"] = 100.0 * g_measured.cpuShare;
    state.counters["batches_per_s"] = g_measured.batchesPerSecond;
}

} // namespace

int main(int argc, char **argv) {
    g_steady.seconds = steadySecondsFrom(argc, argv);
    QTemporaryDir home;
    offscreenInHome(home);
    qputenv("JOL_AUDIO_PLAYER", "/bin/true");
    QDir().mkpath(home.path() + "/JOL_VOKT");
    QFile token(home.path() + "/JOL_VOKT/Etoken.txt");
    if (!token.open(QIODevice::WriteOnly))
        return 1;
    token.write("AB1234\nsandbox+demo/token==");
    token.close();

    setApplicationAttributes();
    int qtArgc = 1;
    QApplication qtApp(qtArgc, argv);
    QStringList sandboxArgs{"--port", "0", "--ws-port", "0", "--full-list", "--clock", "2026-12-14T10:00:00",
                            "--tick-ms", "10"};
    if (g_steady.seconds > 0)
        sandboxArgs << "--move-every-batch";
    SandboxProgram sandbox(sandboxArgs, true);
    if (!pointAtSandbox(sandbox)) {
        std::fprintf(stderr, "the sandbox broker did not start (is build/bin/sandbox-broker built?)\n");
        return 1;
    }
    if (!signIn(g_measured)) {
        std::fprintf(stderr, "the sign-in against the sandbox did not complete\n");
        return 1;
    }
    std::fprintf(stderr, "platform %s\n", qPrintable(QGuiApplication::platformName()));
    benchmark::Initialize(&argc, argv);
    if (g_steady.seconds > 0) {
        QElapsedTimer sinceSignIn;
        sinceSignIn.start();
        runSteady(g_steady, sinceSignIn);
        benchmark::RegisterBenchmark("BM_SteadyMemory", BM_SteadyMemory)->Iterations(1);
        benchmark::RegisterBenchmark("BM_SteadyCpu", BM_SteadyCpu)->Iterations(1);
    } else {
        measure(g_measured);
        benchmark::RegisterBenchmark("BM_ResidentAfterSignIn", BM_ResidentAfterSignIn)->Iterations(1);
        benchmark::RegisterBenchmark("BM_CpuAt100Batches", BM_CpuAt100Batches)->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    shutdown();
    sandbox.stop();
    return 0;
}
