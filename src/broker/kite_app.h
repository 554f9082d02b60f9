#pragma once
// The broker web client: one persistent HTTP session per client, every REST request
// authorised by the session token, every answer read from its "data" member.
#include "shell/records.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

class KiteTicker;

// A failed broker request. `message` is the broker's text where it gave one, `code`
// its error type. `maybeSent` tells whether the request may have reached the broker
// (it failed after sending, or its answer was lost), which matters for orders.
class KiteException : public std::runtime_error {
public:
    explicit KiteException(const QString &message, const QString &code = QString(), bool maybeSent = false)
        : std::runtime_error(message.toStdString()), message_(message), code_(code), maybeSent_(maybeSent) {}
    const QString &message() const { return message_; }
    const QString &code() const { return code_; }
    bool maybeSent() const { return maybeSent_; }

private:
    QString message_;
    QString code_;
    bool maybeSent_;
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
};

class KiteApp {
public:
    static constexpr const char *VARIETY_REGULAR = "regular";
    static constexpr const char *EXCHANGE_NFO = "NFO";
    static constexpr const char *EXCHANGE_BFO = "BFO";
    static constexpr const char *ORDER_TYPE_LIMIT = "LIMIT";
    static constexpr const char *PRODUCT_MIS = "MIS";
    static constexpr const char *PRODUCT_NRML = "NRML";

    // Makes the client and sends one GET to the REST root (its answer is ignored);
    // throws KiteException when that request cannot be made at all.
    explicit KiteApp(const QString &enctoken, const QString &userid = "      ");
    ~KiteApp();
    KiteApp(const KiteApp &) = delete;
    KiteApp &operator=(const KiteApp &) = delete;

    // A new, unconnected market-data client for this session.
    std::unique_ptr<KiteTicker> kws() const;

    // The instrument list, filtered on the exchange column when one is given.
    InstrumentTable instruments(const std::optional<QString> &exchange = std::nullopt);
    CandleTable historical_data(qint64 instrument_token, const QDate &from_date, const QDate &to_date,
                                const QString &interval, bool continuous = false, bool oi = false);
    // Absent when the broker answered "data": null (a refused token).
    std::optional<QJsonObject> profile();
    std::optional<QJsonObject> margins();
    std::optional<QJsonArray> orders();
    std::optional<QJsonObject> positions();
    // The new order's id; throws KiteException with the broker's message on a refusal.
    QString place_order(const OrderForm &form);
    QString cancel_order(const QString &variety, const QString &order_id,
                         const std::optional<QString> &parent_order_id = std::nullopt);

    QString user_id;
    QString enctoken;
    QString root_url;

private:
    struct Session;
    Session *session_;
};
