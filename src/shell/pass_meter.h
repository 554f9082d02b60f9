#pragma once
// How long the window thread has been held by trading passes. The entry and trailing
// passes make their broker requests and pauses on the window thread by design, so a
// watchdog of the window's responsiveness (a test's, or a trader's report) needs to
// tell their time apart from a freeze anywhere else, and to tell a pass that held the
// window only as long as its requests' bounds and pauses allow from one that held it
// longer.
#include <QtGlobal>

namespace PassMeter {

// Counts the time from its making to its end as time inside a trading pass. Nested
// scopes count once, as one pass.
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

// Milliseconds spent inside trading passes since the program started, the pass
// running now included up to this moment.
qint64 busyMs();

// Inside a pass on this thread: the pass may hold the window `ms` longer (the bound of
// a broker request it makes, a pause it takes). Nothing outside a pass, nor on another
// thread (a worker's requests never hold the window).
void allow(qint64 ms);

// One finished pass: how long it held the window, and how long the bounds of the
// requests it made and its pauses allowed it to.
struct Hold {
    qint64 heldMs = 0;
    qint64 allowedMs = 0;
    qint64 overMs() const { return heldMs - allowedMs; }
};
// The longest pass since the start (or the last resetHolds()).
Hold longest();
// The pass that went furthest past its allowance (the largest overMs()).
Hold furthestOver();
// Passes finished so far.
qint64 passCount();
void resetHolds();

} // namespace PassMeter
