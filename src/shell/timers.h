#pragma once
// The timer table: four named single-shot timers, "NF_BUY", "BNF_BUY", "SNX_BUY"
// and "QEL_MAIN". The function each one runs is registered under its name by the
// program's wiring (Timers::define), the way cell handlers are. One arming gives
// one pass; each function re-arms its own timer at the end of a pass.
#include <QString>
#include <functional>

// Made at start-up, before anything else; the timers exist unconnected until first
// scheduled. Making the table again (or destroying it) drops every registration.
void make_timer_table();
void destroy_timer_table();

namespace Timers {
// Registers (or replaces) the function run by the named timer of the table. A name
// that is no timer of the table is ignored.
void define(const QString &func_name, std::function<void()> fn);
bool defined(const QString &func_name);
} // namespace Timers

// Disconnects the named timer, connects it to the function registered under that
// name and starts it with `interval` ms (restarting it when it already runs). A
// name without a timer or without a registered function is ignored.
void start_schedule(const QString &func_name, int interval);
// Stops the named timer when it runs; the connection stays.
void stop_schedule(const QString &func_name);
bool schedule_active(const QString &func_name);
int schedule_interval(const QString &func_name);

// Callers post start_schedule/stop_schedule through a single shot so the timer is
// (re)started only after their handler has returned to the event loop.
void post_start_schedule(const QString &func_name, int interval, int after_ms = 0);
void post_stop_schedule(const QString &func_name, int after_ms = 0);
