#pragma once
// The tick handler's share of the stop levels: in the "DHL" time frame the bull and
// bear levels follow the day's low and high on idle rows (with a mark and a beep);
// in the other frames only the time of the last new low or high is recorded; and the
// displayed index's scalp band holds both levels n points around the underlying or
// the typed break-out / pull-back level. Works on the records only; the tick handler
// paints the cells from the outcome.
#include "shell/qel_gui.h"
#include "shell/qel_jol.h"

#include <array>
#include <optional>

struct DayLevelOutcome {
    std::array<bool, 3> levelsChanged{};  // the row's G and I cells must show the new levels
    std::array<bool, 3> markChanged{};    // the pattern cell must show the new mark (DHL only)
    int beeps = 0;                        // play_beepsound(beeps) when above 0
};

// One pass of the day-level update. `idle` is the idle-row test of each index (leg
// off and, in a break-out or pull-back mode, empty risk and underlying cells);
// `t` the pass's time "%H:%M:%S"; `clipHeld` whether a sound clip is held.
DayLevelOutcome updateDayLevels(std::array<IndexMarket, 3> &mkt, std::array<GuiLeg, 3> &gui,
                                const QString &timeFrame, const std::array<bool, 3> &idle, const QString &t,
                                bool clipHeld);

// The points of a scalp label for the index ("SCALP-15" on NIFTY gives 15); 0 for
// "NORMAL" and for a label the index does not offer.
int scalpStep(Leg leg, const QString &label);

struct ScalpBand {
    double bull = 0.0;
    double bear = 0.0;
};

// The band the index's levels take in this pass, or none: only for the displayed
// index with its leg off, in a scalp mode; around the underlying in "CHART" mode,
// around the typed level (when above 0) in the break-out and pull-back modes.
std::optional<ScalpBand> scalpBand(Leg leg, const GuiLeg &gui, double underlying, bool displayed, bool legOpen);
