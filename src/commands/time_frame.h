#pragma once
// The time-frame combo H0: where the automatic bull and bear stop levels come from
// ("0" nowhere, "3" to "75" candle minutes, "DHL" the day low and high), and the
// state of the pattern cells I2 to I4.

// Bound to H0's current-item change. Stores the choice only for a signed-in trader.
void H0Pressed();
