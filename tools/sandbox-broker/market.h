#pragma once
// The sandbox's prices: a seeded random walk per underlying and trading day, at one
// level a second from 09:15:00 to 15:30:00, from which the live ticks, the candles and
// the option prices are all taken, so that they agree with each other. The walk of a
// day depends only on the seed, the underlying and the date.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <map>
#include <memory>

namespace sandbox {

constexpr int SessionSeconds = 6 * 3600 + 15 * 60;  // 09:15:00 .. 15:30:00
QTime sessionOpen();
QTime sessionClose();
bool isTradingDay(const QDate &d);
QDate previousTradingDay(const QDate &d);

struct UnderlyingSpec {
    QString key;        // "NIFTY", "BANKNIFTY", "SENSEX", "BANKEX" or a stock symbol
    double base;        // typical level
    double annualVol;   // for the walk and the option prices
    double strikeStep;  // listed strike spacing
    int bandStrikes;    // the walk stays this many strikes short of the listed range's ends
};

struct DayPath {
    QVector<float> level;  // SessionSeconds + 1 values
    QVector<float> runMax, runMin;
};

struct Candle {
    QDateTime start;
    double open, high, low, close;
    qint64 volume;
};

struct DayValues {
    double open, high, low, close, last;  // close: the previous trading day's close
};

class Market {
public:
    explicit Market(quint64 seed) : seed_(seed) {}
    void setSeed(quint64 seed);
    quint64 seed() const { return seed_; }

    // Registers an underlying; returns its number.
    int add(const UnderlyingSpec &underlying);
    const UnderlyingSpec &indexInfo(int u) const { return specs_[u]; }
    int count() const { return specs_.size(); }
    int find(const QString &key) const;

    // The level the day opens at (and its listed strikes centre on).
    double dayOpen(int u, const QDate &d) const;
    double centreStrike(int u, const QDate &d) const;
    // Level of the walk at an exchange time; outside the session the nearest session
    // level (a weekend stands at the last trading day's close).
    double level(int u, const QDateTime &t);
    // Day values as the feed reports them at `t`.
    DayValues dayValues(int u, const QDateTime &t);
    // Candles of `minutes` from `from` to `to` (whole days), never starting after `now`;
    // the candle that is still forming at `now` only when `forming`. `scale` multiplies
    // every price (futures stand at a premium to the index).
    QVector<Candle> candles(int u, const QDate &from, const QDate &to, int minutes, const QDateTime &now,
                            bool forming, double scale, bool withVolume);

    // Deterministic draws for anything else that must not change between runs.
    quint64 hash(quint64 a, quint64 b = 0, quint64 c = 0) const;
    double uniform(quint64 a, quint64 b = 0, quint64 c = 0) const;  // [0, 1)

private:
    const DayPath &path(int u, const QDate &d);
    double gauss(quint64 a, quint64 b, quint64 c) const;

    quint64 seed_;
    QVector<UnderlyingSpec> specs_;
    std::map<std::pair<int, qint64>, std::shared_ptr<DayPath>> paths_;
};

// Black's price of a European option on the forward `fwd`.
double blackPrice(bool call, double fwd, double strike, double vol, double years);

} // namespace sandbox
