// The instrument list from download to sign-in: the sandbox's full-size list (about
// 115,000 rows, as the real one, with index contracts expiring years out: about a fifth
// of its derivative rows lie beyond the 120 days the program trades) arrives four
// times, once per exchange asked for; each copy is read in one scan into the cash and
// derivatives tables, which then move into the trading state and are narrowed and
// split as the sign-in does. Network time is left out: the four texts are in memory
// before the clock starts.
//
// BM_FarExpiriesAgainstNear times, round by round in the same run, the whole path on
// that list, on the same list with the rows beyond the window removed, and a scan that
// only finds every line end of the four buffers, and reports the medians and ratios.
//
// Besides the time, each benchmark reports what it allocates per iteration
// (malloc_bytes, malloc_calls): this program counts every malloc, calloc and realloc
// of the process, Qt's included.
#include "broker/exchange_download.h"
#include "instruments.h"
#include "market.h"
#include "session/instrument_prep.h"
#include "shell/clock.h"
#include "shell/globals.h"

#include <QCoreApplication>
#include <QTimeZone>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

// Allocation counting: the executable's malloc family wraps the C library's (not in a
// sanitizer build, whose runtime owns malloc; the counts then read 0).
#if defined(__SANITIZE_ADDRESS__)
#define JOL_COUNT_MALLOC 0
#else
#define JOL_COUNT_MALLOC 1
#endif

namespace {
std::atomic<quint64> g_bytes{0};
std::atomic<quint64> g_calls{0};
[[maybe_unused]] void counted(size_t n) {
    g_bytes.fetch_add(n, std::memory_order_relaxed);
    g_calls.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

#if JOL_COUNT_MALLOC
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);


void *malloc(size_t n) {
    counted(n);
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t size) {
    counted(n * size);
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n) {
    counted(n);
    return __libc_realloc(p, n);
}
void free(void *p) { __libc_free(p); }
}
#endif

namespace {

const QDate kToday(2026, 12, 14);

struct Lists {
    std::array<QByteArray, 4> csv;   // four downloads: four separate buffers
    std::array<QByteArray, 4> near;  // the same without the rows beyond the window
    int rows = 0;
    int nearRows = 0;
    int derivativeRows = 0;  // NFO and BFO rows of the list
    int farDerivativeRows = 0;
};
Lists *g_lists = nullptr;

struct Allocations {
    quint64 bytes0 = g_bytes.load();
    quint64 calls0 = g_calls.load();
    void report(benchmark::State &state) const {
        const double n = static_cast<double>(state.iterations());
        state.counters["malloc_bytes"] = static_cast<double>(g_bytes.load() - bytes0) / n;
        state.counters["malloc_calls"] = static_cast<double>(g_calls.load() - calls0) / n;
    }
};

// As the download reads them: the derivatives tradable today only.
ExchangeTables readFour(const std::array<QByteArray, 4> &csv) {
    return buildExchangeTables(csv[0], csv[1], csv[2], csv[3], kToday);
}
ExchangeTables readFour() { return readFour(g_lists->csv); }

// The tables as the login dialog hands them over and the sign-in prepares them.
void signInTables(ExchangeTables &t) {
    JOL->instrument_nsebse = std::move(t.cash);
    JOL->instrument_nfobfo = std::move(t.derivatives);
    prepareInstrumentTables();
}

// The whole path: the four reads and the sign-in's tables.
void BM_DownloadToSignIn(benchmark::State &state) {
    Allocations a;
    for (auto _ : state) {
        ExchangeTables t = readFour();
        signInTables(t);
        benchmark::DoNotOptimize(JOL->df_opt.size());
    }
    a.report(state);
    state.counters["rows_in_list"] = g_lists->rows;
    state.counters["far_derivative_rows"] = g_lists->farDerivativeRows;
    state.counters["cash_rows"] = JOL->instrument_nsebse.size();
    state.counters["derivative_rows"] = JOL->instrument_nfobfo.size();
    state.counters["futures_rows"] = JOL->fut_exchange_nfobfo->size();
    state.counters["option_rows"] = JOL->opt_exchange_nfobfo->size();
}
BENCHMARK(BM_DownloadToSignIn)->Unit(benchmark::kMillisecond);

// One list on its own, by exchange.
void BM_ReadOneList(benchmark::State &state) {
    const auto list = static_cast<ExchangeList>(state.range(0));
    Allocations a;
    int rows = 0;
    for (auto _ : state) {
        ExchangeTables t;
        readExchangeList(list, g_lists->csv[static_cast<size_t>(state.range(0))], t, kToday);
        rows = t.cash.size() + t.derivatives.size();
        benchmark::DoNotOptimize(rows);
    }
    a.report(state);
    state.counters["rows_kept"] = rows;
}
BENCHMARK(BM_ReadOneList)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgName("NSE0_NFO1_BSE2_BFO3")->Unit(benchmark::kMillisecond);

// The sign-in's part alone: narrowing and the futures and option selections.
void BM_SignInTablesOnly(benchmark::State &state) {
    const ExchangeTables once = readFour();
    Allocations a;
    for (auto _ : state) {
        state.PauseTiming();
        ExchangeTables t = once;
        t.derivatives.detach();
        state.ResumeTiming();
        signInTables(t);
    }
    a.report(state);
}
BENCHMARK(BM_SignInTablesOnly)->Unit(benchmark::kMillisecond);

int lineEnds(const std::array<QByteArray, 4> &lists) {
    int lines = 0;
    for (const QByteArray &csv : lists) {
        const char *p = csv.constData();
        const char *end = p + csv.size();
        while (const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) {
            ++lines;
            p = nl + 1;
        }
    }
    return lines;
}

// Only finding the lines: the floor any reader of this text stands on.
void BM_ScanLinesOnly(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(lineEnds(g_lists->csv));
}
BENCHMARK(BM_ScanLinesOnly)->Unit(benchmark::kMillisecond);

double msOf(const std::function<void()> &f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The list as the broker sends it against the same list without its far expiries, and
// against the line scan: one round times each of the three, so that the machine's
// changing load falls on all of them alike.
void BM_FarExpiriesAgainstNear(benchmark::State &state) {
    std::vector<double> far, near, scan;
    for (auto _ : state) {
        far.push_back(msOf([] {
            ExchangeTables t = readFour(g_lists->csv);
            signInTables(t);
        }));
        const int farOptions = JOL->df_opt.size();
        near.push_back(msOf([] {
            ExchangeTables t = readFour(g_lists->near);
            signInTables(t);
        }));
        if (JOL->df_opt.size() != farOptions)
            state.SkipWithError("the two lists gave different option tables");
        scan.push_back(msOf([] { benchmark::DoNotOptimize(lineEnds(g_lists->csv)); }));
    }
    state.counters["far_ms"] = median(far);
    state.counters["near_ms"] = median(near);
    state.counters["scan_ms"] = median(scan);
    state.counters["far_to_near"] = median(far) / median(near);
    state.counters["far_to_scan"] = median(far) / median(scan);
    state.counters["near_to_scan"] = median(near) / median(scan);
    state.counters["far_share"] =
        static_cast<double>(g_lists->farDerivativeRows) / std::max(1, g_lists->derivativeRows);
}
BENCHMARK(BM_FarExpiriesAgainstNear)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    Clock::freeze(QDateTime(kToday, QTime(10, 0), QTimeZone(19800)));
    sandbox::Market market(1);
    sandbox::registerUnderlyings(market);
    const sandbox::InstrumentList list = sandbox::generateInstruments(market, kToday, true, QString());
    // The same text without the derivative rows that expire beyond the window.
    QByteArray near;
    near.reserve(list.csv.size());
    Lists lists;
    const QDate last = kToday.addDays(120);
    for (const QByteArray &line : list.csv.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = line.split(',');
        const bool derivative = f.last() == "NFO" || f.last() == "BFO";
        const QDate expiry = QDate::fromString(QString::fromLatin1(f.value(5)), Qt::ISODate);
        const bool far = derivative && expiry.isValid() && expiry > last;
        lists.derivativeRows += derivative;
        lists.farDerivativeRows += far;
        if (!far) {
            near += line;
            near += '\n';
            ++lists.nearRows;
        }
    }
    for (size_t i = 0; i < 4; ++i) {
        lists.csv[i] = list.csv;
        lists.csv[i].detach();
        lists.near[i] = near;
        lists.near[i].detach();
    }
    lists.rows = list.rows.size();
    g_lists = &lists;
    ns = std::make_shared<SharedNamespace>();
    JOL = new QEL_JOL(ns);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    delete JOL;
    JOL = nullptr;
    ns.reset();
    g_lists = nullptr;
    return 0;
}
