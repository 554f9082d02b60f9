/*
 * Keeps one single-shot QTimer per name and, separately, the function it runs. Arming looks both
 * up and only then connects them, so the order is make_timer_table, Timers::define,
 * start_schedule. Start and stop belong on the thread that made the timers, as QTimer requires.
 */
#include "shell/timers.h"

#include "shell/index_info.h"

#include <QMap>
#include <QTimer>
#include <functional>

namespace {

QMap<QString, QTimer *> &table() {
    static QMap<QString, QTimer *> t;
    return t;
}

QMap<QString, std::function<void()>> &functions() {
    static QMap<QString, std::function<void()>> f;
    return f;
}

QTimer *timerNamed(const QString &name) { return table().value(name, nullptr); }

} // namespace

void make_timer_table() {
    destroy_timer_table();
    QStringList names{"QEL_MAIN"};
    for (Leg leg : ALL_LEGS)
        names << indexInfo(leg).entryTimer;
    for (const QString &name : names) {
        auto *t = new QTimer;
        t->setSingleShot(true);
        t->setObjectName(name);
        table().insert(name, t);
    }
}

void destroy_timer_table() {
    // The timers have no parent, so the table owns them; deleting one also ends its connection.
    for (QTimer *t : table())
        delete t;
    table().clear();
    functions().clear();
}

namespace Timers {

void define(const QString &func_name, std::function<void()> fn) {
    if (table().contains(func_name))
        functions().insert(func_name, std::move(fn));
}

bool defined(const QString &func_name) { return static_cast<bool>(functions().value(func_name)); }

} // namespace Timers

void start_schedule(const QString &func_name, int interval) {
    QTimer *t = timerNamed(func_name);
    // The connection gets this copy, so a function defined anew takes effect at the next start.
    const std::function<void()> fn = functions().value(func_name);
    if (!t || !fn)
        return;
    // Without this, connections would pile up: after three starts one timeout would run three
    // functions.
    QObject::disconnect(t, &QTimer::timeout, nullptr, nullptr);
    QObject::connect(t, &QTimer::timeout, fn);
    t->start(qMax(0, interval));
}

void stop_schedule(const QString &func_name) {
    if (QTimer *t = timerNamed(func_name); t && t->isActive())
        t->stop();
}

// Already false while the timer's own function runs, until that re-arms it.
bool schedule_active(const QString &func_name) {
    QTimer *t = timerNamed(func_name);
    return t && t->isActive();
}

int schedule_interval(const QString &func_name) {
    QTimer *t = timerNamed(func_name);
    return t ? t->interval() : -1;
}

void post_start_schedule(const QString &func_name, int interval, int after_ms) {
    // The name is looked up when the shot fires, so a table remade meanwhile is used.
    QTimer::singleShot(after_ms, [func_name, interval] { start_schedule(func_name, interval); });
}

void post_stop_schedule(const QString &func_name, int after_ms) {
    QTimer::singleShot(after_ms, [func_name] { stop_schedule(func_name); });
}
