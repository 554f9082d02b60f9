#include "shell/pass_meter.h"

#include <QElapsedTimer>

namespace PassMeter {
namespace {

struct State {
    QElapsedTimer clock;
    qint64 enteredAt = 0;  // clock time of the outermost scope's start
    qint64 allowed = 0;    // what the pass running now may hold the window for
    qint64 total = 0;      // finished scopes
    Hold longest;
    Hold furthestOver;
    bool anyOver = false;
    qint64 passes = 0;
};

// Window thread only, like the passes themselves.
State &state() {
    static State s;
    if (!s.clock.isValid())
        s.clock.start();
    return s;
}

// Scopes open on this thread: a request made on a worker thread is never inside a pass.
thread_local int depth = 0;

} // namespace

Scope::Scope() {
    if (depth++ == 0) {
        State &s = state();
        s.enteredAt = s.clock.elapsed();
        s.allowed = 0;
    }
}

Scope::~Scope() {
    if (--depth > 0)
        return;
    State &s = state();
    const Hold h{s.clock.elapsed() - s.enteredAt, s.allowed};
    s.total += h.heldMs;
    ++s.passes;
    if (h.heldMs > s.longest.heldMs)
        s.longest = h;
    if (!s.anyOver || h.overMs() > s.furthestOver.overMs()) {
        s.furthestOver = h;
        s.anyOver = true;
    }
}

qint64 busyMs() {
    State &s = state();
    return s.total + (depth > 0 ? s.clock.elapsed() - s.enteredAt : 0);
}

void allow(qint64 ms) {
    if (depth > 0 && ms > 0)
        state().allowed += ms;
}

Hold longest() { return state().longest; }
Hold furthestOver() { return state().furthestOver; }
qint64 passCount() { return state().passes; }

void resetHolds() {
    State &s = state();
    s.longest = Hold();
    s.furthestOver = Hold();
    s.anyOver = false;
    s.passes = 0;
}

} // namespace PassMeter
