#include "broker/order_report.h"

#include "shell/numbers.h"

#include <cmath>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool inNumber(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// The largest whole number a double holds exactly together with all below it.
constexpr double kExactDoubleLimit = 9007199254740992.0;  // 2^53

std::optional<double> numberIn(const QJsonValue &v) {
    if (v.isDouble())
        return v.toDouble();
    double d = 0;
    if (v.isString() && Num::parse(v.toString(), &d) && std::isfinite(d))
        return d;
    return std::nullopt;
}

// Whole units, not below 0.
std::optional<qint64> unitsIn(const QJsonValue &v) {
    const auto d = numberIn(v);
    if (!d || *d < 0 || *d >= kExactDoubleLimit || std::floor(*d) != *d)
        return std::nullopt;
    return static_cast<qint64>(*d);
}

std::optional<double> priceIn(const QJsonValue &v) {
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return numberIn(v);
}

OrderStatus statusOf(const QString &s) {
    if (s == "OPEN")
        return OrderStatus::Open;
    if (s == "COMPLETE")
        return OrderStatus::Complete;
    if (s == "REJECTED")
        return OrderStatus::Rejected;
    if (s == "CANCELLED")
        return OrderStatus::Cancelled;
    return OrderStatus::Other;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Whether the string token's text [from, to) (its quotes left out) is `key` once its
// escapes are read as the JSON parser reads them: "order\u005fid" is the key
// "order_id", and Qt's parser takes an unknown escape ("\i") as the character itself.
bool spells(const QByteArray &json, int from, int to, const QByteArray &key) {
    int k = 0;
    for (int i = from; i < to; ++i) {
        char c = json[i];
        if (c == '\\') {
            if (++i >= to)
                return false;
            c = json[i];
            if (c == 'u') {
                if (to - i <= 4)
                    return false;
                int code = 0;
                for (int d = 1; d <= 4; ++d) {
                    const int h = hexDigit(json[i + d]);
                    if (h < 0)
                        return false;
                    code = code * 16 + h;
                }
                if (code == 0 || code >= 0x80)
                    return false;  // no character of the key
                c = static_cast<char>(code);
                i += 4;
            } else if (c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't') {
                return false;  // control characters
            }
        }
        if (k >= key.size() || key[k++] != c)
            return false;
    }
    return k == key.size();
}

} // namespace

QByteArray quoteOrderIds(const QByteArray &json) {
    static const QByteArray key = "order_id";
    const int n = json.size();
    QByteArray out;
    out.reserve(n + 64);
    int i = 0;
    while (i < n) {
        if (json[i] != '"') {
            out += json[i++];
            continue;
        }
        // A string token, escapes and all.
        int j = i + 1;
        while (j < n && json[j] != '"')
            j += json[j] == '\\' ? 2 : 1;
        const int end = std::min(j + 1, n);
        out += json.mid(i, end - i);
        const bool isKey = j < n && spells(json, i + 1, j, key);
        i = end;
        if (!isKey)
            continue;
        int k = i;
        while (k < n && isSpace(json[k]))
            ++k;
        if (k >= n || json[k] != ':')
            continue;
        ++k;
        while (k < n && isSpace(json[k]))
            ++k;
        // Qt's parser also takes a number that starts with its point (".5e10"): it is
        // quoted too, so that it is read as the text it is and not as a whole double.
        if (k >= n || !(json[k] == '-' || json[k] == '.' || (json[k] >= '0' && json[k] <= '9')))
            continue;
        int m = k;
        while (m < n && inNumber(json[m]))
            ++m;
        out += json.mid(i, k - i);
        out += '"';
        out += json.mid(k, m - k);
        out += '"';
        i = m;
    }
    return out;
}

std::optional<QString> readOrderId(const QJsonValue &value) {
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        if (orderIdValue(text))
            return text;
        return std::nullopt;
    }
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (d >= 0 && d < kExactDoubleLimit && std::floor(d) == d)
            return QString::number(static_cast<qint64>(d));
    }
    return std::nullopt;
}

std::optional<OrderReport> parseOrder(const QJsonObject &record) {
    const auto id = readOrderId(record.value("order_id"));
    if (!id)
        return std::nullopt;
    OrderReport r;
    r.id = *id;
    r.idValue = *orderIdValue(*id);
    r.statusText = record.value("status").toString();
    r.status = statusOf(r.statusText);
    r.symbol = record.value("tradingsymbol").toString();
    const QString side = record.value("transaction_type").toString();
    if (side == "BUY")
        r.side = OrderSide::Buy;
    else if (side == "SELL")
        r.side = OrderSide::Sell;
    r.quantity = unitsIn(record.value("quantity"));
    const QJsonValue filled = record.value("filled_quantity");
    r.filled = filled.isUndefined() || filled.isNull() ? std::optional<qint64>(0) : unitsIn(filled);
    r.average = priceIn(record.value("average_price"));
    r.price = priceIn(record.value("price"));
    r.product = record.value("product").toString();
    r.exchange = record.value("exchange").toString();
    // null (or absent) when the placement carried none.
    r.tag = record.value("tag").toString();
    return r;
}

OrderBook parseOrders(const QJsonArray &records) {
    OrderBook book;
    book.reports.reserve(records.size());
    for (const QJsonValue &v : records) {
        if (auto r = parseOrder(v.toObject()))
            book.reports.push_back(std::move(*r));
        else
            ++book.unreadable;
    }
    return book;
}
