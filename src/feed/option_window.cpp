#include "feed/option_window.h"

#include "shell/numbers.h"
#include "shell/qel_jol.h"

#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace {

// The rows of one expiry and name, in table order: paired up by strike.
using ChainRows = std::vector<const Instrument *>;

const InstrumentCode kCall("CE"), kPut("PE");

// The strikes whose rows hold exactly a call and a put, ascending; the first call and
// the first put met in the table are the strike's, a row of another type spoils it.
QVector<OptionRow> pairUp(ChainRows rows) {
    // A list gives an expiry's strikes in order as a rule: then there is nothing to sort.
    const auto byStrike = [](const Instrument *a, const Instrument *b) { return a->strike < b->strike; };
    if (!std::is_sorted(rows.begin(), rows.end(), byStrike))
        std::stable_sort(rows.begin(), rows.end(), byStrike);
    QVector<OptionRow> out;
    out.reserve(static_cast<int>(rows.size() / 2));
    for (size_t i = 0; i < rows.size();) {
        const double strike = rows[i]->strike;
        const Instrument *ce = nullptr;
        const Instrument *pe = nullptr;
        bool other = false;
        for (; i < rows.size() && rows[i]->strike == strike; ++i) {
            const Instrument &row = *rows[i];
            if (row.instrument_type == kCall) {
                if (!ce)
                    ce = &row;
            } else if (row.instrument_type == kPut) {
                if (!pe)
                    pe = &row;
            } else {
                other = true;
            }
        }
        if (!ce || !pe || other)
            continue;
        OptionRow r;
        r.ce_token = ce->instrument_token;
        r.ce_symbol = ce->tradingsymbol;
        r.strike = strike;
        r.pe_symbol = pe->tradingsymbol;
        r.pe_token = pe->instrument_token;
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
    ChainRows rows;
    const InstrumentName wanted(name);
    // The expiry first: it rules out most rows with one comparison.
    for (const Instrument &row : options)
        if (row.expiry && *row.expiry == expiry && row.name == wanted)
            rows.push_back(&row);
    return pairUp(std::move(rows));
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

namespace {

// The name's bytes hashed (FNV-1a) and the expiry's Julian day, in one number. Equal
// keys may still be different pairs: a lookup compares the rows it is given.
quint64 chainKey(std::string_view name, std::optional<QDate> expiry) {
    quint32 h = 2166136261u;
    for (char c : name)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    const quint64 day = expiry ? static_cast<quint64>(expiry->toJulianDay()) : ~quint64(0);
    return (day << 32) ^ (day >> 32) ^ h;
}

} // namespace

quint64 OptionChains::keyOf(const Instrument &row) { return chainKey(row.name.view(), row.expiry); }

void OptionChains::adopt(const InstrumentRows &options, const std::vector<quint64> &keys) {
    source_ = options;  // shallow: shares the caller's rows until either side changes
    byKey_.clear();
    grouped_.clear();
    lists_.clear();
    indexed_ = keys.size() == static_cast<size_t>(source_.size());
    if (!indexed_)
        return;  // not the table's keys: read them off the rows at the next lookup
    // Counted first, then placed: one block for every row number. A table comes in runs
    // of one name and expiry, so the map is asked once a run.
    const auto eachRun = [&](auto &&take) {
        for (size_t i = 0; i < keys.size();) {
            size_t end = i + 1;
            while (end < keys.size() && keys[end] == keys[i])
                ++end;
            take(keys[i], i, end);
            i = end;
        }
    };
    eachRun([&](quint64 key, size_t from, size_t end) { byKey_[key].count += static_cast<int>(end - from); });
    int next = 0;
    for (auto &kv : byKey_) {
        kv.second.from = next;
        next += kv.second.count;
        kv.second.count = 0;  // counts again as the rows are placed
    }
    grouped_.resize(keys.size());
    eachRun([&](quint64 key, size_t from, size_t end) {
        Group &g = byKey_[key];
        for (size_t i = from; i < end; ++i)
            grouped_[static_cast<size_t>(g.from + g.count++)] = static_cast<int>(i);
    });
}

const QVector<OptionRow> &OptionChains::strikes(const InstrumentRows &options, const QString &name,
                                                const QDate &expiry) {
    if (!source_.sameAs(options) || !indexed_) {
        std::vector<quint64> keys;
        keys.reserve(static_cast<size_t>(options.size()));
        for (const Instrument &row : options)
            keys.push_back(keyOf(row));
        adopt(options, keys);
    }
    const QPair<QString, qint64> key(name, expiry.toJulianDay());
    auto it = lists_.constFind(key);
    if (it == lists_.constEnd())
        it = lists_.insert(key, group(name, expiry));
    return *it;
}

QVector<OptionRow> OptionChains::group(const QString &name, const QDate &expiry) {
    ChainRows rows;
    if (!expiry.isValid())
        return {};
    const InstrumentName wanted(name);
    const auto found = byKey_.find(chainKey(wanted.view(), expiry));
    if (found != byKey_.end())
        for (int k = 0; k < found->second.count; ++k) {
            const Instrument &row = source_[grouped_[static_cast<size_t>(found->second.from + k)]];
            if (row.expiry && *row.expiry == expiry && row.name == wanted)
                rows.push_back(&row);
        }
    return pairUp(std::move(rows));
}
