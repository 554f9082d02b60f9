#pragma once
// The driver of the watch of unfollowed placements (shell/order_watch.h). While a
// placement is watched that no slot still waits for, the day's orders are read on the
// broker worker (broker/broker_worker.h), off the window thread; the answer comes back
// to the window thread, where the watch decides, between any two passes: an open
// order is cancelled at once through the program's broker client (with its red line,
// once), and units found filled are reported with a red line and the index's
// Unfollowed Order box. Nothing here changes a leg.
#include "shell/order_track.h"

#include <QString>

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

} // namespace UnfollowedOrders

// The Unfollowed Order box of an index ("Unfollowed Order ( NIFTY )"), holding `text`,
// non-modal, closed by its OK. At most one is open per index: raising one while the
// index's box is open does nothing.
void POPUP_UnfollowedOrder(int leg, const QString &text);
// The index's open box, or nullptr.
QWidget *unfollowedOrderBox(int leg);
