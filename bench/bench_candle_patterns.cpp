// The candle analysis of one trading day for the three indices: the 15- and 75-minute
// resampling with the classification of every three-candle window of each frame
// (123 + 73 + 23 + 3 windows an index; goal: under 1 ms in all), and one four-frame
// round of the pattern step with the pattern cells painted (goal: under 0.5 ms).
#include "bench_window.h"
#include "broker/kite_app.h"
#include "candles/candles.h"
#include "candles/patterns.h"
#include "candles/resample.h"
#include "sandbox_broker.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace {

struct Day {
    CandleTable three, five;
};
std::array<Day, 3> g_days;

// Monday's whole session of the sandbox's three indices, read as the broker client reads it.
void loadDay() {
    SandboxOptions o;
    o.clock = QDateTime(QDate(2026, 12, 14), QTime(18, 0), QTimeZone(19800));
    o.clockSpeed = 0.0;
    SandboxBroker sb(o);
    const char *symbols[] = {"NIFTY 50", "NIFTY BANK", "SENSEX"};
    for (Leg l : ALL_LEGS) {
        const quint32 token = sb.tokenOf(symbols[l]);
        for (const char *interval : {"3minute", "5minute"}) {
            const QJsonObject a =
                QJsonDocument::fromJson(sb.candlesJson(token, interval, o.clock.date(), o.clock.date()).toUtf8()).object();
            (QString(interval) == "3minute" ? g_days[l].three : g_days[l].five) = KiteApp::parseCandles(a.value("data"));
        }
    }
}

int classifyWindows(const CandleTable &t) {
    int named = 0;
    for (int i = 0; i + 3 <= t.size(); ++i)
        named += Candle_Pattern(t.mid(i, 3)).last().CP != QLatin1String(" ");
    return named;
}

void BM_ResampleAndClassifyOneDay(benchmark::State &state) {
    int windows = 0;
    for (auto _ : state) {
        int named = 0;
        windows = 0;
        for (const Day &d : g_days) {
            const CandleTable f = resample15(d.five);
            const CandleTable s = resample75(d.five);
            for (const CandleTable *t : {&d.three, &d.five, &f, &s}) {
                named += classifyWindows(*t);
                windows += std::max(0, t->size() - 2);
            }
        }
        benchmark::DoNotOptimize(named);
    }
    if (windows != 3 * (123 + 73 + 23 + 3))
        state.SkipWithError("not one whole day of candles");
    state.counters["windows"] = windows;
}
BENCHMARK(BM_ResampleAndClassifyOneDay)->Unit(benchmark::kMicrosecond);

void BM_PatternStepFourFrames(benchmark::State &state) {
    for (Leg l : ALL_LEGS) {
        IndexCandles &c = JOL->candle[l];
        c.HistCandle_3mData = g_days[l].three.mid(g_days[l].three.size() - 3);
        c.M5_df = g_days[l].five;
        c.M15_df = resample15(c.M5_df);
        c.M75_df = resample75(c.M5_df);
    }
    GUI->H0Status = "15";
    for (auto _ : state) {
        JOL->Update_3mSLP = JOL->Update_5mSLP = JOL->Update_15mSLP = JOL->Update_75mSLP = true;
        for (int run = 0; run < 4; ++run)
            Update_Candle();
        state.PauseTiming();
        // The runs each scheduled a follow-up; they find no flag and end.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (Win->text("I2") != JOL->candle[NF].CP15m || JOL->df_BU_BE_SL.size() != 12)
        state.SkipWithError("the round did not name and paint the patterns");
}
BENCHMARK(BM_PatternStepFourFrames)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) { return runWithWindow(argc, argv, loadDay); }
