#include "feed/deferred_calls.h"

#include "candles/candles.h"
#include "entry/lot_estimate.h"
#include "shell/globals.h"
#include "shell/main_window.h"

#include <QTimer>

namespace DeferredCalls {
namespace {

Observer &observer() {
    static Observer o;
    return o;
}

void post(const QString &name, std::function<void()> fn) { postAfter(name, 0, std::move(fn)); }

} // namespace

bool postAfter(const QString &name, int ms, std::function<void()> fn) {
    if (!Win)
        return false;
    QTimer::singleShot(ms, Win, [name, fn = std::move(fn)] {
        if (observer())
            observer()(name);
        fn();
    });
    return true;
}

void Login_3MSL_Data() { post("Login_3MSL_Data", [] { ::Login_3MSL_Data(); }); }
void Update_3MSL_Data() { post("Update_3MSL_Data", [] { ::Update_3MSL_Data(); }); }
void Update_5MSL_Data() { post("Update_5MSL_Data", [] { ::Update_5MSL_Data(); }); }
void Lot_Estimate(Leg leg) {
    post(QString(indexInfo(leg).prefix) + "_Qty_Approx", [leg] { ::Lot_Estimate(leg); });
}

void setObserver(Observer o) { observer() = std::move(o); }

} // namespace DeferredCalls
