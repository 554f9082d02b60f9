// The day's orders and a placement's answer: read as the client reads them (order ids
// taken exactly from the answer's text), held to the same answer parsed as it came,
// where a JSON parser reads every id given as a number as a double.
#include "reader_checks.h"
#include "check_support.h"

#include "broker/kite_app.h"
#include "broker/order_report.h"

#include <QJsonDocument>
#include <cmath>

namespace ReaderCheck {
namespace {

constexpr double kExact = 9007199254740992.0;  // 2^53: doubles hold every whole number below

std::optional<QJsonDocument> parsed(const QByteArray &text) {
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError)
        return std::nullopt;
    return doc;
}

// The answer with its ids quoted is the answer as it came, but for the value of each
// "order_id" that was a number, which is now the text of that number.
void sameButIds(const QJsonValue &raw, const QJsonValue &quoted, const QString &key, Verdict &v) {
    if (v.failed())
        return;
    if (key == QLatin1String("order_id") && raw.isDouble()) {
        bool ok = false;
        const double d = quoted.toString().toDouble(&ok);
        if (!quoted.isString() || !ok || d != raw.toDouble())
            v.fail("the order id ", raw.toDouble(), " was quoted as '", quoted.toString(), "'");
        return;
    }
    if (raw.type() != quoted.type())
        return v.fail("quoting the order ids changed a value of \"", key, "\"");
    if (raw.isObject()) {
        const QJsonObject a = raw.toObject(), b = quoted.toObject();
        if (a.keys() != b.keys())
            return v.fail("quoting the order ids changed the members of an object");
        // Side by side in key order: Qt's lookup by key misses keys that hold a NUL.
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            sameButIds(i.value(), j.value(), i.key(), v);
    } else if (raw.isArray()) {
        const QJsonArray a = raw.toArray(), b = quoted.toArray();
        if (a.size() != b.size())
            return v.fail("quoting the order ids changed the length of an array");
        for (int i = 0; i < a.size(); ++i)
            sameButIds(a[i], b[i], QString(), v);
    } else if (raw != quoted) {
        v.fail("quoting the order ids changed a value of \"", key, "\"");
    }
}

// Returns the answer as it came when it parses, after checking that quoting its ids
// kept it whole.
std::optional<QJsonDocument> rawAnswer(const QByteArray &input, Verdict &v) {
    const std::optional<QJsonDocument> raw = parsed(input);
    if (!raw)
        return std::nullopt;
    const std::optional<QJsonDocument> quoted = parsed(quoteOrderIds(input));
    if (!quoted) {
        v.fail("quoting the order ids broke an answer that parses");
        return std::nullopt;
    }
    if (raw->isObject() != quoted->isObject() || raw->isArray() != quoted->isArray())
        v.fail("quoting the order ids changed the answer's kind");
    else if (raw->isObject())
        sameButIds(raw->object(), quoted->object(), QString(), v);
    else
        sameButIds(raw->array(), quoted->array(), QString(), v);
    return raw;
}

// An id read exactly is the id the answer as it came gives, wherever that one can be
// trusted: given as text, or as a number a double holds exactly.
void sameId(const std::optional<QString> &exact, const QJsonValue &raw, Verdict &v) {
    if (!exact)
        return;
    if (!orderIdValue(*exact))
        return v.fail("the order id '", *exact, "' is not digits within 64 bits");
    const bool trusted = raw.isString() || (raw.isDouble() && std::fabs(raw.toDouble()) < kExact);
    if (!trusted)
        return;
    const std::optional<QString> plain = readOrderId(raw);
    if (plain != exact)
        v.fail("the order id read exactly is '", *exact, "', read as parsed '", plain.value_or("none"), "'");
}

} // namespace

std::string dayOrders(const QByteArray &input) {
    Verdict v;
    const std::optional<QJsonDocument> raw = rawAnswer(input, v);
    std::optional<QJsonArray> records;
    try {
        records = KiteAnswer::orders(input);
    } catch (const KiteException &) {
        return v.why();  // refused as a whole, as the client refuses it
    }
    if (!records)
        return v.why();
    const OrderBook book = parseOrders(*records);
    if (book.reports.size() + book.unreadable != records->size()) {
        v.fail(book.reports.size(), " reports and ", book.unreadable, " unreadable of ", records->size(), " records");
        return v.why();
    }
    const QJsonArray rawRecords =
        raw && raw->isObject() ? raw->object().value("data").toArray() : QJsonArray();
    int next = 0;
    for (int i = 0; i < records->size() && !v.failed(); ++i) {
        const QJsonObject record = (*records)[i].toObject();
        const std::optional<QString> exact = readOrderId(record.value("order_id"));
        if (i < rawRecords.size())
            sameId(exact, rawRecords[i].toObject().value("order_id"), v);
        if (!exact)
            continue;
        const OrderReport &r = book.reports[next++];
        if (r.id != *exact || r.idValue != *orderIdValue(*exact))
            v.fail("report ", next - 1, " has the id '", r.id, "', its record '", *exact, "'");
        if ((r.quantity && *r.quantity < 0) || (r.filled && *r.filled < 0))
            v.fail("report ", next - 1, " has a quantity below 0");
        if ((r.price && !std::isfinite(*r.price)) || (r.average && !std::isfinite(*r.average)))
            v.fail("report ", next - 1, " has a price that is not a number");
    }
    return v.why();
}

std::string orderAnswer(const QByteArray &input) {
    Verdict v;
    const std::optional<QJsonDocument> raw = rawAnswer(input, v);
    const std::optional<QJsonDocument> quoted = parsed(quoteOrderIds(input));
    // Only the broker's own refusal says that no order was made.
    const bool refusal = quoted && quoted->isObject() && quoted->object().value("status").toString() == "error";
    QString id;
    try {
        id = KiteAnswer::orderId(input);
    } catch (const KiteException &e) {
        if (e.maybeSent() == refusal)
            v.fail(refusal ? "a refusal taken for an order that may exist" : "an answer taken for a refusal: ",
                   e.message());
        return v.why();
    }
    if (refusal)
        v.fail("an order id taken from a refusal");
    if (!isOrderId(id))
        v.fail("the order id '", id, "' may not go into a URL");
    if (raw && raw->isObject())
        sameId(id, raw->object().value("data").toObject().value("order_id"), v);
    return v.why();
}

} // namespace ReaderCheck
