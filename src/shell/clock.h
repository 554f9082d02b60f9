#pragma once
// The one clock of the program. Every read of the time goes through here so that
// tests and the demo can stand at any instant (09:14:59, an expiry day, ...).
// Times are exchange times (Asia/Kolkata, UTC+05:30, no daylight saving) whatever
// the machine's own zone is.
#include <QDateTime>
#include <QTimeZone>
#include <functional>

namespace Clock {

// Exchange-time "now". Starts at JOL_CLOCK (ISO date and time) when set, else at the
// real time, and runs on at real speed unless a test froze it.
QDateTime now();
QDate today();
QTime time();
// Seconds since the epoch, as a real number (fill times are kept so).
double epochSeconds();

// The exchange's zone, for turning broker time stamps into exchange time.
QTimeZone zone();

// Tests: stand still at `at` (exchange time); advance() then moves it.
void freeze(const QDateTime &at);
void advance(qint64 ms);
// Tests and the demo: run on from `at` at real speed.
void startAt(const QDateTime &at);
// Back to the environment's setting (JOL_CLOCK or real time).
void reset();

// Parses an ISO date and time as exchange time ("2026-12-17T09:14:59", a trailing
// zone is honoured). Invalid input gives an invalid QDateTime.
QDateTime parseIso(const QString &iso);

// A blocking pause of the window thread (no nested event loop). Tests may replace it,
// e.g. with one that only advances a frozen clock.
void pause(int ms);
using PauseHook = std::function<void(int ms)>;
void setPauseHook(PauseHook hook);

} // namespace Clock
