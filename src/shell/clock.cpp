/*
 * Gives exchange time from one mutex-guarded State. now() works in UTC and converts to the
 * exchange zone last; the instant is a fixed start, a start plus elapsed real time, or the system
 * clock. The first now() or advance() reads JOL_CLOCK unless freeze(), startAt() or reset() has
 * already set the mode. pause() blocks the caller or runs the replacement hook.
 */
#include "shell/clock.h"

#include "shell/pass_meter.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimeZone>
#include <mutex>

namespace Clock {
namespace {

struct State {
    bool configured = false;
    bool frozen = false;
    bool offsetFromReal = false;  // running from a chosen start
    QDateTime start;              // UTC instant at which the elapsed timer started
    QElapsedTimer elapsed;
    PauseHook pauseHook;
};

std::mutex &lock() {
    static std::mutex m;
    return m;
}

State &state() {
    static State s;
    return s;
}

// The caller holds lock(); the mutex is not recursive, so nothing called from here may take it
// again. An unset or unreadable JOL_CLOCK leaves both flags false, which means real time.
void configureFromEnvLocked(State &s) {
    s.configured = true;
    s.frozen = false;
    s.offsetFromReal = false;
    const QString env = qEnvironmentVariable("JOL_CLOCK");
    if (!env.isEmpty()) {
        const QDateTime at = parseIso(env);
        if (at.isValid()) {
            s.offsetFromReal = true;
            s.start = at.toUTC();
            s.elapsed.start();
        }
    }
}

} // namespace

QTimeZone zone() {
    static const QTimeZone ist(5 * 3600 + 30 * 60);
    return ist;
}

QDateTime parseIso(const QString &iso) {
    QDateTime dt = QDateTime::fromString(iso.trimmed(), Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(iso.trimmed(), Qt::ISODate);
    if (!dt.isValid())
        return {};
    // Example: 09:14:59 without a zone stays 09:14:59, while 09:14:59Z becomes 14:44:59.
    if (dt.timeSpec() == Qt::LocalTime)  // no zone given: exchange time
        dt = QDateTime(dt.date(), dt.time(), zone());
    return dt.toTimeZone(zone());
}

QDateTime now() {
    std::lock_guard<std::mutex> g(lock());
    State &s = state();
    if (!s.configured)
        configureFromEnvLocked(s);
    QDateTime utc;
    if (s.frozen)
        utc = s.start;
    else if (s.offsetFromReal)
        utc = s.start.addMSecs(s.elapsed.elapsed());
    else
        utc = QDateTime::currentDateTimeUtc();
    return utc.toTimeZone(zone());
}

QDate today() { return now().date(); }
QTime time() { return now().time(); }
double epochSeconds() { return now().toMSecsSinceEpoch() / 1000.0; }

void freeze(const QDateTime &at) {
    std::lock_guard<std::mutex> g(lock());
    State &s = state();
    s.configured = true;
    s.frozen = true;
    s.offsetFromReal = false;
    s.start = at.toUTC();
}

// Real time cannot be moved: without a frozen or chosen start this changes nothing.
void advance(qint64 ms) {
    std::lock_guard<std::mutex> g(lock());
    State &s = state();
    if (!s.configured)
        configureFromEnvLocked(s);
    if (s.frozen || s.offsetFromReal)
        s.start = s.start.addMSecs(ms);
}

void startAt(const QDateTime &at) {
    std::lock_guard<std::mutex> g(lock());
    State &s = state();
    s.configured = true;
    s.frozen = false;
    s.offsetFromReal = true;
    s.start = at.toUTC();
    s.elapsed.start();
}

void reset() {
    std::lock_guard<std::mutex> g(lock());
    configureFromEnvLocked(state());
}

void setPauseHook(PauseHook hook) {
    std::lock_guard<std::mutex> g(lock());
    state().pauseHook = std::move(hook);
}

void pause(int ms) {
    PauseHook hook;
    {
        std::lock_guard<std::mutex> g(lock());
        // Copied out so that the hook runs with the lock released; a hook that calls advance()
        // would otherwise block on the same mutex.
        hook = state().pauseHook;
    }
    if (ms <= 0)
        return;
    // A pause inside a trading pass holds the window on purpose.
    PassMeter::allow(ms);
    if (hook)
        hook(ms);
    else
        QThread::msleep(static_cast<unsigned long>(ms));
}

} // namespace Clock
