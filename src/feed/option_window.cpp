#include "feed/option_window.h"

#include "shell/numbers.h"
#include "shell/qel_jol.h"

#include <QTimeZone>
#include <cmath>

namespace {

// The rows of one strike as they are met in the table.
struct StrikeRows {
    const Instrument *ce = nullptr;
    const Instrument *pe = nullptr;
    bool other = false;  // a row of another instrument type
};

void addRow(std::map<double, StrikeRows> &byStrike, const Instrument &row) {
    StrikeRows &s = byStrike[row.strike];
    if (row.instrument_type == QLatin1String("CE")) {
        if (!s.ce)
            s.ce = &row;
    } else if (row.instrument_type == QLatin1String("PE")) {
        if (!s.pe)
            s.pe = &row;
    } else {
        s.other = true;
    }
}

QVector<OptionRow> pairUp(const std::map<double, StrikeRows> &byStrike) {
    QVector<OptionRow> out;
    out.reserve(static_cast<int>(byStrike.size()));
    for (const auto &[strike, s] : byStrike) {
        if (!s.ce || !s.pe || s.other)
            continue;
        OptionRow r;
        r.ce_token = s.ce->instrument_token;
        r.ce_symbol = s.ce->tradingsymbol.toString();
        r.strike = strike;
        r.pe_symbol = s.pe->tradingsymbol.toString();
        r.pe_token = s.pe->instrument_token;
        out.push_back(r);
    }
    return out;
}

} // namespace

int daysToExpiry(const QDateTime &now, const QDate &expiry) {
    const QDateTime midnight(expiry, QTime(0, 0), now.timeZone());
    const double days = static_cast<double>(now.msecsTo(midnight)) / 86400000.0;
    return static_cast<int>(std::floor(days)) + 1;
}

QVector<OptionRow> strikeList(const InstrumentRows &options, const QString &name, const QDate &expiry) {
    std::map<double, StrikeRows> byStrike;
    const InstrumentName wanted(name);
    // The expiry first: it rules out most rows with one comparison.
    for (const Instrument &row : options)
        if (row.expiry && *row.expiry == expiry && row.name == wanted)
            addRow(byStrike, row);
    return pairUp(byStrike);
}

int nearestStrike(const QVector<OptionRow> &strikes, double underlying) {
    int best = -1;
    double bestGap = 0.0;
    for (int i = 0; i < strikes.size(); ++i) {
        const double gap = std::fabs(strikes[i].strike - underlying);
        if (best < 0 || gap < bestGap) {  // strict: a tie keeps the lower strike
            best = i;
            bestGap = gap;
        }
    }
    return best;
}

OptionWindow optionWindow(const QVector<OptionRow> &strikes, double underlying, int doe) {
    const int atm = nearestStrike(strikes, underlying);
    if (atm < 0)
        throw FeedStepError("no strike has both a call and a put");
    const int first = qMax(0, atm - 11);
    const int last = qMin(strikes.size() - 1, atm + 11);
    OptionWindow w;
    w.atm = atm - first;
    w.rows = strikes.mid(first, last - first + 1);
    for (int k = 0; k < w.rows.size(); ++k) {
        OptionRow &r = w.rows[k];
        r.CE_Delta = QEL_JOL::callDelta(k, doe);
        r.PE_Delta = Num::round2(1.0 - r.CE_Delta);
    }
    return w;
}

QVector<OptionRow> ladderRows(const OptionWindow &window, Leg leg, int spacing,
                              const std::map<int, int> &niftyOffsets) {
    const QVector<OptionRow> &rows = window.rows;
    const int atm = window.atm;
    if (atm < 0 || atm >= rows.size())
        throw FeedStepError("option window without an ATM row");

    // The rows from atm - below to atm + above, as far as the window reaches.
    auto trimmed = [&](int below, int above) {
        const int first = qMax(0, atm - below);
        const int last = qMin(rows.size() - 1, atm + above);
        return rows.mid(first, last - first + 1);
    };
    auto take = [](const QVector<OptionRow> &t, std::initializer_list<int> positions) {
        QVector<OptionRow> out;
        for (int p : positions) {
            if (p >= t.size())
                throw FeedStepError("ladder row beyond the option window");
            out.push_back(t[p]);
        }
        return out;
    };

    const bool nifty = leg == NF;
    if ((nifty && spacing == 50) || (!nifty && spacing == 100))
        return trimmed(1, 1);

    if (!nifty) {
        if (spacing % 100 != 0 || spacing < 200 || spacing > 500)
            throw FeedStepError("strike spacing not offered");
        const int k = spacing / 100;
        return take(trimmed(k, k + 1), {0, k, 2 * k});
    }

    const auto it = niftyOffsets.find(spacing);
    if (it == niftyOffsets.end())
        throw FeedStepError("strike spacing not offered");
    const int o = it->second;
    const QVector<OptionRow> t = trimmed(o, o);
    // Where the listed strikes lie 50 apart, the outer rows land on multiples of 100
    // whichever way the ATM ends.
    const bool atmOnHundred = std::fmod(rows[atm].strike, 100.0) == 0.0;
    if (atmOnHundred)
        return take(t, {1, o, 2 * o - 1});
    return take(t, {2, o, 2 * o - 2});
}

const QVector<OptionRow> &OptionChains::strikes(const InstrumentRows &options, const QString &name,
                                                const QDate &expiry) {
    if (!source_.sameAs(options)) {
        source_ = options;  // shallow: shares the caller's rows until either side changes
        lists_.clear();
        byExpiry_.clear();
        indexed_ = false;
    }
    const QPair<QString, qint64> key(name, expiry.toJulianDay());
    auto it = lists_.constFind(key);
    if (it == lists_.constEnd())
        it = lists_.insert(key, group(name, expiry));
    return *it;
}

QVector<OptionRow> OptionChains::group(const QString &name, const QDate &expiry) {
    // One pass over the table finds the rows of every expiry; each list then looks only
    // at its own expiry's rows.
    if (!indexed_) {
        indexed_ = true;
        qint64 lastDay = 0;
        QVector<int> *last = nullptr;  // stays valid: the map's elements do not move
        for (int i = 0; i < source_.size(); ++i) {
            const Instrument &row = source_[i];
            if (!row.expiry)
                continue;
            const qint64 day = row.expiry->toJulianDay();
            if (!last || day != lastDay) {
                last = &byExpiry_[day];
                lastDay = day;
            }
            last->push_back(i);
        }
    }
    std::map<double, StrikeRows> byStrike;
    const InstrumentName wanted(name);
    const auto rows = byExpiry_.find(expiry.toJulianDay());
    if (rows != byExpiry_.end())
        for (int i : rows->second) {
            const Instrument &row = source_[i];
            if (row.name == wanted)
                addRow(byStrike, row);
        }
    return pairUp(byStrike);
}
