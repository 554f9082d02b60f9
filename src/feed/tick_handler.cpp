#include "feed/tick_handler.h"

#include "feed/day_levels.h"
#include "feed/kite_ticker.h"
#include "feed/kws_callbacks.h"
#include "feed/ladder.h"
#include "feed/option_window.h"
#include "shell/clock.h"
#include "shell/dates.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/sound.h"
#include "shell/style.h"

#include <QMutexLocker>
#include <exception>

namespace {

// Grouped strike lists of df_opt, rebuilt only when the table changes.
OptionChains &chains() {
    static OptionChains c;
    return c;
}

// The tick guard, cleared on every way out of the pass.
class TickGuard {
public:
    TickGuard() { JOL->Wait_KWS_Process = true; }
    ~TickGuard() {
        if (JOL)
            JOL->Wait_KWS_Process = false;
    }
    TickGuard(const TickGuard &) = delete;
    TickGuard &operator=(const TickGuard &) = delete;
};

QString inputCell(char column, Leg leg) { return cellOf(column, leg, Row::Input); }
QString captionCell(Leg leg) { return inputCell('A', leg); }

bool futureUnderlying() { return JOL->JOL_OTU_option.value(1) == QLatin1String("FUTURE"); }

// The heartbeat: one colour change of A6 per processed batch. The cell keeps its
// background in its palette, so the change is a repaint, not a restyle of the cell.
void heartbeat() {
    keepBackgroundInPalette(Win->cell("A6"));
    if (JOL->KWS_Working) {
        setCellColors("A6", QString("white"));
        JOL->KWS_Working = false;
    } else {
        setCellColors("A6", QString("#D6D6D2"));
        JOL->KWS_Working = true;
    }
}

// The quote stores: each record replaced whole by the newest tick of its instrument. Options
// need the depth, underlyings the day values; a tick that lacks them, or whose token
// is not subscribed, is skipped. An option whose buy or sell side is empty keeps its last
// bid and ask: a 0 is never a price to fill at or to measure a spread against, and the
// decoder gives such a tick no depth.
void storeQuotes(const TickBatch &ticks) {
    for (const Tick &t : ticks) {
        const auto opt = JOL->KWS_OPT_Tokens.find(t.instrument_token);
        if (opt != JOL->KWS_OPT_Tokens.end()) {
            if (!t.has_depth)
                continue;
            OptQuote q;
            q.strike = opt->second.strike;
            q.instrumentType = opt->second.instrumentType;
            q.expiry = opt->second.expiry;
            q.bid = t.bid;
            q.ask = t.ask;
            JOL->KWS_OPT_Data.insert(opt->second.symbol, q);
            continue;
        }
        // Only the window thread changes the map, so it reads it without the lock.
        const auto und = JOL->KWS_Subscribe_Tokens.find(t.instrument_token);
        if (und == JOL->KWS_Subscribe_Tokens.end() || !t.has_ohlc)
            continue;
        UndQuote q;
        q.Ltp = t.last_price;
        q.Open = t.open;
        q.High = t.high;
        q.Low = t.low;
        q.Close = t.close;
        JOL->KWS_UND_Data.insert(und->second.symbol, q);
    }
}

// A caption turns red for a missing feed and back to black only through its marker,
// so a red that another cycle gave it is left alone.
void markFeed(Leg leg, bool present) {
    bool &marker = GUI->leg[leg].A_Color;
    if (present) {
        if (marker) {
            marker = false;
            setCellColors(captionCell(leg), std::nullopt, QString("black"));
        }
    } else {
        marker = true;
        setCellColors(captionCell(leg), std::nullopt, QString("red"));
    }
}

// The feed check, holding the values the underlyings take. False when any needed feed is missing.
bool feedCheck(std::array<UndQuote, 3> &source) {
    bool all = true;
    for (Leg l : ALL_LEGS) {
        const auto it = JOL->KWS_UND_Data.constFind(indexInfo(l).feedSymbol);
        const bool present = it != JOL->KWS_UND_Data.constEnd();
        if (present) {
            source[l] = *it;
            JOL->mkt[l].Spt_Value = it->Ltp;
        }
        all = all && present;
        markFeed(l, present);
    }
    if (futureUnderlying()) {
        for (Leg l : ALL_LEGS) {
            const auto it = JOL->KWS_UND_Data.constFind(JOL->mkt[l].FUT_TF_Symbol);
            const bool present = it != JOL->KWS_UND_Data.constEnd();
            if (present)
                source[l] = *it;
            all = all && present;
            markFeed(l, present);
        }
    }
    return all;
}

// The underlying values: the spot's or the future's.
void underlyingValues(const std::array<UndQuote, 3> &source) {
    const bool fut = futureUnderlying();
    for (Leg l : ALL_LEGS) {
        IndexMarket &m = JOL->mkt[l];
        m.Und_Open = source[l].Open;
        m.Und_High = source[l].High;
        m.Und_Low = source[l].Low;
        m.Und_Value = fut ? source[l].Ltp : m.Spt_Value;
    }
}

// Day levels, marks and beeps.
void dayLevels(const QString &t) {
    std::array<bool, 3> idle{};
    for (Leg l : ALL_LEGS)
        idle[l] = rowIsIdle(l);
    const DayLevelOutcome o = updateDayLevels(JOL->mkt, GUI->leg, GUI->H0Status, idle, t, audioPlayerHeld());
    for (Leg l : ALL_LEGS) {
        const GuiLeg &g = GUI->leg[l];
        if (o.levelsChanged[l]) {
            Win->setText(inputCell('G', l), Num::fixed2(g.G_Value));
            Win->setText(inputCell('I', l), Num::fixed2(g.I_Value));
        }
        if (o.markChanged[l]) {
            const QString cell = indexInfo(l).patternButton;
            Win->setText(cell, g.DHL_Text);
            setCellColors(cell, QString("#D6D6D2"), QString(g.DHL_Text.startsWith("DL-") ? "red" : "green"));
        }
    }
    if (o.beeps > 0)
        play_beepsound(o.beeps);
}

// The option window, strike table and subscriptions of one index.
void optionWindowOf(Leg leg, const QDateTime &now) {
    const IndexInfo &s = indexInfo(leg);
    IndexMarket &m = JOL->mkt[leg];
    // The combo changes rarely; its text is read on every batch.
    static std::array<Dates::IsoMemo, 3> expiries;
    const QDate expiry = expiries[leg].date(Win->text(s.expiryCombo));
    if (!expiry.isValid())
        throw FeedStepError("the expiry combo holds no date");
    m.DOE = daysToExpiry(now, expiry);
    const QVector<OptionRow> &strikes = chains().strikes(JOL->df_opt, s.name, expiry);
    const OptionWindow window = optionWindow(strikes, m.Und_Value, m.DOE);
    const QVector<OptionRow> rows = ladderRows(window, leg, JOL->JOL_SD_option.value(leg), JOL->index_offsets);
    QVector<LadderRow> table;
    table.reserve(rows.size());
    for (const OptionRow &r : rows)
        table.push_back({r.strike, r.CE_Delta, r.PE_Delta});
    m.ITMATMOTM_df = table;
    subscribeLadderOptions(leg, rows, expiry);
}

// Scalp bands of the displayed index.
void scalpBands() {
    if (JOL->Ready_Once)
        return;
    for (Leg l : ALL_LEGS) {
        GuiLeg &g = GUI->leg[l];
        const auto band =
            scalpBand(l, g, JOL->mkt[l].Und_Value, JOL->oc_symbol == QLatin1String(indexInfo(l).name), JOL->leg[l].LEG);
        if (!band)
            continue;
        g.G_Value = band->bull;
        g.I_Value = band->bear;
        for (char column : {'G', 'I'}) {
            const QString cell = inputCell(column, l);
            Win->setText(cell, Num::fixed2(column == 'G' ? g.G_Value : g.I_Value));
            setCellColors(cell, std::nullopt, QString("red"));
        }
    }
}

void pass(const TickBatch &ticks) {
    JOL->KWS_Functional = true;
    heartbeat();
    storeQuotes(ticks);
    for (IndexMarket &m : JOL->mkt)
        m.Kws_OPTFlag = false;

    std::array<UndQuote, 3> source{};
    if (!feedCheck(source))
        return;
    underlyingValues(source);

    const QDateTime now = Clock::now();
    dayLevels(Dates::hms(now.time()));
    try {
        paintUnderlyingCell();
    } catch (const std::exception &) {
        // A failure to paint D3 does not stop the pass.
    }
    for (Leg l : ALL_LEGS)
        if (JOL->mkt[l].Spt_Value != 0.0)
            optionWindowOf(l, now);
    scalpBands();
}

} // namespace

bool rowIsIdle(Leg leg) {
    if (JOL->leg[leg].LEG)
        return false;
    const QString &mode = GUI->leg[leg].E7flag;
    if (mode == QLatin1String("CHART"))
        return true;
    if (mode == QLatin1String("CHART ( BO )") || mode == QLatin1String("CHART ( PB )"))
        return Win->text(cellOf('C', leg, Row::Position)).isEmpty() && Win->text(cellOf('F', leg, Row::Input)).isEmpty();
    return false;
}

void paintUnderlyingCell() {
    const int leg = legOf(JOL->oc_symbol);
    QWidget *d3 = Win->cell("D3");
    if (leg < 0 || !d3)
        return;
    const IndexMarket &m = JOL->mkt[static_cast<size_t>(leg)];
    // Setting a sheet makes Qt parse it and restyle the cell: only when it changes.
    const QString sheet = underlyingCellStyle(underlyingColors(m.Und_Value, m.Und_Open, m.Spt_Value, futureUnderlying()));
    if (sheet != d3->styleSheet())
        d3->setStyleSheet(sheet);
    Win->setText("D3", Num::fixed2(m.Und_Value));
}

void subscribeLadderOptions(Leg leg, const QVector<OptionRow> &rows, const QDate &expiry) {
    IndexMarket &m = JOL->mkt[leg];
    struct Candidate {
        qint64 token;
        SubscribedToken entry;
    };
    QVector<Candidate> candidates;
    auto consider = [&](qint64 token, const InstrumentSymbol &symbol, double strike, const char *type) {
        if (JOL->KWS_Subscribe_Tokens.count(token))
            return;
        for (const Candidate &c : candidates)
            if (c.token == token)
                return;
        SubscribedToken e;
        e.symbol = symbol.toString();
        e.isOption = true;
        e.strike = strike;
        e.instrumentType = type;
        e.expiry = expiry;
        candidates.push_back({token, e});
    };
    for (const OptionRow &r : rows)
        consider(r.ce_token, r.ce_symbol, r.strike, "CE");
    for (const OptionRow &r : rows)
        consider(r.pe_token, r.pe_symbol, r.strike, "PE");
    if (candidates.isEmpty() || m.Und_Value == 0.0)
        return;

    {
        QMutexLocker lock(&JOL->KWS_Subscribe_Lock);
        for (const Candidate &c : candidates) {
            JOL->KWS_Subscribe_Tokens[c.token] = c.entry;
            JOL->KWS_OPT_Tokens[c.token] = c.entry;
        }
    }
    // The whole map goes out each time; entries added before a refusal stay in the
    // maps and go out with the next subscription or connection.
    if (!kws_nse)
        throw FeedStepError("no market-data client");
    subscribeWholeMap(kws_nse);
    m.Kws_OPTFlag = true;
}

void adoptOptionTable(const std::vector<quint64> &keys) {
    if (JOL)
        chains().adopt(JOL->df_opt, keys);
}

void Process_KWS_Ticks(const TickBatch &ticks) {
    if (!JOL || !GUI || !Win)
        return;
    TickGuard guard;
    try {
        pass(ticks);
    } catch (const std::exception &) {
        // A failed step ends this batch's pass quietly; the next batch starts afresh.
    }
}
