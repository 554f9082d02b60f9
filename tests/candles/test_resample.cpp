// 15- and 75-minute candles from 5-minute candles, and the trim and forming test of
// a broker answer: tables of windows a trader meets (a whole day, a window from
// 11:05, before 10:30, a gap, a short day, nothing complete).
#include "candles/candle_rules.h"
#include "candles/resample.h"

#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>

namespace {

const QTimeZone IST(19800);
const QDate Fri(2026, 12, 11), Mon(2026, 12, 14);

QDateTime at(const QDate &d, int h, int m) { return QDateTime(d, QTime(h, m), IST); }

// Candles of `minutes` from `from` to `to` (both starts included), prices rising by
// one point a candle from a base of the day.
CandleTable candles(const QDate &d, QTime from, QTime to, int minutes = 5) {
    CandleTable out;
    for (QTime t = from; t <= to; t = t.addSecs(minutes * 60)) {
        Candle c;
        c.date = QDateTime(d, t, IST);
        const double base = d.day() * 100 + t.msecsSinceStartOfDay() / 60000.0;
        c.open = base;
        c.high = base + 2;
        c.low = base - 2;
        c.close = base + 1;
        c.volume = 10;
        out.push_back(c);
        if (t == QTime(23, 55))
            break;
    }
    return out;
}

QStringList starts(const CandleTable &t) {
    QStringList out;
    for (const Candle &c : t)
        out << c.date.toString("dd HH:mm");
    return out;
}

TEST(Resample, WindowsOfFiveMinuteCandles) {
    const CandleTable wholeFriday = candles(Fri, QTime(9, 15), QTime(15, 25));
    CandleTable gap = wholeFriday;
    gap.removeAt(16);  // 10:35
    struct Case {
        const char *what;
        CandleTable rows;
        int fifteen, seventyFive;
        const char *last15, *last75;
    };
    const Case cases[] = {
        {"a whole trading day", wholeFriday, 25, 5, "11 15:15", "11 14:15"},
        {"the previous day from 11:05, today to 11:00",
         candles(Fri, QTime(11, 5), QTime(15, 25)) + candles(Mon, QTime(9, 15), QTime(11, 0)), 24, 4, "14 10:45",
         "14 09:15"},
        {"today before 10:30", candles(Fri, QTime(10, 25), QTime(15, 25)) + candles(Mon, QTime(9, 15), QTime(10, 20)), 24,
         4, "14 10:00", "11 14:15"},
        {"a missing candle", gap, 24, 4, "11 15:15", "11 14:15"},
        {"a short day", candles(Fri, QTime(9, 15), QTime(10, 0)), 3, 0, "11 09:45", ""},
        {"nothing complete", candles(Fri, QTime(9, 20), QTime(9, 25)), 0, 0, "", ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const CandleTable f = resample15(k.rows);
        const CandleTable s = resample75(k.rows);
        EXPECT_EQ(f.size(), k.fifteen) << starts(f).join(' ').toStdString();
        EXPECT_EQ(s.size(), k.seventyFive) << starts(s).join(' ').toStdString();
        EXPECT_EQ(f.isEmpty() ? QString() : starts(f).last(), k.last15);
        EXPECT_EQ(s.isEmpty() ? QString() : starts(s).last(), k.last75);
    }
    // The gap removes exactly the bins that would have held 10:35.
    EXPECT_FALSE(starts(resample15(gap)).contains("11 10:30"));
    EXPECT_FALSE(starts(resample75(gap)).contains("11 10:30"));
    // The window from 11:05: the previous day's front is trimmed up to 11:45.
    const CandleTable from1105 = candles(Fri, QTime(11, 5), QTime(15, 25)) + candles(Mon, QTime(9, 15), QTime(11, 0));
    EXPECT_EQ(starts(resample75(from1105)), (QStringList{"11 11:45", "11 13:00", "11 14:15", "14 09:15"}));
}

TEST(Resample, BinCandleAndItsEdges) {
    const CandleTable day = candles(Fri, QTime(9, 15), QTime(15, 25));
    const CandleTable f = resample15(day);
    // 09:15, 09:20, 09:25 make the first; 09:30 opens the next bin.
    EXPECT_EQ(f[0].date, at(Fri, 9, 15));
    EXPECT_EQ(f[0].open, day[0].open);
    EXPECT_EQ(f[0].close, day[2].close);
    EXPECT_EQ(f[0].high, day[2].high);
    EXPECT_EQ(f[0].low, day[0].low);
    EXPECT_EQ(f[0].volume, 30);
    EXPECT_EQ(f[1].date, at(Fri, 9, 30));
    EXPECT_EQ(f[1].open, day[3].open);
    const CandleTable s = resample75(day);
    EXPECT_EQ(s[1].date, at(Fri, 10, 30));
    EXPECT_EQ(s[1].volume, 150);

    // One bin at a time: exact counts and the allowed starts only.
    EXPECT_EQ(Custom_15Resample(day.mid(0, 3)).size(), 1);
    EXPECT_TRUE(Custom_15Resample(day.mid(1, 3)).isEmpty());  // starts at 09:20
    EXPECT_TRUE(Custom_15Resample(day.mid(0, 2)).isEmpty());
    EXPECT_EQ(Custom_75Resample(day.mid(0, 15)).size(), 1);
    EXPECT_TRUE(Custom_75Resample(day.mid(1, 15)).isEmpty());
    // A day whose candles begin at 08:00: the trimming stops there, but 08:00 makes no candle.
    const CandleTable early = candles(Fri, QTime(8, 0), QTime(15, 25));
    EXPECT_EQ(starts(Resample_75T(early)).first(), "11 09:15");
    // A missing price drops the candle it would be part of.
    CandleTable nan = day;
    nan[4].high = NAN;
    EXPECT_FALSE(starts(resample15(nan)).contains("11 09:30"));
}

TEST(CandleRules, NewestCompletedCandlesByTheClock) {
    const CandleTable upTo1000 = candles(Mon, QTime(9, 15), QTime(10, 0), 3);
    const CandleTable upTo0957 = candles(Mon, QTime(9, 15), QTime(9, 57), 3);
    struct Case {
        const char *what;
        CandleTable answer;
        int keep, minutes;
        QDateTime now;
        const char *first, *last;  // of the result, or "" when it fails
    };
    const Case cases[] = {
        {"forming candle listed at 10:01:30", upTo1000, 4, 3, at(Mon, 10, 1).addSecs(30), "14 09:51", "14 09:57"},
        {"forming candle not listed yet", upTo0957, 4, 3, at(Mon, 10, 1).addSecs(30), "14 09:51", "14 09:57"},
        {"exactly on the boundary the candle has closed", upTo0957, 4, 3, at(Mon, 10, 0), "14 09:51", "14 09:57"},
        {"after the close the last candle counts", candles(Fri, QTime(9, 15), QTime(15, 27), 3), 4, 3,
         at(Fri, 15, 31), "11 15:21", "11 15:27"},
        {"exactly four is enough", upTo0957.mid(upTo0957.size() - 4), 4, 3, at(Mon, 10, 1), "14 09:51", "14 09:57"},
        {"three fail", upTo0957.mid(upTo0957.size() - 3), 4, 3, at(Mon, 10, 1), "", ""},
        {"76 five-minute candles", candles(Fri, QTime(9, 10), QTime(15, 25)), 76, 5, at(Mon, 8, 50), "11 09:15",
         "11 15:25"},
        {"75 fail", candles(Fri, QTime(9, 15), QTime(15, 25)), 76, 5, at(Mon, 8, 50), "", ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const auto r = completedCandles(k.answer, k.keep, k.minutes, k.now);
        if (QString(k.first).isEmpty()) {
            EXPECT_FALSE(r.has_value());
            continue;
        }
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->size(), k.keep - 1);
        EXPECT_EQ(starts(*r).first(), k.first);
        EXPECT_EQ(starts(*r).last(), k.last);
    }
    EXPECT_EQ(slotStart(at(Mon, 10, 1).addSecs(30), 3), at(Mon, 10, 0));
    EXPECT_EQ(slotStart(at(Mon, 10, 3).addSecs(59), 3), at(Mon, 10, 3));
    EXPECT_EQ(slotStart(at(Mon, 10, 4).addSecs(59), 5), at(Mon, 10, 0));
}

} // namespace
