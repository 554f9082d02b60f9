#include "feed/deferred_calls.h"

#include "candles/candles.h"
#include "entry/lot_estimate.h"
#include "shell/globals.h"
#include "shell/main_window.h"

#include <QTimer>
#include <memory>

namespace DeferredCalls {
namespace {

Observer &observer() {
    static Observer o;
    return o;
}

void post(const QString &name, std::function<void()> fn) { postAfter(name, 0, std::move(fn)); }

// Candle calls posted and not run. Each is counted until it runs, or until its timer
// goes without running (the window closed), so the count never stays up by mistake.
int g_candleCalls = 0;

class PostedCandleCall {
public:
    PostedCandleCall() { ++g_candleCalls; }
    ~PostedCandleCall() { ran(); }
    void ran() {
        if (counted_)
            --g_candleCalls;
        counted_ = false;
    }

private:
    bool counted_ = true;
};

void postCandleCall(const QString &name, void (*fn)()) {
    auto posted = std::make_shared<PostedCandleCall>();
    post(name, [posted, fn] {
        posted->ran();
        fn();
    });
}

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

void Login_3MSL_Data() { postCandleCall("Login_3MSL_Data", ::Login_3MSL_Data); }
void Update_3MSL_Data() { postCandleCall("Update_3MSL_Data", ::Update_3MSL_Data); }
void Update_5MSL_Data() { postCandleCall("Update_5MSL_Data", ::Update_5MSL_Data); }
bool candleCallPosted() { return g_candleCalls > 0; }
void Lot_Estimate(Leg leg) {
    post(QString(indexInfo(leg).prefix) + "_Qty_Approx", [leg] { ::Lot_Estimate(leg); });
}

void setObserver(Observer o) { observer() = std::move(o); }

} // namespace DeferredCalls
