#pragma once
// A plain queue of named calls on the window thread: the feed posts a name (a candle
// reload, a lot estimate), and what the name runs is defined from above by the wiring,
// since the candle loads and the lot estimate live in folders above the feed. Each
// call starts through a single shot tied to the main window, as the cycles start them;
// the candle loads also start their later links and retries through here, some after a
// delay. An observer, when set, hears each call's name just before it runs, so tests
// can see that a reload or an estimate was started without replacing it.
#include "shell/index_info.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace DeferredCalls {

// The names the feed posts its calls under.
constexpr const char *kLogin3MinuteLoad = "Login_3MSL_Data";
constexpr const char *kUpdate3MinuteLink = "Update_3MSL_Data";
constexpr const char *kUpdate5MinuteLink = "Update_5MSL_Data";
// The lot estimate of the leg: "NF_Qty_Approx", "BNF_Qty_Approx", "SNX_Qty_Approx".
QString lotEstimateName(Leg leg);

// Defines (or replaces) what the name runs. A name posted without a definition is
// heard by the observer and runs nothing.
void define(const QString &name, std::function<void()> fn);

// Posts the named call: it runs after 0 ms on the window thread, with the definition in
// force then. False (and nothing posted) without a main window.
bool post(const QString &name);
// One of these names was posted and has not run yet. A call counts from its post until
// it runs, or until its timer goes without running (the window closed), so the count
// never stays up by mistake.
bool posted(const QStringList &names);

// The feed's calls, posted by name.
void Login_3MSL_Data();
void Update_3MSL_Data();
void Update_5MSL_Data();
// A candle load or link posted by the three calls above has not run yet: it counts as
// candle work from the moment it is posted.
bool candleCallPosted();
void Lot_Estimate(Leg leg);

// Runs `fn` after `ms` milliseconds on the window thread, heard as `name`. False (and
// nothing scheduled) without a main window.
bool postAfter(const QString &name, int ms, std::function<void()> fn);

using Observer = std::function<void(const QString &name)>;
void setObserver(Observer observer);

} // namespace DeferredCalls
