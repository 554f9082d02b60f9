#pragma once
// The chart inputs of the three index rows: the chart mode of the selected index
// (E7), the entry level (E9 ..), the bull and bear stop levels (G9 .., I9 ..), the
// profit points (H9 ..), the 1:1 switch (H8) and the two styles of the entry-level
// cells. They store what the trader sets in GUI; the cycles read only the stored values.
#include "shell/index_info.h"

namespace Commands {

void E7Pressed();
void entryLevelPressed(Leg leg);             // E9Pressed, E10Pressed, E11Pressed
void stopLevelPressed(Leg leg, char column); // G9.. (bull, 'G') and I9.. (bear, 'I')
void profitPointsPressed(Leg leg);           // H9Pressed, H10Pressed, H11Pressed
void H8Pressed();

// Enables the entry-level cell, gives it the focus style (red selection) and the
// keyboard focus, and selects its text, inviting a level to be typed.
void Select_Focus(Leg leg);
// The plain style of the entry-level cell (no selection colours).
void Deselect(Leg leg);
// The keyboard focus back to the status panel D0, where the commands leave it.
void focusD0();

void Select_Focus_E9();
void Select_Focus_E10();
void Select_Focus_E11();

} // namespace Commands
