#pragma once
// The market-data websocket's binary frames, both ways: the feed client decodes what
// the broker sends; the sandbox broker encodes the same frames. All integers on the
// wire are big-endian; prices are whole numbers in the segment's smallest unit.
#include "shell/tick.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <array>
#include <functional>

namespace Wire {

// Packet lengths the broker uses.
constexpr int LtpLength = 8;
constexpr int IndexQuoteLength = 28;
constexpr int IndexFullLength = 32;
constexpr int QuoteLength = 44;
constexpr int FullLength = 184;

enum class PacketKind { Ltp, IndexQuote, IndexFull, Quote, Full };
int packetLength(PacketKind kind);

// Divisor that turns the wire's whole numbers into rupees: the token's low byte is
// its segment (3: 10,000,000; 6: 10,000; everything else: 100).
double priceDivisor(quint32 token);
// 9 in the low byte marks an index, which is not tradable.
inline bool isIndexToken(quint32 token) { return (token & 0xFF) == 9; }

struct DepthLevel {
    qint32 quantity = 0;
    double price = 0.0;
    qint16 orders = 0;
};

// Everything a packet can carry; which fields travel depends on the kind.
struct Packet {
    PacketKind kind = PacketKind::Full;
    quint32 token = 0;
    double last_price = 0.0;
    // day values (index packets carry high, low, open, close; tradable ones open, high, low, close)
    double open = 0.0, high = 0.0, low = 0.0, close = 0.0;
    double net_change = 0.0;          // index packets only
    qint32 last_quantity = 0;         // tradable from here on
    double average_price = 0.0;
    qint32 volume = 0, buy_quantity = 0, sell_quantity = 0;
    qint32 last_trade_time = 0;       // full tradable packets
    qint32 oi = 0, oi_day_high = 0, oi_day_low = 0;
    qint32 exchange_time = 0;         // full packets (index at 28, tradable at 60)
    std::array<DepthLevel, 5> buy{};  // best first
    std::array<DepthLevel, 5> sell{}; // best first
};

// Encoding (the sandbox broker).
QByteArray encodePacket(const Packet &p);
// A batch: count, then length-prefixed packets.
QByteArray encodeBatch(const QVector<QByteArray> &packets);
QByteArray encodeBatch(const QVector<Packet> &packets);
// A heartbeat is a binary frame of exactly one byte.
QByteArray heartbeatFrame();

// Decoding (the feed client). Never reads outside [data, data + length).
// Returns false for a length that is none of the five packet kinds.
bool decodePacket(const char *data, int length, Packet &out);
// A depth level that offers something: a price above 0 for a quantity above 0.
bool quoted(const DepthLevel &level);
// The tick record of a packet. A full packet has depth only when the best level of
// both sides is quoted; an empty side gives a bid or ask of 0 and no depth.
Tick toTick(const Packet &p);

using LogFn = std::function<void(const QString &line)>;
// Writes to standard error: the codec runs on the feed thread, never on the window
// thread, so it must not print to the console.
void logToStderr(const QString &line);

struct FrameResult {
    bool heartbeat = false;      // a one-byte frame: nothing to hand over
    bool malformed = false;      // the frame as a whole was dropped
    int droppedPackets = 0;      // packets of unknown length that were skipped
    TickBatch ticks;
};

// Decodes one binary frame. A packet of unknown length is dropped and the batch goes
// on; a batch whose lengths run past the frame is dropped whole. Every drop logs one
// line through `log`.
FrameResult decodeFrame(const QByteArray &frame, const LogFn &log = logToStderr);

} // namespace Wire
