/*
 * Makes repeatable market prices by hashing the seed, an underlying's number and a date into
 * random draws and walking them second by second through a session. path() builds a day's walk on
 * first use and keeps it in paths_; level(), dayValues() and candles() look their prices up there.
 * A reference from path() holds only until the next call of path() or setSeed(), as either may
 * empty the cache. blackPrice() uses none of this state.
 */
#include "market.h"

#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace sandbox {
namespace {

quint64 splitmix(quint64 x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

double normCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

const QTimeZone &ist() {
    static const QTimeZone z(5 * 3600 + 30 * 60);
    return z;
}

// Seconds into the session of an exchange time on its own date, clamped to the session.
int sessionSecond(const QDateTime &t) {
    // 09:00 gives -900 and becomes 0, 10:00 gives 2700, and 16:00 gives 24300 and becomes 22500,
    // the last index of a DayPath.
    const int s = sessionOpen().secsTo(t.toTimeZone(ist()).time());
    return std::clamp(s, 0, SessionSeconds);
}

} // namespace

QTime sessionOpen() { return QTime(9, 15); }
QTime sessionClose() { return QTime(15, 30); }
// Monday to Friday; holidays are not known here.
bool isTradingDay(const QDate &d) { return d.dayOfWeek() <= 5; }

QDate previousTradingDay(const QDate &d) {
    QDate p = d.addDays(-1);
    while (!isTradingDay(p))
        p = p.addDays(-1);
    return p;
}

void Market::setSeed(quint64 seed) {
    seed_ = seed;
    paths_.clear();
}

int Market::add(const UnderlyingSpec &underlying) {
    specs_.append(underlying);
    return specs_.size() - 1;
}

int Market::find(const QString &key) const {
    for (int i = 0; i < specs_.size(); ++i)
        if (specs_[i].key == key)
            return i;
    return -1;
}

quint64 Market::hash(quint64 a, quint64 b, quint64 c) const {
    return splitmix(splitmix(splitmix(seed_ ^ 0x5A17B0C5ULL) ^ a) ^ (b * 0x100000001B3ULL)) ^ splitmix(c + 17);
}

double Market::uniform(quint64 a, quint64 b, quint64 c) const {
    // The top 53 bits times 2^-53: the full precision of a double, and never 1.
    return (hash(a, b, c) >> 11) * (1.0 / 9007199254740992.0);
}

double Market::gauss(quint64 a, quint64 b, quint64 c) const {
    // Box-Muller takes two draws: c = 0 uses numbers 1 and 2, c = 1 uses 3 and 4, so steps share
    // none. The floor keeps the logarithm finite.
    const double u1 = std::max(uniform(a, b, c * 2 + 1), 1e-12);
    const double u2 = uniform(a, b, c * 2 + 2);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

double Market::dayOpen(int u, const QDate &d) const {
    const UnderlyingSpec &s = specs_[u];
    // Within about two percent of the base level, a new draw every day.
    const double g = std::clamp(gauss(1000 + u, d.toJulianDay(), 0), -2.5, 2.5);
    const double open = s.base * (1.0 + 0.008 * g);
    return std::round(open * 20.0) / 20.0;
}

double Market::centreStrike(int u, const QDate &d) const {
    const double step = specs_[u].strikeStep;
    // An open of 20160.05 with a step of 50 gives 403.2, rounded 403, so 20150.
    return std::round(dayOpen(u, d) / step) * step;
}

const DayPath &Market::path(int u, const QDate &d) {
    const auto key = std::make_pair(u, d.toJulianDay());
    auto it = paths_.find(key);
    if (it != paths_.end())
        return *it->second;
    // Emptying costs only time, as the same seed gives the same walk again. A path holds 3 x 22501
    // floats, about 270 KB.
    if (paths_.size() > 256)
        paths_.clear();
    const UnderlyingSpec &s = specs_[u];
    auto p = std::make_shared<DayPath>();
    p->level.resize(SessionSeconds + 1);
    p->runMax.resize(SessionSeconds + 1);
    p->runMin.resize(SessionSeconds + 1);
    const double open = dayOpen(u, d);
    const double centre = centreStrike(u, d);
    const double band = std::max(0, s.bandStrikes) * s.strikeStep;
    const double lo = centre - band, hi = centre + band;
    // A trading day has SessionSeconds seconds; scale the annual volatility to one second.
    const double sigma = s.annualVol / std::sqrt(252.0 * SessionSeconds);
    double x = open;
    for (int i = 0; i <= SessionSeconds; ++i) {
        if (i > 0) {
            // x itself stays unrounded and only the stored level is rounded to 0.05, so rounding
            // does not add up over the day.
            x *= std::exp(sigma * gauss(2000 + u, d.toJulianDay(), i));
            if (band > 0) {  // reflect at the band so the listed strikes always surround the level
                if (x > hi)
                    x = hi - (x - hi);
                if (x < lo)
                    x = lo + (lo - x);
            }
        }
        const float v = static_cast<float>(std::round(x * 20.0) / 20.0);
        p->level[i] = v;
        p->runMax[i] = i ? std::max(p->runMax[i - 1], v) : v;
        p->runMin[i] = i ? std::min(p->runMin[i - 1], v) : v;
    }
    paths_[key] = p;
    return *p;
}

double Market::level(int u, const QDateTime &t) {
    const QDateTime x = t.toTimeZone(ist());
    QDate d = x.date();
    if (!isTradingDay(d))
        return path(u, previousTradingDay(d)).level[SessionSeconds];
    return path(u, d).level[sessionSecond(x)];
}

DayValues Market::dayValues(int u, const QDateTime &t) {
    const QDateTime x = t.toTimeZone(ist());
    QDate d = x.date();
    int sec = sessionSecond(x);
    if (!isTradingDay(d)) {
        d = previousTradingDay(d);
        sec = SessionSeconds;
    }
    const DayPath &p = path(u, d);
    DayValues v;
    v.open = p.level[0];
    v.high = p.runMax[sec];
    v.low = p.runMin[sec];
    v.last = p.level[sec];
    // Must come after the reads from p: this path() call may empty the cache and free it.
    v.close = path(u, previousTradingDay(d)).level[SessionSeconds];
    return v;
}

QVector<Candle> Market::candles(int u, const QDate &from, const QDate &to, int minutes, const QDateTime &now,
                                bool forming, double scale, bool withVolume) {
    QVector<Candle> out;
    if (minutes <= 0 || !from.isValid() || !to.isValid())
        return out;
    const QDateTime n = now.toTimeZone(ist());
    const int step = minutes * 60;
    for (QDate d = from; d <= to && d <= n.date(); d = d.addDays(1)) {
        if (!isTradingDay(d))
            continue;
        const DayPath &p = path(u, d);
        const QDateTime dayStart(d, sessionOpen(), ist());
        // 22500 s is no multiple of an hour: at 60 minutes the seventh candle starts at 21600 s,
        // 15:15, and is cut to 15 minutes.
        for (int s = 0; s < SessionSeconds; s += step) {
            const QDateTime start = dayStart.addSecs(s);
            if (start > n)
                break;
            int end = std::min(s + step, SessionSeconds);
            const bool isForming = n < dayStart.addSecs(end);
            if (isForming) {
                if (!forming)
                    break;
                // Cuts the candle at now, so that it shows no level from the future.
                end = static_cast<int>(dayStart.secsTo(n));
            }
            Candle c;
            c.start = start;
            c.open = p.level[s];
            // level[end] is also the next candle's open, hence the + 1 in the ranges below; end is
            // at most SessionSeconds, the last valid index.
            c.close = p.level[end];
            c.high = *std::max_element(p.level.begin() + s, p.level.begin() + end + 1);
            c.low = *std::min_element(p.level.begin() + s, p.level.begin() + end + 1);
            for (double *v : {&c.open, &c.high, &c.low, &c.close})
                *v = std::round(*v * scale * 20.0) / 20.0;
            // Drawn from the start second alone, so a forming candle already has its final volume.
            c.volume = withVolume ? static_cast<qint64>(1000 + uniform(3000 + u, d.toJulianDay(), s) * 50000) : 0;
            out.append(c);
        }
    }
    return out;
}

double blackPrice(bool call, double fwd, double strike, double vol, double years) {
    // Gives the exercise value and keeps zero out of the division and the logarithm: fwd 20150 and
    // strike 20000 make 150 for a call, 0 for a put.
    if (years <= 0 || vol <= 0 || strike <= 0 || fwd <= 0)
        return std::max(0.0, call ? fwd - strike : strike - fwd);
    const double sd = vol * std::sqrt(years);
    const double d1 = (std::log(fwd / strike) + 0.5 * sd * sd) / sd;
    const double d2 = d1 - sd;
    return call ? fwd * normCdf(d1) - strike * normCdf(d2) : strike * normCdf(-d2) - fwd * normCdf(-d1);
}

} // namespace sandbox
