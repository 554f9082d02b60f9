#pragma once
#include "feed/tick.h"

// Runs on the window thread for every batch the feed hands over.
void Process_KWS_Ticks(const TickBatch &ticks);
