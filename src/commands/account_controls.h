#pragma once
// The account controls of the bottom rows: the paper opening balance F17, the risk
// unit H16 and the risk H17, the PAPER/REAL switch I16 and the audio switch I17. A new
// opening balance and a new trading mode take effect through Refresh, which F17 and
// I16 run after their confirmation boxes. Each handler leaves the focus on D0.

// Enter in F17: in a paper-only session the "Balance Confirmation" box, then the typed
// balance checked and Refresh run; otherwise F17 shows the stored balance again.
void F17Pressed();
// Percent and rupees in turn, for a signed-in trader while no fill, booking or exit is
// rewriting the balance and risk cells.
void H16Pressed();
// Enter or focus loss in H17: the risk in the unit in force, capped at 100 %; a
// negative one is refused; a run on the text the cell already shows changes nothing.
void H17Pressed();
// A signed-in paper-and-real session: the "Trading Mode Confirmation" box, then the
// other mode chosen and Refresh run, which makes it the mode in force when it may.
void I16Pressed();
// Once a profile item is chosen: "Audio On" and "Audio Off" in turn; turning it off
// stops the clip that plays, and lets go of one that would not stop.
void I17Pressed();
