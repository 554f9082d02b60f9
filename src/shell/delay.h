#pragma once
// The shared pause before a retry: the caller's next step comes `seconds` later.
#include <functional>

class QObject;

// Holds the window thread (no nested event loop), like every synchronous broker request.
void QEL_Delay(int seconds);

// The same pause for a caller that must not hold the window thread: `next` runs
// `seconds` later from the event loop, unless `context` is gone by then.
void QEL_Delay(int seconds, QObject *context, std::function<void()> next);

// Tests: how many milliseconds one second of the non-blocking pause lasts (default 1000).
void setQelDelaySecondMs(int ms);
