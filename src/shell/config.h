#pragma once
// Settings that point the program at the broker (or at the sandbox stand-in) and at
// the audio player. Each is read from the environment, with the broker's real
// values as defaults.
#include <QString>

namespace Config {

// Order-management host; the REST root is this followed by "/oms".
QString omsHost();       // JOL_OMS_HOST, default https://kite.zerodha.com
QString restRoot();      // omsHost() + "/oms"
// Host of the public instrument list (its "/instruments").
QString instrumentsHost();  // JOL_INSTRUMENTS_HOST, default https://api.kite.trade
// Market-data websocket host.
QString wsHost();        // JOL_WS_HOST, default wss://ws.zerodha.com
QString wsApiKey();      // JOL_WS_API_KEY, default kitefront
// The audio player run once per clip, with the clip's path as its only argument.
QString audioPlayer();   // JOL_AUDIO_PLAYER, default /usr/bin/afplay where it exists, else aplay

// Bounds of one broker REST request, in milliseconds (a request that runs past them
// fails like any other). Tests lower them; values that do not read as a positive
// number give the defaults.
long connectTimeoutMs();  // JOL_CONNECT_TIMEOUT_MS, default 10000
long requestTimeoutMs();  // JOL_REQUEST_TIMEOUT_MS, default 20000 (connecting included)
// The shorter bounds of a read the window waits on inside a trading pass (the day's
// orders, the positions check): a hung read then costs the window seconds, not the
// whole request bound. Never longer than the bounds above.
long passConnectTimeoutMs();  // JOL_PASS_CONNECT_TIMEOUT_MS, default 2000
long passReadTimeoutMs();     // JOL_PASS_READ_TIMEOUT_MS, default 5000 (connecting included)

} // namespace Config
