#pragma once
// The six strike buttons of the ladder (C2 to C4 calls, E2 to E4 puts): a click is the
// trader's request to buy that option for the leg of the index on display.
#include "entry/sizing.h"

#include <QString>
#include <optional>

namespace Commands {

// The chart condition a request of that side needs in the leg's chart mode; every
// comparison is strict, and an unknown mode never holds.
bool chartConditionHolds(Entry::Side side, const QString &chartMode, double underlying, double entryLevel,
                         double bullLevel, double bearLevel);

// The click on the button of that ladder row (C2 is CE_ITM ... E4 is PE_ITM): silent
// while the index selection is unsettled or no profile is chosen; otherwise the
// request is recorded and the leg's entry cycle started, or the refusal diagnostics
// name the first failing check.
void strikeButtonPressed(Entry::LadderRow row);

// The strike buttons back to their plain blue on white, no choice shown: all six, or
// all but the one of `except`.
void paintStrikeButtonsPlain(std::optional<Entry::LadderRow> except = std::nullopt);

void C2Pressed();
void C3Pressed();
void C4Pressed();
void E2Pressed();
void E3Pressed();
void E4Pressed();

} // namespace Commands
