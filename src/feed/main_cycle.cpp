#include "feed/main_cycle.h"

// The main cycle arrives with the market feed; until then a pass does nothing.
void QEL_MAIN() {}
