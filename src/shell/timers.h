#pragma once
// The timer table: four named single-shot timers, "NF_BUY", "BNF_BUY", "SNX_BUY"
// and "QEL_MAIN", each bound to the function of the same name. One arming gives
// one pass; each function re-arms its own timer at the end of a pass.
#include <QString>

// Made at start-up, before anything else; the timers exist unconnected until first
// scheduled.
void make_timer_table();
void destroy_timer_table();

// Disconnects the named timer, connects it to the function of that name and starts
// it with `interval` ms (restarting it when it already runs).
void start_schedule(const QString &func_name, int interval);
// Stops the named timer when it runs; the connection stays.
void stop_schedule(const QString &func_name);
bool schedule_active(const QString &func_name);
int schedule_interval(const QString &func_name);

// Callers post start_schedule/stop_schedule through a single shot so the timer is
// (re)started only after their handler has returned to the event loop.
void post_start_schedule(const QString &func_name, int interval, int after_ms = 0);
void post_stop_schedule(const QString &func_name, int after_ms = 0);
