#pragma once
// Row types of the tables the trading state holds: instruments, candles, quotes and
// the strike ladder.
#include "shell/inline_text.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <iterator>
#include <optional>

// Texts of an instrument row, each with room in the row for what the broker's list
// holds in that column: trading symbols up to 23 bytes, names up to 15 (longer
// company names go to the store of long texts), and the codes (exchange token,
// instrument type, segment, exchange) up to 7.
using InstrumentSymbol = InlineText<24>;
using InstrumentName = InlineText<16>;
using InstrumentCode = InlineText<8>;

// One row of the broker's instrument list, columns as the list names them. The row
// holds its texts itself, so a table of rows is one block of memory.
struct Instrument {
    qint64 instrument_token = 0;
    InstrumentCode exchange_token;
    InstrumentSymbol tradingsymbol;
    InstrumentName name;
    double last_price = 0.0;
    std::optional<QDate> expiry;
    double strike = 0.0;
    double tick_size = 0.0;
    qint64 lot_size = 0;
    InstrumentCode instrument_type;
    InstrumentCode segment;
    InstrumentCode exchange;
};
Q_DECLARE_TYPEINFO(Instrument, Q_MOVABLE_TYPE);
using InstrumentTable = QVector<Instrument>;

// Rows of an instrument table picked by their row numbers: the table is shared, not
// copied. The futures and option tables of the sign-in are such selections of the
// narrowed derivatives table; a row's number there is their leading `index` column.
class InstrumentRows {
public:
    InstrumentRows() = default;
    // Every row of the table, in order.
    InstrumentRows(const InstrumentTable &table) : table_(table), all_(true) {}
    InstrumentRows(const InstrumentTable &table, QVector<int> rowNumbers)
        : table_(table), rows_(std::move(rowNumbers)) {}

    int size() const { return all_ ? table_.size() : rows_.size(); }
    bool isEmpty() const { return size() == 0; }
    const Instrument &operator[](int i) const { return table_[index(i)]; }
    // The row's number in the whole table.
    int index(int i) const { return all_ ? i : rows_[i]; }
    const InstrumentTable &table() const { return table_; }
    // The same selection of the same rows, unchanged: caches built from one may be
    // used for the other.
    bool sameAs(const InstrumentRows &o) const {
        return table_.constData() == o.table_.constData() && table_.size() == o.table_.size() &&
               all_ == o.all_ && rows_.constData() == o.rows_.constData() && rows_.size() == o.rows_.size();
    }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Instrument;
        using difference_type = std::ptrdiff_t;
        using pointer = const Instrument *;
        using reference = const Instrument &;
        const_iterator(const InstrumentRows *rows, int i) : rows_(rows), i_(i) {}
        const Instrument &operator*() const { return (*rows_)[i_]; }
        const Instrument *operator->() const { return &(*rows_)[i_]; }
        const_iterator &operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator &o) const { return i_ == o.i_; }
        bool operator!=(const const_iterator &o) const { return i_ != o.i_; }

    private:
        const InstrumentRows *rows_;
        int i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    InstrumentTable table_;
    QVector<int> rows_;
    bool all_ = false;
};

// One candle as the broker's historical data gives it.
struct Candle {
    QDateTime date;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    double volume = 0.0;
    std::optional<double> oi;
};
using CandleTable = QVector<Candle>;

// A candle with its pattern name and the stop suggestions derived from it.
struct PatternRow {
    Candle candle;
    QString CP;
    double BU_SL = 0.0;
    double BE_SL = 0.0;
};

// Quote of an underlying (index or future), keyed by its feed symbol.
struct UndQuote {
    double Ltp = 0.0;
    double Open = 0.0;
    double High = 0.0;
    double Low = 0.0;
    double Close = 0.0;
};

// Quote of an option, keyed by its trading symbol: bid and ask of the first depth level.
struct OptQuote {
    double strike = 0.0;
    QString instrumentType;
    double bid = 0.0;
    double ask = 0.0;
    QDate expiry;
};

// A subscription: underlyings carry only their symbol, options the option fields too.
struct SubscribedToken {
    QString symbol;
    bool isOption = false;
    double strike = 0.0;
    QString instrumentType;
    QDate expiry;
};

// One row of an index's strike table (lowest strike first).
struct LadderRow {
    double strike = 0.0;
    double CE_Delta = 0.0;
    double PE_Delta = 0.0;
};

// A broker or paper order id: digits only, kept as text; absent when none.
using OrderId = std::optional<QString>;
