#include "entry/entry_cycle.h"

// The entry cycle arrives with trade entry; until then a pass does nothing.
void NF_BUY() {}
void BNF_BUY() {}
void SNX_BUY() {}
