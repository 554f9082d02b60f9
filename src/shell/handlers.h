#pragma once
// The grid's handlers, reached by the name of their cell ("C2Pressed", "E17Pressed").
// The main window wires every cell's signal to its handler by name; each subsystem
// that implements a handler installs it here.
#include <QString>
#include <QStringList>
#include <functional>

namespace Handlers {

// Runs the named handler (nothing for a name without one).
void call(const QString &name);
// Installs (or replaces) the named handler.
void set(const QString &name, std::function<void()> fn);
bool has(const QString &name);
// Every handler name the grid wires.
QStringList names();

} // namespace Handlers
