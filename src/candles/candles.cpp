#include "candles/candles.h"

#include "broker/kite_app.h"
#include "candles/candle_rules.h"
#include "candles/patterns.h"
#include "candles/resample.h"
#include "feed/deferred_calls.h"
#include "feed/tick_handler.h"
#include "shell/clock.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/print.h"
#include "shell/style.h"

#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>

namespace {

// ------------------------------------------------------------------ time frames

enum Frame { F3 = 0, F5 = 1, F15 = 2, F75 = 3 };
constexpr Frame ALL_FRAMES[] = {F3, F5, F15, F75};

struct FrameInfo {
    const char *text;     // H0Status
    const char *failure;  // the pattern step's message suffix
};
const FrameInfo &frameInfo(Frame f) {
    static const FrameInfo t[] = {{"3", "CB_3m"}, {"5", "CB_5m"}, {"15", "CB_15m"}, {"75", "CB_75m"}};
    return t[f];
}

std::optional<Frame> frameOf(const QString &h0) {
    for (Frame f : ALL_FRAMES)
        if (h0 == QLatin1String(frameInfo(f).text))
            return f;
    return std::nullopt;
}

double &lowOf(IndexCandles &c, Frame f) {
    double *v[] = {&c.Low3m, &c.Low5m, &c.Low15m, &c.Low75m};
    return *v[f];
}
double &highOf(IndexCandles &c, Frame f) {
    double *v[] = {&c.High3m, &c.High5m, &c.High15m, &c.High75m};
    return *v[f];
}
QString &patternNameOf(IndexCandles &c, Frame f) {
    QString *v[] = {&c.CP3m, &c.CP5m, &c.CP15m, &c.CP75m};
    return *v[f];
}
// The candles a frame's patterns and levels come from: the fetched 3-minute table, the
// 5-minute one and the two rebuilt from it.
CandleTable &candlesOf(IndexCandles &c, Frame f) {
    CandleTable *v[] = {&c.HistCandle_3mData, &c.M5_df, &c.M15_df, &c.M75_df};
    return *v[f];
}
QVector<PatternRow> &patternTableOf(IndexCandles &c, Frame f) {
    QVector<PatternRow> *v[] = {&c.df3M, &c.df5M, &c.df15M, &c.df75M};
    return *v[f];
}
bool &requestFlag(Frame f) {
    bool *v[] = {&JOL->Update_3mSLP, &JOL->Update_5mSLP, &JOL->Update_15mSLP, &JOL->Update_75mSLP};
    return *v[f];
}
QString stopColumn(Leg leg, Frame f) { return QString(indexInfo(leg).prefix) + frameInfo(f).text + "M"; }

// The frame of a fetched length (3 or 5 minutes).
Frame fetchedFrame(int minutes) { return minutes == 3 ? F3 : F5; }

// The load-pass flag of an index for a fetched length.
bool &passFlag(Leg leg, int minutes) {
    IndexCandles &c = JOL->candle[leg];
    return minutes == 3 ? c.M3_Update : c.M5_Update;
}
void clearPassFlags(int minutes) {
    for (Leg l : ALL_LEGS)
        passFlag(l, minutes) = false;
}

// ------------------------------------------------------------------ scheduling

// Links and retries scheduled and not yet run, and whether the last load gave up.
int g_pending = 0;
bool g_gaveUp = false;

void schedule(const char *name, int ms, void (*fn)()) {
    ++g_pending;
    if (!DeferredCalls::postAfter(name, ms, [fn] {
            --g_pending;
            fn();
        }))
        --g_pending;
}

// ------------------------------------------------------------------ cells

QString stopCell(char column, Leg leg) { return cellOf(column, leg, Row::Input); }

void showStops(Leg leg) {
    const GuiLeg &g = GUI->leg[leg];
    Win->setText(stopCell('G', leg), Num::fixed2(g.G_Value));
    Win->setText(stopCell('I', leg), Num::fixed2(g.I_Value));
}

void showAllStops() {
    for (Leg l : ALL_LEGS)
        showStops(l);
}

void setPatternText(Leg leg, const QString &name) { Win->setText(indexInfo(leg).patternButton, name); }

void colourPatternText(Leg leg, const QString &name) {
    WidgetStylesUpdate(Win->cell(indexInfo(leg).patternButton), std::nullopt, std::nullopt, patternColor(name));
}

// ------------------------------------------------------------------ level application

// Where the levels come from: a candle frame's low and high, or the day's.
using LevelSource = std::function<std::pair<double, double>(Leg)>;

LevelSource candleLevels(Frame f) {
    return [f](Leg l) {
        IndexCandles &c = JOL->candle[l];
        return std::make_pair(lowOf(c, f), highOf(c, f));
    };
}

std::pair<double, double> dayLevels(Leg l) { return {JOL->mkt[l].Und_Low, JOL->mkt[l].Und_High}; }

enum class Texts { Always, UnlessDeferred };

// The level-change test for the three rows, the flash, then the new levels of the
// rows that may change. With no source the rows only flash. While Ctrl + Refresh
// defers the texts (and the flash has not written them), only the values change.
void applyLevels(const LevelSource &source, Texts texts) {
    for (Leg l : ALL_LEGS)
        JOL->candle[l].Change_SL = levelMayChange(l);
    SL_Color_Start();
    if (!source)
        return;
    const bool write = texts == Texts::Always || !JOL->ctrl_pressed;
    for (Leg l : ALL_LEGS) {
        if (!JOL->candle[l].Change_SL)
            continue;
        const auto [low, high] = source(l);
        GUI->leg[l].G_Value = low;
        GUI->leg[l].I_Value = high;
        if (write)
            showStops(l);
    }
}

// ------------------------------------------------------------------ fetching

qint64 candleToken(Leg leg) {
    const IndexMarket &m = JOL->mkt[leg];
    return JOL->JOL_OTU_option.value(1) == QLatin1String("FUTURE") ? m.FUT_Token : m.SPT_Token;
}

// The newest completed candles of one index (3 of 3 minutes, 75 of 5 minutes), fetched
// with windows that widen a day a request. Throws on a failed request and on too few
// candles.
CandleTable fetchCompleted(Leg leg, int minutes) {
    if (!kite)
        throw std::runtime_error("no broker client");
    const FetchRule &rule = fetchRule(minutes);
    const QDate today = Clock::today();
    CandleTable answer;
    QDateTime asked;
    for (int i = 0; i < MaxCandleRequests; ++i) {
        // An answer shows the broker's candles as they stood when it was asked for: a
        // candle that had not closed by then may be cut short, even if it has closed by
        // the time the answer is read.
        asked = Clock::now();
        answer = kite->historical_data(candleToken(leg), today.addDays(-(rule.firstDaysBack + i)), today,
                                       rule.interval, false, false);
        if (answer.size() >= rule.enough)
            break;
    }
    const std::optional<CandleTable> done = completedCandles(answer, rule.keep, minutes, asked);
    if (!done)
        throw std::runtime_error("too few candles");
    return *done;
}

// A frame's new candles (never empty), and its levels from the newest of them.
void setCandles(IndexCandles &c, Frame f, const CandleTable &candles) {
    candlesOf(c, f) = candles;
    lowOf(c, f) = candles.last().low;
    highOf(c, f) = candles.last().high;
}

void storeFetched(Leg leg, int minutes, const CandleTable &candles) {
    IndexCandles &c = JOL->candle[leg];
    const Frame f = fetchedFrame(minutes);
    setCandles(c, f, candles);
    if (f == F5)
        c.HistCandle_5mData = candles;
}

// The 15- or 75-minute table of an index rebuilt from its 5-minute table; false, and
// nothing changed, when no complete candle comes out.
bool rebuild(Leg leg, Frame f) {
    IndexCandles &c = JOL->candle[leg];
    const CandleTable t = f == F15 ? resample15(c.M5_df) : resample75(c.M5_df);
    if (t.isEmpty())
        return false;
    setCandles(c, f, t);
    return true;
}

QString lengthTag(Leg leg, int minutes) { return QString("%1-%2M").arg(indexInfo(leg).prefix).arg(minutes); }

// ------------------------------------------------------------------ index passes

enum class WhenSpent { GiveUp, Skip };

// One pass of a candle length over the indices whose load-pass flag is clear. A failed
// index takes one from the shared budget and the pass ends for a retry after ZDelay;
// with the budget spent a load gives up, an update skips the index. True when the
// pass went over all three indices (their flags are then cleared together).
bool indexPass(int minutes, void (*loadOne)(Leg, int), WhenSpent whenSpent, const char *retryName, void (*retry)()) {
    for (Leg l : ALL_LEGS) {
        bool &flag = passFlag(l, minutes);
        if (flag)
            continue;
        flag = true;
        try {
            loadOne(l, minutes);
        } catch (const std::exception &) {
            flag = false;
            if (--JOL->HistData_Retry >= 0) {
                schedule(retryName, JOL->ZDelay, retry);
                return false;
            }
            if (whenSpent == WhenSpent::GiveUp) {
                Print(T() + ", Could't update SL/Candelstick Pattern,");
                Print("          Try Refreshing JOL after some time,");
                Print("          Exceeded retry-limit " + lengthTag(l, minutes) + " Data from Zerodha.");
                // No index of this length may pass for loaded on the next load.
                clearPassFlags(minutes);
                g_gaveUp = true;
                return false;
            }
            // Skipped for this pass; the next index starts with a full budget.
            JOL->HistData_Retry = 5;
            flag = true;
            Print(T() + ", Auto Update SL/Candelstick Pattern Failed " + lengthTag(l, minutes) + " Data from Zerodha");
        }
    }
    clearPassFlags(minutes);
    return true;
}

// ------------------------------------------------------------------ loads

void loadIndex(Leg leg, int minutes) {
    storeFetched(leg, minutes, fetchCompleted(leg, minutes));
    if (minutes == 5 && (!rebuild(leg, F15) || !rebuild(leg, F75)))
        throw std::runtime_error("no complete 15- or 75-minute candle");
}

// The end of a load or of the update chain: boundaries are followed again and the
// pattern step runs.
void endChain() {
    JOL->Update_SL_Signal = true;
    g_gaveUp = false;
    schedule("Update_Candle", 0, Update_Candle);
}

void completeLoad3() {
    JOL->Update_3mSLP = true;
    if (GUI->H0Status == QLatin1String("3"))
        applyLevels(candleLevels(F3), Texts::UnlessDeferred);
    schedule("Login_5MSL_Data", 1000, Login_5MSL_Data);
}

void completeLoad5() {
    JOL->Update_5mSLP = JOL->Update_15mSLP = JOL->Update_75mSLP = true;
    const QString &h0 = GUI->H0Status;
    if (h0 != QLatin1String("0") && h0 != QLatin1String("DHL")) {
        // In "3" the rows flash without a new value.
        const std::optional<Frame> f = frameOf(h0);
        applyLevels(f && *f != F3 ? candleLevels(*f) : LevelSource(), Texts::UnlessDeferred);
    }
    endChain();
}

void loadPass(int minutes) {
    if (!JOL || !GUI || !Win)
        return;
    if (JOL->Internet_NotConnected) {
        // An abandoned pass (a retry that finds the machine offline): no index of this
        // length may pass for loaded on the next load, or it would keep its pre-outage
        // candles and write their levels into the idle rows.
        clearPassFlags(minutes);
        return;
    }
    g_gaveUp = false;
    (minutes == 3 ? JOL->start_3mCandle_time : JOL->start_5mCandle_time) = slotStart(Clock::now(), minutes);
    const bool three = minutes == 3;
    if (!indexPass(minutes, loadIndex, WhenSpent::GiveUp, three ? "Login_3MSL_Data" : "Login_5MSL_Data",
                   three ? Login_3MSL_Data : Login_5MSL_Data))
        return;
    if (three)
        completeLoad3();
    else
        completeLoad5();
}

// ------------------------------------------------------------------ update chain

// The level application of a link, under its own time frame only.
void applyUpdate(Frame f) {
    if (GUI->H0Status != QLatin1String(frameInfo(f).text))
        return;
    for (Leg l : ALL_LEGS)
        setPatternText(l, patternNameOf(JOL->candle[l], f));
    applyLevels(candleLevels(f), Texts::Always);
}

// A successful attempt replaces the index's candles; a failed one leaves them as they were.
void updateIndex(Leg leg, int minutes) {
    storeFetched(leg, minutes, fetchCompleted(leg, minutes));
    patternNameOf(JOL->candle[leg], fetchedFrame(minutes)).clear();
}

void updatePass(int minutes) {
    if (!JOL || !GUI || !Win || JOL->Ready_Once)
        return;
    const bool three = minutes == 3;
    if (JOL->Internet_NotConnected) {
        // An abandoned pass: the next one loads every index, and boundaries are
        // followed again.
        clearPassFlags(minutes);
        endChain();
        return;
    }
    if (!indexPass(minutes, updateIndex, WhenSpent::Skip, three ? "Update_3MSL_Data" : "Update_5MSL_Data",
                   three ? Update_3MSL_Data : Update_5MSL_Data))
        return;
    const Frame f = fetchedFrame(minutes);
    requestFlag(f) = true;
    applyUpdate(f);

    if (three) {
        if (!JOL->curr_5mCandle_forming) {
            JOL->HistData_Retry = 5;
            schedule("Update_5MSL_Data", 0, Update_5MSL_Data);
            return;
        }
    } else if (!JOL->curr_15mCandle_forming) {
        schedule("Update_15MSL_Data", 0, Update_15MSL_Data);
        return;
    }
    endChain();
}

void rebuildLink(Frame f) {
    if (!JOL || !GUI || !Win || JOL->Ready_Once)
        return;
    // One guard for the three indices: the first that fails stops the rest.
    for (Leg l : ALL_LEGS) {
        if (!rebuild(l, f))
            break;
        patternNameOf(JOL->candle[l], f).clear();
    }
    requestFlag(f) = true;
    applyUpdate(f);
    if (f == F15 && !JOL->curr_75mCandle_forming) {
        schedule("Update_75MSL_Data", 0, Update_75MSL_Data);
        return;
    }
    endChain();
}

} // namespace

// ------------------------------------------------------------------ public

bool isCandleFrame(const QString &timeFrame) { return frameOf(timeFrame).has_value(); }

bool levelMayChange(Leg leg) { return GUI->leg[leg].E17flag == QLatin1String("NORMAL") && rowIsIdle(leg); }

bool candleLoadGaveUp() { return JOL && g_gaveUp && !JOL->Update_SL_Signal && !candleWorkPending(); }

bool candleWorkPending() { return g_pending > 0 || DeferredCalls::candleCallPosted(); }

void Login_3MSL_Data() { loadPass(3); }

void Login_5MSL_Data() { loadPass(5); }

void Update_3MSL_Data() { updatePass(3); }
void Update_5MSL_Data() { updatePass(5); }
void Update_15MSL_Data() { rebuildLink(F15); }
void Update_75MSL_Data() { rebuildLink(F75); }

void Update_Candle() {
    if (!JOL || !GUI || !Win)
        return;
    std::optional<Frame> frame;
    for (Frame f : ALL_FRAMES)
        if (requestFlag(f)) {
            frame = f;
            break;
        }
    if (!frame)
        return;
    const Frame f = *frame;

    bool failed = false;
    for (Leg l : ALL_LEGS) {
        IndexCandles &c = JOL->candle[l];
        // The fetched 3-minute table holds just the candles to classify.
        const CandleTable &t = candlesOf(c, f);
        const CandleTable input = f == F3 ? t : t.mid(std::max(0, t.size() - 3));
        // An index without candles (never loaded, or reset) fails the frame before its
        // pattern table is touched.
        if (input.isEmpty()) {
            failed = true;
            break;
        }
        QVector<PatternRow> &table = patternTableOf(c, f);
        table = Candle_Pattern(input);
        if (table.size() < 3) {
            failed = true;
            break;
        }
        patternNameOf(c, f) = table[2].CP;
        JOL->df_BU_BE_SL[stopColumn(l, f)] = {table[2].BU_SL, table[2].BE_SL};
    }
    if (!failed && GUI->H0Status == QLatin1String(frameInfo(f).text)) {
        for (Leg l : ALL_LEGS) {
            const QString &name = patternNameOf(JOL->candle[l], f);
            setPatternText(l, name);
            colourPatternText(l, name);
        }
    }
    requestFlag(f) = false;
    if (failed)
        Print(QString("Can not find CandleStick Patterns(%1)").arg(frameInfo(f).failure));

    for (Frame later : ALL_FRAMES)
        if (later > f && requestFlag(later)) {
            schedule("Update_Candle", 0, Update_Candle);
            break;
        }
}

void SL_Color_Start() {
    if (!JOL || !GUI || !Win)
        return;
    for (Leg l : ALL_LEGS) {
        if (!JOL->candle[l].Change_SL)
            continue;
        setCellColors(stopCell('G', l), QString("#99FF99"), QString("blue"));
        setCellColors(stopCell('I', l), QString("#FF99FF"), QString("blue"));
    }
    const QString &h0 = GUI->H0Status;
    if (JOL->ctrl_pressed && (h0 == QLatin1String("5") || h0 == QLatin1String("15") || h0 == QLatin1String("75"))) {
        showAllStops();
        JOL->ctrl_pressed = false;
    }
    QTimer::singleShot(1000, Win, [] { SL_Color_Stop(); });
}

void SL_Color_Stop() {
    if (!JOL || !GUI || !Win)
        return;
    const QString &h0 = GUI->H0Status;
    if (JOL->ctrl_pressed && (h0 == QLatin1String("3") || h0 == QLatin1String("DHL"))) {
        showAllStops();
        JOL->ctrl_pressed = false;
    }
    for (Leg l : ALL_LEGS) {
        if (!JOL->candle[l].Change_SL)
            continue;
        setCellColors(stopCell('G', l), QString("white"), QString("blue"));
        setCellColors(stopCell('I', l), QString("white"), QString("blue"));
    }
}

void TimeFrame_Changed() {
    if (!JOL || !GUI || !Win)
        return;
    try {
        const QString &h0 = GUI->H0Status;
        if (const std::optional<Frame> f = frameOf(h0)) {
            applyLevels(candleLevels(*f), Texts::Always);
            for (Leg l : ALL_LEGS) {
                const QString &name = patternNameOf(JOL->candle[l], *f);
                setPatternText(l, name);
                colourPatternText(l, name);
            }
        } else if (h0 == QLatin1String("DHL")) {
            applyLevels(dayLevels, Texts::UnlessDeferred);
        }
    } catch (const std::exception &) {
        Print("Can not Change TimeFrame Manually");
    }
}

void Reset_Defaults() {
    if (!JOL || !GUI)
        return;
    JOL->df_BU_BE_SL.clear();
    for (IndexCandles &c : JOL->candle) {
        for (Frame f : ALL_FRAMES) {
            candlesOf(c, f).clear();
            patternTableOf(c, f).clear();
            patternNameOf(c, f).clear();
            lowOf(c, f) = 0.0;
            highOf(c, f) = 0.0;
        }
        c.HistCandle_5mData.clear();
        c.M3_Update = false;
        c.M5_Update = false;
        c.Change_SL = false;
    }
    JOL->HistData_Retry = 5;
    for (Frame f : ALL_FRAMES)
        requestFlag(f) = false;
    JOL->Update_SL_Signal = false;
    JOL->resetCandleWindows();
    g_gaveUp = false;
    for (Leg l : ALL_LEGS) {
        GuiLeg &g = GUI->leg[l];
        g.G_Value = 0.0;
        g.I_Value = 0.0;
        g.DHL_Text.clear();
    }
    if (!Win)
        return;
    showAllStops();
    for (Leg l : ALL_LEGS)
        setPatternText(l, QString());
}
