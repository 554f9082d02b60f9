#pragma once
// The rules that turn a broker answer into completed candles, and the candle slots of
// the clock. Pure: the caller passes the time of the run.
#include "shell/records.h"

#include <QDateTime>
#include <optional>

// What one candle length asks of the broker: request i (0 to 9) reaches back
// firstDaysBack + i days; the requests stop at the first answer of at least `enough`
// candles; the newest `keep` of the last answer go to the forming test.
struct FetchRule {
    int minutes;
    int firstDaysBack;
    int enough;
    int keep;
    const char *interval;
};
const FetchRule &fetchRule(int minutes);  // 3 or 5
constexpr int MaxCandleRequests = 10;

// The newest keep - 1 completed candles of `answer`, oldest first: of its newest
// `keep`, the newest is dropped while it had not closed at `now` (its start plus the
// candle length lies after now), otherwise the oldest. `now` is the moment the answer
// was asked for. None when the answer holds
// fewer than `keep` candles.
std::optional<CandleTable> completedCandles(const CandleTable &answer, int keep, int minutes, const QDateTime &now);

// The start of the slot of `minutes` that holds `now`, counted from midnight, with
// zero seconds.
QDateTime slotStart(const QDateTime &now, int minutes);
