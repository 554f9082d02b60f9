#pragma once
// The feed's calls into later subsystems (the candle reloads, the lot estimate), each
// started through a 0 ms single shot tied to the main window, as the cycles start
// them; the candle loads also start their later links and retries through here, some
// after a delay. An observer, when set, hears each call's name just before it runs,
// so tests can see that a reload or an estimate was started without replacing it.
#include "shell/index_info.h"

#include <QString>
#include <functional>

namespace DeferredCalls {

void Login_3MSL_Data();
void Update_3MSL_Data();
void Update_5MSL_Data();
// A candle load or link posted by the three calls above has not run yet: it counts as
// candle work from the moment it is posted.
bool candleCallPosted();
// The lot estimate of the leg: heard as "NF_Qty_Approx", "BNF_Qty_Approx", "SNX_Qty_Approx".
void Lot_Estimate(Leg leg);

// Runs `fn` after `ms` milliseconds on the window thread, heard as `name`. False (and
// nothing scheduled) without a main window.
bool postAfter(const QString &name, int ms, std::function<void()> fn);

using Observer = std::function<void(const QString &name)>;
void setObserver(Observer observer);

} // namespace DeferredCalls
