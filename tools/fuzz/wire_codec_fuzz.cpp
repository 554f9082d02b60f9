// libFuzzer target for the market-data frame decoder: any bytes the broker (or a
// man in the middle) sends must decode without reading out of bounds, and every tick
// it keeps must come from a whole packet. Built and run by scripts/fuzz (clang only).
#include "feed/wire_codec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size copy, so the sanitizer sees any read past the frame.
    const QByteArray frame(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const Wire::FrameResult r = Wire::decodeFrame(frame, nullptr);
    if (r.malformed && !r.ticks.isEmpty())
        std::abort();
    if (!r.heartbeat && !r.ticks.isEmpty() && static_cast<size_t>(r.ticks.size()) * 10 + 2 > size)
        std::abort();
    // Re-encoding what was decoded must decode to the same tokens.
    QVector<Wire::Packet> again;
    for (const Tick &t : r.ticks) {
        Wire::Packet p;
        p.kind = Wire::PacketKind::Ltp;
        p.token = static_cast<quint32>(t.instrument_token);
        p.last_price = t.last_price;
        again.append(p);
    }
    const Wire::FrameResult back = Wire::decodeFrame(Wire::encodeBatch(again), nullptr);
    if (back.ticks.size() != r.ticks.size())
        std::abort();
    for (int i = 0; i < back.ticks.size(); ++i)
        if (back.ticks[i].instrument_token != r.ticks[i].instrument_token)
            std::abort();
    return 0;
}
