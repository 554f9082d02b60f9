#pragma once
// The program's two callbacks on the market-data client. Both run on the client's
// own thread.
#include "shell/tick.h"

#include <memory>

class KiteApp;
class KiteTicker;

// A new, unconnected market-data client for the session of `client` (its token and
// user id), at the websocket host and with the api key of the settings.
std::unique_ptr<KiteTicker> marketFeedFor(const KiteApp &client);

// Every (re)connection: subscribes a snapshot of the subscription map's tokens, then
// sets them all to full mode. The map's lock is held only while the snapshot is taken.
void on_connect_JOLKWS(KiteTicker *ws);
// Every batch: handed to the window thread (tick_signal->tick_received) unless the tick
// handler is in a pass, in which case the batch is dropped.
void on_ticks_JOLKWS(KiteTicker *ws, const TickBatch &ticks);

// The tokens of JOL->KWS_Subscribe_Tokens, copied under its lock.
QVector<qint64> subscriptionSnapshot();

// Subscribes a snapshot of the whole subscription map and sets it to full mode (any
// thread: the client queues the messages to its own).
void subscribeWholeMap(KiteTicker *ws);

// Gives the client the program's two callbacks and (re)connects it (window thread).
void connectFeed(KiteTicker *ws);
