/*
 * Builds tags from one process-wide session: its start second stays fixed while the counter grows,
 * so starting a session again restarts the numbering.
 */
#include "shell/order_tag.h"

#include "shell/clock.h"

namespace OrderTags {

namespace {

QString base36(qint64 value, int width) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QString out(width, QChar('0'));
    for (int i = width - 1; i >= 0 && value > 0; --i) {
        out[i] = QChar(digits[value % 36]);
        value /= 36;
    }
    return out;
}

struct Session {
    bool started = false;
    int startSecond = 0;
    int counter = 0;
};

Session &session() {
    static Session s;
    return s;
}

} // namespace

QString make(int startSecond, int counter) {
    constexpr int kCounterRange = 36 * 36 * 36;
    // The second modulo keeps a negative count in range: -1 gives 46655, written ZZZ.
    const int count = ((counter % kCounterRange) + kCounterRange) % kCounterRange;
    return "J" + base36(qBound(0, startSecond, 86399), 4) + base36(count, 3);
}

void startSession(const QDateTime &at) {
    Session &s = session();
    s.started = true;
    s.startSecond = at.time().msecsSinceStartOfDay() / 1000;
    s.counter = 0;
}

QString next() {
    Session &s = session();
    if (!s.started)
        startSession(Clock::now());
    // Incremented first, so the first tag bears 1: a 09:15:00 start (second 33300) gives J0PP0001.
    return make(s.startSecond, ++s.counter);
}

} // namespace OrderTags
