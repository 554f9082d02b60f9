/*
 * Builds the instrument list for one day and looks things up in it. registerUnderlyings must fill
 * the Market first, because generateInstruments then uses positions in indexDefs as Market numbers
 * and finds the stocks by symbol. Rows pass through a Builder that hands out tokens in the order
 * rows arrive, so moving a block changes the tokens of later rows in its segment. Once the rows
 * are complete, excluded exchanges are removed, the lookup maps are filled and the CSV text is
 * written, in that order.
 */
#include "instruments.h"

#include <algorithm>
#include <cmath>

namespace sandbox {
namespace {

// Segment bytes of the tokens. 9 marks an index; 3 and 6 (currency segments, whose
// prices have other divisors) are never given to NSE, BSE, NFO or BFO rows.
constexpr quint32 SegNse = 1, SegNfo = 2, SegCds = 3, SegBse = 4, SegBfo = 5, SegMcx = 7;

// `base` goes to the Market with the stock and is also the price around which its option strikes
// are centred.
struct Stock {
    const char *symbol;
    const char *name;
    double base;
};

// Order matters here: the first kFoStocks entries get futures and options, so a stock inserted at
// the top takes those contracts from another.
const Stock kStocks[] = {
    {"RELIANCE", "RELIANCE INDUSTRIES", 2900}, {"INFY", "INFOSYS", 1500},
    {"HDFCBANK", "HDFC BANK", 1700},           {"TCS", "TATA CONSULTANCY SERV LT", 3900},
    {"ICICIBANK", "ICICI BANK", 1250},         {"SBIN", "STATE BANK OF INDIA", 820},
    {"ITC", "ITC", 440},                       {"LT", "LARSEN & TOUBRO", 3600},
    {"AXISBANK", "AXIS BANK", 1150},           {"KOTAKBANK", "KOTAK MAHINDRA BANK", 1800},
};
// Rows that the download must drop: a symbol or a name starting with a digit.
const Stock kDigitStocks[] = {
    {"3MINDIA", "3M INDIA", 31000}, {"20MICRONS", "20 MICRONS", 210}, {"5PAISA", "5PAISA CAPITAL", 420},
    {"ONEPOINT", "1 POINT 1 SOLUTIONS", 60},
};
const int kFoStocks = 3;  // the first stocks of kStocks have futures and options

// `m` must be 1 to 12; nothing checks it. The fixed table keeps the symbols in English capitals
// whatever the locale.
const char *monthAbbrev(int m) {
    static const char *names[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    return names[m - 1];
}

// Symbols carry whole strikes, so strikes less than one apart could end up with the same symbol.
// The steps used in this list are whole numbers.
QString strikeText(double strike) { return QString::number(static_cast<qint64>(std::llround(strike))); }

// Appends rows to a list it holds by reference, with one running token counter per segment. The
// list must outlive the builder.
class Builder {
public:
    explicit Builder(InstrumentList &l) : list(l) {}

    // A row that brings its own token keeps it and uses up no counter, and `seg` is then ignored.
    // Otherwise the counter goes above the low byte and the segment into it: the first NSE stock
    // gets 2000 * 256 + 1 = 512001.
    void add(Instrument in, quint32 seg) {
        if (in.token == 0) {
            quint32 &counter = counters[seg];
            // A new hash entry starts at 0, which here means the segment has no rows yet; no
            // starting value may therefore be 0.
            if (counter == 0)
                counter = firstCounter(seg);
            in.token = (counter++ << 8) | seg;
        }
        list.rows.append(in);
    }

    static quint32 firstCounter(quint32 seg) {
        switch (seg) {
        case SegNse: return 2000;
        case SegNfo: return 35000;
        case SegCds: return 1000;
        case SegBse: return 500000;
        case SegBfo: return 800000;
        default: return 100000;
        }
    }

    InstrumentList &list;
    QHash<quint32, quint32> counters;
};

// Leaves the token at 0, so that Builder::add assigns one, and `underlying` at -1 until the caller
// sets it.
Instrument equity(const QString &symbol, const QString &name, const QString &exchange) {
    Instrument in;
    in.tradingsymbol = symbol;
    in.name = name;
    in.type = "EQ";
    in.segment = exchange;
    in.exchange = exchange;
    in.lotSize = 1;
    return in;
}

// The token must have 9 as its low byte, or Instrument::isIndex() will not recognise the row:
// 256265 is 1001 * 256 + 9. `und` is -1 for an index that has no underlying in the Market.
Instrument indexRow(quint32 token, const QString &symbol, const QString &exchange, int und) {
    Instrument in;
    in.token = token;
    in.tradingsymbol = symbol;
    in.name = symbol;
    in.type = "EQ";
    in.segment = "INDICES";
    in.exchange = exchange;
    in.tickSize = 0.0;
    in.underlying = und;
    return in;
}

Instrument derivative(const QString &symbol, const QString &name, const QDate &expiry, double strike,
                      const QString &type, const QString &exchange, int lot, int und) {
    Instrument in;
    in.tradingsymbol = symbol;
    in.name = name;
    in.expiry = expiry;
    in.strike = strike;
    in.type = type;
    // Anything but "FUT" is taken for an option, so `type` must be exactly "FUT", "CE" or "PE".
    in.segment = exchange + (type == "FUT" ? "-FUT" : "-OPT");
    in.exchange = exchange;
    in.lotSize = lot;
    in.underlying = und;
    return in;
}

// Returns the next `count` monthly expiries, today included. If today is the 28th and this month's
// expiry was the 27th, the first one returned is next month's. Counting from the first of the
// month keeps addMonths from clamping a day such as the 31st.
QVector<QDate> monthlyExpiries(int weekday, const QDate &today, int count) {
    QVector<QDate> out;
    QDate m(today.year(), today.month(), 1);
    while (out.size() < count) {
        const QDate e = monthlyExpiry(m.year(), m.month(), weekday);
        if (e >= today)
            out.append(e);
        m = m.addMonths(1);
    }
    return out;
}

// The far expiries of an index beyond 120 days: the quarter months' expiries up to a
// year ahead, then June's and December's up to four years ahead.
QVector<QDate> farExpiries(int weekday, const QDate &today) {
    QVector<QDate> out;
    const QDate last = today.addDays(120);
    QDate m(today.year(), today.month(), 1);
    for (; m <= today.addYears(4); m = m.addMonths(1)) {
        // The year's limit is tested against the first of the month, not the expiry itself. June
        // and December satisfy both conditions within the first year, and the single test below
        // still adds them once.
        const bool quarter = m.month() % 3 == 0 && m <= today.addYears(1);
        const bool half = m.month() % 6 == 0;
        const QDate e = monthlyExpiry(m.year(), m.month(), weekday);
        if ((quarter || half) && e > last)
            out.append(e);
    }
    return out;
}

// Adds a call and a put for each strike from `rows` steps below the centre to `rows` steps above
// it. With centre 1000, step 10 and 20 rows that is 800 to 1200: 41 strikes, 82 rows. Strikes at
// or below zero are left out.
void addOptions(Builder &b, quint32 seg, const QString &name, const QString &exchange, int lot, int und,
                const QDate &expiry, bool monthly, double centre, double step, int rows) {
    for (int k = -rows; k <= rows; ++k) {
        const double strike = centre + k * step;
        if (strike <= 0)
            continue;
        for (const char *type : {"CE", "PE"})
            b.add(derivative(optionSymbol(name, expiry, monthly, strike, type), name, expiry, strike, type,
                             exchange, lot, und),
                  seg);
    }
}

// Writes the header and one line of twelve fields per row, each ending in a line feed. The quotes
// around a name protect commas but inner quotes are not doubled, so names in `rows` must contain
// none.
QByteArray toCsv(const QVector<Instrument> &rows) {
    QByteArray csv;
    csv.reserve(rows.size() * 90 + 200);
    csv += "instrument_token,exchange_token,tradingsymbol,name,last_price,expiry,strike,tick_size,lot_size,"
           "instrument_type,segment,exchange\n";
    for (const Instrument &in : rows) {
        csv += QByteArray::number(in.token);
        csv += ',';
        // Undoes the shift made in Builder::add: token 512001 gives exchange token 2000.
        csv += QByteArray::number(in.token >> 8);
        csv += ',';
        csv += in.tradingsymbol.toUtf8();
        csv += ",\"";
        csv += in.name.toUtf8();
        csv += "\",0.0,";
        if (in.expiry.isValid())
            csv += in.expiry.toString(Qt::ISODate).toUtf8();
        csv += ',';
        csv += QByteArray::number(in.strike, 'f', 1);
        csv += ',';
        // The 'g' format would print zero as "0"; index rows are to read "0.0".
        csv += in.tickSize == 0.0 ? QByteArray("0.0") : QByteArray::number(in.tickSize, 'g', 6);
        csv += ',';
        csv += QByteArray::number(in.lotSize);
        csv += ',';
        csv += in.type.toUtf8();
        csv += ',';
        csv += in.segment.toUtf8();
        csv += ',';
        csv += in.exchange.toUtf8();
        csv += '\n';
    }
    return csv;
}

} // namespace

// A definition's position is also its Market number, and generateInstruments takes entries 0 to 3
// by position for the spot rows. Reordering or inserting here means changing registerUnderlyings
// and those rows too.
const QVector<IndexDef> &indexDefs() {
    static const QVector<IndexDef> defs = {
        {"NIFTY", "NIFTY 50", 256265, "NSE", "NFO", 65, 2, true},
        {"BANKNIFTY", "NIFTY BANK", 260105, "NSE", "NFO", 30, 3, true},
        {"SENSEX", "SENSEX", 265, "BSE", "BFO", 20, 4, true},
        {"BANKEX", "BANKEX", 274441, "BSE", "BFO", 30, 4, false},
    };
    return defs;
}

// The indices go in first and in the order of indexDefs, since their numbers are used
// interchangeably. Stocks priced at 2000 or more get 20 where the cheaper ones get 10.
void registerUnderlyings(Market &m) {
    m.add({"NIFTY", 24500, 0.12, 50, 18});
    m.add({"BANKNIFTY", 52000, 0.14, 100, 18});
    m.add({"SENSEX", 81000, 0.12, 100, 18});
    m.add({"BANKEX", 60000, 0.13, 100, 18});
    for (const Stock &s : kStocks)
        m.add({s.symbol, s.base, 0.25, s.base >= 2000 ? 20.0 : 10.0, 0});
}

// The match is exact and case-sensitive, on either the key or the spot symbol. Stocks and indices
// without a definition, such as "INDIA VIX", give -1.
int underlyingOfIndexName(const QString &name) {
    const QVector<IndexDef> &defs = indexDefs();
    for (int i = 0; i < defs.size(); ++i)
        if (name == defs[i].key || name == defs[i].spotSymbol)
            return i;
    return -1;
}

// Starts at the month's last day and walks back at most six days: if the month ends on Friday the
// 31st, weekday 2 gives Tuesday the 28th. `weekday` must be 1 to 7, or the loop never ends.
// Holidays are not considered.
QDate monthlyExpiry(int year, int month, int weekday) {
    QDate d = QDate(year, month, 1).addMonths(1).addDays(-1);
    while (d.dayOfWeek() != weekday)
        d = d.addDays(-1);
    return d;
}

// Today counts when it is an expiry weekday. In that case the dates lie 0, 7, ... 119 days ahead,
// 18 of them, and the one at 126 days is added after the loop. The result is never empty, so
// callers may use first().
QVector<QDate> weeklyExpiries(const IndexDef &def, const QDate &today) {
    QVector<QDate> out;
    QDate d = today;
    while (d.dayOfWeek() != def.expiryWeekday)
        d = d.addDays(1);
    const QDate last = today.addDays(120);
    for (; d <= last; d = d.addDays(7))
        out.append(d);
    out.append(d);  // the first one beyond the 120 days
    return out;
}

// The symbol holds no day, so a name can have one such future per month. The weekly SENSEX future
// therefore builds its own symbol.
QString futureSymbol(const QString &name, const QDate &expiry) {
    return name + QString::number(expiry.year() % 100).rightJustified(2, '0') + monthAbbrev(expiry.month()) + "FUT";
}

QString optionSymbol(const QString &name, const QDate &expiry, bool monthly, double strike, const QString &type) {
    const QString yy = QString::number(expiry.year() % 100).rightJustified(2, '0');
    if (monthly)
        return name + yy + monthAbbrev(expiry.month()) + strikeText(strike) + type;
    // One character per month and a two-digit day keep the date part at five characters, so the
    // strike starts at a fixed place: 6 October 2026 becomes "26O06".
    static const char monthCode[] = "123456789OND";
    return name + yy + QChar(monthCode[expiry.month() - 1]) + QString::number(expiry.day()).rightJustified(2, '0') +
           strikeText(strike) + type;
}

// Null when the token is unknown. The pointer goes into `rows`, so it is good only until the rows
// change or the list is replaced.
const Instrument *InstrumentList::token(quint32 t) const {
    const auto it = byToken.constFind(t);
    return it == byToken.constEnd() ? nullptr : &rows[*it];
}

// When two exchanges list the same symbol this gives the row that came first; the other can be
// reached by its token.
const Instrument *InstrumentList::symbol(const QString &s) const {
    const auto it = bySymbol.constFind(s);
    return it == bySymbol.constEnd() ? nullptr : &rows[*it];
}

QByteArray oddInstrumentRows(const QDate &today) {
    // Moving this month's expiry on by a month puts the date in the next month, hence after today
    // on any day. It need not fall on a Thursday.
    const QByteArray expiry = monthlyExpiry(today.year(), today.month(), 4).addMonths(1).toString(Qt::ISODate).toLatin1();
    return "9990001,39021,ODDCOMMA,\"ODD, \"\"QUOTED\"\" LTD\",0.0,,0.0,0.05,1,EQ,NSE,NSE\n"
           "9990002,39022,ODDEMPTY26FUT,\"ODDEMPTY\",,"
           + expiry + ",,,75,FUT,NFO-FUT,NFO\n"
           "x9990003,39023,ODDTOKEN,\"ODDTOKEN\",0.0,,0.0,0.05,1,EQ,NSE,NSE\n"
           "9990004,39024,ODDSHORT,\"ODDSHORT\",0.0," + expiry + ",0.0,0.05,75,FUT,NFO\n"
           "9990005,39025,BANKEXODDFUT,\"BANKEX\",0.0," + expiry + ",0.0,0.05,20,FUT,BFO-FUT,BFO";
}

// `market` must already hold the underlyings. `expiryToday` is compared with the index key, so
// "NIFTY" works and "NIFTY 50" has no effect.
InstrumentList generateInstruments(Market &market, const QDate &today, bool full, const QString &expiryToday,
                                   const QStringList &omitExchanges, bool oddRows) {
    InstrumentList list;
    list.date = today;
    list.full = full;
    list.expiryToday = expiryToday;
    Builder b(list);
    const QVector<IndexDef> &defs = indexDefs();
    // Strikes on each side of the centre: 61 strikes per expiry in the short list, 301 in the full
    // one.
    const int optionRows = full ? 150 : 30;

    // Cash: the indices and some equities.
    b.add(indexRow(defs[0].spotToken, defs[0].spotSymbol, "NSE", 0), SegNse);
    b.add(indexRow(defs[1].spotToken, defs[1].spotSymbol, "NSE", 1), SegNse);
    b.add(indexRow((1007u << 8) | 9, "NIFTY FIN SERVICE", "NSE", -1), SegNse);
    b.add(indexRow((1035u << 8) | 9, "INDIA VIX", "NSE", -1), SegNse);
    for (const Stock &s : kStocks) {
        Instrument in = equity(s.symbol, s.name, "NSE");
        in.underlying = market.find(s.symbol);
        b.add(in, SegNse);
    }
    for (const Stock &s : kDigitStocks)
        b.add(equity(s.symbol, s.name, "NSE"), SegNse);
    b.add(indexRow(defs[2].spotToken, defs[2].spotSymbol, "BSE", 2), SegBse);
    b.add(indexRow(defs[3].spotToken, defs[3].spotSymbol, "BSE", 3), SegBse);
    // Unlike the NSE rows of the same stocks, these keep `underlying` at -1.
    b.add(equity("RELIANCE", "RELIANCE INDUSTRIES", "BSE"), SegBse);  // BSE twin, dropped by the download
    b.add(equity("SBIN", "STATE BANK OF INDIA", "BSE"), SegBse);
    if (full) {
        for (int i = 0; i < 2500; ++i)
            b.add(equity(QString("NSESTK%1").arg(i, 4, 10, QChar('0')), QString("NSE STOCK %1").arg(i), "NSE"), SegNse);
        for (int i = 0; i < 12000; ++i)
            b.add(equity(QString("BSESTK%1").arg(i, 5, 10, QChar('0')), QString("BSE STOCK %1").arg(i), "BSE"), SegBse);
    }

    // Index futures: three monthly expiries each; SENSEX also a weekly future whose
    // symbol ends in digits before FUT (the program drops those), and BANKEX's.
    for (int i = 0; i < defs.size(); ++i) {
        const IndexDef &def = defs[i];
        const quint32 seg = QString(def.derivExchange) == "NFO" ? SegNfo : SegBfo;
        for (const QDate &e : monthlyExpiries(def.expiryWeekday, today, 3))
            b.add(derivative(futureSymbol(def.key, e), def.key, e, 0.0, "FUT", def.derivExchange, def.lotSize, i), seg);
        if (QString(def.key) == "SENSEX") {
            // The nearest weekly expiry, which may be today or the month's last. Even then the
            // symbol differs from the monthly future's, as it spells the date in six digits.
            const QDate e = weeklyExpiries(def, today).first();
            const QString sym = QString("SENSEX%1%2%3FUT")
                                    .arg(e.year() % 100, 2, 10, QChar('0'))
                                    .arg(e.month(), 2, 10, QChar('0'))
                                    .arg(e.day(), 2, 10, QChar('0'));
            b.add(derivative(sym, def.key, e, 0.0, "FUT", def.derivExchange, def.lotSize, i), seg);
        }
    }

    // Index options: weekly expiries over 120 days and one beyond (BANKEX monthly only).
    for (int i = 0; i < defs.size(); ++i) {
        const IndexDef &def = defs[i];
        const quint32 seg = QString(def.derivExchange) == "NFO" ? SegNfo : SegBfo;
        const double step = market.indexInfo(i).strikeStep;
        const double centre = market.centreStrike(i, today);
        QVector<QDate> expiries = def.weeklyOptions ? weeklyExpiries(def, today)
                                                    : monthlyExpiries(def.expiryWeekday, today, 3);
        // The check prevents a second set of the same contracts when today is an expiry anyway.
        // Only the options get the extra date; the futures above do not.
        if (expiryToday == def.key && !expiries.contains(today))
            expiries.prepend(today);
        for (const QDate &e : expiries) {
            // Decides the form of the symbol. A date added for `expiryToday` usually is not the
            // month's last expiry weekday and so gets the weekly form, even for BANKEX.
            const bool monthly = e == monthlyExpiry(e.year(), e.month(), def.expiryWeekday);
            addOptions(b, seg, def.key, def.derivExchange, def.lotSize, i, e, monthly, centre, step,
                       def.weeklyOptions ? optionRows : 10);
        }
    }

    // The full list runs years out as the broker's does: quarterly contracts of the
    // weekly indices for a year and half-yearly ones (June, December) for four, each
    // with its future. About a fifth of the derivative rows lie beyond the 120 days.
    if (full) {
        for (int i = 0; i < defs.size(); ++i) {
            const IndexDef &def = defs[i];
            if (!def.weeklyOptions)
                continue;
            const quint32 seg = QString(def.derivExchange) == "NFO" ? SegNfo : SegBfo;
            const QVector<QDate> weekly = weeklyExpiries(def, today);
            const double step = market.indexInfo(i).strikeStep;
            const double centre = market.centreStrike(i, today);
            for (const QDate &e : farExpiries(def.expiryWeekday, today)) {
                // The first weekly expiry beyond the 120 days can also be a quarter's expiry. Its
                // options were added above, and adding them again would duplicate their symbols
                // under new tokens.
                if (weekly.contains(e))
                    continue;
                b.add(derivative(futureSymbol(def.key, e), def.key, e, 0.0, "FUT", def.derivExchange, def.lotSize, i),
                      seg);
                addOptions(b, seg, def.key, def.derivExchange, def.lotSize, i, e, true, centre, step, optionRows);
            }
        }
    }

    // Stock futures and options (monthly), and the full list's further contracts.
    const QVector<QDate> stockExpiries = monthlyExpiries(4, today, 3);
    for (int s = 0; s < kFoStocks; ++s) {
        const int und = market.find(kStocks[s].symbol);
        const double step = market.indexInfo(und).strikeStep;
        // The centre comes from the fixed base price, not from the market's level, rounded to a
        // whole number of steps. With a step of 20 and 5 rows, RELIANCE at 2900 gets strikes from
        // 2800 to 3000.
        const double centre = std::round(kStocks[s].base / step) * step;
        for (const QDate &e : stockExpiries) {
            b.add(derivative(futureSymbol(kStocks[s].symbol, e), kStocks[s].symbol, e, 0.0, "FUT", "NFO", 250, und),
                  SegNfo);
            addOptions(b, SegNfo, kStocks[s].symbol, "NFO", 250, und, e, true, centre, step, full ? 20 : 5);
        }
    }
    if (full) {
        // Filler contracts with no underlying. Each name has three expiries of one future and 82
        // options, 249 rows, which makes 44,820 for the 180 names.
        for (int s = 0; s < 180; ++s) {
            const QString name = QString("FOSTK%1").arg(s, 3, 10, QChar('0'));
            for (const QDate &e : stockExpiries) {
                b.add(derivative(futureSymbol(name, e), name, e, 0.0, "FUT", "NFO", 500, -1), SegNfo);
                addOptions(b, SegNfo, name, "NFO", 500, -1, e, true, 1000, 10, 20);
            }
        }
        // These all share one expiry, so the running number is what keeps their symbols apart.
        for (int i = 0; i < 5000; ++i) {
            Instrument in = derivative(QString("USDINR%1FUT").arg(i), "USDINR", stockExpiries.first(), 0.0, "FUT",
                                       "CDS", 1, -1);
            in.segment = "CDS-FUT";
            in.tickSize = 0.0025;
            b.add(in, SegCds);
        }
    }

    list.omitted = omitExchanges;
    // Removed only now, after the tokens were handed out, so leaving out an exchange does not
    // change the tokens of the others. It must also come before the maps below, which store row
    // positions.
    if (!omitExchanges.isEmpty())
        list.rows.erase(std::remove_if(list.rows.begin(), list.rows.end(),
                                       [&](const Instrument &in) { return omitExchanges.contains(in.exchange); }),
                        list.rows.end());
    for (int i = 0; i < list.rows.size(); ++i) {
        list.byToken.insert(list.rows[i].token, i);
        // The first row keeps the symbol. NSE rows come before BSE ones, so "RELIANCE" leads to
        // the NSE row, or to the BSE row when NSE is omitted.
        if (!list.bySymbol.contains(list.rows[i].tradingsymbol))
            list.bySymbol.insert(list.rows[i].tradingsymbol, i);
    }
    list.csv = toCsv(list.rows);
    list.oddRows = oddRows;
    // These go into the text alone, after the maps are filled, so neither lookup finds them. They
    // must stay last because their final row has no line feed; anything appended later would run
    // into it.
    if (oddRows)
        list.csv += oddInstrumentRows(today);
    return list;
}

} // namespace sandbox
