// The market-data frame decoder: any bytes the broker (or a man in the middle) sends
// must decode without reading out of bounds, every tick it keeps must come from a whole
// packet, and what was decoded, encoded again, decodes to the same tokens.
#include "reader_checks.h"
#include "check_support.h"

#include "feed/wire_codec.h"

namespace ReaderCheck {

std::string wireFrame(const QByteArray &frame) {
    Verdict v;
    const Wire::FrameResult r = Wire::decodeFrame(frame, nullptr);
    if (r.malformed && !r.ticks.isEmpty())
        v.fail("a malformed frame gave ", r.ticks.size(), " ticks");
    if (!r.heartbeat && !r.ticks.isEmpty() && r.ticks.size() * 10 + 2 > frame.size())
        v.fail(r.ticks.size(), " ticks from a frame of ", frame.size(), " bytes");
    QVector<Wire::Packet> again;
    for (const Tick &t : r.ticks) {
        Wire::Packet p;
        p.kind = Wire::PacketKind::Ltp;
        p.token = static_cast<quint32>(t.instrument_token);
        p.last_price = t.last_price;
        again.append(p);
    }
    const Wire::FrameResult back = Wire::decodeFrame(Wire::encodeBatch(again), nullptr);
    if (back.ticks.size() != r.ticks.size()) {
        v.fail(r.ticks.size(), " ticks encoded decode as ", back.ticks.size());
        return v.why();
    }
    for (int i = 0; i < back.ticks.size(); ++i)
        if (back.ticks[i].instrument_token != r.ticks[i].instrument_token)
            v.fail("tick ", i, " encoded again has another token");
    return v.why();
}

} // namespace ReaderCheck
