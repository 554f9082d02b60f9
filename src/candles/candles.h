#pragma once
// Candle analysis: the 3- and 5-minute candle loads and their boundary updates, the
// 15- and 75-minute rebuilds, the pattern step, the stop-level flash, the time-frame
// application and the reset of the candle state. Everything runs on the window
// thread; links and retries are started through the feed's deferred calls.
#include "shell/index_info.h"

// The candle load: 3-minute pass, 1000 ms later the 5-minute pass, then the pattern
// step. Started at sign-in, by Ctrl + Refresh and after a websocket restart.
void Login_3MSL_Data();
void Login_5MSL_Data();
// The update chain at candle boundaries.
void Update_3MSL_Data();
void Update_5MSL_Data();
void Update_15MSL_Data();
void Update_75MSL_Data();
// The pattern step: one time frame per run, the first whose request flag is set.
void Update_Candle();
// Back to the start values of the candle state, the stop levels and the pattern cells.
void Reset_Defaults();
// Applies the time frame in H0Status at once to the rows that may change.
void TimeFrame_Changed();
// The one-second flash of the stop cells of the rows that take new levels.
void SL_Color_Start();
void SL_Color_Stop();

// The time frame in H0Status is one of candles ("3", "5", "15", "75"), not "0" or "DHL".
bool isCandleFrame(const QString &timeFrame);

// The level-change test: the index's scalp mode is "NORMAL" and its row is idle (no
// open leg and, in a break-out or pull-back mode, no pending request).
bool levelMayChange(Leg leg);

// A candle load gave up and nothing of the candle analysis is running or scheduled:
// the status cycle follows no candle boundaries until a new load completes, so
// Ctrl + Refresh must be accepted without its forming test.
bool candleLoadGaveUp();
// A load, link or retry of the candle analysis is scheduled or posted (by the status
// cycle through the deferred calls) and has not run yet.
bool candleWorkPending();
