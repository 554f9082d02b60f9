// The instrument list from download to sign-in: the sandbox's full-size list (about
// 95,000 rows, as the real one) arrives four times, once per exchange asked for; each
// copy is read in one scan into the cash and derivatives tables, which then move into
// the trading state and are narrowed and split as the sign-in does. Network time is
// left out: the four texts are in memory before the clock starts.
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
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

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
    std::array<QByteArray, 4> csv;  // four downloads: four separate buffers
    int rows = 0;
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

ExchangeTables readFour() {
    return buildExchangeTables(g_lists->csv[0], g_lists->csv[1], g_lists->csv[2], g_lists->csv[3]);
}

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
        readExchangeList(list, g_lists->csv[static_cast<size_t>(state.range(0))], t);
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

// Only finding the lines: the floor any reader of this text stands on.
void BM_ScanLinesOnly(benchmark::State &state) {
    for (auto _ : state) {
        int lines = 0;
        for (const QByteArray &csv : g_lists->csv) {
            const char *p = csv.constData();
            const char *end = p + csv.size();
            while (const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) {
                ++lines;
                p = nl + 1;
            }
        }
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_ScanLinesOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    Clock::freeze(QDateTime(kToday, QTime(10, 0), QTimeZone(19800)));
    sandbox::Market market(1);
    sandbox::registerUnderlyings(market);
    const sandbox::InstrumentList list = sandbox::generateInstruments(market, kToday, true, QString());
    Lists lists;
    for (QByteArray &c : lists.csv) {
        c = list.csv;
        c.detach();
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
