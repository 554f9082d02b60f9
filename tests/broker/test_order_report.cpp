// The broker's order answers read at the edge: order ids exactly (text, or whole
// numbers of up to 64 bits whatever a JSON parser would make of them), the numbers of
// a record as number or text, and the error kinds of a failed request.
#include "broker/kite_app.h"
#include "broker/order_report.h"
#include "support/tiny_http.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// The day's orders as the broker's text, one record whose order_id is written as `id`.
QByteArray answerWithId(const char *id) {
    // The id goes in without quotes of its own. A case that wants a text id brings them along, and
    // one that wants a number leaves them out.
    return QByteArray(R"({"status":"success","data":[{"order_id":)") + id +
           R"(,"status":"OPEN","tradingsymbol":"NIFTY26DEC22000CE","transaction_type":"BUY","quantity":195}]})";
}

// The order of the two steps matters: quoteOrderIds works on the raw bytes, before QJsonDocument
// can turn a long number into a double and lose its last digits. It also lets 000123 through,
// which as a bare number is not valid JSON.
OrderBook bookOf(const QByteArray &answer) {
    const QJsonDocument doc = QJsonDocument::fromJson(quoteOrderIds(answer));
    return parseOrders(doc.object().value("data").toArray());
}

struct IdCase {
    const char *written;  // as the JSON text has it
    const char *read;     // the id read, or nullptr: unreadable, the record skipped
};

// GoogleTest finds this by its name and argument type and prints the id as written for a case,
// instead of the bytes of two pointers.
void PrintTo(const IdCase &c, std::ostream *os) { *os << c.written; }

class OrderIds : public ::testing::TestWithParam<IdCase> {};

TEST_P(OrderIds, AreReadExactlyOrNotAtAll) {
    const IdCase &c = GetParam();
    const OrderBook book = bookOf(answerWithId(c.written));
    // A record without a readable id gives no report, but it is counted, so the caller can tell an
    // answer with a skipped order from an empty one.
    if (!c.read) {
        EXPECT_TRUE(book.reports.isEmpty());
        EXPECT_EQ(book.unreadable, 1);
        return;
    }
    ASSERT_EQ(book.reports.size(), 1);
    EXPECT_EQ(book.reports[0].id, QString(c.read));
    // The report holds the id twice, as text and as a number. The text keeps its leading zeros, as
    // 000123 shows, and the number must agree with what orderIdValue makes of that text.
    EXPECT_EQ(book.reports[0].idValue, orderIdValue(c.read).value());
}

// An id must be written in plain digits and fit into 64 bits without a sign. 1001.0 and 1e3 are
// whole numbers by value but are refused for their form, and quotes do not help a value that is
// too large.
INSTANTIATE_TEST_SUITE_P(
    AsTextOrNumbers, OrderIds,
    ::testing::Values(IdCase{R"("250101000012345")", "250101000012345"}, IdCase{"1001", "1001"},
                      IdCase{"9007199254740993", "9007199254740993"},  // 2^53 + 1: a double says ...992
                      IdCase{"9223372036854775808", "9223372036854775808"},        // 2^63
                      IdCase{"18446744073709551615", "18446744073709551615"},      // 2^64 - 1
                      IdCase{"18446744073709551616", nullptr},                     // 2^64
                      IdCase{R"("18446744073709551616")", nullptr}, IdCase{"-5", nullptr},
                      IdCase{"1001.5", nullptr}, IdCase{"1001.0", nullptr}, IdCase{"1e3", nullptr},
                      IdCase{".5e10", nullptr}, IdCase{"-.5e10", nullptr},  // Qt's parser takes a leading point
                      IdCase{R"("000123")", "000123"}, IdCase{"000123", "000123"}, IdCase{R"("12a")", nullptr},
                      IdCase{R"("")", nullptr}, IdCase{"null", nullptr}, IdCase{"true", nullptr}));

TEST(OrderAnswerText, OnlyOrderIdNumbersAreQuoted) {
    // The input sets traps for a plain text search: a space before the colon, two longer keys that
    // end in order_id, and a string value that contains the key with escaped quotes. Only the one
    // number changes, and every other byte, the space included, must come back as it was.
    const QByteArray in = R"({"data":{"order_id" : 9007199254740993,"parent_order_id":null,)"
                          R"("note":"\"order_id\": 5","exchange_order_id":1300000000000001,"q":[1,2.5]}})";
    const QByteArray out = quoteOrderIds(in);
    EXPECT_EQ(out, QByteArray(R"({"data":{"order_id" : "9007199254740993","parent_order_id":null,)"
                              R"("note":"\"order_id\": 5","exchange_order_id":1300000000000001,"q":[1,2.5]}})"));
    // An id that is already text must not be given a second pair of quotes.
    EXPECT_EQ(quoteOrderIds(R"({"order_id":"12"})"), QByteArray(R"({"order_id":"12"})"));
    EXPECT_EQ(quoteOrderIds(R"(["order_id", 5])"), QByteArray(R"(["order_id", 5])")) << "a value, not a key";
    // The key as the parser reads it, escapes and all.
    EXPECT_EQ(quoteOrderIds(R"({"order\u005fid":9007199254740993})"),
              QByteArray(R"({"order\u005fid":"9007199254740993"})"));
    // \i is not an escape that JSON defines. The key still counts, because it is read as a plain i
    // and the name becomes order_id.
    EXPECT_EQ(quoteOrderIds(R"({"order_\id":9007199254740993})"), QByteArray(R"({"order_\id":"9007199254740993"})"));
    // Near misses stay numbers: a key with a line break inside, one that is a letter short and one
    // that is a letter too long.
    EXPECT_EQ(quoteOrderIds(R"({"order\n_id":5,"order_i":6,"order_idx":7})"),
              QByteArray(R"({"order\n_id":5,"order_i":6,"order_idx":7})"));
    EXPECT_EQ(readOrderId(QJsonValue(1001.0)), QString("1001")) << "an unquoted small number is still exact";
    // 9007199254740992 is 2^53. The text 9007199254740993 would arrive as the same double, so the
    // value no longer proves which id was sent and is refused.
    EXPECT_FALSE(readOrderId(QJsonValue(9007199254740992.0)).has_value()) << "from 2^53 on a double may have lost digits";
}

TEST(OrderRecords, NumbersAsNumbersOrTextAndUnreadableOnesAbsent) {
    // Wraps the given fields into a record with a good text id, so parseOrder has no reason to
    // reject it for the id, and value() would throw if it did.
    const auto record = [](const QString &fields) {
        const QJsonDocument doc = QJsonDocument::fromJson(("{\"order_id\":\"7\"," + fields + "}").toUtf8());
        return parseOrder(doc.object()).value();
    };
    // The same kind of field comes once as text and once as a number: quantity "130" beside
    // filled_quantity 130, average "101.55" beside price 101.5.
    OrderReport r = record(R"("status":"COMPLETE","transaction_type":"SELL","quantity":"130","filled_quantity":130,)"
                           R"("average_price":"101.55","price":101.5,"tradingsymbol":"X","product":"NRML")");
    EXPECT_EQ(r.status, OrderStatus::Complete);
    EXPECT_EQ(r.side, OrderSide::Sell);
    EXPECT_EQ(r.quantity, 130);
    EXPECT_EQ(r.filled, 130);
    EXPECT_EQ(r.average, 101.55);
    EXPECT_EQ(r.price, 101.5);
    EXPECT_EQ(r.product, "NRML");

    // Values that cannot be taken as they stand are left absent, not rounded or set to zero: 195.5
    // units does not become 195 or 196. The status must match as a whole, so OPEN PENDING is not
    // taken for OPEN, and its text is kept beside Other.
    r = record(R"("status":"OPEN PENDING","transaction_type":"buy","quantity":195.5,"filled_quantity":"many")");
    EXPECT_EQ(r.status, OrderStatus::Other);
    EXPECT_EQ(r.statusText, "OPEN PENDING");
    EXPECT_FALSE(r.side.has_value()) << "sides are upper case";
    EXPECT_FALSE(r.quantity.has_value()) << "units are whole";
    EXPECT_FALSE(r.filled.has_value());
    EXPECT_FALSE(r.average.has_value());

    r = record(R"("status":"CANCELLED","quantity":-65,"filled_quantity":null,"average_price":"n/a")");
    EXPECT_EQ(r.status, OrderStatus::Cancelled);
    EXPECT_FALSE(r.quantity.has_value());
    // Null and unreadable differ here. A null means that no fill was reported and reads as 0,
    // while the text "many" above leaves the count unknown.
    EXPECT_EQ(r.filled, 0) << "no filled quantity given: none filled";
    EXPECT_FALSE(r.average.has_value());
    for (const char *s : {"OPEN", "REJECTED"})
        EXPECT_NE(record(QString(R"("status":"%1")").arg(s)).status, OrderStatus::Other) << s;
}

// The broker client reads the ids of its own answers the same way.
TEST(OrderAnswers, ThePlacementAndTheDaysOrdersKeepEveryDigit) {
    // The variable belongs to the whole process, so the value found here is put back at the end
    // for the tests that follow.
    const QByteArray host = qgetenv("JOL_OMS_HOST");
    TinyHttp big(R"({"status":"success","data":{"order_id":9007199254740993}})");
    // The address is set before the client is built, and every server below gets a client of its
    // own.
    qputenv("JOL_OMS_HOST", big.url().toUtf8());
    KiteApp k(KiteApp::Quiet{}, "sandbox+demo/token==");
    OrderForm form;
    form.exchange = "NFO";
    form.tradingsymbol = "NIFTY26DEC22000CE";
    form.transaction_type = "BUY";
    form.quantity = 65;
    form.product = "MIS";
    form.price = 10.0;
    EXPECT_EQ(k.place_order(form), "9007199254740993");

    // 9223372036854775807 is 2^63 - 1. As a double it would become 2^63, ending in 808, so the
    // last digit shows whether the id was quoted before parsing.
    TinyHttp list(R"({"status":"success","data":[{"order_id":9223372036854775807,"status":"OPEN"}]})");
    qputenv("JOL_OMS_HOST", list.url().toUtf8());
    KiteApp k2(KiteApp::Quiet{}, "sandbox+demo/token==");
    const auto orders = k2.orders();
    ASSERT_TRUE(orders.has_value());
    EXPECT_EQ(orders->at(0).toObject().value("order_id").toString(), "9223372036854775807");

    // Each answer reports success, yet its id is negative, fractional or exactly 2^64. The order
    // may have been accepted, so the client must throw a data error that says the request may have
    // been sent.
    for (const char *answer : {R"({"status":"success","data":{"order_id":-5}})",
                               R"({"status":"success","data":{"order_id":12.5}})",
                               R"({"status":"success","data":{"order_id":18446744073709551616}})"}) {
        TinyHttp odd(answer);
        qputenv("JOL_OMS_HOST", odd.url().toUtf8());
        KiteApp k3(KiteApp::Quiet{}, "sandbox+demo/token==");
        try {
            k3.place_order(form);
            // Reached only when place_order returned an id instead of throwing.
            ADD_FAILURE() << answer;
        } catch (const KiteException &e) {
            EXPECT_TRUE(e.maybeSent()) << "an answer without a readable id may hide an order: " << answer;
            EXPECT_EQ(e.kind(), KiteError::Data);
        }
    }
    qputenv("JOL_OMS_HOST", host);
}

TEST(KiteErrors, KindsFollowTheBrokersErrorTypes) {
    // The last two rows are the fallback: an error type without a kind of its own, and an empty
    // one, both give Other.
    const std::pair<const char *, KiteError> cases[] = {
        {"NetworkException", KiteError::Network}, {"DataException", KiteError::Data},
        {"InputException", KiteError::Input},     {"OrderException", KiteError::Order},
        {"TokenException", KiteError::Token},     {"GeneralException", KiteError::General},
        {"PermissionException", KiteError::Other}, {"", KiteError::Other}};
    for (const auto &c : cases)
        EXPECT_EQ(KiteException("m", c.first).kind(), c.second) << c.first;
}

} // namespace
