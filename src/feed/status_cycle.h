#pragma once
// The one-second status cycle, started at the end of sign-in: network check, the
// status panel D0 and its blink, break-out / pull-back waits, candle closes, the
// tick watchdog, the clock, the end of a pending websocket restart, the pacing value
// ZDelay from batches of timed balance requests, the live balance and the sound child.
// The timed balance requests run on the broker worker; their results (the batch, A6,
// the REAL live balance) are taken in when they come back.
void StatusJOL_UpdateFUT();

// One pass without scheduling the next (the cycle itself, and tests that count passes).
void StatusJOL_UpdateFUT_pass();
