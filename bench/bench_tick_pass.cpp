// One pass of the tick handler as the feed delivers it: a 200-packet batch decoded
// from its wire frame, then Process_KWS_Ticks, with the full-size instrument list
// loaded (about 115,000 rows from the sandbox's generator) and the three option
// windows built from it on every pass. Reported per batch.
//
// As in a moving market, every quote moves in every batch: the passes go round 64
// frames in which each index and each option is a tick (0.05) above or below its
// value in the frame before. BM_PaintedPass adds what the window costs: the pass,
// then one synchronous repaint() of the main window, on whatever platform
// QT_QPA_PLATFORM names (offscreen when unset; xcb on Xvfb for a real display).
// BM_PassAndPostedEvents is the pass followed by what the event loop then delivers
// (the layout requests and the repaint of the changed cells), as in the running program.
#include "app/application.h"
#include "bench_window.h"
#include "broker/kite_app.h"
#include "broker/symbol_lookup.h"
#include "feed/kite_ticker.h"
#include "feed/kws_callbacks.h"
#include "feed/tick_handler.h"
#include "feed/wire_codec.h"
#include "sandbox_broker.h"
#include "session/instrument_download.h"
#include "session/instrument_prep.h"
#include "shell/clock.h"
#include "shell/globals.h"
#include "shell/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QComboBox>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QWindow>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kPackets = 200;
constexpr int kFrames = 64;

struct World {
    std::unique_ptr<SandboxBroker> sb;
    QByteArray frame;            // the 200-packet batch on the wire, prices as the sandbox has them
    QVector<QByteArray> frames;  // the same batch with every price moved, frame after frame
    int optionRows = 0;
    int instrumentRows = 0;
};

World *g_world = nullptr;

Wire::Packet indexPacket(SandboxBroker &sb, quint32 token) {
    const SandboxQuote q = sb.quote(token);
    Wire::Packet p;
    p.kind = Wire::PacketKind::IndexFull;
    p.token = token;
    p.last_price = q.last;
    p.open = q.open;
    p.high = q.high;
    p.low = q.low;
    p.close = q.close;
    return p;
}

Wire::Packet optionPacket(SandboxBroker &sb, quint32 token) {
    const SandboxQuote q = sb.quote(token);
    Wire::Packet p = indexPacket(sb, token);
    p.kind = Wire::PacketKind::Full;
    for (int i = 0; i < 5; ++i) {
        p.buy[i] = {75 * (i + 1), q.bid - 0.05 * i, static_cast<qint16>(i + 1)};
        p.sell[i] = {75 * (i + 1), q.ask + 0.05 * i, static_cast<qint16>(i + 1)};
    }
    return p;
}

// Start-up against an in-process sandbox serving the full list, the instrument tables
// as the sign-in prepares them, the spot subscriptions, an unconnected client, and a
// first pass that subscribes the ladder options.
bool buildWorld(World &w) {
    const QDateTime at(QDate(2026, 12, 14), QTime(10, 0), QTimeZone(19800));
    SandboxOptions o;
    o.clock = at;
    o.clockSpeed = 0.0;
    o.fullInstrumentList = true;
    w.sb = std::make_unique<SandboxBroker>(o);
    if (!w.sb->start())
        return false;
    qputenv("JOL_OMS_HOST", w.sb->restUrl().toUtf8());
    qputenv("JOL_INSTRUMENTS_HOST", w.sb->restUrl().toUtf8());
    qputenv("JOL_WS_HOST", w.sb->wsUrl().toUtf8());
    qputenv("JOL_AUDIO_PLAYER", "/bin/true");
    Clock::freeze(at);
    if (!startup())
        return false;
    finishExchangeDownload();
    {
        QMutexLocker g(&ns->lock);
        JOL->instrument_nsebse = ns->df1;
        JOL->instrument_nfobfo = ns->df2;
    }
    w.instrumentRows = JOL->instrument_nsebse.size() + JOL->instrument_nfobfo.size();
    prepareInstrumentTables();
    w.optionRows = JOL->df_opt.size();

    kite = std::make_unique<KiteApp>(SandboxBroker::demoToken(), SandboxBroker::demoUserId());
    JOL->JOL_OTU_option[1] = "SPOT";
    for (Leg l : ALL_LEGS) {
        QVector<QDate> expiries;
        for (const Instrument &i : JOL->df_opt)
            if (i.name == indexInfo(l).name && i.expiry && !expiries.contains(*i.expiry))
                expiries.push_back(*i.expiry);
        std::sort(expiries.begin(), expiries.end());
        if (expiries.isEmpty())
            return false;
        QComboBox *c = Win->combo(indexInfo(l).expiryCombo);
        c->clear();
        c->addItem(expiries.first().toString("yyyy-MM-dd"));
    }
    NF_BNF_SNX_FUT_SYMBOL();
    {
        QMutexLocker g(&JOL->KWS_Subscribe_Lock);
        for (Leg l : ALL_LEGS)
            JOL->KWS_Subscribe_Tokens[JOL->mkt[l].SPT_Token] = SubscribedToken{indexInfo(l).feedSymbol};
    }
    kws_nse = marketFeedFor(*kite).release();
    JOL->Ready_Once = false;
    JOL->oc_symbol = "NIFTY";

    QVector<Wire::Packet> packets;
    for (Leg l : ALL_LEGS)
        packets.push_back(indexPacket(*w.sb, static_cast<quint32>(JOL->mkt[l].SPT_Token)));
    Process_KWS_Ticks(Wire::decodeFrame(Wire::encodeBatch(packets)).ticks);
    if (JOL->KWS_OPT_Tokens.size() != 18)
        return false;
    QVector<quint32> options;
    for (const auto &kv : JOL->KWS_OPT_Tokens)
        options.push_back(static_cast<quint32>(kv.first));
    for (int i = 0; packets.size() < kPackets; ++i)
        packets.push_back(optionPacket(*w.sb, options[i % options.size()]));
    w.frame = Wire::encodeBatch(packets);

    // Frame k moves every price by `ticks(k)` ticks: 0, 1, ... 32, 31, ... 1, so that each
    // frame differs from the one before it, the last from the first included. The day's
    // high and low are widened once to take the moves, so the day levels stand still as
    // they do while an index moves inside its range.
    const auto ticks = [](int k) { return k <= kFrames / 2 ? k : kFrames - k; };
    for (Wire::Packet &p : packets) {
        p.high += 0.05 * kFrames / 2;
        p.low = std::max(0.05, p.low - 0.05);
    }
    for (int k = 0; k < kFrames; ++k) {
        QVector<Wire::Packet> moved = packets;
        const double by = 0.05 * ticks(k);
        for (Wire::Packet &p : moved) {
            p.last_price += by;
            for (int i = 0; i < 5; ++i) {
                p.buy[i].price += by;
                p.sell[i].price += by;
            }
        }
        w.frames.push_back(Wire::encodeBatch(moved));
    }
    // The moves reach the window and the quote stores: the underlying cell and an
    // option's ask change from one frame to the next.
    const auto seen = [&](int k) {
        Process_KWS_Ticks(Wire::decodeFrame(w.frames[k]).ticks);
        return std::make_pair(Win->text("D3"), JOL->KWS_OPT_Data.first().ask);
    };
    const auto first = seen(0);
    const auto second = seen(1);
    return first.first != second.first && first.second != second.second;
}

void BM_DecodeAndProcess(benchmark::State &state) {
    const QVector<QByteArray> &frames = g_world->frames;
    int k = 0;
    for (auto _ : state) {
        const Wire::FrameResult r = Wire::decodeFrame(frames[k]);
        Process_KWS_Ticks(r.ticks);
        k = (k + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["packets_per_batch"] = kPackets;
    state.counters["option_rows"] = g_world->optionRows;
    state.counters["instrument_rows"] = g_world->instrumentRows;
}
BENCHMARK(BM_DecodeAndProcess)->Unit(benchmark::kMicrosecond);

void BM_DecodeOnly(benchmark::State &state) {
    const QVector<QByteArray> &frames = g_world->frames;
    int k = 0;
    for (auto _ : state) {
        Wire::FrameResult r = Wire::decodeFrame(frames[k]);
        benchmark::DoNotOptimize(r);
        k = (k + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMicrosecond);

// The pass as the trader's screen gets it: every quote moved, then the main window
// painted at once, all of it, through to the display.
void BM_PaintedPass(benchmark::State &state) {
    const QVector<QByteArray> &frames = g_world->frames;
    int k = 0;
    for (auto _ : state) {
        const Wire::FrameResult r = Wire::decodeFrame(frames[k]);
        Process_KWS_Ticks(r.ticks);
        Win->repaint();
        k = (k + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(QGuiApplication::platformName().toStdString());
}
BENCHMARK(BM_PaintedPass)->Unit(benchmark::kMicrosecond);

// The pass as the running program completes it: then the events it posted are
// delivered, as the event loop does before it waits again: the layout requests of
// the cells whose texts changed and the repaint of those cells alone.
void BM_PassAndPostedEvents(benchmark::State &state) {
    const QVector<QByteArray> &frames = g_world->frames;
    int k = 0;
    for (auto _ : state) {
        const Wire::FrameResult r = Wire::decodeFrame(frames[k]);
        Process_KWS_Ticks(r.ticks);
        QCoreApplication::sendPostedEvents();
        k = (k + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(QGuiApplication::platformName().toStdString());
}
BENCHMARK(BM_PassAndPostedEvents)->Unit(benchmark::kMicrosecond);

// The option table made anew, as the sign-in makes it from the derivatives it keeps.
struct FreshTables {
    InstrumentTable derivatives = JOL->instrument_nfobfo;
    void remake() const {
        JOL->instrument_nfobfo = derivatives;
        JOL->instrument_nfobfo.detach();
        prepareInstrumentTables();
    }
};

// The same pass when the option table has just changed (as after the sign-in), so the
// strike lists of the whole table are grouped again.
void BM_ProcessFreshOptionTable(benchmark::State &state) {
    const TickBatch ticks = Wire::decodeFrame(g_world->frame).ticks;
    const FreshTables tables;
    for (auto _ : state) {
        state.PauseTiming();
        tables.remake();
        state.ResumeTiming();
        Process_KWS_Ticks(ticks);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessFreshOptionTable)->Unit(benchmark::kMicrosecond);

double usOf(const std::function<void()> &f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The first pass after the option table changed against the moving-price pass, round by
// round in the same run (each round: the option table made anew as the sign-in makes
// it, the first pass on it, then a moving-price pass), so that the machine's load falls
// on both alike.
void BM_FreshOptionTableAgainstMovingPass(benchmark::State &state) {
    const FreshTables tables;
    std::vector<double> fresh, moving;
    int k = 0;
    for (auto _ : state) {
        tables.remake();
        const TickBatch first = Wire::decodeFrame(g_world->frames[k++ % g_world->frames.size()]).ticks;
        fresh.push_back(usOf([&] { Process_KWS_Ticks(first); }));
        moving.push_back(usOf([&] {
            const Wire::FrameResult r = Wire::decodeFrame(g_world->frames[k++ % g_world->frames.size()]);
            Process_KWS_Ticks(r.ticks);
        }));
    }
    state.counters["fresh_us"] = median(fresh);
    state.counters["moving_us"] = median(moving);
    state.counters["fresh_to_moving"] = median(fresh) / median(moving);
}
BENCHMARK(BM_FreshOptionTableAgainstMovingPass)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    offscreenInHome(home);
    setApplicationAttributes();
    int qtArgc = 1;
    QApplication qtApp(qtArgc, argv);
    World world;
    if (!buildWorld(world)) {
        std::fprintf(stderr, "could not set up the tick pass (sandbox, start-up or instrument tables)\n");
        return 1;
    }
    g_world = &world;
    // On a real display the window is painted only once it is mapped and exposed.
    QElapsedTimer shown;
    shown.start();
    while (!(Win->windowHandle() && Win->windowHandle()->isExposed()) && shown.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world = nullptr;
    delete kws_nse;
    kws_nse = nullptr;
    shutdown();
    world.sb->stop();
    return 0;
}
