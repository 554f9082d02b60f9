#pragma once
// Which three strikes an index's ladder offers: the option window around the strike
// nearest the underlying, with call and put deltas by days to expiry, and the ITM,
// ATM and OTM rows picked from it by the index's strike spacing. No widgets here: the
// tick handler feeds it the option table, the expiry and the underlying.
#include "shell/index_info.h"
#include "shell/records.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QVector>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <vector>

// A step of the tick handler that cannot go on for this batch (no date in the expiry
// combo, no strike with both a call and a put, a row beyond the window). The pass ends
// quietly; the next batch tries again.
class FeedStepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One strike of an index's expiry with its call and its put. The symbols are kept as
// the table keeps them: a chain has hundreds of strikes, of which a batch shows three.
struct OptionRow {
    qint64 ce_token = 0;
    InstrumentSymbol ce_symbol;
    double strike = 0.0;
    double CE_Delta = 0.0;
    double PE_Delta = 0.0;
    InstrumentSymbol pe_symbol;
    qint64 pe_token = 0;
};

struct OptionWindow {
    QVector<OptionRow> rows;  // ascending strike, at most 23
    int atm = -1;             // position of the ATM row in `rows`
};

// Days from `now` to 00:00 of the expiry date, rounded down, plus one: 0 on the
// expiry day, 1 the day before, negative once it has passed.
int daysToExpiry(const QDateTime &now, const QDate &expiry);

// The strikes of `name` and `expiry` whose rows hold exactly a call and a put,
// ascending; deltas are left at 0.
QVector<OptionRow> strikeList(const InstrumentRows &options, const QString &name, const QDate &expiry);

// The row nearest the underlying (the lower strike on a tie); -1 for an empty list.
int nearestStrike(const QVector<OptionRow> &strikes, double underlying);

// Up to 11 rows on each side of the ATM, with the call delta of each row taken from
// the delta table by its position (counted from the lowest row) and the put delta
// 1 - call delta to two decimals. Throws FeedStepError for an empty strike list.
OptionWindow optionWindow(const QVector<OptionRow> &strikes, double underlying, int daysToExpiry);

// The strike-table rows of `leg` at strike spacing `spacing`, ascending. Fewer than
// three only where a spacing of 50 (NIFTY) or 100 meets the end of the list. Throws
// FeedStepError when a row to take lies beyond the trimmed window or the spacing is
// not one the index offers.
QVector<OptionRow> ladderRows(const OptionWindow &window, Leg leg, int spacing,
                              const std::map<int, int> &niftyOffsets);

// The strike lists of one option table, each grouped once per index name and expiry
// when first asked for. The rows of a name and expiry are found through an index of the
// table's rows by that pair, made when the table is adopted, not by walking the rows:
// an option table has some 76,000 rows of 128 bytes, and a walk through them all costs
// a millisecond or more of memory traffic on the window thread. The sign-in, which
// walks the rows anyway when it makes the table, hands each row's key over with
// adopt(); for a table it did not adopt, the first lookup reads the keys off the rows.
// The cache keeps a shallow copy of the rows: any change to the caller's table or
// selection detaches it, so the next lookup sees a different table and groups again.
class OptionChains {
public:
    // A row's name and expiry as one number (rows without an expiry have their own).
    static quint64 keyOf(const Instrument &row);

    // `options` with the key of each of its rows, in its order.
    void adopt(const InstrumentRows &options, const std::vector<quint64> &keys);
    const QVector<OptionRow> &strikes(const InstrumentRows &options, const QString &name, const QDate &expiry);

private:
    QVector<OptionRow> group(const QString &name, const QDate &expiry);

    struct Group {
        int from = 0;  // in grouped_
        int count = 0;
    };
    InstrumentRows source_;
    bool indexed_ = false;
    std::unordered_map<quint64, Group> byKey_;                 // key -> its rows in grouped_
    std::vector<int> grouped_;                                 // row numbers, by key, in table order
    QHash<QPair<QString, qint64>, QVector<OptionRow>> lists_;  // (name, expiry Julian day)
};
