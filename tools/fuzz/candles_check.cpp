// The historical candles answer: read as the candle loads read it, held to a second
// reading that keeps, for each moment, the last record the answer gives for it; and the
// completed candles the loads take from it.
#include "reader_checks.h"
#include "check_support.h"

#include "broker/kite_app.h"
#include "candles/candle_rules.h"

#include <QJsonDocument>
#include <QMap>

namespace ReaderCheck {
namespace {

bool sameCandle(const Candle &a, const Candle &b) {
    return a.date == b.date && a.open == b.open && a.high == b.high && a.low == b.low && a.close == b.close &&
           a.volume == b.volume && a.oi == b.oi;
}

} // namespace

std::string candles(const QByteArray &input) {
    Verdict v;
    CandleTable table;
    try {
        table = KiteAnswer::candles(input);
    } catch (const KiteException &) {
        return {};
    }
    for (int i = 0; i < table.size(); ++i) {
        if (!table[i].date.isValid())
            {
            v.fail("candle ", i, " has no valid time");
            return v.why();
        }
        if (i > 0 && !(table[i - 1].date < table[i].date))
            {
            v.fail("candle ", i, " is not after the one before it");
            return v.why();
        }
    }

    // Record by record: the last one for each moment, in time order.
    const QJsonArray records =
        QJsonDocument::fromJson(input).object().value("data").toObject().value("candles").toArray();
    QMap<qint64, Candle> byMoment;
    for (const QJsonValue &r : records) {
        const QJsonArray a = r.toArray();
        Candle c;
        c.date = KiteApp::parseTimestamp(a[0].toString());
        c.open = a[1].toDouble();
        c.high = a[2].toDouble();
        c.low = a[3].toDouble();
        c.close = a[4].toDouble();
        c.volume = a[5].toDouble();
        if (a.size() == 7)
            c.oi = a[6].toDouble();
        byMoment.insert(c.date.toMSecsSinceEpoch(), c);
    }
    if (byMoment.size() != table.size())
        {
            v.fail(table.size(), " candles read, ", byMoment.size(), " moments in the answer");
            return v.why();
        }
    int i = 0;
    for (const Candle &c : byMoment) {
        if (!sameCandle(c, table[i]))
            {
            v.fail("candle ", i, " is not the answer's last record for its moment");
            return v.why();
        }
        ++i;
    }

    // The completed candles of each length, asked for before, during and after the last.
    for (int minutes : {3, 5}) {
        const FetchRule &rule = fetchRule(minutes);
        const QDateTime last = table.isEmpty() ? QDateTime() : table.last().date;
        for (qint64 after : {-60, 0, 60 * minutes - 1, 60 * minutes}) {
            const QDateTime now = last.isValid() ? last.addSecs(after) : QDateTime();
            const std::optional<CandleTable> done = completedCandles(table, rule.keep, minutes, now);
            if (done.has_value() != (table.size() >= rule.keep))
                {
            v.fail("completed candles of ", minutes, " minutes from ", table.size(), " candles");
            return v.why();
        }
            if (done && done->size() != rule.keep - 1)
                {
            v.fail(done->size(), " completed candles of ", minutes, " minutes");
            return v.why();
        }
        }
    }
    return v.why();
}

} // namespace ReaderCheck
