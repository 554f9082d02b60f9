#pragma once
// Candle loads and the chart stop levels, called by name from sign-in, the status
// cycle and the commands.
void Login_3MSL_Data();
void Update_3MSL_Data();
void Update_5MSL_Data();
void Reset_Defaults();
void TimeFrame_Changed();
void SL_Color_Start();
