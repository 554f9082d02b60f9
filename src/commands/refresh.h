#pragma once
// Refresh (the button H5): the strike buttons back to plain, the trading mode and a
// confirmed paper opening balance applied and announced, the entry requests of legs
// without a buy order dropped, finished rows cleared, the time frame applied again;
// held with Ctrl it also resets the candle analysis and loads the candles again.
// Also run by F17 and I16 after their boxes and by an entry cycle after a failed REAL
// placement.

// The command: records whether Ctrl is held (always), then runs the body and the Ctrl
// step for a signed-in trader when no Refresh is under way. H5flag is back at "RUN"
// whatever happens inside.
void H5Pressed();

// The body: the session step, the row step and the closing. Does nothing unless
// H5flag is "RESET" (H5Pressed sets it).
void TT_Refresh();
