#include "entry/lot_estimate.h"

// The lot estimate arrives with trade entry; until then the captions stay plain.
void Lot_Estimate(int) {}
