#pragma once
// The entry cycles of the three legs, run by the timers "NF_BUY", "BNF_BUY", "SNX_BUY".
// Each pass sizes the leg's request, places and follows its entry order, books the
// fill and hands the position to its trailing case; while the position is open the
// passes go on every second for the risk cell.
#include "entry/sizing.h"
#include "shell/index_info.h"

#include <functional>

// One pass of a leg's entry cycle; it schedules what follows it.
void EntryCycle(Leg leg);

void NF_BUY();
void BNF_BUY();
void SNX_BUY();

namespace Entry {
// The displayed index's ladder as the main cycle last set it, for one ladder row.
struct LadderQuote {
    int strike = 0;
    double ask = 0.0;
    double delta = 0.0;
};
LadderQuote ladderQuote(LadderRow row);

// How a fill starts the trailing case of its leg (1000 ms after the fill, for the
// leg's generation of that fill). The program's wiring puts the trailing cycles here;
// tests put a recorder. Without one a fill starts nothing.
using TrailingStarter = std::function<void(int leg, int caseNumber)>;
void setTrailingStarter(TrailingStarter starter);
void startTrailing(int leg, int caseNumber);
} // namespace Entry
