#pragma once
// The status cycle's rules that need no widgets: the round-trip batch, the tick
// watchdog and the status panel's text.
#include "shell/index_info.h"

#include <QString>
#include <QVector>

struct LatencyBatchStep {
    bool complete = false;    // 15 samples: latency and jitter below are new
    bool dropped = false;     // the batch ran out of passes: the class falls to 5000
    double latency_ms = 0.0;  // mean, two decimals
    double jitter_ms = 0.0;   // sample standard deviation, two decimals
};

// After a sampling pass (its sample, if any, already appended): completes the batch
// at `batchSize` samples, counts the pass otherwise, and drops the batch on the pass
// that finds the counter at `batchSize` with too few samples. Empties the samples and
// resets the counter on completion and on a drop.
LatencyBatchStep latencyBatchStep(QVector<double> &samples_s, int &counter, int batchSize = 15);

// The tick watchdog, once a second in market hours: a processed batch since the last
// look resets the count, so does an offline pass; the pass that finds the count at
// 120 or more asks for a websocket restart (returns true), the others count on.
bool watchdogStep(bool &functional, int &check, bool offline, int limit = 120);

// The panel's text for the displayed index: "NF\nUnderlaying\nSPOT", or with the
// FUTURE underlying "NF\nUnderlaying\nFUTURE (Jan)" by the nearest futures expiry
// ("%Y-%m-%d"; without a readable date the month is left out).
QString statusText(Leg leg, bool futureUnderlying, const QString &futuresExpiry);
