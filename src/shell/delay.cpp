#include "shell/delay.h"

#include "shell/clock.h"

void QEL_Delay(int seconds) { Clock::pause(seconds * 1000); }
