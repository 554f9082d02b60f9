/*
 * Turns market-data packets into big-endian bytes and back, and unpacks whole frames into ticks. A
 * frame is a two-byte packet count followed by packets, each behind its own two-byte length;
 * decodeFrame walks them and passes each through decodePacket and toTick. The length alone tells a
 * packet's kind, and the token's low byte tells how its prices are scaled, so the token is read
 * before any price. Encoder and decoder must keep the same field order and offsets. Nothing is
 * kept between calls.
 */
#include "feed/wire_codec.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace Wire {
namespace {

// Big-endian writers and readers. Readers take an offset that the caller has already
// checked against the packet's length.
void put32(QByteArray &b, qint32 v) {
    // Shifting the unsigned value keeps the bit pattern of negatives: -2 goes out as FF FF FF FE.
    const quint32 u = static_cast<quint32>(v);
    b.append(static_cast<char>((u >> 24) & 0xFF));
    b.append(static_cast<char>((u >> 16) & 0xFF));
    b.append(static_cast<char>((u >> 8) & 0xFF));
    b.append(static_cast<char>(u & 0xFF));
}

void put16(QByteArray &b, qint16 v) {
    const quint16 u = static_cast<quint16>(v);
    b.append(static_cast<char>((u >> 8) & 0xFF));
    b.append(static_cast<char>(u & 0xFF));
}

quint32 getU32(const char *d, int off) {
    // Plain char may be signed, and a byte of 0xFF would then spread ones over the higher bytes;
    // each byte is also widened before its shift.
    const auto *u = reinterpret_cast<const unsigned char *>(d + off);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

qint32 get32(const char *d, int off) { return static_cast<qint32>(getU32(d, off)); }

quint16 getU16(const char *d, int off) {
    const auto *u = reinterpret_cast<const unsigned char *>(d + off);
    return static_cast<quint16>((quint16(u[0]) << 8) | quint16(u[1]));
}

// A price becomes a whole number of 1/divisor units. Rounding matters because 1.15 * 100 is
// slightly below 115 in a double and a bare cast would give 114. NaN and infinity become 0, and
// values beyond 32 bits are held at the limits before the cast.
qint32 wirePrice(double price, double divisor) {
    const double scaled = price * divisor;
    if (!std::isfinite(scaled))
        return 0;
    if (scaled >= std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    if (scaled <= std::numeric_limits<qint32>::min())
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(std::llround(scaled));
}

// An unknown length returns false and leaves `kind` unset, so callers must test the result first.
bool kindOfLength(int length, PacketKind &kind) {
    switch (length) {
    case LtpLength: kind = PacketKind::Ltp; return true;
    case IndexQuoteLength: kind = PacketKind::IndexQuote; return true;
    case IndexFullLength: kind = PacketKind::IndexFull; return true;
    case QuoteLength: kind = PacketKind::Quote; return true;
    case FullLength: kind = PacketKind::Full; return true;
    default: return false;
    }
}

} // namespace

int packetLength(PacketKind kind) {
    switch (kind) {
    case PacketKind::Ltp: return LtpLength;
    case PacketKind::IndexQuote: return IndexQuoteLength;
    case PacketKind::IndexFull: return IndexFullLength;
    case PacketKind::Quote: return QuoteLength;
    case PacketKind::Full: return FullLength;
    }
    return 0;
}

double priceDivisor(quint32 token) {
    // Token 1027 is 4 * 256 + 3, so its low byte is 3 and a price of 1.5 travels as 15000000; with
    // the default divisor it would be 150.
    switch (token & 0xFF) {
    case 3: return 10000000.0;
    case 6: return 10000.0;
    default: return 100.0;
    }
}

QByteArray encodePacket(const Packet &p) {
    const double div = priceDivisor(p.token);
    QByteArray b;
    b.reserve(packetLength(p.kind));
    put32(b, static_cast<qint32>(p.token));
    put32(b, wirePrice(p.last_price, div));
    switch (p.kind) {
    case PacketKind::Ltp:
        break;
    case PacketKind::IndexQuote:
    case PacketKind::IndexFull:
        // Index packets put high and low before open, while the quote layout below starts with
        // open; decodePacket mirrors both orders.
        put32(b, wirePrice(p.high, div));
        put32(b, wirePrice(p.low, div));
        put32(b, wirePrice(p.open, div));
        put32(b, wirePrice(p.close, div));
        put32(b, wirePrice(p.net_change, div));
        if (p.kind == PacketKind::IndexFull)
            put32(b, p.exchange_time);
        break;
    case PacketKind::Quote:
    case PacketKind::Full:
        put32(b, p.last_quantity);
        put32(b, wirePrice(p.average_price, div));
        put32(b, p.volume);
        put32(b, p.buy_quantity);
        put32(b, p.sell_quantity);
        put32(b, wirePrice(p.open, div));
        put32(b, wirePrice(p.high, div));
        put32(b, wirePrice(p.low, div));
        put32(b, wirePrice(p.close, div));
        if (p.kind == PacketKind::Full) {
            put32(b, p.last_trade_time);
            put32(b, p.oi);
            put32(b, p.oi_day_high);
            put32(b, p.oi_day_low);
            put32(b, p.exchange_time);
            // The buy side goes first, because decodePacket takes the first five levels as buys.
            // Each level is 4 + 4 + 2 + 2 = 12 bytes, padding included.
            for (const auto *side : {&p.buy, &p.sell})
                for (const DepthLevel &l : *side) {
                    put32(b, l.quantity);
                    put32(b, wirePrice(l.price, div));
                    put16(b, l.orders);
                    put16(b, 0);  // padding
                }
        }
        break;
    }
    return b;
}

// Count and lengths have 16 bits and are read back unsigned, so each must stay within 65535. One
// packet of 8 bytes makes a frame of 2 + 2 + 8 = 12.
QByteArray encodeBatch(const QVector<QByteArray> &packets) {
    QByteArray b;
    put16(b, static_cast<qint16>(packets.size()));
    for (const QByteArray &p : packets) {
        put16(b, static_cast<qint16>(p.size()));
        b.append(p);
    }
    return b;
}

QByteArray encodeBatch(const QVector<Packet> &packets) {
    QVector<QByteArray> raw;
    raw.reserve(packets.size());
    for (const Packet &p : packets)
        raw.append(encodePacket(p));
    return encodeBatch(raw);
}

// decodeFrame knows a heartbeat by its size of one byte and does not look at the value.
QByteArray heartbeatFrame() { return QByteArray(1, '\0'); }

bool decodePacket(const char *d, int length, Packet &out) {
    PacketKind kind;
    if (!d || !kindOfLength(length, kind))
        return false;
    // Filled locally and copied out at the end, so `out` is untouched when the length is refused.
    // Fields that the kind lacks keep their initial values.
    Packet p;
    p.kind = kind;
    p.token = getU32(d, 0);
    const double div = priceDivisor(p.token);
    p.last_price = get32(d, 4) / div;
    if (kind == PacketKind::IndexQuote || kind == PacketKind::IndexFull) {
        p.high = get32(d, 8) / div;
        p.low = get32(d, 12) / div;
        p.open = get32(d, 16) / div;
        p.close = get32(d, 20) / div;
        p.net_change = get32(d, 24) / div;
        if (kind == PacketKind::IndexFull)
            p.exchange_time = get32(d, 28);
    } else if (kind == PacketKind::Quote || kind == PacketKind::Full) {
        p.last_quantity = get32(d, 8);
        p.average_price = get32(d, 12) / div;
        p.volume = get32(d, 16);
        p.buy_quantity = get32(d, 20);
        p.sell_quantity = get32(d, 24);
        p.open = get32(d, 28) / div;
        p.high = get32(d, 32) / div;
        p.low = get32(d, 36) / div;
        p.close = get32(d, 40) / div;
        if (kind == PacketKind::Full) {
            p.last_trade_time = get32(d, 44);
            p.oi = get32(d, 48);
            p.oi_day_high = get32(d, 52);
            p.oi_day_low = get32(d, 56);
            p.exchange_time = get32(d, 60);
            for (int i = 0; i < 10; ++i) {
                const int off = 64 + 12 * i;  // 64 + 12 * 9 + 12 = 184: within the packet
                // For i = 7 the offset is 64 + 84 = 148 and the level is sell[2].
                DepthLevel &l = i < 5 ? p.buy[i] : p.sell[i - 5];
                l.quantity = get32(d, off);
                l.price = get32(d, off + 4) / div;
                l.orders = static_cast<qint16>(getU16(d, off + 8));
            }
        }
    }
    out = p;
    return true;
}

// Both parts must be positive: a price without a quantity is no quote, nor is a quantity without a
// price.
bool quoted(const DepthLevel &level) { return level.price > 0.0 && level.quantity > 0; }

Tick toTick(const Packet &p) {
    Tick t;
    t.instrument_token = p.token;
    t.last_price = p.last_price;
    // An Ltp packet brings only the last price, so has_ohlc is not set and storeQuotes skips such
    // a tick for an underlying.
    if (p.kind != PacketKind::Ltp) {
        t.open = p.open;
        t.high = p.high;
        t.low = p.low;
        t.close = p.close;
        t.has_ohlc = true;
    }
    if (p.kind == PacketKind::Full) {
        // An empty side (an illiquid strike; an upper circuit without sellers) comes as
        // a level of zeros: it is no price, and the tick then carries no depth.
        const bool bidQuoted = quoted(p.buy[0]);
        const bool askQuoted = quoted(p.sell[0]);
        t.bid = bidQuoted ? p.buy[0].price : 0.0;
        t.ask = askQuoted ? p.sell[0].price : 0.0;
        t.has_depth = bidQuoted && askQuoted;
    }
    return t;
}

void logToStderr(const QString &line) {
    // The temporary byte array lives until the call ends, so the pointer stays valid while
    // printing.
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

FrameResult decodeFrame(const QByteArray &frame, const LogFn &log) {
    FrameResult r;
    // The log function may be empty; decoding then goes on without messages.
    const auto say = [&](const QString &line) {
        if (log)
            log(line);
    };
    const int size = frame.size();
    // Tested before the short-frame check, which leaves only a size of 0 for that one.
    if (size == 1) {
        r.heartbeat = true;
        return r;
    }
    if (size < 2) {
        r.malformed = true;
        say(QStringLiteral("market data: empty frame dropped"));
        return r;
    }
    const char *d = frame.constData();
    const int count = getU16(d, 0);
    int pos = 2;
    // Ticks are gathered here and reach the result only after the whole walk, so a malformed frame
    // yields none, even if its first packets were good.
    TickBatch ticks;
    ticks.reserve(count);
    for (int i = 0; i < count; ++i) {
        // `pos` never passes `size`, so the difference is not negative. A count of 2 with a single
        // 8-byte packet stops here at 12 of the 14 bytes needed.
        if (size - pos < 2) {
            r.malformed = true;
            say(QStringLiteral("market data: batch of %1 packets ends after %2 of %3 bytes; dropped")
                    .arg(count).arg(size).arg(pos + 2));
            return r;
        }
        const int length = getU16(d, pos);
        pos += 2;
        // decodePacket checks the length's kind but cannot see the frame's end, so the bytes must
        // be known to be there before it reads.
        if (length > size - pos) {
            r.malformed = true;
            say(QStringLiteral("market data: packet %1 of %2 claims %3 bytes, %4 left; batch dropped")
                    .arg(i + 1).arg(count).arg(length).arg(size - pos));
            return r;
        }
        Packet p;
        if (decodePacket(d + pos, length, p)) {
            ticks.append(toTick(p));
        } else {
            // Only this packet is lost: its length is known, so the walk can step over it to the
            // next one.
            ++r.droppedPackets;
            say(QStringLiteral("market data: packet of unknown length %1 dropped").arg(length));
        }
        pos += length;
    }
    // Leftover bytes are only logged; the ticks are still delivered and the frame does not count
    // as malformed.
    if (pos < size)
        say(QStringLiteral("market data: %1 bytes after the last packet ignored").arg(size - pos));
    r.ticks = ticks;
    return r;
}

} // namespace Wire
