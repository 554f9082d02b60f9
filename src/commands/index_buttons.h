#pragma once
// The index buttons H2 to H4 choose the index on display; the expiry combos B17 to
// D17 choose each index's option expiry. Both restart the main cycle so that its next
// pass takes the change up.
#include "shell/index_info.h"

namespace Commands {

// H2, H3, H4: acts only for a signed-in trader, with the selection settled and another
// index on display.
void indexButtonPressed(Leg leg);

void B17_C17_D17Pressed();

} // namespace Commands
