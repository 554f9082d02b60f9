#pragma once
// The main cycle, run by the timer "QEL_MAIN": takes up the requested index and its
// option expiry, clears finished rows on a change, shows the strike ladder with its
// asks, settles the index selection handshake, starts the lot estimate, and
// supervises the market-data connection. Each pass re-arms the timer with ZDelay
// (1000 ms more while a websocket restart is pending).
#include <functional>

void QEL_MAIN();

// The parts of a pass, for the cycle's own use and its tests.
namespace MainCycle {
// Index, expiry, change handling, ladder, handshake and lot estimate.
void ladderPass();
// Reconnection, restart requests and the forced logout.
void supervise();
// A finished trade of the leg's rows: strike and position cells filled, or the
// status cell reading "CANCELLED" or "REJECTED".
bool hasFinishedTrade(int leg);
// Clears a finished trade's fields and cells.
void clearFinishedRows(int leg);
// Set by the wiring (the logout is the session's, above the feed): whether the logout
// question is open, so that the forced logout waits instead of asking it a second
// time. Until set, the question counts as closed.
void setLogoutQuestionOpen(std::function<bool()> isOpen);
} // namespace MainCycle
