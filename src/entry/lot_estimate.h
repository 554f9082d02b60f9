#pragma once
// The lot estimate on the ladder captions (A2 to A4, G2 to G4): how many lots an
// immediate chart entry on each of the six strikes would get now. Started by the main
// cycle for the index on display; it writes the six captions and nothing else.
void Lot_Estimate(int leg);
void NF_Qty_Approx();
void BNF_Qty_Approx();
void SNX_Qty_Approx();
