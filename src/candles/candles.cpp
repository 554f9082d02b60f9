#include "candles/candles.h"

// Candle analysis arrives with its own subsystem; until then these do nothing.
void Login_3MSL_Data() {}
void Update_3MSL_Data() {}
void Update_5MSL_Data() {}
void Reset_Defaults() {}
void TimeFrame_Changed() {}
void SL_Color_Start() {}
