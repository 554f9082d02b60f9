#pragma once
// The driver of the watch of unfollowed placements (shell/order_watch.h). While a
// placement is watched that no slot still waits for, the day's orders are read on the
// broker worker (broker/broker_worker.h), off the window thread; the answer comes back
// to the window thread, where the watch decides, between any two passes: a sale's
// units found filled are taken into its leg as a late sale (through the hook the
// trailing cycles set), an open order is cancelled from the worker of the
// cancellations (with its red line, once), and units no leg takes are reported with a
// red line and the index's Unfollowed Order box. A leg's own pass hands its reads over
// too (onLegsRead), so that a late sale is taken by whichever read sees it first.
#include "shell/order_track.h"
#include "shell/order_watch.h"

#include <QString>
#include <functional>

class QWidget;

namespace UnfollowedOrders {

// How often the program's timer calls poll(): the day's orders are read at least this
// often while a placement is watched.
constexpr int kReadEveryMs = 4000;

// Asks the worker for the day's orders when the watch needs them and no read of its
// own is out; true when one was asked for.
bool poll();
// One good read of the day's orders, acted on (window thread): what poll()'s read
// hands back.
void onDayOrders(const OrderReports &book);
// A good read made inside the pass of the leg `owner`: that leg's watched sales are
// acted on as onDayOrders() would, before the pass acts on its own slots.
void onLegsRead(quint64 owner, const OrderReports &book);

// Set by the wiring (the legs are the trailing cycles', above this folder): the room
// of every leg that may take a late sale, and the taking of one into its leg. A take
// that cannot be settled now throws: the read then changes nothing of that sale, and a
// later read takes it. Until set, no leg takes anything.
void setLateSaleHooks(std::function<LegRooms()> rooms, std::function<void(const WatchAction &)> take);

} // namespace UnfollowedOrders

// The Unfollowed Order box of an index ("Unfollowed Order ( NIFTY )"), holding `text`,
// non-modal, closed by its OK. At most one is open per index: raising one while the
// index's box is open does nothing.
void POPUP_UnfollowedOrder(int leg, const QString &text);
// The index's open box, or nullptr.
QWidget *unfollowedOrderBox(int leg);
