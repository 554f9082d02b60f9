#pragma once
// The entry cycles of the three legs, run by the timers "NF_BUY", "BNF_BUY", "SNX_BUY".
void NF_BUY();
void BNF_BUY();
void SNX_BUY();
