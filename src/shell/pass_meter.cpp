#include "shell/pass_meter.h"

#include <QElapsedTimer>

namespace PassMeter {
namespace {

struct State {
    QElapsedTimer clock;
    int depth = 0;
    qint64 enteredAt = 0;  // clock time of the outermost scope's start
    qint64 total = 0;      // finished scopes
};

// Window thread only, like the passes themselves.
State &state() {
    static State s;
    if (!s.clock.isValid())
        s.clock.start();
    return s;
}

} // namespace

Scope::Scope() {
    State &s = state();
    if (s.depth++ == 0)
        s.enteredAt = s.clock.elapsed();
}

Scope::~Scope() {
    State &s = state();
    if (--s.depth == 0)
        s.total += s.clock.elapsed() - s.enteredAt;
}

qint64 busyMs() {
    State &s = state();
    return s.total + (s.depth > 0 ? s.clock.elapsed() - s.enteredAt : 0);
}

} // namespace PassMeter
