#pragma once
// The broker web client: one persistent HTTP session per client, every REST request
// authorised by the session token, every answer read from its "data" member.
#include "shell/records.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>


// The kinds of broker failure, by the error type the broker (or the client) names.
enum class KiteError {
    Network,  // "NetworkException": the transport failed or timed out
    Data,     // "DataException": an answer that does not read
    Input,    // "InputException": the broker refused the request's arguments
    Order,    // "OrderException": the broker refused the order
    Token,    // "TokenException": the session token was refused
    General,  // "GeneralException"
    Other,    // any other error type, or none
};

// A failed broker request. `message` is the broker's text where it gave one, `code`
// its error type as written and `kind` that type as a value. `maybeSent` tells whether
// the request may have reached the broker (it failed after sending, or its answer was
// lost), which matters for orders. `timedOut` tells that the request ran out of its
// bound (RequestBound) rather than failing otherwise.
class KiteException : public std::runtime_error {
public:
    explicit KiteException(const QString &message, const QString &code = QString(), bool maybeSent = false,
                           bool timedOut = false)
        : std::runtime_error(message.toStdString()), message_(message), code_(code), maybeSent_(maybeSent),
          timedOut_(timedOut) {}
    const QString &message() const { return message_; }
    const QString &code() const { return code_; }
    KiteError kind() const;
    bool maybeSent() const { return maybeSent_; }
    bool timedOut() const { return timedOut_; }

private:
    QString message_;
    QString code_;
    bool maybeSent_;
    bool timedOut_;
};

// How long one broker request may take: to connect, and in all (connecting included).
// A request that runs past it fails as a time-out.
struct RequestBound {
    long connectMs = 0;
    long totalMs = 0;
    // Every request's bound unless its caller chooses another (JOL_CONNECT_TIMEOUT_MS,
    // JOL_REQUEST_TIMEOUT_MS): placements and cancellations always have it.
    static RequestBound standard();
    // A read the window waits on inside a trading pass (JOL_PASS_CONNECT_TIMEOUT_MS,
    // JOL_PASS_READ_TIMEOUT_MS), never longer than the standard bound.
    static RequestBound passRead();
};

// The arguments of an order; absent ones are left out of the form.
struct OrderForm {
    QString variety = "regular";
    QString exchange;
    QString tradingsymbol;
    QString transaction_type;
    qint64 quantity = 0;
    QString product;
    QString order_type = "LIMIT";
    std::optional<double> price;
    std::optional<QString> validity;
    std::optional<qint64> disclosed_quantity;
    std::optional<double> trigger_price;
    std::optional<double> squareoff;
    std::optional<double> stoploss;
    std::optional<double> trailing_stoploss;
    std::optional<QString> tag;

    // The form as it is posted: every present argument under its own name, in this
    // order, quantities as whole numbers and prices in their shortest form (24.5, 100.0).
    QList<QPair<QString, QString>> fields() const;
};

class KiteApp {
public:
    static constexpr const char *PRODUCT_MIS = "MIS";
    static constexpr const char *PRODUCT_CNC = "CNC";
    static constexpr const char *PRODUCT_NRML = "NRML";
    static constexpr const char *PRODUCT_CO = "CO";
    static constexpr const char *ORDER_TYPE_MARKET = "MARKET";
    static constexpr const char *ORDER_TYPE_LIMIT = "LIMIT";
    static constexpr const char *ORDER_TYPE_SLM = "SL-M";
    static constexpr const char *ORDER_TYPE_SL = "SL";
    static constexpr const char *VARIETY_REGULAR = "regular";
    static constexpr const char *VARIETY_CO = "co";
    static constexpr const char *VARIETY_AMO = "amo";
    static constexpr const char *TRANSACTION_TYPE_BUY = "BUY";
    static constexpr const char *TRANSACTION_TYPE_SELL = "SELL";
    static constexpr const char *VALIDITY_DAY = "DAY";
    static constexpr const char *VALIDITY_IOC = "IOC";
    static constexpr const char *EXCHANGE_NSE = "NSE";
    static constexpr const char *EXCHANGE_BSE = "BSE";
    static constexpr const char *EXCHANGE_NFO = "NFO";
    static constexpr const char *EXCHANGE_CDS = "CDS";
    static constexpr const char *EXCHANGE_BFO = "BFO";
    static constexpr const char *EXCHANGE_MCX = "MCX";

    // Makes the client and sends one GET to the REST root (its answer is ignored);
    // throws KiteException when that request cannot be made at all.
    explicit KiteApp(const QString &enctoken, const QString &userid = "      ");
    // A client that sends nothing until asked (the instrument download's own client).
    struct Quiet {};
    KiteApp(Quiet, const QString &enctoken, const QString &userid = "      ");
    ~KiteApp();
    KiteApp(const KiteApp &) = delete;
    KiteApp &operator=(const KiteApp &) = delete;

    // One GET to the REST root, its answer ignored: that the broker answers at all.
    // Throws KiteException when the request cannot be made.
    void ping();

    // The instrument list, filtered on the exchange column when one is given.
    InstrumentTable instruments(const std::optional<QString> &exchange = std::nullopt);
    // The instrument list as it came (CSV text), for a reader of its own.
    QByteArray instrumentListText();
    CandleTable historical_data(qint64 instrument_token, const QDate &from_date, const QDate &to_date,
                                const QString &interval, bool continuous = false, bool oi = false);
    // Absent when the broker answered "data": null (a refused token).
    std::optional<QJsonObject> profile();
    std::optional<QJsonObject> margins();
    // The day's orders, every order id as text exactly as the broker wrote it (see
    // broker/order_report.h, which reads them into reports).
    std::optional<QJsonArray> orders(const RequestBound &bound = RequestBound::standard());
    std::optional<QJsonObject> positions(const RequestBound &bound = RequestBound::standard());
    // The new order's id, read exactly; throws KiteException with the broker's message
    // on a refusal, and with maybeSent when the order may exist though the answer
    // does not say so (lost, unreadable, or without a readable order id).
    QString place_order(const OrderForm &form);
    QString cancel_order(const QString &variety, const QString &order_id,
                         const std::optional<QString> &parent_order_id = std::nullopt);

    // May be called from any thread: ends the request in flight at once and makes
    // every later request of this client fail. For stopping the instrument download.
    void abort();

    // The headers every REST request carries (the token in clear: never print them).
    QList<QPair<QString, QString>> headers() const;

    QString user_id;
    QString enctoken;
    QString root_url;

    // The instrument list's rows (of `exchange` when given), read as CSV: the header line
    // is not a row, a row that cannot be read is left out and counted in `skipped`.
    static InstrumentTable parseInstruments(const QByteArray &csv, const std::optional<QString> &exchange,
                                            int *skipped = nullptr);
    // The candles of a historical-data answer's "data" member in time order, oldest
    // first, whatever order the answer lists them in; one record a timestamp, the last
    // the answer gives for it.
    static CandleTable parseCandles(const QJsonValue &data);
    // A broker time stamp ("2026-12-17T09:15:00+0530", "2026-12-17 09:15:00") as
    // exchange time; invalid when it does not read.
    static QDateTime parseTimestamp(const QString &text);

private:
    // An authorised GET within the bound: the answer's body, whatever it says.
    QByteArray get(const QString &url, const RequestBound &bound = RequestBound::standard());

    struct Session;
    std::unique_ptr<Session> session_;
};

// The broker's answers read from their bodies, as the client's calls read them, for
// readers that have the body already (and the fuzz targets). Each throws KiteException
// as the call does; none sends anything.
namespace KiteAnswer {
// The answer as a JSON object that has a "data" member.
QJsonObject of(const QByteArray &body, bool maybeSent = false);
// Its "data" object (profile, margins, positions): absent when "data" is null.
std::optional<QJsonObject> dataObject(const QByteArray &body, const char *what);
// The day's orders, every order id as text exactly as the broker wrote it; absent when
// "data" is null.
std::optional<QJsonArray> orders(const QByteArray &body);
// The order id of a placement's or cancellation's answer, read exactly.
QString orderId(const QByteArray &body);
// The candles of a historical-data answer, as KiteApp::parseCandles gives them.
CandleTable candles(const QByteArray &body);
} // namespace KiteAnswer

// An order id is digits only (not empty, within 64 bits); nothing else goes into a
// URL path.
bool isOrderId(const QString &id);

// The current broker client, made at start-up and rebuilt by sign-in (window thread).
extern std::unique_ptr<KiteApp> kite;
