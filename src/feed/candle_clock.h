#pragma once
// Candle closes as the status cycle sees them: while the candle loads have left
// their signal set, each pass in market hours checks whether the clock has left the
// 3-, 5- or 15-minute candle it was in (and whether a 15-minute close is also a
// 75-minute one), and names the reload to start.
#include <QDateTime>
#include <QTime>

class QEL_JOL;

// Market hours, both ends included, fractions of a second counted.
bool inMarketHours(const QTime &t, const QTime &start, const QTime &stop);

enum class CandleReload { None, Update3, Update5 };

struct CandleCloseCheck {
    bool tracked = false;          // the signal was set and the time in market hours
    CandleReload reload = CandleReload::None;
    bool signalCleared = false;    // tracking pauses until a load sets the signal again
};

// One pass of the candle-boundary step on the record's windows and flags. Sets
// HistData_Retry to 5 when it names a reload; the caller starts it.
CandleCloseCheck trackCandleCloses(QEL_JOL &jol, const QDateTime &now);
