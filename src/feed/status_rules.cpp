/*
 * Answers the status cycle's timing and wording questions from the arguments alone; samples,
 * counters and flags come in by reference, so the state between passes stays with the caller.
 */
#include "feed/status_rules.h"

#include "broker/latency.h"
#include "shell/dates.h"

#include <QDate>
#include <QLocale>

LatencyBatchStep latencyBatchStep(QVector<double> &samples_s, int &counter, int batchSize) {
    LatencyBatchStep out;
    if (samples_s.size() >= batchSize) {
        const RoundTripStats stats = roundTripStats(samples_s);
        out.complete = true;
        out.latency_ms = stats.latency_ms;
        out.jitter_ms = stats.jitter_ms;
        samples_s.clear();
        counter = 0;
    } else if (counter < batchSize) {
        // With 15, one failed sample is forgiven: the sixteenth pass can still bring the fifteenth
        // sample. A second failure leaves 14 there and drops the batch.
        ++counter;
    } else {
        out.dropped = true;
        samples_s.clear();
        counter = 0;
    }
    return out;
}

bool watchdogStep(bool &functional, int &check, bool offline, int limit) {
    if (functional) {
        functional = false;
        check = 0;
        return false;
    }
    if (offline) {
        check = 0;
        return false;
    }
    // The count stays at the limit, so each later pass returns true too, until a batch or an
    // offline pass resets it.
    if (check >= limit)
        return true;
    ++check;
    return false;
}

QString statusText(Leg leg, bool futureUnderlying, const QString &futuresExpiry) {
    QString text = QString(indexInfo(leg).prefix) + "\nUnderlaying\n";
    if (!futureUnderlying)
        return text + "SPOT";
    text += "FUTURE";
    const QDate d = Dates::fromIso(futuresExpiry);
    if (d.isValid())
        text += " (" + QLocale(QLocale::English).monthName(d.month(), QLocale::ShortFormat) + ")";
    return text;
}
