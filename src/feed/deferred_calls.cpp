/*
 * Runs named calls later on the window's event loop and keeps a count of those still waiting. A
 * name is counted when posted, and its definition is looked up when the timer fires, so wiring may
 * come after posting. postAfter is the common exit through which the observer hears both named and
 * directly supplied calls, but only named ones are counted. The tables have no lock, so they
 * belong to one thread.
 */
#include "feed/deferred_calls.h"

#include "shell/globals.h"
#include "shell/main_window.h"

#include <QHash>
#include <QTimer>
#include <memory>

namespace DeferredCalls {
namespace {

Observer &observer() {
    static Observer o;
    return o;
}

QHash<QString, std::function<void()>> &definitions() {
    static QHash<QString, std::function<void()>> d;
    return d;
}

// Calls posted by name and not run, per name.
QHash<QString, int> g_posted;

// Ties one count to the lifetime of the timer's callable. Whichever comes first, ran() or the
// destructor, lowers the count, and counted_ stops the other from lowering it again.
class PostedCall {
public:
    explicit PostedCall(const QString &name) : name_(name) { ++g_posted[name_]; }
    ~PostedCall() { ran(); }
    void ran() {
        if (counted_ && --g_posted[name_] == 0)
            g_posted.remove(name_);
        counted_ = false;
    }

private:
    QString name_;
    bool counted_ = true;
};

} // namespace

QString lotEstimateName(Leg leg) { return QString(indexInfo(leg).prefix) + "_Qty_Approx"; }

void define(const QString &name, std::function<void()> fn) { definitions().insert(name, std::move(fn)); }

bool post(const QString &name) {
    // Shared because std::function needs a copyable callable, and all copies must stand for a
    // single count. If postAfter refuses, the last copy dies here and the count falls back.
    auto posted = std::make_shared<PostedCall>(name);
    return postAfter(name, 0, [posted, name] {
        // Lowered before the call runs, so that a function asking posted() does not find itself
        // waiting and may post its own name again.
        posted->ran();
        // A copy, so that the call may define names while it runs.
        const std::function<void()> fn = definitions().value(name);
        if (fn)
            fn();
    });
}

bool posted(const QStringList &names) {
    for (const QString &n : names)
        if (g_posted.value(n) > 0)
            return true;
    return false;
}

bool postAfter(const QString &name, int ms, std::function<void()> fn) {
    if (!Win)
        return false;
    // With the window as context object, the timer does not fire once the window is destroyed.
    QTimer::singleShot(ms, Win, [name, fn = std::move(fn)] {
        if (observer())
            observer()(name);
        fn();
    });
    return true;
}

void Login_3MSL_Data() { post(kLogin3MinuteLoad); }
void Update_3MSL_Data() { post(kUpdate3MinuteLink); }
void Update_5MSL_Data() { post(kUpdate5MinuteLink); }
bool candleCallPosted() { return posted({kLogin3MinuteLoad, kUpdate3MinuteLink, kUpdate5MinuteLink}); }
void Lot_Estimate(Leg leg) { post(lotEstimateName(leg)); }

void setObserver(Observer o) { observer() = std::move(o); }

} // namespace DeferredCalls
