/*
 * Sets how many candles to fetch, trims an answer to its completed candles and rounds a time down
 * to its candle slot.
 */
#include "candles/candle_rules.h"

#include <QTimeZone>
#include <stdexcept>

const FetchRule &fetchRule(int minutes) {
    static const FetchRule three{3, 0, 5, 4, "3minute"};
    static const FetchRule five{5, 2, 77, 76, "5minute"};
    if (minutes == 3)
        return three;
    if (minutes == 5)
        return five;
    throw std::invalid_argument("candles are fetched in 3 or 5 minutes");
}

std::optional<CandleTable> completedCandles(const CandleTable &answer, int keep, int minutes, const QDateTime &now) {
    if (keep < 1 || answer.size() < keep)
        return std::nullopt;
    CandleTable newest = answer.mid(answer.size() - keep);
    // A 5-minute candle of 10:00 is still forming at 10:04:59 but counts as closed at exactly
    // 10:05:00.
    const bool forming = newest.last().date.addSecs(static_cast<qint64>(minutes) * 60) > now;
    if (forming)
        newest.removeLast();
    else
        newest.removeFirst();
    return newest;
}

QDateTime slotStart(const QDateTime &now, int minutes) {
    const int period = minutes * 60;
    const int s = now.time().msecsSinceStartOfDay() / 1000;
    // Integer division drops the remainder: 10:07:30 is 36450 s, 36450 / 300 gives 121, and 121 *
    // 300 is 10:05:00.
    return QDateTime(now.date(), QTime::fromMSecsSinceStartOfDay((s / period) * period * 1000), now.timeZone());
}
