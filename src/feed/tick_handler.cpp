#include "feed/tick_handler.h"

// The tick handler arrives with the market feed; until then a batch is dropped.
void Process_KWS_Ticks(const TickBatch &) {}
