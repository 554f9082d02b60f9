/*
 * Talks to the broker's REST service over one libcurl handle per KiteApp and turns the JSON and
 * CSV answers into tables, or failures into a KiteException. A call builds its URL,
 * Session::perform() sends it and returns the body whatever the HTTP status, and the KiteAnswer
 * functions judge that body by its JSON members. Order calls use a connection of their own, and
 * their exceptions carry maybeSent, which separates a request that did nothing from one that may
 * have reached the broker. Requests block the calling thread; abort() may come from another thread
 * and is final, as the session refuses requests from then on.
 */
#include "broker/kite_app.h"

#include "broker/instrument_csv.h"
#include "broker/order_report.h"
#include "shell/clock.h"
#include "shell/config.h"
#include "shell/numbers.h"
#include "shell/pass_meter.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>

std::unique_ptr<KiteApp> kite;

namespace {

// Every request is bounded: a dead broker costs a failed request, never a hung window.
// The connect and request limits are settings (Config), read at each request.
constexpr long kInstrumentsTimeoutMs = 120000;

// The full list gets 120 seconds in place of the configured request limit; the connect limit still
// comes from the settings.
RequestBound instrumentsBound() { return {Config::connectTimeoutMs(), kInstrumentsTimeoutMs}; }

// libcurl's global setup has to be finished before a handle is made. call_once makes a second
// thread wait here until the first has done it.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl hands over the body in pieces, hence the append. Returning anything but the number of
// bytes received would make it fail the transfer.
size_t collect(char *data, size_t size, size_t nmemb, void *userp) {
    static_cast<QByteArray *>(userp)->append(data, static_cast<int>(size * nmemb));
    return size * nmemb;
}

// Notes whether the request line and headers went out on the wire: a request that
// failed before that point cannot have reached the broker.
int watchSending(CURL *, curl_infotype type, char *, size_t, void *userp) {
    // The pointer is null between requests, once perform() has detached its flag. The flag is only
    // raised here; each request starts with one of its own set to false.
    if (userp && (type == CURLINFO_HEADER_OUT || type == CURLINFO_DATA_OUT))
        *static_cast<bool *>(userp) = true;
    return 0;
}

// Names and values are encoded separately, so a separator inside a value cannot split it: quantity
// 5 and tag a&b give quantity=5&tag=a%26b. An empty list gives an empty body.
QByteArray formEncode(const QList<QPair<QString, QString>> &fields) {
    QByteArray out;
    for (const auto &f : fields) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(f.first) + '=' + QUrl::toPercentEncoding(f.second);
    }
    return out;
}

// Guards a word that becomes part of a URL path: with only a to z allowed, it cannot bring in a
// slash, a question mark or a space. Empty text is refused too, as it would leave the path without
// its last part.
bool isLowerWord(const QString &s) {
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!(c >= 'a' && c <= 'z'))
            return false;
    return true;
}

} // namespace

// Owns the curl handle and the state abort() needs from another thread. `aborted` goes from false
// to true and is not set back. `sockets` holds the descriptors open on the handle and is touched
// only under socketsLock. The handle itself has no lock, so two threads must not be in perform()
// on one session at the same time.
struct KiteApp::Session {
    CURL *curl = nullptr;
    std::atomic<bool> aborted{false};
    std::mutex socketsLock;
    std::set<curl_socket_t> sockets;

    // Cleanup closes the connections still cached, which calls closeSocket(). The lock and the set
    // are still alive then, because members are destroyed after the destructor's body.
    ~Session() {
        if (curl)
            curl_easy_cleanup(curl);
    }

    static curl_socket_t openSocket(void *clientp, curlsocktype, curl_sockaddr *address) {
        auto *s = static_cast<Session *>(clientp);
        // Refusing the socket makes libcurl give up the connection attempt, so a request caught
        // between two attempts cannot open a new one after abort().
        if (s->aborted)
            return CURL_SOCKET_BAD;
        const curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
        if (fd != CURL_SOCKET_BAD) {
            // A socket entered just after abort() has walked the set misses the shutdown there;
            // progress() ends that transfer instead.
            std::lock_guard<std::mutex> g(s->socketsLock);
            s->sockets.insert(fd);
        }
        return fd;
    }

    static int closeSocket(void *clientp, curl_socket_t fd) {
        auto *s = static_cast<Session *>(clientp);
        {
            // The descriptor leaves the set before it is closed. The system may give the same
            // number to another file at once, and abort() would then shut down something that is
            // not ours.
            std::lock_guard<std::mutex> g(s->socketsLock);
            s->sockets.erase(fd);
        }
        return ::close(fd);
    }

    // A non-zero result makes libcurl end the transfer with an error, which perform() reports as a
    // stopped request.
    static int progress(void *clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Session *>(clientp)->aborted ? 1 : 0;
    }

    void abort() {
        // The flag goes up before the sockets are shut down, so the request that wakes with an
        // error already sees it and reports a stop, not a network fault. shutdown() ends a blocked
        // read or write but leaves the descriptor open: libcurl still owns it and closes it
        // through closeSocket().
        aborted = true;
        std::lock_guard<std::mutex> g(socketsLock);
        for (curl_socket_t fd : sockets)
            ::shutdown(fd, SHUT_RDWR);
    }

    enum class Method { Get, Post, Delete };

    // What every request of the session shares, set once on the handle.
    void configure() {
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        // Keeps libcurl from using signals for its timeouts, which a program with several threads
        // cannot have.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // the cookie engine, in memory only
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // gzip only: a brotli answer costs the sender far more time than it saves.
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Jolvane-VOKT");
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &Session::openSocket);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &Session::closeSocket);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);
        // libcurl does not call the progress function unless this is 0, and progress() is one of
        // the ways abort() takes effect.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Session::progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, watchSending);
        // The debug function is called only in verbose mode. watchSending() takes the place of
        // libcurl's own printing, so nothing goes to stderr.
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    }

    // One request on the session's handle; the body of the answer, whatever its HTTP
    // status. Throws on a transport failure, with maybeSent telling whether the
    // request had gone out.
    QByteArray perform(Method method, const QString &url, const QList<QPair<QString, QString>> &headers,
                       const QByteArray *form, bool fresh, const RequestBound &bound) {
        // Nothing has gone out yet, so maybeSent is false here and in the header check below.
        if (aborted)
            throw KiteException("Request stopped", "NetworkException", false);
        // A line break in a header value would smuggle a header of its own (a hand-edited
        // token file, say): such a request is never sent.
        for (const auto &h : headers)
            if (h.second.contains('\r') || h.second.contains('\n') || h.second.contains(QChar(0)))
                throw KiteException("Invalid characters in a request header", "InputException", false);
        // No reset between requests: a reset turns the cookie engine off, and turning it
        // on again adds an entry to a list the handle keeps until its end. What varies
        // from one request to the next is set here, every time; the rest is set once.
        QByteArray body;
        bool sent = false;
        char errbuf[CURL_ERROR_SIZE] = {0};
        const QByteArray u = url.toUtf8();
        curl_easy_setopt(curl, CURLOPT_URL, u.constData());
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
        // The connect limit is held to the whole request's limit: 10000 ms to connect with 3000 ms
        // in total gives 3000.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(bound.connectMs, bound.totalMs));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, bound.totalMs);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &sent);
        // Orders: a new connection, never reused afterwards, so the library cannot
        // quietly send the request a second time after a stale connection died.
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, fresh ? 1L : 0L);
        // Only a read follows redirects. An order or a cancellation is not repeated at another
        // address; the redirect's own body comes back and is judged as the answer.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, method == Method::Get ? 1L : 0L);
        // Null puts back the method libcurl would choose itself. Without it, the request after a
        // cancellation would still go out as DELETE.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method == Method::Delete ? "DELETE" : nullptr);
        if (method == Method::Get) {
            // Also undoes the POST mode an earlier order left on the handle.
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        } else {
            // The size must be set before the data, because COPYPOSTFIELDS uses it to know how
            // many bytes to copy. A missing form is sent as a body of zero bytes.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form ? form->size() : 0));
            curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, form ? form->constData() : "");
        }
        // A header name with nothing after the colon removes that header. libcurl would otherwise
        // add Expect to larger bodies and wait for the server's go-ahead before sending them.
        curl_slist *list = curl_slist_append(nullptr, "Expect:");
        QList<QByteArray> keep;
        for (const auto &h : headers) {
            keep << (h.first + ": " + h.second).toUtf8();
            list = curl_slist_append(list, keep.last().constData());
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        // A trading pass may hold the window this long for the request.
        PassMeter::allow(bound.totalMs);
        const CURLcode rc = curl_easy_perform(curl);
        // Nothing of this request's frame stays with the handle (closing a connection
        // later reports through the debug function and the error buffer).
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, nullptr);
        curl_slist_free_all(list);
        // Only transport failures end here; an HTTP error status still gives CURLE_OK and its body
        // is returned.
        if (rc != CURLE_OK) {
            QString why = QString::fromUtf8(curl_easy_strerror(rc));
            if (errbuf[0])
                why += QString(" (%1)").arg(QString::fromUtf8(errbuf).trimmed());
            if (aborted)
                why = "Request stopped";
            // `sent` is the flag watchSending() raised: a failed name lookup leaves it false, a
            // timeout while waiting for the answer leaves it true. The last argument marks a
            // timeout, but not when the request was stopped by abort().
            throw KiteException(why, "NetworkException", sent, rc == CURLE_OPERATION_TIMEDOUT && !aborted);
        }
        return body;
    }
};

// The first seven fields are present in every form; an optional one that is not set is left out,
// not sent empty.
QList<QPair<QString, QString>> OrderForm::fields() const {
    QList<QPair<QString, QString>> f;
    f << qMakePair(QString("variety"), variety) << qMakePair(QString("exchange"), exchange)
      << qMakePair(QString("tradingsymbol"), tradingsymbol)
      << qMakePair(QString("transaction_type"), transaction_type)
      << qMakePair(QString("quantity"), QString::number(quantity)) << qMakePair(QString("product"), product)
      << qMakePair(QString("order_type"), order_type);
    auto price = [&](const char *name, const std::optional<double> &v) {
        if (v)
            f << qMakePair(QString(name), Num::shortest(*v));
    };
    // Inside this function `price` is the helper above, so the member has to be reached through
    // this->.
    price("price", this->price);
    if (validity)
        f << qMakePair(QString("validity"), *validity);
    if (disclosed_quantity)
        f << qMakePair(QString("disclosed_quantity"), QString::number(*disclosed_quantity));
    price("trigger_price", trigger_price);
    price("squareoff", squareoff);
    price("stoploss", stoploss);
    price("trailing_stoploss", trailing_stoploss);
    if (tag)
        f << qMakePair(QString("tag"), *tag);
    return f;
}

bool isOrderId(const QString &id) { return orderIdValue(id).has_value(); }

RequestBound RequestBound::standard() { return {Config::connectTimeoutMs(), Config::requestTimeoutMs()}; }

// A read during a pass gets the shorter of its own limit and the standard one, for connecting and
// in total: a pass limit of 5000 ms with a request limit of 3000 ms gives 3000.
RequestBound RequestBound::passRead() {
    const RequestBound longest = standard();
    return {std::min(Config::passConnectTimeoutMs(), longest.connectMs),
            std::min(Config::passReadTimeoutMs(), longest.totalMs)};
}

// The codes come both from the broker's error_type and from the exceptions thrown in this code.
// One that is not in the table, an empty one included, reads as Other.
KiteError KiteException::kind() const {
    static const QHash<QString, KiteError> kinds = {
        {"NetworkException", KiteError::Network}, {"DataException", KiteError::Data},
        {"InputException", KiteError::Input},     {"OrderException", KiteError::Order},
        {"TokenException", KiteError::Token},     {"GeneralException", KiteError::General},
    };
    return kinds.value(code_, KiteError::Other);
}

namespace KiteAnswer {

// Anything but a JSON object with a "data" member is a failure.
QJsonObject of(const QByteArray &body, bool maybeSent) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw KiteException("The broker's answer is not JSON", "DataException", maybeSent);
    const QJsonObject o = doc.object();
    // Only a missing member fails here. A "data" that is present but null passes, and the caller
    // decides: dataAs() returns no value, candles() throws.
    if (!o.contains("data"))
        throw KiteException(o.value("message").toString("The broker's answer has no data"),
                            o.value("error_type").toString(), maybeSent);
    return o;
}

} // namespace KiteAnswer

KiteApp::KiteApp(Quiet, const QString &token, const QString &userid)
    : user_id(userid), enctoken(token), root_url(Config::restRoot()), session_(std::make_unique<Session>()) {
    // Must come before curl_easy_init(), which would otherwise run the global setup itself,
    // outside the once-guard.
    globalInit();
    session_->curl = curl_easy_init();
    if (!session_->curl)
        throw KiteException("Could not create an HTTP session");
    session_->configure();
}

// Unlike the Quiet constructor, this one makes a request and blocks on it. A transport failure in
// ping() leaves as an exception, so no object results; an HTTP error status counts as an answer.
KiteApp::KiteApp(const QString &token, const QString &userid) : KiteApp(Quiet{}, token, userid) { ping(); }

void KiteApp::ping() {
    // The answer does not matter; that the broker answers at all does.
    get(root_url);
}

// Defined here because the unique_ptr needs the full Session type to delete it, and a user of the
// header sees only its name.
KiteApp::~KiteApp() = default;

void KiteApp::abort() { session_->abort(); }

QList<QPair<QString, QString>> KiteApp::headers() const {
    return {qMakePair(QString("Authorization"), "enctoken " + enctoken)};
}

InstrumentTable KiteApp::parseInstruments(const QByteArray &csv, const std::optional<QString> &exchange,
                                          int *skipped) {
    InstrumentTable out;
    // `wanted` has to live until read() returns, as the view passed below points into it. Without
    // an exchange it is empty, and an empty name makes read() take the rows of all exchanges.
    const QByteArray wanted = exchange ? exchange->toUtf8() : QByteArray();
    const InstrumentCsv::Count n =
        InstrumentCsv::read(csv, std::string_view(wanted.constData(), static_cast<size_t>(wanted.size())), nullptr, out);
    if (skipped)
        *skipped = n.skipped;
    return out;
}

// Reads a date and time with an optional fraction and an optional zone, and gives the moment in
// Clock::zone(). The fraction is accepted but dropped. Text that does not fit gives an invalid
// QDateTime, not an exception; parseCandles() turns that into one.
QDateTime KiteApp::parseTimestamp(const QString &text) {
    static const QRegularExpression re(
        "^(\\d{4}-\\d{2}-\\d{2})[T ](\\d{2}:\\d{2}:\\d{2})(\\.\\d+)?(Z|[+-]\\d{2}:?\\d{2})?$");
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    const QDate d = QDate::fromString(m.captured(1), Qt::ISODate);
    const QTime t = QTime::fromString(m.captured(2), "HH:mm:ss");
    // The pattern checks only the digits' places: 2024-02-30 matches it and is turned away here.
    if (!d.isValid() || !t.isValid())
        return {};
    const QString z = m.captured(4);
    // Without a zone in the text, the time is taken as already being in Clock::zone().
    if (z.isEmpty())
        return QDateTime(d, t, Clock::zone());
    int offset = 0;
    if (z != "Z") {
        QString digits = z.mid(1);
        digits.remove(':');
        // The offset in seconds east of UTC: +05:30 loses its colon, becomes 0530 and gives 5 *
        // 3600 + 30 * 60 = 19800; -05:30 gives -19800.
        offset = (digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60) * (z[0] == '-' ? -1 : 1);
    }
    return QDateTime(d, t, QTimeZone(offset)).toTimeZone(Clock::zone());
}

// One bad record refuses the whole answer, so a caller does not get a table with silent gaps. An
// empty list of candles is valid and gives an empty table.
CandleTable KiteApp::parseCandles(const QJsonValue &data) {
    if (!data.isObject() || !data.toObject().value("candles").isArray())
        throw KiteException("Historical data without candles", "DataException");
    CandleTable out;
    for (const QJsonValue &v : data.toObject().value("candles").toArray()) {
        const QJsonArray a = v.toArray();
        // A record is time, open, high, low, close and volume; the seventh item, open interest, is
        // there only in some answers.
        if (a.size() != 6 && a.size() != 7)
            throw KiteException(QString("A candle of %1 items").arg(a.size()), "DataException");
        Candle c;
        c.date = parseTimestamp(a[0].toString());
        if (!c.date.isValid())
            throw KiteException("A candle with an unreadable time stamp", "DataException");
        for (int i = 1; i < a.size(); ++i)
            if (!a[i].isDouble())
                throw KiteException("A candle with an unreadable number", "DataException");
        c.open = a[1].toDouble();
        c.high = a[2].toDouble();
        c.low = a[3].toDouble();
        c.close = a[4].toDouble();
        c.volume = a[5].toDouble();
        if (a.size() == 7)
            c.oi = a[6].toDouble();
        out.push_back(c);
    }
    // Every reader takes the last record as the newest candle: an answer out of time
    // order would silently give wrong stop levels. Of records with one timestamp the
    // last in the answer is the broker's latest word on that candle.
    std::stable_sort(out.begin(), out.end(), [](const Candle &a, const Candle &b) { return a.date < b.date; });
    // Closes the gaps in place: `kept` is the next free slot and is never ahead of i. For 09:15,
    // 09:16, 09:16, 09:17 the first 09:16 is passed over, the second moves to slot 1, 09:17 moves
    // to slot 2, and the table is cut to 3 rows.
    int kept = 0;
    for (int i = 0; i < out.size(); ++i) {
        if (i + 1 < out.size() && out[i + 1].date == out[i].date)
            continue;
        if (kept != i)
            out[kept] = std::move(out[i]);
        ++kept;
    }
    out.resize(kept);
    return out;
}

// Reads may reuse a live connection, since sending one twice changes nothing at the broker.
QByteArray KiteApp::get(const QString &url, const RequestBound &bound) {
    return session_->perform(Session::Method::Get, url, headers(), nullptr, false, bound);
}

QByteArray KiteApp::instrumentListText() {
    // The public list carries no authorisation.
    return session_->perform(Session::Method::Get, Config::instrumentsHost() + "/instruments", {}, nullptr, false,
                             instrumentsBound());
}

// The count of unreadable rows is dropped here; a caller that needs it can pass
// instrumentListText() to parseInstruments() itself.
InstrumentTable KiteApp::instruments(const std::optional<QString> &exchange) {
    return parseInstruments(instrumentListText(), exchange);
}

CandleTable KiteApp::historical_data(qint64 instrument_token, const QDate &from_date, const QDate &to_date,
                                     const QString &interval, bool continuous, bool oi) {
    const QString enc = QString::fromLatin1(QUrl::toPercentEncoding(interval));
    // %3 stands twice, so the interval goes into both the path and the query. Token 123 with
    // interval minute gives
    // /instruments/historical/123/minute?from=2024-01-01&to=2024-01-05&interval=minute&continuous=0&oi=0.
    // The range is given in whole days.
    const QString url = QString("%1/instruments/historical/%2/%3?from=%4&to=%5&interval=%3&continuous=%6&oi=%7")
                            .arg(root_url)
                            .arg(instrument_token)
                            .arg(enc, from_date.toString(Qt::ISODate), to_date.toString(Qt::ISODate))
                            .arg(continuous ? 1 : 0)
                            .arg(oi ? 1 : 0);
    return KiteAnswer::candles(get(url));
}

namespace {

// Separates three cases: null data gives no value, data of the wanted kind is returned, and any
// other kind throws. T has to be QJsonArray or QJsonObject. The branch is chosen at compile time
// because the other one would return a type that does not fit.
template <typename T> std::optional<T> dataAs(const QJsonObject &answer, const char *what) {
    const QJsonValue d = answer.value("data");
    if (d.isNull())
        return std::nullopt;
    if constexpr (std::is_same_v<T, QJsonArray>) {
        if (d.isArray())
            return d.toArray();
    } else {
        if (d.isObject())
            return d.toObject();
    }
    throw KiteException(QString("The broker's %1 answer has data of another kind").arg(what), "DataException");
}

// The order id of an order placement's or cancellation's answer. A refusal carries the
// broker's words and means nothing was done; any other unreadable answer may hide an
// order that exists (maybeSent).
QString orderIdOfAnswer(const QByteArray &body) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(quoteOrderIds(body), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw KiteException("The broker's answer is not JSON", "DataException", true);
    const QJsonObject a = doc.object();
    // Tested before the data member: a refusal may come without data, and the check below would
    // then report that the order may exist.
    if (a.value("status").toString() == "error")
        throw KiteException(a.value("message").toString("Unknown error"), a.value("error_type").toString(), false);
    if (!a.contains("data") || a.value("data").isNull())
        throw KiteException("The broker's answer has no data", "DataException", true);
    const std::optional<QString> id = readOrderId(a.value("data").toObject().value("order_id"));
    if (!id)
        throw KiteException("The broker's answer has no order id", "DataException", true);
    return *id;
}

} // namespace

namespace KiteAnswer {

std::optional<QJsonObject> dataObject(const QByteArray &body, const char *what) {
    return dataAs<QJsonObject>(of(body), what);
}

// The order ids are treated in the raw text, before the JSON parser sees them, as in
// orderIdOfAnswer().
std::optional<QJsonArray> orders(const QByteArray &body) {
    return dataAs<QJsonArray>(of(quoteOrderIds(body)), "orders");
}

QString orderId(const QByteArray &body) { return orderIdOfAnswer(body); }

CandleTable candles(const QByteArray &body) {
    const QJsonObject a = of(body);
    // Null data is a failure here, unlike in dataObject() and orders(), which hand it on as no
    // value.
    if (a.value("data").isNull())
        throw KiteException(a.value("message").toString("Historical data refused"), a.value("error_type").toString());
    return KiteApp::parseCandles(a.value("data"));
}

} // namespace KiteAnswer

// No value means the broker answered with null data; a missing member or one of another kind
// throws.
std::optional<QJsonObject> KiteApp::profile() {
    return KiteAnswer::dataObject(get(root_url + "/user/profile"), "profile");
}

std::optional<QJsonObject> KiteApp::margins() {
    return KiteAnswer::dataObject(get(root_url + "/user/margins"), "margins");
}

std::optional<QJsonArray> KiteApp::orders(const RequestBound &bound) {
    return KiteAnswer::orders(get(root_url + "/orders", bound));
}

std::optional<QJsonObject> KiteApp::positions(const RequestBound &bound) {
    return KiteAnswer::dataObject(get(root_url + "/portfolio/positions", bound), "positions");
}

QString KiteApp::place_order(const OrderForm &form) {
    // The variety becomes part of the path, so it is checked before anything is sent.
    if (!isLowerWord(form.variety))
        throw KiteException("Invalid order variety", "InputException");
    const QByteArray encoded = formEncode(form.fields());
    // From here on the order may exist at the broker unless the failure says otherwise.
    const QByteArray body = session_->perform(Session::Method::Post, root_url + "/orders/" + form.variety, headers(),
                                              &encoded, true, RequestBound::standard());
    return orderIdOfAnswer(body);
}

QString KiteApp::cancel_order(const QString &variety, const QString &order_id,
                              const std::optional<QString> &parent_order_id) {
    if (!isLowerWord(variety))
        throw KiteException("Invalid order variety", "InputException");
    if (!isOrderId(order_id))
        throw KiteException("Invalid order id", "InputException");
    QList<QPair<QString, QString>> fields;
    // A missing or empty parent id is left out, and the request then goes out with an empty body.
    if (parent_order_id && !parent_order_id->isEmpty())
        fields << qMakePair(QString("parent_order_id"), *parent_order_id);
    const QByteArray encoded = formEncode(fields);
    const QByteArray body = session_->perform(Session::Method::Delete, root_url + "/orders/" + variety + "/" + order_id,
                                              headers(), &encoded, true, RequestBound::standard());
    // The id returned is the one in the broker's answer, not a copy of the argument.
    return orderIdOfAnswer(body);
}
