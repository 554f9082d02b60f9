// The broker client's reading of what the broker sends, and the order form it posts.
#include "broker/kite_app.h"
#include "shell/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Feeds fixed text to the client's parsers and fixed values to the order form, with no broker or
// network involved. Instrument lists are read from CSV by column position, and a row that cannot
// be read is dropped and counted while the rest stay. Candles come from JSON, and there a single
// unfit record fails the whole answer with an exception. The last tests fix which fields an order
// form gives, in what order and in what spelling, and which texts pass as order ids.
const char *kHeader =
    "instrument_token,exchange_token,tradingsymbol,name,last_price,expiry,strike,tick_size,lot_size,"
    "instrument_type,segment,exchange\n";

// Hands over only the "data" member, as parseCandles() expects the inside of an answer. If there
// is no such member, the value is undefined.
QJsonValue json(const char *text) { return QJsonDocument::fromJson(text).object().value("data"); }

} // namespace

TEST(InstrumentList, FieldsAreReadByPositionAndTheNameLosesItsQuotes) {
    const QByteArray csv = QByteArray(kHeader) +
                           "256265,1001,NIFTY 50,\"NIFTY 50\",24512.35,,0,0.05,0,EQ,INDICES,NSE\n"
                           "9876549,38580,NIFTY26DEC24500CE,\"NIFTY\",0,2026-12-17,24500.0,0.05,65,CE,NFO-OPT,NFO\n";
    const InstrumentTable t = KiteApp::parseInstruments(csv, std::nullopt);
    // Fatal, because the lines below index both rows.
    ASSERT_EQ(t.size(), 2);
    EXPECT_EQ(t[0].instrument_token, 256265);
    // The exchange token stays text, while the instrument token is read as a number.
    EXPECT_EQ(t[0].exchange_token, "1001");
    EXPECT_EQ(t[0].tradingsymbol, "NIFTY 50");
    EXPECT_EQ(t[0].name, "NIFTY 50");
    EXPECT_DOUBLE_EQ(t[0].last_price, 24512.35);
    EXPECT_FALSE(t[0].expiry.has_value()) << "an empty expiry field is absent";
    EXPECT_EQ(t[0].segment, "INDICES");
    EXPECT_EQ(t[1].expiry, QDate(2026, 12, 17));
    EXPECT_DOUBLE_EQ(t[1].strike, 24500.0);
    EXPECT_DOUBLE_EQ(t[1].tick_size, 0.05);
    EXPECT_EQ(t[1].lot_size, 65);
    EXPECT_EQ(t[1].instrument_type, "CE");
    EXPECT_EQ(t[1].exchange, "NFO");
}

TEST(InstrumentList, TheHeaderIsNotARowButALastRowWithoutLineFeedIs) {
    const QByteArray csv = QByteArray(kHeader) + "1,2,A,\"A\",0,,0,0,0,EQ,NSE,NSE\n" + "2,2,B,\"B\",0,,0,0,0,EQ,NSE,NSE";
    const InstrumentTable t = KiteApp::parseInstruments(csv, std::nullopt);
    ASSERT_EQ(t.size(), 2);
    EXPECT_EQ(t[0].tradingsymbol, "A");
    EXPECT_EQ(t[1].tradingsymbol, "B");
    // A header alone, with or without its line feed, and empty input all give an empty table and
    // no exception.
    EXPECT_TRUE(KiteApp::parseInstruments(QByteArray(kHeader), std::nullopt).isEmpty());
    EXPECT_TRUE(KiteApp::parseInstruments(QByteArray(kHeader).trimmed(), std::nullopt).isEmpty());
    EXPECT_TRUE(KiteApp::parseInstruments(QByteArray(), std::nullopt).isEmpty());
}

TEST(InstrumentList, TheExchangeFilterKeepsTheListOrder) {
    const QByteArray csv = QByteArray(kHeader) + "1,1,A,\"A\",0,,0,0,0,EQ,NSE,NSE\n" + "2,2,B,\"B\",0,,0,0,0,EQ,BSE,BSE\n" +
                           "3,3,C,\"C\",0,,0,0,0,EQ,NSE,NSE\n";
    const InstrumentTable nse = KiteApp::parseInstruments(csv, QString("NSE"));
    ASSERT_EQ(nse.size(), 2);
    EXPECT_EQ(nse[0].tradingsymbol, "A");
    EXPECT_EQ(nse[1].tradingsymbol, "C");
    // An exchange without rows is no error at this level either.
    EXPECT_TRUE(KiteApp::parseInstruments(csv, QString("MCX")).isEmpty());
}

TEST(InstrumentList, AnUnreadableRowIsSkippedAndCountedTheOthersStay) {
    // Each line is wrong in one way, and each ends in BSE, even those with too few or too many
    // fields. The reading for NSE below can therefore pass over it as another exchange's row.
    const char *broken[] = {
        "1,1,A,\"A\",0,,0,0,0,EQ,BSE\n",                    // eleven fields
        "1,1,A,\"A\",0,,0,0,0,EQ,BSE,X,BSE\n",              // thirteen
        "x,1,A,\"A\",0,,0,0,0,EQ,BSE,BSE\n",                // token not a number
        ",1,A,\"A\",0,,0,0,0,EQ,BSE,BSE\n",                 // no token
        "1,1,A,\"A\",0,,0,0,1.5,EQ,BSE,BSE\n",              // lot size not whole
        "1,1,A,\"A\",0.0.1,,0,0,0,EQ,BSE,BSE\n",            // price not a number
        "1,1,A,\"A\",nan,,0,0,0,EQ,BSE,BSE\n",              // nor is this one
        "1,1,A,\"A\",0,2026-13-40,0,0,0,EQ,BSE,BSE\n",      // expiry not a date
        "1,1,A,\"A\",0,17-12-2026,0,0,0,EQ,BSE,BSE\n",      // nor this
        "1,1,A,\"A,0,,0,0,0,EQ,BSE,BSE\n",                 // a quote left open
        "1,1,A,\"A\"B,0,,0,0,0,EQ,BSE,BSE\n",               // text after the closing quote
    };
    for (const char *line : broken) {
        // The broken line stands between two good ones, so the parser has to pick up again at the
        // next line. With the quote left open, this means that quoting must not run on past the
        // line feed.
        const QByteArray csv = QByteArray(kHeader) + "2,2,OK,\"OK\",0,,0,0,0,EQ,BSE,BSE\n" + line +
                               "3,3,ALSO,\"ALSO\",0,,0,0,0,EQ,BSE,BSE\n";
        // Starting at -1 shows that the parser sets the count itself. The second call must
        // likewise replace the 1 from the first with 0, not add to it.
        int skipped = -1;
        const InstrumentTable t = KiteApp::parseInstruments(csv, QString("BSE"), &skipped);
        ASSERT_EQ(t.size(), 2) << line;
        EXPECT_EQ(t[0].tradingsymbol, "OK");
        EXPECT_EQ(t[1].tradingsymbol, "ALSO");
        EXPECT_EQ(skipped, 1) << line;
        // Another exchange's reading neither keeps nor counts it.
        KiteApp::parseInstruments(csv, QString("NSE"), &skipped);
        EXPECT_EQ(skipped, 0) << line;
    }
}

TEST(Candles, SixItemsGiveNoOpenInterestAndSevenGiveIt) {
    // The two records also write the zone differently, +0530 and +05:30, and both must be read.
    const CandleTable c = KiteApp::parseCandles(json(
        R"({"data":{"candles":[["2026-12-14T09:15:00+0530",100,110,95,105,1200],
                               ["2026-12-14T09:18:00+05:30",105,112,101,111,900,42]]}})"));
    ASSERT_EQ(c.size(), 2);
    EXPECT_EQ(c[0].date, QDateTime(QDate(2026, 12, 14), QTime(9, 15), Clock::zone()));
    EXPECT_DOUBLE_EQ(c[0].open, 100);
    EXPECT_DOUBLE_EQ(c[0].high, 110);
    EXPECT_DOUBLE_EQ(c[0].low, 95);
    EXPECT_DOUBLE_EQ(c[0].close, 105);
    EXPECT_DOUBLE_EQ(c[0].volume, 1200);
    // Open interest that was not sent is absent, not 0, so it cannot be mistaken for a real
    // figure.
    EXPECT_FALSE(c[0].oi.has_value());
    EXPECT_EQ(c[1].oi, 42.0);
}

TEST(Candles, OtherShapesFail) {
    // In turn: five items, eight items, a time that cannot be read, no candles member, and a list
    // where an object belongs. None of them may pass as an empty table.
    for (const char *text : {R"({"data":{"candles":[["2026-12-14T09:15:00+0530",1,2,3,4]]}})",
                             R"({"data":{"candles":[["2026-12-14T09:15:00+0530",1,2,3,4,5,6,7]]}})",
                             R"({"data":{"candles":[["yesterday",1,2,3,4,5]]}})",
                             R"({"data":{}})", R"({"data":[]})"})
        EXPECT_THROW(KiteApp::parseCandles(json(text)), KiteException) << text;
}

TEST(Candles, AnswersAreTakenInTimeOrderAndARepeatedTimeKeepsItsLastRecord) {
    // Records by minute past 09:00 and their close; the close tells the records apart.
    struct Rec {
        int minute;
        double close;
    };
    struct Case {
        const char *what;
        std::vector<Rec> answer;
        std::vector<Rec> taken;
    };
    // Closes of 20, 30 and 31 mark the records that must lose. In "a time twice apart", 09:18
    // comes first with 20 and last with 2, and the 2 stays. Ordering by time must therefore not
    // forget which record came later in the answer.
    const Case cases[] = {
        {"in order", {{15, 1}, {18, 2}, {21, 3}}, {{15, 1}, {18, 2}, {21, 3}}},
        {"newest first", {{21, 3}, {18, 2}, {15, 1}}, {{15, 1}, {18, 2}, {21, 3}}},
        {"shuffled", {{18, 2}, {24, 4}, {15, 1}, {21, 3}}, {{15, 1}, {18, 2}, {21, 3}, {24, 4}}},
        {"a time twice in a row", {{15, 1}, {18, 20}, {18, 2}, {21, 3}}, {{15, 1}, {18, 2}, {21, 3}}},
        {"a time twice apart", {{18, 20}, {15, 1}, {21, 3}, {18, 2}}, {{15, 1}, {18, 2}, {21, 3}}},
        {"a time three times, the newest", {{21, 30}, {15, 1}, {21, 31}, {21, 3}}, {{15, 1}, {21, 3}}},
        {"one record", {{15, 1}}, {{15, 1}}},
        {"none", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QJsonArray rows;
        for (const Rec &r : c.answer)
            rows.append(QJsonArray{QString("2026-12-14T09:%1:00+0530").arg(r.minute, 2, 10, QChar('0')), 100.0, 110.0,
                                   90.0, r.close, 1000});
        const CandleTable t = KiteApp::parseCandles(QJsonObject{{"candles", rows}});
        // Fatal, because the loop uses the same index for the table and for the expected records.
        ASSERT_EQ(t.size(), static_cast<int>(c.taken.size()));
        for (int i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i].date, QDateTime(QDate(2026, 12, 14), QTime(9, c.taken[i].minute), Clock::zone())) << i;
            EXPECT_EQ(t[i].close, c.taken[i].close) << i;
        }
    }
    // Times in other zones are ordered by the instant they name.
    const CandleTable mixed = KiteApp::parseCandles(json(
        R"({"data":{"candles":[["2026-12-14T09:18:00+0530",1,1,1,2,0],["2026-12-14T03:45:00Z",1,1,1,1,0]]}})"));
    ASSERT_EQ(mixed.size(), 2);
    // 03:45 UTC is 09:15 at +05:30, three minutes before the other record, so it comes first
    // although it was sent second.
    EXPECT_EQ(mixed[0].close, 1.0);
    EXPECT_EQ(mixed[1].close, 2.0);
}

TEST(Candles, TimeStampsLandInExchangeTime) {
    const QDateTime ist(QDate(2026, 12, 14), QTime(9, 15), Clock::zone());
    EXPECT_EQ(KiteApp::parseTimestamp("2026-12-14T03:45:00Z"), ist);
    // A time without a zone is taken as exchange time, and a blank may stand in place of the T.
    EXPECT_EQ(KiteApp::parseTimestamp("2026-12-14 09:15:00"), ist);
    // QDateTime compares instants, so the equalities above would hold in any zone; the zone itself
    // needs this check.
    EXPECT_EQ(KiteApp::parseTimestamp("2026-12-14T09:15:00+0530").timeZone(), Clock::zone());
    // A date without a time is turned down instead of being read as midnight.
    EXPECT_FALSE(KiteApp::parseTimestamp("2026-12-14").isValid());
}

TEST(OrderFormTest, EveryGivenArgumentIsSentEmptyOrZeroIncluded) {
    OrderForm f;
    f.exchange = "NFO";
    f.tradingsymbol = "NIFTY26DEC24500CE";
    f.transaction_type = "BUY";
    // The zero here and the empty product below are values like any other: an order form must not
    // drop them as if they had not been given.
    f.quantity = 0;
    f.product = "";
    f.price = 100.0;
    const QList<QPair<QString, QString>> want{
        {"variety", "regular"}, {"exchange", "NFO"},   {"tradingsymbol", "NIFTY26DEC24500CE"},
        {"transaction_type", "BUY"}, {"quantity", "0"}, {"product", ""},
        {"order_type", "LIMIT"}, {"price", "100.0"}};
    // A list is compared, so the order of the fields counts as well. The whole price 100 is
    // written "100.0", with one decimal.
    EXPECT_EQ(f.fields(), want);
}

TEST(OrderFormTest, AbsentArgumentsAreLeftOutAndPricesReadBack) {
    OrderForm f;
    f.exchange = "BFO";
    f.tradingsymbol = "SENSEX26DEC80000PE";
    f.transaction_type = "SELL";
    f.quantity = 40;
    f.product = "NRML";
    // The seven are variety, exchange, symbol, transaction type, quantity, product and order type;
    // the first and last come from defaults.
    EXPECT_EQ(f.fields().size(), 7) << "no price field without a price";
    f.price = 24.15;
    f.validity = QString("DAY");
    // A trigger price of 0.0 and an empty tag are set, not absent, so both are sent. Together with
    // price and validity they bring the seven fields to eleven.
    f.trigger_price = 0.0;
    f.tag = QString("");
    const auto fields = f.fields();
    ASSERT_EQ(fields.size(), 11);
    // The price must come out as the short 24.15, without the stray digits that a binary fraction
    // can show when printed in full.
    EXPECT_EQ(fields[7], qMakePair(QString("price"), QString("24.15")));
    EXPECT_EQ(fields[8], qMakePair(QString("validity"), QString("DAY")));
    EXPECT_EQ(fields[9], qMakePair(QString("trigger_price"), QString("0.0")));
    EXPECT_EQ(fields[10], qMakePair(QString("tag"), QString("")));
}

TEST(OrderIds, OnlyDigitsAreOrderIds) {
    EXPECT_TRUE(isOrderId("250101000012345"));
    EXPECT_TRUE(isOrderId("111100000"));
    // The last text holds two full-width digits. Unicode counts them as digits, so a test by
    // character class would let them through; only 0 to 9 may pass.
    for (const char *bad : {"", "12a", "../orders", "12 34", "-5", "1.0", "１２"})
        EXPECT_FALSE(isOrderId(QString::fromUtf8(bad))) << bad;
}
