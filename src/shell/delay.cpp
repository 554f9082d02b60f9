/*
 * Waits whole seconds before a retry, either by blocking in Clock::pause(), where a pause hook
 * applies, or by a single-shot timer.
 */
#include "shell/delay.h"

#include "shell/clock.h"

#include <QTimer>
#include <atomic>

namespace {
std::atomic<int> g_secondMs{1000};
} // namespace

void QEL_Delay(int seconds) { Clock::pause(seconds * 1000); }

void QEL_Delay(int seconds, QObject *context, std::function<void()> next) {
    QTimer::singleShot(seconds * g_secondMs.load(), context, std::move(next));
}

// Zero or less restores the real second of 1000 ms.
void setQelDelaySecondMs(int ms) { g_secondMs = ms > 0 ? ms : 1000; }
