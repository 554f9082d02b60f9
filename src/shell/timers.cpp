#include "shell/timers.h"

#include "entry/entry_cycle.h"
#include "feed/main_cycle.h"

#include <QMap>
#include <QTimer>
#include <functional>

namespace {

QMap<QString, QTimer *> &table() {
    static QMap<QString, QTimer *> t;
    return t;
}

std::function<void()> functionNamed(const QString &name) {
    for (Leg leg : ALL_LEGS)
        if (name == QLatin1String(indexInfo(leg).entryTimer))
            return [leg] { EntryCycle(leg); };
    if (name == "QEL_MAIN")
        return [] { QEL_MAIN(); };
    return {};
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
    for (QTimer *t : table())
        delete t;
    table().clear();
}

void start_schedule(const QString &func_name, int interval) {
    QTimer *t = timerNamed(func_name);
    const auto fn = functionNamed(func_name);
    if (!t || !fn)
        return;
    QObject::disconnect(t, &QTimer::timeout, nullptr, nullptr);
    QObject::connect(t, &QTimer::timeout, fn);
    t->start(qMax(0, interval));
}

void stop_schedule(const QString &func_name) {
    if (QTimer *t = timerNamed(func_name); t && t->isActive())
        t->stop();
}

bool schedule_active(const QString &func_name) {
    QTimer *t = timerNamed(func_name);
    return t && t->isActive();
}

int schedule_interval(const QString &func_name) {
    QTimer *t = timerNamed(func_name);
    return t ? t->interval() : -1;
}

void post_start_schedule(const QString &func_name, int interval, int after_ms) {
    QTimer::singleShot(after_ms, [func_name, interval] { start_schedule(func_name, interval); });
}

void post_stop_schedule(const QString &func_name, int after_ms) {
    QTimer::singleShot(after_ms, [func_name] { stop_schedule(func_name); });
}
