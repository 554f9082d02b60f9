// The instrument list reader: CSV fields, rows it cannot read, the number and date
// readers, the texts kept in the rows; and the tables it builds with the sign-in's
// preparation, field by field against the previous reader's rules.
#include "broker/derivative_window.h"
#include "broker/exchange_download.h"
#include "broker/instrument_csv.h"
#include "session/instrument_prep.h"
#include "shell/clock.h"
#include "shell/globals.h"
#ifdef JOL_HAVE_SANDBOX
#include "instruments.h"
#include "market.h"
#endif

#include <QRegularExpression>
#include <QTimeZone>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

const char *kHeader = "instrument_token,exchange_token,tradingsymbol,name,last_price,expiry,strike,tick_size,"
                      "lot_size,instrument_type,segment,exchange\n";

// ---- The previous reader, kept here as the reference -------------------------------
// Lines split at line feeds (the header and the piece after the last line feed
// dropped), fields at every comma, the name's first and last character removed, every
// field converted by Qt; the download's filters, the sign-in's narrowing and split.

struct RefRow {
    qint64 instrument_token = 0;
    QString exchange_token, tradingsymbol, name;
    double last_price = 0;
    std::optional<QDate> expiry;
    double strike = 0, tick_size = 0;
    qint64 lot_size = 0;
    QString instrument_type, segment, exchange;
    int index = -1;  // the futures and option tables' leading column
};
using RefTable = QVector<RefRow>;

RefTable refParse(const QByteArray &csv, const QString &exchange) {
    const QList<QByteArray> lines = csv.split('\n');
    RefTable out;
    for (int i = 1; i < lines.size() - 1; ++i) {
        const QList<QByteArray> f = lines[i].split(',');
        if (f.size() < 12)
            ADD_FAILURE() << "the reference list must be readable by the old rules: " << lines[i].constData();
        bool ok[5];
        RefRow r;
        r.instrument_token = f[0].toLongLong(&ok[0]);
        r.exchange_token = QString::fromUtf8(f[1]);
        r.tradingsymbol = QString::fromUtf8(f[2]);
        r.name = QString::fromUtf8(f[3].mid(1, f[3].size() - 2));
        r.last_price = f[4].toDouble(&ok[1]);
        if (!f[5].isEmpty())
            r.expiry = QDate::fromString(QString::fromLatin1(f[5]), Qt::ISODate);
        r.strike = f[6].toDouble(&ok[2]);
        r.tick_size = f[7].toDouble(&ok[3]);
        r.lot_size = f[8].toLongLong(&ok[4]);
        for (bool b : ok)
            if (!b)
                ADD_FAILURE() << "a number the old rules cannot read: " << lines[i].constData();
        r.instrument_type = QString::fromUtf8(f[9]);
        r.segment = QString::fromUtf8(f[10]);
        r.exchange = QString::fromUtf8(f[11]);
        if (r.exchange == exchange)
            out.push_back(r);
    }
    return out;
}

struct RefTables {
    RefTable cash, narrowed, fut, opt;
};

RefTables refTables(const QByteArray &csv, const QDate &today) {
    const auto digit = [](const QString &s) { return !s.isEmpty() && s.at(0).isDigit(); };
    const auto sensexOrBankex = [](const QString &s) { return s == "SENSEX" || s == "BANKEX"; };
    RefTables t;
    for (const RefRow &r : refParse(csv, "NSE"))
        if (!digit(r.tradingsymbol) && !digit(r.name))
            t.cash.push_back(r);
    for (const RefRow &r : refParse(csv, "BSE"))
        if (sensexOrBankex(r.tradingsymbol))
            t.cash.push_back(r);
    RefTable derivatives = refParse(csv, "NFO");
    for (const RefRow &r : refParse(csv, "BFO"))
        if (sensexOrBankex(r.name))
            derivatives.push_back(r);
    const QRegularExpression digitsFut("\\dFUT$");
    for (const RefRow &r : derivatives) {
        if (!r.expiry || *r.expiry < today || *r.expiry > today.addDays(120))
            continue;
        if (r.tradingsymbol.startsWith("SENSEX") && r.instrument_type == "FUT" && digitsFut.match(r.tradingsymbol).hasMatch())
            continue;
        t.narrowed.push_back(r);
    }
    for (int i = 0; i < t.narrowed.size(); ++i) {
        RefRow r = t.narrowed[i];
        r.index = i;
        if (r.segment == "NFO-FUT" || r.segment == "BFO-FUT")
            t.fut.push_back(r);
        else if (r.segment == "NFO-OPT" || r.segment == "BFO-OPT")
            t.opt.push_back(r);
    }
    return t;
}

// Every field of every row, and the row numbers where the table has them.
template <typename Rows>
void expectSameRows(const Rows &rows, const RefTable &ref, const char *table) {
    ASSERT_EQ(rows.size(), ref.size()) << table;
    for (int i = 0; i < ref.size(); ++i) {
        const Instrument &a = rows[i];
        const RefRow &b = ref[i];
        SCOPED_TRACE(std::string(table) + " row " + std::to_string(i) + " " + b.tradingsymbol.toStdString());
        EXPECT_EQ(a.instrument_token, b.instrument_token);
        EXPECT_EQ(a.exchange_token, b.exchange_token);
        EXPECT_EQ(a.tradingsymbol, b.tradingsymbol);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.last_price, b.last_price);  // exactly: both are the nearest double
        EXPECT_EQ(a.expiry, b.expiry);
        EXPECT_EQ(a.strike, b.strike);
        EXPECT_EQ(a.tick_size, b.tick_size);
        EXPECT_EQ(a.lot_size, b.lot_size);
        EXPECT_EQ(a.instrument_type, b.instrument_type);
        EXPECT_EQ(a.segment, b.segment);
        EXPECT_EQ(a.exchange, b.exchange);
        if constexpr (std::is_same_v<Rows, InstrumentRows>) {
            EXPECT_EQ(rows.index(i), b.index);
        }
    }
}

// A trading state of its own for the sign-in's preparation, at a frozen date.
class SignInTables : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(JOL, nullptr) << "no other state is running";
        Clock::freeze(QDateTime(kToday, QTime(10, 0), Clock::zone()));
        ns = std::make_shared<SharedNamespace>();
        JOL = new QEL_JOL(ns);
    }
    void TearDown() override {
        delete JOL;
        JOL = nullptr;
        ns.reset();
        Clock::reset();
    }

    // The four downloads of one list, the hand-over and the sign-in's tables, compared
    // with the previous rules: read whole and narrowed at the sign-in, and with the
    // window applied while the download scans.
    void expectAsBefore(const QByteArray &csv) {
        const RefTables ref = refTables(csv, kToday);
        for (const QDate &tradableOn : {QDate(), kToday}) {
            SCOPED_TRACE(tradableOn.isValid() ? "window during the scan" : "window at the sign-in");
            expectAsBefore(buildExchangeTables(csv, csv, csv, csv, tradableOn), ref);
        }
    }

    void expectAsBefore(ExchangeTables t, const RefTables &ref) {
        EXPECT_EQ(t.skippedRows(), 0);
        expectSameRows(t.cash, ref.cash, "cash");
        JOL->instrument_nsebse = std::move(t.cash);
        JOL->instrument_nfobfo = std::move(t.derivatives);
        prepareInstrumentTables();
        expectSameRows(JOL->instrument_nsebse, ref.cash, "instrument_nsebse");
        expectSameRows(JOL->instrument_nfobfo, ref.narrowed, "instrument_nfobfo");
        ASSERT_TRUE(JOL->fut_exchange_nfobfo && JOL->opt_exchange_nfobfo);
        expectSameRows(*JOL->fut_exchange_nfobfo, ref.fut, "fut_exchange_nfobfo");
        expectSameRows(*JOL->opt_exchange_nfobfo, ref.opt, "opt_exchange_nfobfo");
        expectSameRows(JOL->df_opt, ref.opt, "df_opt");
    }

    static inline const QDate kToday{2026, 12, 14};
};

} // namespace

TEST_F(SignInTables, EveryKindOfRowComesOutAsThePreviousReaderHadIt) {
    // Today is 2026-12-14: 2027-04-13 is the 120th day, 2027-04-14 the 121st.
    const QByteArray csv = QByteArray(kHeader) +
        // NSE: indices, equities (long names too), the ones the digit rule drops.
        "256265,1001,NIFTY 50,\"NIFTY 50\",24512.35,,0.0,0.0,0,EQ,INDICES,NSE\n"
        "260105,1016,NIFTY BANK,\"NIFTY BANK\",52011.05,,0.0,0.0,0,EQ,INDICES,NSE\n"
        "738561,2885,RELIANCE,\"RELIANCE INDUSTRIES\",2901.05,,0.0,0.05,1,EQ,NSE,NSE\n"
        "2953217,11536,TCS,\"TATA CONSULTANCY SERV LT\",3999.9,,0.0,0.05,1,EQ,NSE,NSE\n"
        "121345,474,3MINDIA,\"3M INDIA\",31000.0,,0.0,0.05,1,EQ,NSE,NSE\n"
        "5633,22,ABC-N1,\"1ST ABC\",0.0,,0.0,0.01,1,EQ,NSE,NSE\n"
        "12345,48,SGBDEC25XII-GB,\"SGB 2.50% 2025 SR-XII\",6123.0,,0.0,1.0,1,EQ,NSE,NSE\n"
        // BSE: the two indices the cash table keeps, and what it drops.
        "265,1,SENSEX,\"SENSEX\",81000.0,,0.0,0.0,0,EQ,INDICES,BSE\n"
        "274441,1072,BANKEX,\"BANKEX\",60000.0,,0.0,0.0,0,EQ,INDICES,BSE\n"
        "128083204,500325,RELIANCE,\"RELIANCE INDUSTRIES\",2900.0,,0.0,0.05,1,EQ,BSE,BSE\n"
        // NFO futures: inside the 120 days, the last day, beyond it, and without expiry.
        "13238786,51714,NIFTY26DECFUT,\"NIFTY\",24600.5,2026-12-29,0.0,0.1,65,FUT,NFO-FUT,NFO\n"
        "13239042,51715,BANKNIFTY26DECFUT,\"BANKNIFTY\",52200.0,2026-12-30,0.0,0.2,30,FUT,NFO-FUT,NFO\n"
        "13239298,51716,NIFTY27APRFUT,\"NIFTY\",24800.0,2027-04-13,0.0,0.1,65,FUT,NFO-FUT,NFO\n"
        "13239554,51717,NIFTY27MAYFUT,\"NIFTY\",24900.0,2027-04-14,0.0,0.1,65,FUT,NFO-FUT,NFO\n"
        "13239810,51718,NIFTYNOEXPFUT,\"NIFTY\",0.0,,0.0,0.1,65,FUT,NFO-FUT,NFO\n"
        // NFO options: today, yesterday, the window's ends; index and stock options.
        "9876549,38580,NIFTY2612424500CE,\"NIFTY\",12.35,2026-12-14,24500.0,0.05,65,CE,NFO-OPT,NFO\n"
        "9876805,38581,NIFTY2612424500PE,\"NIFTY\",0.05,2026-12-14,24500.0,0.05,65,PE,NFO-OPT,NFO\n"
        "9877061,38582,NIFTY2612124550CE,\"NIFTY\",0.0,2026-12-13,24550.0,0.05,65,CE,NFO-OPT,NFO\n"
        "9877317,38583,NIFTY27APR24550CE,\"NIFTY\",410.75,2027-04-13,24550.0,0.05,65,CE,NFO-OPT,NFO\n"
        "9877573,38584,NIFTY27APR24600PE,\"NIFTY\",395.4,2027-04-14,24600.0,0.05,65,PE,NFO-OPT,NFO\n"
        "9877829,38585,BANKNIFTY2612352100CE,\"BANKNIFTY\",1234.56,2026-12-23,52100.0,0.05,30,CE,NFO-OPT,NFO\n"
        "9878085,38586,RELIANCE26DEC2912.5PE,\"RELIANCE\",7.1,2026-12-31,2912.5,0.05,250,PE,NFO-OPT,NFO\n"
        "9878341,38587,1NFO26DECFUT,\"1NFO\",1.0,2026-12-31,0.0,0.05,100,FUT,NFO-FUT,NFO\n"
        // BFO: SENSEX futures by month (kept) and with digits before FUT (dropped),
        // SENSEX options, BANKEX (never dropped by that rule), another name.
        "800005,3125,SENSEX26DECFUT,\"SENSEX\",81500.0,2026-12-31,0.0,0.05,20,FUT,BFO-FUT,BFO\n"
        "800261,3126,SENSEX2612FUT,\"SENSEX\",81400.0,2026-12-17,0.0,0.05,20,FUT,BFO-FUT,BFO\n"
        "800517,3127,SENSEX50260101FUT,\"SENSEX\",81450.0,2026-12-17,0.0,0.05,20,FUT,BFO-FUT,BFO\n"
        "800773,3128,SENSEX2612FUTX,\"SENSEX\",81300.0,2026-12-17,0.0,0.05,20,FUT,BFO-FUT,BFO\n"
        "801029,3129,SENSEX2612181000CE,\"SENSEX\",320.0,2026-12-18,81000.0,0.05,20,CE,BFO-OPT,BFO\n"
        "801285,3130,SENSEX2612181000PE,\"SENSEX\",290.25,2026-12-18,81000.0,0.05,20,PE,BFO-OPT,BFO\n"
        "801541,3131,BANKEX2612FUT,\"BANKEX\",60100.0,2026-12-30,0.0,0.05,30,FUT,BFO-FUT,BFO\n"
        "801797,3132,OTHER26DECFUT,\"OTHER\",100.0,2026-12-30,0.0,0.05,30,FUT,BFO-FUT,BFO\n"
        // Other exchanges: in no table.
        "1000003,4001,USDINR26DECFUT,\"USDINR\",84.1225,2026-12-29,0.0,0.0025,1000,FUT,CDS-FUT,CDS\n"
        "2000007,5001,CRUDEOIL26DECFUT,\"CRUDEOIL\",6100.0,2026-12-18,0.0,1.0,100,FUT,MCX-FUT,MCX\n";
    expectAsBefore(csv);
    EXPECT_EQ(JOL->instrument_nsebse.size(), 7);
    EXPECT_EQ(JOL->fut_exchange_nfobfo->size(), 7);
    EXPECT_EQ(JOL->opt_exchange_nfobfo->size(), 7);
}

#ifdef JOL_HAVE_SANDBOX
TEST_F(SignInTables, TheSandboxListComesOutAsThePreviousReaderHadIt) {
    sandbox::Market market(1);
    sandbox::registerUnderlyings(market);
    for (const QString &expiryToday : {QString(), QString("NIFTY")}) {
        const QByteArray csv = sandbox::generateInstruments(market, kToday, false, expiryToday).csv;
        expectAsBefore(csv);
        EXPECT_GT(JOL->opt_exchange_nfobfo->size(), 1000);
    }
}

TEST_F(SignInTables, TheFullSandboxListWithItsFarExpiriesComesOutAsThePreviousReaderHadIt) {
    sandbox::Market market(1);
    sandbox::registerUnderlyings(market);
    const sandbox::InstrumentList list = sandbox::generateInstruments(market, kToday, true, QString());
    // As the broker's list: index contracts years out, about a fifth of the derivative
    // rows beyond the 120 days.
    int derivatives = 0, far = 0;
    QDate latest;
    for (const sandbox::Instrument &in : list.rows) {
        if (in.exchange != "NFO" && in.exchange != "BFO")
            continue;
        ++derivatives;
        far += in.expiry > kToday.addDays(120);
        latest = qMax(latest, in.expiry);
    }
    EXPECT_GT(far, derivatives / 6);
    EXPECT_LT(far, derivatives / 4);
    EXPECT_GE(latest, kToday.addYears(3));
    expectAsBefore(list.csv);
    EXPECT_GT(JOL->opt_exchange_nfobfo->size(), 50000);
}
#endif

TEST(InstrumentCsv, QuotedFieldsReadAsCsvDoes) {
    struct Case {
        const char *line;
        const char *symbol;
        const char *name;
        const char *exchange;
    };
    const Case cases[] = {
        {"1,2,A,\"A, B\",0,,0,0,0,EQ,NSE,NSE", "A", "A, B", "NSE"},
        {"1,2,\"A,1\",\"N\",0,,0,0,0,EQ,NSE,NSE", "A,1", "N", "NSE"},
        {"1,2,A,\"say \"\"hi\"\", ok\",0,,0,0,0,EQ,NSE,NSE", "A", "say \"hi\", ok", "NSE"},
        {"1,2,A,NAME,0,,0,0,0,EQ,NSE,NSE", "A", "NAME", "NSE"},  // an unquoted name stays whole
        {"1,2,A,\"\",0,,0,0,0,EQ,NSE,NSE", "A", "", "NSE"},
        {"1,2,AB\"C,N,0,,0,0,0,EQ,NSE,NSE", "AB\"C", "N", "NSE"},  // a quote inside a field is a character
        {"\"1\",\"2\",\"A\",\"N\",\"0\",\"\",\"0\",\"0\",\"0\",\"EQ\",\"NSE\",\"NSE\"", "A", "N", "NSE"},
    };
    for (const Case &c : cases) {
        const QByteArray csv = QByteArray(kHeader) + c.line + "\n";
        InstrumentTable t;
        const InstrumentCsv::Count n = InstrumentCsv::read(csv, c.exchange, nullptr, t);
        ASSERT_EQ(t.size(), 1) << c.line;
        EXPECT_EQ(n.skipped, 0);
        EXPECT_EQ(t[0].tradingsymbol, c.symbol) << c.line;
        EXPECT_EQ(t[0].name, c.name) << c.line;
        EXPECT_EQ(t[0].instrument_token, 1);
        EXPECT_EQ(t[0].exchange, "NSE");
    }
}

TEST(InstrumentCsv, EmptyNumbersBlanksLineEndsAndALongLine) {
    const QString longName = QString("VERY LONG NAME ").repeated(10).trimmed();  // the line passes 128 bytes
    const QByteArray csv = QByteArray(kHeader) +
        "7,8,EMPTY,\"E\",,,,,,FUT,NFO-FUT,NFO\r\n"
        "\r\n"
        "\n"
        "9, 10 ,BLANKS,\"B\", 12.5 , 2026-12-17 ,\t24500.0,0.05 , 65 ,CE,NFO-OPT,NFO\r\n"
        "11,12,LONG,\"" + longName.toUtf8() + "\",1.5,,0.0,0.05,1,EQ,NFO,NFO\n"
        "13,14,LAST,\"L\",2.25,2026-12-18,100.0,0.05,1,PE,NFO-OPT,NFO";  // no final line feed
    InstrumentTable t;
    const InstrumentCsv::Count n = InstrumentCsv::read(csv, "NFO", nullptr, t);
    EXPECT_EQ(n.skipped, 0);
    ASSERT_EQ(t.size(), 4);
    EXPECT_EQ(t[0].tradingsymbol, "EMPTY");
    EXPECT_EQ(t[0].last_price, 0.0);
    EXPECT_FALSE(t[0].expiry.has_value());
    EXPECT_EQ(t[0].strike, 0.0);
    EXPECT_EQ(t[0].tick_size, 0.0);
    EXPECT_EQ(t[0].lot_size, 0);
    EXPECT_EQ(t[1].exchange_token, " 10 ") << "texts stay as they are";
    EXPECT_EQ(t[1].last_price, 12.5);
    EXPECT_EQ(t[1].expiry, QDate(2026, 12, 17));
    EXPECT_EQ(t[1].strike, 24500.0);
    EXPECT_EQ(t[1].lot_size, 65);
    EXPECT_EQ(t[1].exchange, "NFO");
    EXPECT_EQ(t[2].name, longName);
    EXPECT_EQ(t[2].name.toString(), longName);
    EXPECT_EQ(t[3].tradingsymbol, "LAST");
    EXPECT_EQ(t[3].expiry, QDate(2026, 12, 18));
    EXPECT_EQ(t[3].segment, "NFO-OPT");
}

TEST(InstrumentCsv, ATextThatEndsInsideARowIsToldFromAWholeOne) {
    const QByteArray row = "9876549,38580,NIFTY26DEC24500CE,\"NIFTY, 50\",0,2026-12-17,24500.0,0.05,65,CE,NFO-OPT,NFO";
    const QByteArray whole = QByteArray(kHeader) + "1,2,A,\"A\",0,,0,0,0,EQ,NSE,NSE\n" + row + "\n";
    struct Case {
        const char *what;
        QByteArray text;
        bool inside;
    };
    const Case cases[] = {
        {"whole, with its final line feed", whole, false},
        {"the last row whole without its line feed", whole.chopped(1), false},
        {"the last row whole, CRLF, without its line end", QByteArray(whole).replace("\n", "\r\n").chopped(2), false},
        {"cut after a CRLF row's carriage return", QByteArray(whole).replace("\n", "\r\n").chopped(1), false},
        {"cut exactly at a row's end", QByteArray(kHeader) + "1,2,A,\"A\",0,,0,0,0,EQ,NSE,NSE\n", false},
        {"cut in the middle of a row", whole.left(whole.indexOf("24500.0")), true},
        {"cut right after a comma", whole.left(whole.indexOf(",NFO-OPT") + 1), true},
        {"cut before the last field", whole.left(whole.lastIndexOf(",NFO")), true},
        {"cut inside a quoted name", whole.left(whole.indexOf("NIFTY, 5")), true},
        {"cut after a row's first byte", whole.left(whole.indexOf("9876549") + 1), true},
        {"cut in the middle of a CRLF row", QByteArray(whole).replace("\n", "\r\n").left(whole.indexOf("24500.0")),
         true},
        {"the first row cut", QByteArray(kHeader) + "1,2,A", true},
        {"a header alone", QByteArray(kHeader), false},
        {"a header cut short", QByteArray(kHeader).left(30), false},
        {"nothing", QByteArray(), false},
        // A whole last row of more fields than the header is the reader's to skip.
        {"a last row of thirteen fields", QByteArray(kHeader) + row + ",X", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InstrumentCsv::endsInsideARow(c.text), c.inside) << c.what;
}

TEST(InstrumentCsv, TheKeepRuleDecidesOnSymbolAndNameBeforeAnythingIsRead) {
    const QByteArray csv = QByteArray(kHeader) +
        "1,1,KEEP,\"N\",0,,0,0,0,EQ,BSE,BSE\n"
        "x,1,DROP,\"N\",0,,0,0,0,EQ,BSE,BSE\n"        // unreadable, but not kept anyway: not counted
        "y,1,KEEP,\"N\",0,,0,0,0,EQ,BSE,BSE\n"        // kept, then unreadable: counted
        "2,1,\"KEEP\",\"N,M\",0,,0,0,0,EQ,BSE,BSE\n";  // quoted fields, read the long way
    InstrumentTable t;
    const auto keep = [](std::string_view symbol, std::string_view) { return symbol == "KEEP"; };
    const InstrumentCsv::Count n = InstrumentCsv::read(csv, "BSE", keep, t);
    ASSERT_EQ(t.size(), 2);
    EXPECT_EQ(t[0].instrument_token, 1);
    EXPECT_EQ(t[1].instrument_token, 2);
    EXPECT_EQ(t[1].name, "N,M");
    EXPECT_EQ(n.kept, 2);
    EXPECT_EQ(n.skipped, 1);
}

namespace {
// Every field of two tables' rows.
void expectSameTable(const InstrumentTable &a, const InstrumentTable &b) {
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + " " + b[i].tradingsymbol.toString().toStdString());
        EXPECT_EQ(a[i].instrument_token, b[i].instrument_token);
        EXPECT_EQ(a[i].exchange_token, b[i].exchange_token);
        EXPECT_EQ(a[i].tradingsymbol, b[i].tradingsymbol);
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].last_price, b[i].last_price);
        EXPECT_EQ(a[i].expiry, b[i].expiry);
        EXPECT_EQ(a[i].strike, b[i].strike);
        EXPECT_EQ(a[i].tick_size, b[i].tick_size);
        EXPECT_EQ(a[i].lot_size, b[i].lot_size);
        EXPECT_EQ(a[i].instrument_type, b[i].instrument_type);
        EXPECT_EQ(a[i].segment, b[i].segment);
        EXPECT_EQ(a[i].exchange, b[i].exchange);
    }
}
} // namespace

TEST(InstrumentCsv, TheWindowDuringTheScanKeepsExactlyWhatTheNarrowingAfterwardsKept) {
    // Today is 2026-12-14: 2027-04-13 is the 120th day, 2027-04-14 the 121st.
    const QDate today(2026, 12, 14);
    const QByteArray rows =
        // The window's ends, outside them, no expiry, blanks around the date.
        "1,1,NIFTY26DEC24500CE,\"NIFTY\",1.5,2026-12-14,24500.0,0.05,65,CE,NFO-OPT,NFO\n"
        "2,2,NIFTY26DEC24550CE,\"NIFTY\",1.5,2026-12-13,24550.0,0.05,65,CE,NFO-OPT,NFO\n"
        "3,3,NIFTY27APR24500PE,\"NIFTY\",1.5,2027-04-13,24500.0,0.05,65,PE,NFO-OPT,NFO\n"
        "4,4,NIFTY27APR24550PE,\"NIFTY\",1.5,2027-04-14,24550.0,0.05,65,PE,NFO-OPT,NFO\n"
        "5,5,NIFTY30DEC24500CE,\"NIFTY\",1.5,2030-12-31,24500.0,0.05,65,CE,NFO-OPT,NFO\n"
        "6,6,NIFTYNOEXPFUT,\"NIFTY\",1.5,,0.0,0.05,65,FUT,NFO-FUT,NFO\n"
        "7,7,NIFTY27APRFUT,\"NIFTY\",1.5, 2027-04-13 ,0.0,0.05,65,FUT,NFO-FUT,NFO\n"
        "8,8,NIFTY27MAYFUT,\"NIFTY\",1.5,2027-04-14 ,0.0,0.05,65,FUT,NFO-FUT,NFO\n"
        // Names with a comma or a doubled quote, unquoted names, a line long before its
        // expiry, a carriage return: every way the scan can find the expiry.
        "9,9,NIFTY26DEC24600CE,\"NIFTY, 50\",1.5,2026-12-29,24600.0,0.05,65,CE,NFO-OPT,NFO\n"
        "10,10,NIFTY26DEC24650CE,\"NIFTY \"\"Q\"\"\",1.5,2027-05-29,24650.0,0.05,65,CE,NFO-OPT,NFO\n"
        "11,11,NIFTY26DEC24700CE,NIFTY,1.5,2026-12-29,24700.0,0.05,65,CE,NFO-OPT,NFO\n"
        "12,12,NIFTY26DEC24750CE,NIFTY,1.5,2027-12-29,24750.0,0.05,65,CE,NFO-OPT,NFO\n"
        "13,13,VERYLONGSYMBOLNAME26DEC24500CE,\"A VERY LONG COMPANY NAME LIMITED\",1.5,2026-12-29,24500.0,0.05,1,CE,"
        "NFO-OPT,NFO\n"
        "14,14,VERYLONGSYMBOLNAME27DEC24500CE,\"A VERY LONG COMPANY NAME LIMITED\",1.5,2027-12-29,24500.0,0.05,1,CE,"
        "NFO-OPT,NFO\n"
        "15,15,NIFTY26DEC24800CE,\"NIFTY\",1.5,2026-12-29,24800.0,0.05,65,CE,NFO-OPT,NFO\r\n"
        "16,16,NIFTY27DEC24800CE,\"NIFTY\",1.5,2027-12-29,24800.0,0.05,65,CE,NFO-OPT,NFO\r\n"
        // SENSEX futures: digits before FUT drop out whatever their expiry, a month or
        // other letters stay, and so does BANKEX's and a SENSEX option's.
        "20,20,SENSEX26DECFUT,\"SENSEX\",1.5,2026-12-31,0.0,0.05,20,FUT,BFO-FUT,NFO\n"
        "21,21,SENSEX2612FUT,\"SENSEX\",1.5,2026-12-17,0.0,0.05,20,FUT,BFO-FUT,NFO\n"
        "22,22,SENSEX50260101FUT,\"SENSEX\",1.5,2026-12-17,0.0,0.05,20,FUT,BFO-FUT,NFO\n"
        "23,23,SENSEX2612FUTX,\"SENSEX\",1.5,2026-12-17,0.0,0.05,20,FUT,BFO-FUT,NFO\n"
        "24,24,SENSEX2612FUT,\"SENSEX\",1.5,2026-12-17,0.0,0.05,20,CE,BFO-OPT,NFO\n"
        "25,25,BANKEX2612FUT,\"BANKEX\",1.5,2026-12-17,0.0,0.05,30,FUT,BFO-FUT,NFO\n"
        "26,26,\"SENSEX2612FUT\",\"SEN,SEX\",1.5,2026-12-17,0.0,0.05,20,FUT,BFO-FUT,NFO\n"
        // Another exchange, and the last row near the text's end without a line feed.
        "30,30,NIFTY26DEC24500CE,\"NIFTY\",1.5,2026-12-14,24500.0,0.05,65,CE,NFO-OPT,CDS\n"
        "31,31,LAST26DECFUT,\"L\",1.5,2026-12-31,0,0,1,FUT,NFO-FUT,NFO";
    const QByteArray lastOutside = "\n32,32,LAST27DECFUT,\"L\",1.5,2027-12-31,0,0,1,FUT,NFO-FUT,NFO";
    const InstrumentCsv::ExpiryWindow window = DerivativeWindow::forScan(today);
    for (const QByteArray &csv : {QByteArray(kHeader) + rows, QByteArray(kHeader) + rows + lastOutside}) {
        InstrumentTable whole, scanned;
        const InstrumentCsv::Count a = InstrumentCsv::read(csv, "NFO", nullptr, whole);
        const InstrumentCsv::Count b = InstrumentCsv::read(csv, "NFO", nullptr, scanned, &window);
        EXPECT_EQ(a.skipped, 0);
        EXPECT_EQ(b.skipped, 0);
        const InstrumentTable narrowed = narrowDerivatives(whole, today);
        expectSameTable(scanned, narrowed);
        EXPECT_EQ(b.kept, narrowed.size());
        QStringList kept;
        for (const Instrument &r : scanned)
            kept << QString::number(r.instrument_token);
        EXPECT_EQ(kept, QString("1 3 7 9 11 13 15 20 23 24 25 31").split(' '));
        // Nothing is left for the sign-in to drop: the table is not touched.
        InstrumentTable again = scanned;
        const Instrument *before = again.constData();
        narrowDerivativesInPlace(again, today);
        EXPECT_EQ(again.constData(), before);
    }

    // An expiry that does not read as a date is no reason to pass a row over quietly:
    // it is converted and counted, inside the window's dates or not.
    const QByteArray bad = QByteArray(kHeader) +
        "1,1,BAD1,\"N\",1.5,2027-02-30,0.0,0.05,1,FUT,NFO-FUT,NFO\n"
        "2,2,BAD2,\"N\",1.5,2030-13-01,0.0,0.05,1,FUT,NFO-FUT,NFO\n"
        "3,3,BAD3,\"N\",1.5,soon,0.0,0.05,1,FUT,NFO-FUT,NFO\n";
    InstrumentTable t;
    const InstrumentCsv::Count n = InstrumentCsv::read(bad, "NFO", nullptr, t, &window);
    EXPECT_EQ(n.kept, 0);
    EXPECT_EQ(n.skipped, 3);
}

TEST(InstrumentCsv, NumbersReadAsTheCLibraryReadsThem) {
    const char *decimals[] = {"0",       "0.0",     "0.05",   "24500.0", "24512.35", "2912.5",  "-0.5",   "+7.25",
                              ".5",      "5.",      "1e3",    "2.5E-2",  "0.1",      "0.3",     "84.1225", "1234.5678",
                              "999999999999999", "123456789012345678", "0.000000000000000000001234", "33.333333333333333"};
    for (const char *text : decimals) {
        double v = -1;
        ASSERT_TRUE(InstrumentCsv::readDecimal(text, v)) << text;
        EXPECT_EQ(v, std::strtod(text, nullptr)) << text;
    }
    // Prices and strikes of every size and number of places, as a list has them.
    for (int i = 0; i < 3000; ++i) {
        for (int places = 1; places <= 6; ++places) {
            const QByteArray text = QByteArray::number(i * 37.123457 + (i % 7) * 10000.0, 'f', places);
            double v = -1;
            ASSERT_TRUE(InstrumentCsv::readDecimal(text.constData(), v)) << text.constData();
            ASSERT_EQ(v, std::strtod(text.constData(), nullptr)) << text.constData();
        }
    }
    for (const char *bad : {"abc", "1.2.3", "1,5", "--1", "nan", "inf", "1e999", ".", "-", "12a"}) {
        double v = 0;
        EXPECT_FALSE(InstrumentCsv::readDecimal(bad, v)) << bad;
    }
    double blank = -1;
    EXPECT_TRUE(InstrumentCsv::readDecimal("  ", blank));
    EXPECT_EQ(blank, 0.0);

    qint64 w = 0;
    EXPECT_TRUE(InstrumentCsv::readWhole("256265", w));
    EXPECT_EQ(w, 256265);
    EXPECT_TRUE(InstrumentCsv::readWhole(" +65 ", w));
    EXPECT_EQ(w, 65);
    EXPECT_TRUE(InstrumentCsv::readWhole("-3", w));
    EXPECT_EQ(w, -3);
    EXPECT_TRUE(InstrumentCsv::readWhole("9223372036854775807", w));
    EXPECT_EQ(w, 9223372036854775807LL);
    for (const char *bad : {"1.5", "x", "9223372036854775808", "1 2", "0x10"})
        EXPECT_FALSE(InstrumentCsv::readWhole(bad, w)) << bad;

    QDate d;
    EXPECT_TRUE(InstrumentCsv::readDate("2026-12-17", d));
    EXPECT_EQ(d, QDate(2026, 12, 17));
    EXPECT_TRUE(InstrumentCsv::readDate(" 2028-02-29 ", d));
    EXPECT_EQ(d, QDate(2028, 2, 29));
    for (const char *bad : {"2026-13-01", "2026-02-30", "2027-02-29", "17-12-2026", "2026/12/17", "2026-12-7", "2026-12-17T09:15"})
        EXPECT_FALSE(InstrumentCsv::readDate(bad, d)) << bad;
}

TEST(InstrumentCsv, TokensOfEveryLengthAndAtTheTextsEnd) {
    // Tokens are read eight bytes at a time where the text allows it; the end of the text
    // and longer tokens take the other way. Both give the same numbers.
    for (const char *token : {"1", "12", "123", "1234567", "12345678", "123456789", "1234567890123"}) {
        for (const char *after : {",1,S,\"N\",0,,0,0,0,EQ,NSE,NSE\n", ",1,S,\"N\",0,,0,0,0,EQ,NSE,NSE"}) {
            const QByteArray csv = QByteArray(kHeader) + token + after;
            InstrumentTable t;
            InstrumentCsv::read(csv, "NSE", nullptr, t);
            ASSERT_EQ(t.size(), 1) << token;
            EXPECT_EQ(t[0].instrument_token, QByteArray(token).toLongLong()) << token;
        }
    }
    for (const char *bad : {"1234567a", "12 45", "-1234567"}) {
        const QByteArray csv = QByteArray(kHeader) + bad + ",1,S,\"N\",0,,0,0,0,EQ,NSE,NSE\n";
        InstrumentTable t;
        const InstrumentCsv::Count n = InstrumentCsv::read(csv, "NSE", nullptr, t);
        if (QByteArray(bad).startsWith('-')) {
            ASSERT_EQ(t.size(), 1) << "a sign takes the long way and still reads";
            EXPECT_EQ(t[0].instrument_token, -1234567);
        } else {
            EXPECT_TRUE(t.isEmpty()) << bad;
            EXPECT_EQ(n.skipped, 1) << bad;
        }
    }
}

TEST(InlineTextTest, ShortLongAndWideTextsCompareAsTheirQStrings) {
    const QString texts[] = {"", "FUT", "NFO-OPT", "EXACTLY7", "NIFTY2612924500CE", "BANKNIFTY26DECMIDCAP50000CE",
                             QString::fromUtf8("NIFTY ₹"), QString::fromUtf8("ÄÖÜ ÄÖÜ ÄÖÜ ÄÖÜ ÄÖÜ")};
    for (const QString &s : texts) {
        const QByteArray utf8 = s.toUtf8() + QByteArray(32, 'x');  // room for word-wise copies
        InstrumentCode code(s);
        InstrumentSymbol symbol;
        symbol.assign(utf8.constData(), s.toUtf8().size(), utf8.constData() + utf8.size());
        EXPECT_EQ(code.toString(), s);
        EXPECT_EQ(symbol.toString(), s);
        EXPECT_TRUE(code == s);
        EXPECT_TRUE(symbol == s);
        EXPECT_FALSE(symbol == s + "X");
        EXPECT_EQ(symbol.size(), s.toUtf8().size());
        EXPECT_EQ(symbol, InstrumentSymbol(s)) << "the word-wise and the plain copy are the same text";
        EXPECT_TRUE(symbol.startsWith(QLatin1String("")));
    }
    // Long texts are kept once and still compare by content.
    const InstrumentCode a("RELIANCE INDUSTRIES"), b(QString("RELIANCE INDUSTRIES"));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, InstrumentCode("RELIANCE INDUSTRIEZ"));
    EXPECT_EQ(a, "RELIANCE INDUSTRIES");
    EXPECT_TRUE(a.startsWith("RELIANCE"));
    EXPECT_FALSE(InstrumentCode("SENSE").startsWith("SENSEX"));
    EXPECT_EQ(sizeof(Instrument), 128u) << "the row stays compact";
}

TEST(ExchangeDownloadLine, CountsTheSkippedRowsPerList) {
    EXPECT_EQ(skippedRowsLine({0, 0, 0, 0}), "");
    EXPECT_EQ(skippedRowsLine({1, 2, 0, 3}),
              "Exchange Data: 6 unreadable instrument rows skipped (NSE 1, NFO 2, BSE 0, BFO 3)");
}

namespace {

// A line at the start of a buffer with room after it for the quick readers' blocks,
// filled with commas and quotes that must not count.
struct LineWithRoom {
    QByteArray bytes;
    explicit LineWithRoom(const QByteArray &line) : bytes(line) {
        while (bytes.size() < line.size() + 128)
            bytes += ",\"";
    }
    const char *b() const { return bytes.constData(); }
    const char *e(const QByteArray &line) const { return bytes.constData() + line.size(); }
    const char *limit() const { return bytes.constData() + bytes.size(); }
};

} // namespace

TEST(InstrumentCsv, TheQuickSplitSetsEveryFieldThePlainSplitDoes) {
    const QByteArray longName(70, 'N');  // the fields then cross the quick split's 64-byte words
    struct Case {
        const char *what;
        QByteArray line;
        int fields;
    };
    const Case cases[] = {
        {"twelve fields", "1,2,A,N,0,,0,0,0,EQ,NFO,NFO", 12},
        {"twelve, one quoted", "1,2,A,\"N, M\",0,,0,0,0,EQ,NFO,NFO", 12},
        {"thirteen, the last quoted", "1,2,A,N,0,,0,0,0,EQ,NFO,NFO,\"NFO\"", 13},
        {"thirteen, the last quoted with a comma", "1,2,A,N,0,,0,0,0,EQ,NFO,NFO,\"N,FO\"", 13},
        {"thirteen, the last empty", "1,2,A,N,0,,0,0,0,EQ,NFO,NFO,", 13},
        {"fourteen", "1,2,A,N,0,,0,0,0,EQ,NFO,NFO,BSE,CDS", 13},
        {"fourteen, the thirteenth quoted", "1,2,A,N,0,,0,0,0,EQ,NFO,NFO,\"B,SE\",CDS", 13},
        {"fourteen, the fourteenth quoted", "1,2,A,N,0,,0,0,0,EQ,NFO,NFO,BSE,\"CDS\"", 13},
        {"thirteen past 64 bytes", "1,2,A," + longName + ",0,,0,0,0,EQ,NFO,NFO,\"BSE\"", 13},
        {"eleven", "1,2,A,N,0,,0,0,0,EQ,NFO", 11},
    };
    const std::string_view unset = "<unset>";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstrumentCsv::Fields plain, quick;
        plain.fill(unset);
        quick.fill(unset);
        std::string scratch;
        const int n = InstrumentCsv::splitPlain(c.line.constData(), c.line.constData() + c.line.size(), plain, scratch);
        ASSERT_EQ(n, c.fields);
        const LineWithRoom room(c.line);
        ASSERT_EQ(InstrumentCsv::splitQuickly(room.b(), room.e(c.line), room.limit(), quick), n)
            << "the quick split takes these lines";
        for (int i = 0; i < n; ++i) {
            EXPECT_NE(plain[i], unset) << "field " << i;
            EXPECT_EQ(quick[i], plain[i]) << "field " << i;
        }
    }
}

TEST(InstrumentCsv, RowsCountTheSameWhereverTheyLieInTheText) {
    // A row of too many fields counts as unreadable when its thirteenth field names the
    // exchange read (as the plain split reads it), and only then. The second row below
    // must not be judged by the first row's thirteenth field, whichever way it is split:
    // near the text's end it is split plainly, with text after it quickly.
    const QByteArray rows = QByteArray(kHeader) +
        "1,1,A,\"N\",0,,0,0,1,EQ,NFO,NFO\n"
        "2,2,B,N,0,,0,0,1,EQ,NFO,NFO,NFO,\"q\"\"q\"\n"  // thirteenth field NFO: counted
        "3,3,C,\"N\",0,,0,0,1,EQ,NFO,NFO\n"
        "4,4,D,N,0,,0,0,1,EQ,NFO,NFO,\"BSE\"\n"         // thirteenth field BSE: another exchange's
        "5,5,E,\"N\",0,,0,0,1,EQ,NFO,NFO\n";
    QByteArray more;
    while (more.size() < 200)
        more += "6,6,F,\"N\",0,,0,0,1,EQ,CDS,CDS\n";
    struct Case {
        const char *what;
        QByteArray csv;
    };
    const Case cases[] = {
        {"at the text's end", rows},
        {"with text after them", rows + more},
        {"with blank lines before them", QByteArray(kHeader) + QByteArray(9, '\n') + rows.mid(qstrlen(kHeader)) + more},
    };
    InstrumentTable first;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstrumentTable t;
        const InstrumentCsv::Count n = InstrumentCsv::read(c.csv, "NFO", nullptr, t);
        EXPECT_EQ(n.kept, 3);
        EXPECT_EQ(n.skipped, 1);
        if (first.isEmpty())
            first = t;
        expectSameTable(t, first);
    }
}

TEST(InstrumentCsv, AQuotedExpiryMeetsTheWindowAsAnUnquotedOneDoes) {
    // Today is 2026-12-14: the window runs to 2027-04-13. The quoted expiry is the only
    // quoted field of its row, which the scan finds in the row's first 64 bytes.
    const QDate today(2026, 12, 14);
    const InstrumentCsv::ExpiryWindow window = DerivativeWindow::forScan(today);
    for (const char *quote : {"", "\""}) {
        const auto row = [quote](int token, const char *expiry) {
            const QByteArray t = QByteArray::number(token);
            return t + "," + t + ",NIFTY26DEC24700CE,NIFTY,1.5," + quote + expiry + quote +
                   ",24700.0,0.05,65,CE,NFO-OPT,NFO\n";
        };
        const QByteArray rows = QByteArray(kHeader) + row(1, "2026-12-29") + row(2, "2027-12-29") +
                                row(3, "2026-12-13") + row(4, "2027-04-13") + row(5, "2027-04-14");
        for (const QByteArray &csv : {rows, rows + QByteArray(100, '\n')}) {
            SCOPED_TRACE(std::string(*quote ? "quoted" : "unquoted") +
                         (csv.size() > rows.size() ? ", text after" : ""));
            InstrumentTable whole, scanned;
            InstrumentCsv::read(csv, "NFO", nullptr, whole);
            ASSERT_EQ(whole.size(), 5) << "every expiry reads, quoted or not";
            const InstrumentCsv::Count n = InstrumentCsv::read(csv, "NFO", nullptr, scanned, &window);
            EXPECT_EQ(n.skipped, 0);
            QStringList kept;
            for (const Instrument &r : scanned)
                kept << QString::number(r.instrument_token);
            EXPECT_EQ(kept, QStringList({"1", "4"}));
            expectSameTable(scanned, narrowDerivatives(whole, today));
        }
    }
}
