#include "feed/status_rules.h"

#include "shell/numbers.h"

#include <QDate>
#include <QLocale>
#include <cmath>

LatencyBatchStep latencyBatchStep(QVector<double> &samples_s, int &counter, int batchSize) {
    LatencyBatchStep out;
    if (samples_s.size() >= batchSize) {
        const int n = samples_s.size();
        double sum = 0.0;
        for (double s : samples_s)
            sum += s;
        const double mean = sum / n;
        double sq = 0.0;
        for (double s : samples_s)
            sq += (s - mean) * (s - mean);
        const double sd = n > 1 ? std::sqrt(sq / (n - 1)) : 0.0;
        out.complete = true;
        out.latency_ms = Num::round2(mean * 1000.0);
        out.jitter_ms = Num::round2(sd * 1000.0);
        samples_s.clear();
        counter = 0;
    } else if (counter < batchSize) {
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
    const QDate d = QDate::fromString(futuresExpiry, "yyyy-MM-dd");
    if (d.isValid())
        text += " (" + QLocale(QLocale::English).monthName(d.month(), QLocale::ShortFormat) + ")";
    return text;
}
