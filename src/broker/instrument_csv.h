#pragma once
// Reading the broker's instrument list: CSV text, a header line, then one row a line of
// twelve fields (instrument_token, exchange_token, tradingsymbol, name, last_price,
// expiry, strike, tick_size, lot_size, instrument_type, segment, exchange). No widgets
// and no network here: the download hands the text in, the tables come out.
//
// The list is read in one scan. A row of another exchange costs a look at its last
// field; only the rows kept are split and converted, straight into the table's rows.
#include "shell/records.h"

#include <QByteArray>
#include <QDate>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace InstrumentCsv {

enum Column { Token, ExchangeToken, Symbol, Name, LastPrice, Expiry, Strike, TickSize, LotSize, Type, Segment, Exchange };

// Which rows of the exchange a read keeps, decided on the row's trading symbol and
// name (quotes removed) before anything is converted; nullptr keeps them all.
using KeepRule = bool (*)(std::string_view symbol, std::string_view name);

// Derivatives kept by expiry: a row whose expiry reads as a date from `first` to `last`
// (both included) and that `drop` (when set) does not refuse on its trading symbol and
// instrument type. Rows without an expiry or outside the dates are passed over before
// anything is converted, like the rows a keep rule refuses (so they count as unreadable
// only when the scan itself cannot read them); a row whose expiry does not read as a
// date is converted, and counted unreadable.
struct ExpiryWindow {
    QDate first;
    QDate last;
    bool (*drop)(std::string_view symbol, std::string_view instrumentType) = nullptr;
};

struct Count {
    int kept = 0;
    int skipped = 0;  // rows of the exchange that could not be read
};

// One scan of the list's text. The first line (the header) is not a row. A row whose
// exchange field is not `exchange` is passed over (with an empty `exchange` every row is
// read); the rows of the exchange that `keep` accepts are converted and appended to
// `out` in list order.
//
// Fields are read as CSV reads them: a field in double quotes may hold commas, and a
// doubled quote inside it is one quote; elsewhere a quote is an ordinary character.
// Lines end at each line feed (a carriage return before it is dropped, blank lines are
// passed over); the last row is read also without a final line feed. A row that cannot
// be read (not twelve fields, a quote left open, no token, a number or an expiry that
// does not read) is skipped and counted. An empty number field reads as 0, an empty
// expiry as none; blanks around numbers and dates are allowed.
Count read(const QByteArray &csv, std::string_view exchange, KeepRule keep, InstrumentTable &out,
           const ExpiryWindow *window = nullptr);

// The text ends in the middle of a row: its last line has no line feed after it and
// fewer fields than the header line (or a quote left open), so the transfer stopped
// early. A last row without a line feed that has all its fields is whole, and a text
// cut exactly at the end of a row cannot be told from a whole one.
bool endsInsideARow(const QByteArray &csv);

// The same in two steps, for a caller that reads several lists into one table and
// wants it to grow once: findRows() is the scan (which lines are rows of the exchange
// that `keep` accepts), readRows() converts them. The text must not change in between.
struct Rows {
    struct Line {
        qint32 from;
        qint32 to;
    };
    std::vector<Line> lines;
    int unreadable = 0;  // rows of the exchange already found unreadable
    // The window's drop rule, which needs the instrument type: readRows() applies it.
    bool (*drop)(std::string_view symbol, std::string_view instrumentType) = nullptr;
};
Rows findRows(const QByteArray &csv, std::string_view exchange, KeepRule keep, const ExpiryWindow *window = nullptr);
Count readRows(const QByteArray &csv, const Rows &rows, InstrumentTable &out);

// The number and date readers the rows use, for the tests. A decimal reads as the C
// library's strtod does (the nearest double), without building a string.
bool readDecimal(std::string_view text, double &out);
bool readWhole(std::string_view text, qint64 &out);
bool readDate(std::string_view text, QDate &out);

// The ways the scan reads a line's fields, for the tests and the fuzz target, which hold
// the quick ones to the plain one. A line is [b, e), its line end not included; `limit`
// is the end of the text it lies in: the quick readers load whole blocks from the
// line's start and never read past `limit`.
//
// Up to thirteen fields: a thirteenth tells a row of too many (and is set like the rest).
using Fields = std::array<std::string_view, Exchange + 2>;
// Every field as CSV reads it, quotes removed, into `scratch` where unescaping needs a
// copy; the number of fields (at most 13), or -1 for a quote left open or a closing
// quote followed by anything but a comma.
int splitPlain(const char *b, const char *e, Fields &f, std::string &scratch);
// The same for the common line; -1 when the line is not one it takes (too long, too
// near `limit`, any quote but one pair around a whole field). Where it takes a line, it
// gives what splitPlain() gives.
int splitQuickly(const char *b, const char *e, const char *limit, Fields &f);
// The first `count` fields (1 to 6) read off the line's start, quotes removed; false
// when they are not plain (a doubled quote, a quote inside an unquoted field, fewer
// fields).
bool leadingFieldsOf(const char *b, const char *e, int count, std::string_view *out);
// The expiry field (the sixth) found the quick way, quotes removed; false when that
// way cannot tell.
bool expiryQuickly(const char *b, const char *e, const char *limit, std::string_view &out);

} // namespace InstrumentCsv
