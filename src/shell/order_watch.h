#pragma once
// The watch of unfollowed placements. A real placement whose answer was lost may make
// an order at the broker long after its slot stopped waiting for it (the slot gives up
// kLateWindowMs after sending, shell/order_track.h): such an order would be a second
// sale, or a buy that no leg holds. So every placement whose outcome was unknown is
// kept here until its order, found by its tag, reaches a final status. While its slot
// still waits for it (unresolved) the slot alone looks for it; once the slot has let it
// go, the watch acts on it: an order found open is cancelled, and a placement whose
// order never showed is named at the end of the session.
//
// A sale is its leg's. A SELL placement of a leg (its owner) sold the leg's own lots
// whenever it fills: units found filled are taken into that leg as a late sale, up to
// what the leg may still take (its room: the lots it holds, and the units the broker was
// found to hold less of without a sale of the leg to explain them). Only units beyond
// that, and the filled units of a placement no leg owns (an entry's buy), are reported
// to the trader, who is short or long of them at the broker. Units are taken as soon
// as a read shows them filled, open order or not; the rest is reported once the order
// ends.
//
// One owner per order: the watch acts only on an order that no slot has adopted, and
// once it has acted on an order no slot adopts it (the slots see the day's orders
// through visible()). A slot that adopts its own placement's order by tag ends that
// placement's watch (adopted()).
//
// Widget-free and clock-free: each rule returns the new watch and what to do, so the
// rules read as a table of (watch, the slots' view, the legs' room, the broker's
// report) -> actions. The driver (dialogs/unfollowed_orders.h) reads the day's orders
// off the window thread, decides and prints on it, and sends the cancellations from a
// worker of their own.
#include "shell/order_track.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

struct WatchedPlacement {
    int leg = 0;             // the index it was placed for: its box
    OrderIntent intent;      // symbol, side, units and the tag it went out with
    QDateTime sentAt;
    QString orderId;         // its order, once a read has found it (or the slot that
                             // followed it handed it over)
    bool noticedOpen = false;  // its order was found open: the line is printed once
    quint64 owner = 0;         // the leg (LegFields::Owner) whose sale it is; 0: none
    qint64 taken = 0;          // units of it taken into its leg
    qint64 beyond = 0;         // units of it filled beyond what its leg could take
};

struct OrderWatch {
    QVector<WatchedPlacement> placements;
    // Orders the watch has acted on (cancelled, taken into a leg, reported or seen to
    // its end): no slot adopts them.
    QSet<quint64> actedOn;
    // For the session's figures.
    int adoptedByTag = 0;    // watched placements whose order a slot adopted
    int cancelled = 0;       // open orders the watch asked to cancel
    int reported = 0;        // orders reported with filled units
    int takenLate = 0;       // late sales taken into their legs (one a read that found units)
};

// What the slots of all legs hold now, as the watch needs it.
struct SlotView {
    QSet<QString> waiting;  // tags of placements still unresolved in their slots
    QSet<quint64> held;     // ids of the orders the slots follow
};
SlotView slotViewOf(const QVector<const OrderTrack *> &tracks);

// What each leg may still take of its late sales, in units, by owner; a leg not
// listed takes nothing.
using LegRooms = QHash<quint64, qint64>;

struct WatchAction {
    enum class Kind {
        Cancel,  // the order is open: cancel it (`firstNotice`: print its line)
        Take,    // `units` of the leg `owner`'s sale filled at `average`: a late sale of it
        Report,  // it ended with `units` filled at `average` that no leg took: the red
                 // line and the box
        Ended,   // it ended with nothing to report: nothing to say
    };
    Kind kind = Kind::Ended;
    int leg = 0;
    QString tag;
    quint64 owner = 0;
    OrderReport order;
    bool firstNotice = false;
    qint64 units = 0;
    double average = 0;
};

struct WatchStep {
    OrderWatch watch;
    QVector<WatchAction> actions;
};

namespace Watch {

// A placement's answer was lost: it is watched from now on (idle while its slot waits).
// `owner`: the leg whose sale it is (0: an entry's buy, no leg's).
OrderWatch lost(OrderWatch w, int leg, const OrderIntent &intent, const QDateTime &sentAt, quint64 owner = 0);
// A sale its slot followed by its id, let go while the order may still trade (its leg
// ended holding fewer units than it sells): watched from now on by that id, its
// leg's all the same.
OrderWatch handedOver(OrderWatch w, int leg, const OrderIntent &intent, const QString &orderId, quint64 owner);
// A slot adopted the order bearing `tag`: its placement's watch ends.
OrderWatch adopted(OrderWatch w, const QString &tag);
// Some placement is watched that no slot waits for: the day's orders must be read.
bool due(const OrderWatch &w, const SlotView &view);
// Some placement of the leg `owner` is still watched.
bool watchesFor(const OrderWatch &w, quint64 owner);
// One good read of the day's orders, for every placement or (with `onlyOwner`) for the
// sales of one leg. A placement whose slot still waits for it is left alone, one whose
// order is not listed stays watched, and one whose order a slot follows ends silently.
// A sale's newly filled units are taken into its leg up to the leg's room (the room
// shrinks by them; a priced fill only); an open order is to be cancelled, asked again
// at every read while it stays open (its line once); a final status ends the watch,
// with a report of what was filled and taken by no leg; a record whose final figures
// do not read changes nothing. Other statuses wait.
WatchStep check(const OrderWatch &w, const OrderReports &book, const SlotView &view, LegRooms rooms = {},
                std::optional<quint64> onlyOwner = std::nullopt);
// The day's orders without those the watch has acted on.
OrderReports visible(const OrderWatch &w, const OrderReports &book);

// The console texts (the red lines add the time in front) and the box's:
// "Unfollowed Order {id} ({SIDE} {symbol}) found open, Cancelling it",
// "Unfollowed Order {id}: {SIDE} {units} {symbol} at {average}, close it in Zerodha", and
// "Late Sale {id}: {units} sold at {average}, taken into the leg".
QString openText(const WatchAction &a);
QString reportText(const WatchAction &a);
QString takenText(const WatchAction &a);
// "Unfollowed Order {id} still unknown, check Zerodha Orders" for each placement still
// watched, named by its order id or, while none was found, by its tag.
QStringList stillUnknownTexts(const OrderWatch &w);

} // namespace Watch

// The session's watch (JOL->Order_Watch), window thread. Without JOL they do nothing.
namespace OrderWatchOf {
void lost(int leg, const OrderIntent &intent, const QDateTime &sentAt, quint64 owner = 0);
void adopted(const QString &tag);
OrderReports visible(const OrderReports &book);
// At logout or when the console window closes: the red line of every placement still
// watched; the watch is empty afterwards.
void sayStillUnknown();
} // namespace OrderWatchOf
