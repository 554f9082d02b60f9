#pragma once
// The scalp switch E17: steps the displayed index between "NORMAL" (stop levels from
// the time frame) and its scalp bands of a fixed number of points around the
// underlying or the typed entry level.

void E17Pressed();
