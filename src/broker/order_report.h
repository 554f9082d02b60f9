#pragma once
// The broker's order answers read once, at the broker's edge: the day's orders become
// OrderReport records (shell/order_track.h), and a placement's or cancellation's
// answer gives its order id.
//
// Order ids are read exactly, as text or as a whole number that fits in 64 bits, and
// never through a floating-point number: a JSON parser reads every number as a double,
// which holds whole numbers exactly only up to 2^53, so an id sent as a JSON number is
// taken from the answer's text before the answer is parsed (quoteOrderIds). An id that
// is not digits (a sign, a point, an exponent) or does not fit in 64 bits is
// unreadable: its record is skipped, or its answer counts as one without an order id.
#include "shell/order_track.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>

// The answer's text with the value of every "order_id" member that is a JSON number
// turned into a JSON string of the same characters; everything else is left as it is.
QByteArray quoteOrderIds(const QByteArray &json);

// An order id given as a JSON value: text of digits that fit in 64 bits (as written,
// leading zeros kept), or a JSON number that is such a whole number below 2^53 (one
// that was not quoted first: above that its digits may already be lost). Absent for
// anything else.
std::optional<QString> readOrderId(const QJsonValue &value);

// One record of the day's orders; absent when its order id is unreadable. Quantities
// and prices are read from numbers or from text; a quantity must be a whole number of
// units, not below 0.
std::optional<OrderReport> parseOrder(const QJsonObject &record);

struct OrderBook {
    OrderReports reports;  // in the broker's order
    int unreadable = 0;    // records skipped for an unreadable order id
};
// The records of a day's-orders answer (as KiteApp::orders() gives them).
OrderBook parseOrders(const QJsonArray &records);
