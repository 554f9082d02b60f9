#pragma once
// How long the window thread has been held by trading passes. The entry and trailing
// passes make their broker requests and pauses on the window thread by design, so a
// watchdog of the window's responsiveness (a test's, or a trader's report) needs to
// tell their time apart from a freeze anywhere else.
#include <QtGlobal>

namespace PassMeter {

// Counts the time from its making to its end as time inside a trading pass. Nested
// scopes count once.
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

} // namespace PassMeter
