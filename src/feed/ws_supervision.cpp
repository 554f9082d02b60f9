/*
 * Turns down passes into waits, attempts and a final stop using just the caller's two counters.
 * From zero with maxAttempts 2, the calls return Wait, Attempt, three Waits, Attempt, GiveUp.
 */
#include "feed/ws_supervision.h"

int reconnectWait(int attemptsMade) {
    int wait = 1;
    for (int i = 0; i < attemptsMade; ++i)
        wait *= 3;
    return wait;
}

DownStep reconnectStep(int &attempts, int &delayCounter, int maxAttempts) {
    if (attempts >= maxAttempts)
        return DownStep::GiveUp;
    if (delayCounter >= reconnectWait(attempts)) {
        ++attempts;
        delayCounter = 0;
        return DownStep::Attempt;
    }
    ++delayCounter;
    return DownStep::Wait;
}
