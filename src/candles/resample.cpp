/*
 * Builds 15- and 75-minute candles by cutting time-ordered rows into runs with an equal bin key.
 * sweep collects each run, lets a bin function accept or reject it, and keeps only results without
 * missing values. The 75-minute path first splits the table by day and trims each day's front,
 * because its bins are counted from the first candle left. Rows must arrive in time order, since
 * only neighbouring rows are ever joined.
 */
#include "candles/resample.h"

#include <QTime>
#include <algorithm>
#include <cmath>

namespace {

bool complete(const Candle &c) {
    return !std::isnan(c.open) && !std::isnan(c.high) && !std::isnan(c.low) && !std::isnan(c.close) &&
           !std::isnan(c.volume) && c.date.isValid();
}

bool isSeventyFiveStart(const QTime &t) {
    static const QTime starts[] = {QTime(9, 15), QTime(10, 30), QTime(11, 45), QTime(13, 0), QTime(14, 15)};
    return std::find(std::begin(starts), std::end(starts), t) != std::end(starts);
}

// No 75-minute bin may start at 08:00, yet trimming can stop there: 75 minutes later is 09:15, so
// the following bins still fall on the accepted starts.
bool endsTrimming(const QTime &t) { return t == QTime(8, 0) || isSeventyFiveStart(t); }

// Candles with the same key (in the table's order, which is time order) go to one
// bin; empty bins between them yield nothing and need no visit.
template <typename KeyFn, typename BinFn>
CandleTable sweep(const CandleTable &rows, KeyFn key, BinFn makeCandle) {
    CandleTable out;
    int i = 0;
    while (i < rows.size()) {
        const qint64 k = key(rows[i]);
        CandleTable bin;
        // The first row always matches its own key, so each outer pass consumes at least one row
        // and the loop ends.
        while (i < rows.size() && key(rows[i]) == k)
            bin.push_back(rows[i++]);
        for (const Candle &c : makeCandle(bin))
            if (complete(c))
                out.push_back(c);
    }
    return out;
}

} // namespace

CandleTable binCandle(const CandleTable &bin) {
    if (bin.isEmpty())
        return {};
    Candle c;
    c.date = bin.first().date;
    c.open = bin.first().open;
    c.close = bin.last().close;
    c.high = bin.first().high;
    c.low = bin.first().low;
    c.volume = 0.0;
    for (const Candle &x : bin) {
        // A missing price makes the bin's value missing, so the candle is dropped.
        c.high = (std::isnan(x.high) || std::isnan(c.high)) ? NAN : std::max(c.high, x.high);
        c.low = (std::isnan(x.low) || std::isnan(c.low)) ? NAN : std::min(c.low, x.low);
        c.volume += x.volume;
    }
    return {c};
}

CandleTable Custom_15Resample(const CandleTable &bin) {
    if (bin.size() != 3 || bin.first().date.time().minute() % 15 != 0)
        return {};
    return binCandle(bin);
}

CandleTable Custom_75Resample(const CandleTable &bin) {
    if (bin.size() != 15 || !isSeventyFiveStart(bin.first().date.time()))
        return {};
    return binCandle(bin);
}

CandleTable Resample_75T(const CandleTable &day) {
    int first = 0;
    while (day.size() - first >= 15 && !endsTrimming(day[first].date.time()))
        ++first;
    // True only for an empty day, as the loop above leaves at least 14 rows of any other; it
    // protects rest.first() below.
    if (first >= day.size())
        return {};
    const CandleTable rest = day.mid(first);
    const QDateTime origin = rest.first().date;
    const qint64 binMs = 75LL * 60 * 1000;
    return sweep(
        rest,
        [&](const Candle &c) {
            // Rounds down for times before the origin too: one millisecond earlier gives bin -1,
            // where plain division would give 0.
            const qint64 d = origin.msecsTo(c.date);
            return d >= 0 ? d / binMs : -1 - (-d - 1) / binMs;
        },
        Custom_75Resample);
}

CandleTable resample15(const CandleTable &fiveMinute) {
    return sweep(
        fiveMinute,
        [](const Candle &c) {
            // A day has 96 quarter hours, so keys never repeat across days; 09:15 is slot 37 of
            // its day.
            return c.date.date().toJulianDay() * 96 + c.date.time().msecsSinceStartOfDay() / (15 * 60 * 1000);
        },
        Custom_15Resample);
}

CandleTable resample75(const CandleTable &fiveMinute) {
    CandleTable out;
    int i = 0;
    while (i < fiveMinute.size()) {
        const QDate d = fiveMinute[i].date.date();
        CandleTable day;
        while (i < fiveMinute.size() && fiveMinute[i].date.date() == d)
            day.push_back(fiveMinute[i++]);
        out += Resample_75T(day);
    }
    return out;
}
