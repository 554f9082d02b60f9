#pragma once
// The lot estimate on the ladder captions, started by the main cycle for the index
// on display.
void Lot_Estimate(int leg);
