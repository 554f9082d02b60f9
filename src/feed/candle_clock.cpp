/*
 * Detects candle closes by keeping one time window per frame in the trading record and testing on
 * each pass whether the clock has left it. The windows and flags live in the record between
 * passes, so a close is found by comparing now with what an earlier pass stored. A close picks the
 * reload and clears the signal.
 */
#include "feed/candle_clock.h"

#include "shell/qel_jol.h"

#include <QTimeZone>

namespace {

// A fresh window of `minutes` around now: start floored to a multiple of the period
// counted from midnight, end ceiled to one (equal to now exactly on a boundary).
void freshWindow(const QDateTime &now, int minutes, QDateTime &start, QDateTime &end) {
    const qint64 period = static_cast<qint64>(minutes) * 60 * 1000;
    const qint64 ms = now.time().msecsSinceStartOfDay();
    const QDateTime midnight(now.date(), QTime(0, 0), now.timeZone());
    const qint64 floorMs = (ms / period) * period;
    // At 09:16:30 with a 3-minute period the window is 09:15:00 to 09:18:00. At exactly
    // 09:15:00.000 start and end are both 09:15:00, so any later pass already counts as a close.
    const qint64 ceilMs = (ms % period == 0) ? ms : floorMs + period;
    start = midnight.addMSecs(floorMs);
    end = midnight.addMSecs(ceilMs);
}

// Reports a close on a single pass: the flag turns false there while the old window stays
// readable, and the next call opens a new window around now, which reads as forming.
bool stillForming(const QDateTime &now, int minutes, QDateTime &start, QDateTime &end, bool &forming) {
    if (!forming) {
        freshWindow(now, minutes, start, end);
        forming = true;
    }
    forming = start <= now && now <= end;
    return forming;
}

bool isSeventyFiveClose(const QTime &t) {
    // Exact comparison works because the window ends fall on whole minutes.
    static const QTime closes[] = {QTime(9, 15), QTime(10, 30), QTime(11, 45),
                                   QTime(13, 0), QTime(14, 15), QTime(15, 30)};
    for (const QTime &c : closes)
        if (t == c)
            return true;
    return false;
}

} // namespace

bool inMarketHours(const QTime &t, const QTime &start, const QTime &stop) { return start <= t && t <= stop; }

CandleCloseCheck trackCandleCloses(QEL_JOL &jol, const QDateTime &now) {
    CandleCloseCheck out;
    if (!jol.Update_SL_Signal || !inMarketHours(now.time(), jol.Trade_Start_Time, jol.Trade_Stop_Time))
        return out;
    out.tracked = true;

    const bool f3 = stillForming(now, 3, jol.start_3mCandle_time, jol.end_3mCandle_time, jol.curr_3mCandle_forming);
    const bool f5 = stillForming(now, 5, jol.start_5mCandle_time, jol.end_5mCandle_time, jol.curr_5mCandle_forming);
    const bool f15 =
        stillForming(now, 15, jol.start_15mCandle_time, jol.end_15mCandle_time, jol.curr_15mCandle_forming);
    // The 15-minute window still holds its old end here, so a close at 10:30 clears this flag and
    // one at 10:45 does not. Testing f15 first matters because a running candle may already have a
    // listed end.
    jol.curr_75mCandle_forming = f15 || !isSeventyFiveClose(jol.end_15mCandle_time.time());

    // Just after 10:10 only the 5-minute candle has closed, which gives Update5; just after 10:15
    // the 3-minute one has closed as well, and Update3 takes precedence.
    if (f3 && !f5) {
        jol.HistData_Retry = 5;
        out.reload = CandleReload::Update5;
    } else if (!f3) {
        // The 3-minute reload goes on to the longer frames whose flags are clear.
        jol.HistData_Retry = 5;
        out.reload = CandleReload::Update3;
    }
    if (!f3 || !f5 || !f15 || !jol.curr_75mCandle_forming) {
        jol.Update_SL_Signal = false;
        out.signalCleared = true;
    }
    return out;
}
