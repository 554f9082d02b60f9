#include "feed/status_cycle.h"

// The status cycle arrives with the market feed; until then it does not run.
void StatusJOL_UpdateFUT() {}
