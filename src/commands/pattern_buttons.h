#pragma once
// The pattern cells I2 to I4: a click offers its index's bull and bear stop levels of
// the chosen time frame in the index's stop cells (texts only, until the trader
// confirms the cell) and flashes the two cells for a second.
#include "shell/index_info.h"

void patternButtonPressed(Leg leg);  // I2Pressed, I3Pressed, I4Pressed
void I2Pressed();
void I3Pressed();
void I4Pressed();
// All six stop cells blue on white, one second after a click.
void I2I3I4Selected_SLColor();
