#pragma once
// The tick record the feed hands to the rest of the system.
#include <QMetaType>
#include <QVector>

struct Tick {
    qint64 instrument_token = 0;
    double last_price = 0.0;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    double bid = 0.0;   // first buy-side depth price, 0 without depth or with that side empty
    double ask = 0.0;   // first sell-side depth price, 0 without depth or with that side empty
    bool has_ohlc = false;   // false for the 8-byte last-price packet
    bool has_depth = false;  // a full packet whose best buy and best sell levels are both quoted
};
using TickBatch = QVector<Tick>;

Q_DECLARE_METATYPE(Tick)
Q_DECLARE_METATYPE(TickBatch)
