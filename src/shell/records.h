#pragma once
// Row types of the tables the trading state holds: instruments, candles, quotes and
// the strike ladder.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <optional>

// One row of the broker's instrument list, columns as the list names them.
struct Instrument {
    qint64 instrument_token = 0;
    QString exchange_token;
    QString tradingsymbol;
    QString name;
    double last_price = 0.0;
    std::optional<QDate> expiry;
    double strike = 0.0;
    double tick_size = 0.0;
    qint64 lot_size = 0;
    QString instrument_type;
    QString segment;
    QString exchange;
};
using InstrumentTable = QVector<Instrument>;

// One candle as the broker's historical data gives it.
struct Candle {
    QDateTime date;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    double volume = 0.0;
    std::optional<double> oi;
};
using CandleTable = QVector<Candle>;

// A candle with its pattern name and the stop suggestions derived from it.
struct PatternRow {
    Candle candle;
    QString CP;
    double BU_SL = 0.0;
    double BE_SL = 0.0;
};

// Quote of an underlying (index or future), keyed by its feed symbol.
struct UndQuote {
    double Ltp = 0.0;
    double Open = 0.0;
    double High = 0.0;
    double Low = 0.0;
    double Close = 0.0;
};

// Quote of an option, keyed by its trading symbol: bid and ask of the first depth level.
struct OptQuote {
    double strike = 0.0;
    QString instrumentType;
    double bid = 0.0;
    double ask = 0.0;
    QDate expiry;
};

// A subscription: underlyings carry only their symbol, options the option fields too.
struct SubscribedToken {
    QString symbol;
    bool isOption = false;
    double strike = 0.0;
    QString instrumentType;
    QDate expiry;
};

// One row of an index's strike table (lowest strike first).
struct LadderRow {
    double strike = 0.0;
    double CE_Delta = 0.0;
    double PE_Delta = 0.0;
};

// A broker or paper order id: digits only, kept as text; absent when none.
using OrderId = std::optional<QString>;
