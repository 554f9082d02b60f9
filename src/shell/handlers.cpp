/*
 * Links the grid's signals to the subsystems through one table keyed by handler name. call() looks
 * the name up at each signal, so a handler installed after the wiring still takes effect. The
 * table has no lock, so its use must stay on one thread.
 */
#include "shell/handlers.h"

#include <QHash>

namespace Handlers {
namespace {

// Until a subsystem installs a handler, its cell's signal does nothing.
QHash<QString, std::function<void()>> &table() {
    static QHash<QString, std::function<void()>> t = [] {
        QHash<QString, std::function<void()>> h;
        const QStringList all{
            "H0Pressed",  "I0Pressed",  "C2Pressed",  "C3Pressed",   "C4Pressed",   "E2Pressed",
            "E3Pressed",  "E4Pressed",  "H2Pressed",  "H3Pressed",   "H4Pressed",   "I2Pressed",
            "I3Pressed",  "I4Pressed",  "H5Pressed",  "A6Pressed",   "E7Pressed",   "H8Pressed",
            "E9Pressed",  "E10Pressed", "E11Pressed", "Deselect_E9", "Deselect_E10", "Deselect_E11",
            "G9Pressed",  "G10Pressed", "G11Pressed", "H9Pressed",   "H10Pressed",  "H11Pressed",
            "I9Pressed",  "I10Pressed", "I11Pressed", "G12Pressed",  "I13Pressed",  "I14Pressed",
            "I15Pressed", "H16Pressed", "I16Pressed", "B17_C17_D17Pressed",          "E17Pressed",
            "F17Pressed", "H17Pressed", "I17Pressed"};
        // These placeholders make has() true before a subsystem installs anything, so has() does
        // not tell whether a real handler is in place.
        for (const QString &n : all)
            h.insert(n, [] {});
        return h;
    }();
    return t;
}

} // namespace

void call(const QString &name) {
    // A copy, so a handler may replace handlers while it runs.
    const std::function<void()> fn = table().value(name);
    // An unknown name yields an empty std::function, and calling that would throw.
    if (fn)
        fn();
}

void set(const QString &name, std::function<void()> fn) { table().insert(name, std::move(fn)); }

bool has(const QString &name) { return table().contains(name); }

QStringList names() { return table().keys(); }

} // namespace Handlers
