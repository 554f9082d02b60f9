#pragma once
// The pattern cells I2 to I4: a click offers its index's bull and bear stop levels of
// the chosen time frame in the index's stop cells (texts only, until the trader
// confirms the cell) and flashes the two cells for a second.
#include "shell/index_info.h"

void patternButtonPressed(Leg leg);  // I2, I3, I4
// All six stop cells blue on white, one second after a click.
void I2I3I4Selected_SLColor();
