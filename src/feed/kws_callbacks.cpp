/*
 * Ties the market-data client to the shared state: connectFeed installs the callbacks, a
 * connection then replays the subscription map, and batches leave as a Qt signal.
 */
#include "feed/kws_callbacks.h"

#include "broker/kite_app.h"
#include "feed/kite_ticker.h"
#include "shell/config.h"
#include "shell/globals.h"
#include "shell/tick_signal.h"

#include <QMutexLocker>

std::unique_ptr<KiteTicker> marketFeedFor(const KiteApp &client) {
    return std::make_unique<KiteTicker>(Config::wsApiKey(), client.enctoken, client.user_id, Config::wsHost(), 300, 60);
}

QVector<qint64> subscriptionSnapshot() {
    QVector<qint64> tokens;
    // Without JOL the list is empty, and subscribeWholeMap still passes it to both client calls.
    if (!JOL)
        return tokens;
    QMutexLocker lock(&JOL->KWS_Subscribe_Lock);
    tokens.reserve(static_cast<int>(JOL->KWS_Subscribe_Tokens.size()));
    for (const auto &entry : JOL->KWS_Subscribe_Tokens)
        tokens.push_back(entry.first);
    return tokens;
}

void subscribeWholeMap(KiteTicker *ws) {
    // One snapshot serves both calls, so a token added to the map in between is not set to full
    // mode without being subscribed.
    const QVector<qint64> tokens = subscriptionSnapshot();
    ws->subscribe(tokens);
    ws->set_mode("full", tokens);
}

void connectFeed(KiteTicker *ws) {
    ws->on_ticks = on_ticks_JOLKWS;
    ws->on_connect = on_connect_JOLKWS;
    ws->connect();
}

void on_connect_JOLKWS(KiteTicker *ws) { subscribeWholeMap(ws); }

void on_ticks_JOLKWS(KiteTicker *, const TickBatch &ticks) {
    if (!JOL || JOL->Wait_KWS_Process.load())
        return;
    if (TickSignal *s = tick_signal)
        emit s->tick_received(ticks);
}
