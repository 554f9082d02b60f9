#pragma once
// The profile menu I0: sign-in, the settings window and logout.

// Bound to I0's current-item change (also when code empties or refills the menu).
void I0Pressed();
