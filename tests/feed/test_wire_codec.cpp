/*
 * Checks the Wire codec from both ends. Packets encoded here must decode to the same values, and
 * bytes laid down by hand must decode to known prices, which catches an encoder and decoder that
 * share a mistake. A frame is a 16-bit packet count followed by packets, each behind its own
 * 16-bit length, with numbers big-endian. fullOption() supplies the packet that the round-trip and
 * depth tests vary, while be16(), be32() and bytes() build frames without the encoder. Damaged and
 * random frames then show which faults cost a whole frame and which cost one packet.
 */
#include "feed/wire_codec.h"

#include <QRandomGenerator>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

using Wire::Packet;
using Wire::PacketKind;

// Collects the codec's log lines instead of writing them to standard error.
struct LogSink {
    QStringList lines;
    // The returned function holds a pointer to this sink, so the sink must stay alive and in place
    // for as long as the codec may log through it.
    Wire::LogFn fn() {
        return [this](const QString &l) { lines.append(l); };
    }
};

// Takes ints so that values such as 0xFF can be written directly; in a list of char they would be
// a narrowing error where char is signed.
QByteArray bytes(std::initializer_list<int> b) {
    QByteArray out;
    for (int v : b)
        out.append(static_cast<char>(v));
    return out;
}

QByteArray be32(qint32 v) {
    // The shifts work on an unsigned copy, so a negative value gives its two's complement bytes:
    // -100 becomes FF FF FF 9C.
    const quint32 u = static_cast<quint32>(v);
    return bytes({int(u >> 24) & 0xFF, int(u >> 16) & 0xFF, int(u >> 8) & 0xFF, int(u) & 0xFF});
}

// Takes an int so that an unsigned count fits: 65535 gives FF FF.
QByteArray be16(int v) { return bytes({(v >> 8) & 0xFF, v & 0xFF}); }

// The price fields differ from one another, so a decoder that swaps two of them fails a
// comparison. Prices have at most two decimals, which makes them whole paise that survive the
// integer wire format: 123.45 travels as 12345.
Packet fullOption() {
    Packet p;
    p.kind = PacketKind::Full;
    p.token = 8960002;  // low byte 2: NFO
    p.last_price = 123.45;
    p.open = 110.05;
    p.high = 130.0;
    p.low = 101.2;
    p.close = 115.5;
    p.last_quantity = 65;
    p.average_price = 118.35;
    p.volume = 1234500;
    p.buy_quantity = 99000;
    p.sell_quantity = 88000;
    p.last_trade_time = 1797220800;
    p.oi = 5000000;
    p.oi_day_high = 5100000;
    p.oi_day_low = 4900000;
    p.exchange_time = 1797220801;
    // Best price first: bids fall from 123.40 to 123.20, offers rise from 123.50 to 123.70. Order
    // counts differ by side at the same level, so mixed-up sides show as well.
    for (int i = 0; i < 5; ++i) {
        p.buy[i] = {650 * (i + 1), 123.40 - 0.05 * i, static_cast<qint16>(i + 1)};
        p.sell[i] = {325 * (i + 1), 123.50 + 0.05 * i, static_cast<qint16>(i + 2)};
    }
    return p;
}

} // namespace

TEST(WireCodec, EveryPacketKindRoundTripsWithItsOwnLength) {
    Packet full = fullOption();
    Packet quote = full;
    quote.kind = PacketKind::Quote;
    Packet ltp;
    ltp.kind = PacketKind::Ltp;
    ltp.token = 256265;
    ltp.last_price = 24512.35;
    Packet indexFull;
    indexFull.kind = PacketKind::IndexFull;
    indexFull.token = 260105;
    indexFull.last_price = 52010.5;
    indexFull.high = 52100.0;
    indexFull.low = 51880.25;
    indexFull.open = 51900.0;
    indexFull.close = 51950.75;
    indexFull.net_change = 59.75;
    indexFull.exchange_time = 1797220800;
    Packet indexQuote = indexFull;
    indexQuote.kind = PacketKind::IndexQuote;

    const QVector<Packet> all{ltp, indexQuote, indexFull, quote, full};
    const QByteArray frame = Wire::encodeBatch(all);
    // Count, five length prefixes and five bodies: 2 + 10 + 296 = 308 bytes.
    ASSERT_EQ(frame.size(), 2 + 5 * 2 + 8 + 28 + 32 + 44 + 184);
    LogSink log;
    const Wire::FrameResult r = Wire::decodeFrame(frame, log.fn());
    EXPECT_FALSE(r.malformed);
    EXPECT_EQ(r.droppedPackets, 0);
    EXPECT_TRUE(log.lines.isEmpty());
    // Stops the test on a wrong count, since the checks further down index ticks 0 to 4.
    ASSERT_EQ(r.ticks.size(), 5);

    // Packet-level round trip: every field the kind carries comes back.
    for (const Packet &p : all) {
        // These bytes have no count or length prefix. decodePacket() is not told the kind either;
        // it has only the bytes and their length, which differs for each of the five kinds.
        const QByteArray raw = Wire::encodePacket(p);
        ASSERT_EQ(raw.size(), Wire::packetLength(p.kind));
        Packet back;
        ASSERT_TRUE(Wire::decodePacket(raw.constData(), raw.size(), back));
        EXPECT_EQ(back.token, p.token);
        EXPECT_DOUBLE_EQ(back.last_price, p.last_price);
        if (p.kind != PacketKind::Ltp) {
            EXPECT_DOUBLE_EQ(back.open, p.open);
            EXPECT_DOUBLE_EQ(back.high, p.high);
            EXPECT_DOUBLE_EQ(back.low, p.low);
            EXPECT_DOUBLE_EQ(back.close, p.close);
        }
        if (p.kind == PacketKind::Full) {
            EXPECT_EQ(back.volume, p.volume);
            EXPECT_EQ(back.oi_day_low, p.oi_day_low);
            EXPECT_EQ(back.exchange_time, p.exchange_time);
            for (int i = 0; i < 5; ++i) {
                EXPECT_DOUBLE_EQ(back.buy[i].price, p.buy[i].price);
                EXPECT_EQ(back.buy[i].quantity, p.buy[i].quantity);
                EXPECT_EQ(back.sell[i].orders, p.sell[i].orders);
            }
        }
        if (p.kind == PacketKind::IndexFull) {
            EXPECT_DOUBLE_EQ(back.net_change, p.net_change);
        }
    }

    // What the tick record keeps of each kind.
    EXPECT_FALSE(r.ticks[0].has_ohlc);
    EXPECT_DOUBLE_EQ(r.ticks[0].last_price, 24512.35);
    EXPECT_TRUE(r.ticks[2].has_ohlc);
    EXPECT_FALSE(r.ticks[2].has_depth);
    EXPECT_DOUBLE_EQ(r.ticks[2].high, 52100.0);
    EXPECT_DOUBLE_EQ(r.ticks[2].open, 51900.0);
    // The quote was copied from a packet with full depth in memory, but its 44 bytes have no room
    // for it, so the tick must report no depth and a bid of 0.0.
    EXPECT_FALSE(r.ticks[3].has_depth);
    EXPECT_DOUBLE_EQ(r.ticks[3].bid, 0.0);
    EXPECT_TRUE(r.ticks[4].has_depth);
    EXPECT_DOUBLE_EQ(r.ticks[4].bid, 123.40);
    EXPECT_DOUBLE_EQ(r.ticks[4].ask, 123.50);
    EXPECT_EQ(r.ticks[4].instrument_token, 8960002);
}

TEST(WireCodec, AnEmptyDepthSideIsNoPrice) {
    // An empty side comes as five levels of zeros: nobody bids for an illiquid strike,
    // nobody offers at an upper circuit. A level with a price but nothing to trade, or
    // an impossible negative price, offers nothing either.
    struct Case {
        const char *what;
        // bid0, ask0 and the two quantities go into level 0 of the packet; depth, bid and ask are
        // what the tick must then hold.
        double bid0, ask0;
        qint32 bidQty0, askQty0;
        bool depth;
        double bid, ask;
    };
    // has_depth needs a usable best level on both sides, yet one usable side still keeps its
    // price: with no buyers the tick has bid 0.0 and ask 123.50.
    const Case cases[] = {
        {"both sides quoted", 123.40, 123.50, 650, 325, true, 123.40, 123.50},
        {"no buyers", 0.0, 123.50, 0, 325, false, 0.0, 123.50},
        {"no sellers (upper circuit)", 123.40, 0.0, 650, 0, false, 123.40, 0.0},
        {"neither side", 0.0, 0.0, 0, 0, false, 0.0, 0.0},
        {"a best bid without quantity", 123.40, 123.50, 0, 325, false, 0.0, 123.50},
        {"a negative best offer", 123.40, -1.0, 650, 325, false, 123.40, 0.0},
    };
    for (const Case &c : cases) {
        Packet p = fullOption();
        // Only level 0 is replaced here. In the case of a best bid without quantity, level 1 still
        // bids 123.35 for 1300, yet the expected bid is 0.0: the codec must not fall back to a
        // deeper level.
        p.buy[0] = {c.bidQty0, c.bid0, 1};
        p.sell[0] = {c.askQty0, c.ask0, 1};
        // A zero price in the table means the side is missing, so the levels behind it are emptied
        // too.
        if (c.bid0 == 0.0)
            p.buy.fill({});
        if (c.ask0 == 0.0)
            p.sell.fill({});
        const Wire::FrameResult r = Wire::decodeFrame(Wire::encodeBatch(QVector<Packet>{p}));
        ASSERT_EQ(r.ticks.size(), 1) << c.what;
        EXPECT_EQ(r.ticks[0].has_depth, c.depth) << c.what;
        EXPECT_DOUBLE_EQ(r.ticks[0].bid, c.bid) << c.what;
        EXPECT_DOUBLE_EQ(r.ticks[0].ask, c.ask) << c.what;
        EXPECT_DOUBLE_EQ(r.ticks[0].last_price, 123.45) << c.what << ": the rest of the packet still reads";
    }
}

TEST(WireCodec, HandMadeBytesFollowTheProtocolPage) {
    // One 8-byte ltp packet: token 256265 (0x0003E909), price 24500.05 -> 2450005 paise.
    const QByteArray ltp = be16(1) + be16(8) + be32(256265) + be32(2450005);
    Wire::FrameResult r = Wire::decodeFrame(ltp);
    ASSERT_EQ(r.ticks.size(), 1);
    EXPECT_EQ(r.ticks[0].instrument_token, 256265);
    EXPECT_DOUBLE_EQ(r.ticks[0].last_price, 24500.05);

    // A 28-byte index packet carries high, low, open, close in that order.
    const QByteArray index = be16(1) + be16(28) + be32(265) + be32(8100000) + be32(8150000) + be32(8050000) +
                             be32(8060000) + be32(8070000) + be32(30000);
    r = Wire::decodeFrame(index);
    ASSERT_EQ(r.ticks.size(), 1);
    EXPECT_DOUBLE_EQ(r.ticks[0].high, 81500.0);
    EXPECT_DOUBLE_EQ(r.ticks[0].low, 80500.0);
    EXPECT_DOUBLE_EQ(r.ticks[0].open, 80600.0);
    EXPECT_DOUBLE_EQ(r.ticks[0].close, 80700.0);

    // A 44-byte tradable packet carries open, high, low, close at 28..40.
    QByteArray quote = be32(8960002) + be32(12345);
    // Token and last price fill bytes 0 to 7 and these five values 8 to 27, which puts the day
    // prices at 28.
    for (int v : {65, 12000, 100, 200, 300})
        quote += be32(v);
    // Four different numbers, so reading them in the index packet's order fails: high would come
    // out as 110.0 instead of 130.0.
    quote += be32(11000) + be32(13000) + be32(10000) + be32(11500);
    r = Wire::decodeFrame(be16(1) + be16(44) + quote);
    ASSERT_EQ(r.ticks.size(), 1);
    EXPECT_DOUBLE_EQ(r.ticks[0].open, 110.0);
    EXPECT_DOUBLE_EQ(r.ticks[0].high, 130.0);
    EXPECT_DOUBLE_EQ(r.ticks[0].low, 100.0);
    EXPECT_DOUBLE_EQ(r.ticks[0].close, 115.0);

    // The 184-byte packet's depth: first buy entry at 64, first sell entry at 124.
    QByteArray full = quote + be32(0) + be32(0) + be32(0) + be32(0) + be32(0);
    // The five zeros above fill bytes 44 to 63. A depth entry takes 12 bytes: quantity, price, a
    // 2-byte order count and 2 more bytes, so ten entries from 64 end at 184. Entry 0 carries
    // 12300 and entry 5 carries 12310, the bid and ask expected below.
    for (int i = 0; i < 10; ++i)
        full += be32(100) + be32(i < 5 ? 12300 - 5 * i : 12310 + 5 * (i - 5)) + be16(3) + be16(0);
    ASSERT_EQ(full.size(), 184);
    r = Wire::decodeFrame(be16(1) + be16(184) + full);
    ASSERT_EQ(r.ticks.size(), 1);
    EXPECT_DOUBLE_EQ(r.ticks[0].bid, 123.0);
    EXPECT_DOUBLE_EQ(r.ticks[0].ask, 123.1);

    // Segment divisors: low byte 3 divides by 10,000,000, low byte 6 by 10,000.
    r = Wire::decodeFrame(be16(2) + be16(8) + be32(0x100 | 3) + be32(835000000) + be16(8) + be32(0x100 | 6) +
                          be32(835000));
    ASSERT_EQ(r.ticks.size(), 2);
    EXPECT_DOUBLE_EQ(r.ticks[0].last_price, 83.5);
    EXPECT_DOUBLE_EQ(r.ticks[1].last_price, 83.5);

    // A one-byte binary frame is a heartbeat; a batch of none is valid and empty.
    r = Wire::decodeFrame(Wire::heartbeatFrame());
    // The heartbeat has its own flag, which tells it from a batch without ticks.
    EXPECT_TRUE(r.heartbeat);
    EXPECT_TRUE(r.ticks.isEmpty());
    r = Wire::decodeFrame(be16(0));
    EXPECT_FALSE(r.malformed);
    EXPECT_TRUE(r.ticks.isEmpty());
}

TEST(WireCodec, MalformedFramesAreDroppedWithALogLine) {
    // One packet with its length prefix, 10 bytes in a frame; the size check in the loop below
    // counts on this.
    const QByteArray good = be16(8) + be32(256265) + be32(2450005);
    struct Case {
        const char *what;
        QByteArray frame;
        bool malformed;
        int ticks;
        int dropped;
    };
    // When the count or a length does not fit the frame, everything is lost, even a packet that
    // could be read: the second case holds one good packet and expects 0 ticks. A length that fits
    // but belongs to no packet kind costs that packet alone, because it still tells where the next
    // one starts. So 12 unknown bytes between two good packets give 2 ticks and 1 dropped.
    const Case cases[] = {
        {"empty frame", QByteArray(), true, 0, 0},
        {"count claims two packets, one present", be16(2) + good, true, 0, 0},
        {"length runs past the frame", be16(1) + be16(184) + be32(1) + be32(2), true, 0, 0},
        {"length prefix cut in half", be16(1) + bytes({0}), true, 0, 0},
        {"count of 65535 in a short frame", be16(0xFFFF) + good, true, 0, 0},
        {"unknown length between good packets", be16(3) + good + be16(12) + QByteArray(12, 'x') + good, false, 2, 1},
        {"zero-length packet", be16(2) + be16(0) + good, false, 1, 1},
        {"oversized packet of 200 bytes", be16(1) + be16(200) + QByteArray(200, '\x7f'), false, 0, 1},
        {"bytes after the last packet", be16(1) + good + QByteArray(5, 'z'), false, 1, 0},
    };
    for (const Case &c : cases) {
        LogSink log;
        const Wire::FrameResult r = Wire::decodeFrame(c.frame, log.fn());
        EXPECT_EQ(r.malformed, c.malformed) << c.what;
        EXPECT_EQ(r.ticks.size(), c.ticks) << c.what;
        EXPECT_EQ(r.droppedPackets, c.dropped) << c.what;
        // Surplus bytes count neither as malformed nor as dropped, so only the size reveals them:
        // one tick needs 2 + 10 = 12 bytes and the last case has 17. This is false for each case
        // in the table, so each must log something.
        const bool clean = !c.malformed && c.dropped == 0 && c.frame.size() == 2 + c.ticks * 10;
        EXPECT_EQ(log.lines.isEmpty(), clean) << c.what;
    }
}

TEST(WireCodec, SeededRandomFramesNeverCrashAndKeepOnlyWholePackets) {
    // The fixed seed produces the same frames on each run, so a failure can be repeated.
    QRandomGenerator rng(20261217);
    const int lengths[] = {8, 28, 32, 44, 184};
    int decodedTicks = 0, malformed = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray frame;
        if (round % 3 == 0) {
            // Pure noise of any size.
            frame.resize(rng.bounded(0, 600));
            for (char &c : frame)
                c = static_cast<char>(rng.bounded(256));
        } else {
            // A plausible batch, then damaged: truncated, a length changed or a byte flipped.
            const int n = rng.bounded(0, 6);
            // n is 0 to 5, as bounded() leaves out its upper limit. Lengths are valid and contents
            // random, so the field decoding meets arbitrary values.
            QVector<QByteArray> packets;
            for (int i = 0; i < n; ++i) {
                QByteArray p(lengths[rng.bounded(5)], '\0');
                for (char &c : p)
                    c = static_cast<char>(rng.bounded(256));
                packets.append(p);
            }
            frame = Wire::encodeBatch(packets);
            switch (rng.bounded(4)) {
            // The + 1 lets the cut fall at the full size, which leaves the frame whole. The byte
            // changed in the next case may lie in the count, a length or a body.
            case 0: frame.truncate(rng.bounded(0, frame.size() + 1)); break;
            case 1: if (frame.size() > 3) frame[rng.bounded(frame.size())] = static_cast<char>(rng.bounded(256)); break;
            case 2: frame.append(QByteArray(rng.bounded(1, 50), '\x55')); break;
            default: break;
            }
        }
        // Decode from a copy with no slack behind it, so a read past the end would
        // touch memory that sanitizers and valgrind see as foreign.
        const QByteArray exact(frame.constData(), frame.size());
        const Wire::FrameResult r = Wire::decodeFrame(exact, nullptr);
        if (r.malformed) {
            ++malformed;
            EXPECT_TRUE(r.ticks.isEmpty());
        }
        // No tick without the bytes to carry it: every kept packet is at least 8 bytes
        // plus its 2-byte length.
        EXPECT_LE(r.ticks.size() * 10 + 2, std::max(2, exact.size()));
        decodedTicks += r.ticks.size();
    }
    // Guards the test itself: if the generator made too few readable or broken frames, the checks
    // in the loop would prove little.
    EXPECT_GT(decodedTicks, 100);
    EXPECT_GT(malformed, 100);
}

TEST(WireCodec, PricesOutsideTheWireRangeAreClamped) {
    Packet p;
    p.kind = PacketKind::Ltp;
    p.token = 256265;
    p.last_price = 1e12;  // beyond int32 paise
    Packet back;
    // 1e12 is 1e14 paise, so the encoder has to store the int32 maximum, which reads back as
    // 21474836.47. A wrapped value would look like an unrelated price.
    const QByteArray raw = Wire::encodePacket(p);
    ASSERT_TRUE(Wire::decodePacket(raw.constData(), raw.size(), back));
    EXPECT_DOUBLE_EQ(back.last_price, 2147483647 / 100.0);
}
