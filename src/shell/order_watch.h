#pragma once
// The watch of unfollowed placements. A real placement whose answer was lost may make
// an order at the broker long after its slot stopped waiting for it (the slot gives up
// kLateWindowMs after sending, shell/order_track.h): such an order would be a second
// sale, or a buy that no leg holds. So every placement whose outcome was unknown is
// kept here until its order, found by its tag, reaches a final status. While its slot
// still waits for it (unresolved) the slot alone looks for it; once the slot has let it
// go, the watch acts on it: an order found open is cancelled, units found filled are
// reported to the trader (they change no leg's figures), and a placement whose order
// never showed is named at the end of the session.
//
// One owner per order: the watch acts only on an order that no slot has adopted, and
// once it has acted on an order no slot adopts it (the slots see the day's orders
// through visible()). A slot that adopts its own placement's order by tag ends that
// placement's watch (adopted()).
//
// Widget-free and clock-free: each rule returns the new watch and what to do, so the
// rules read as a table of (watch, the slots' view, the broker's report) -> actions.
// The driver (dialogs/unfollowed_orders.h) reads the day's orders off the window
// thread, and acts and prints on it.
#include "shell/order_track.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

struct WatchedPlacement {
    int leg = 0;             // the index it was placed for: its box
    OrderIntent intent;      // symbol, side, units and the tag it went out with
    QDateTime sentAt;
    QString orderId;         // its order, once a read has found it
    bool noticedOpen = false;      // its order was found open: the line is printed once
    bool cancelAnswered = false;   // the broker answered its cancellation
};

struct OrderWatch {
    QVector<WatchedPlacement> placements;
    // Orders the watch has acted on (cancelled, reported or seen to its end): no slot
    // adopts them.
    QSet<quint64> actedOn;
    // For the session's figures.
    int adoptedByTag = 0;    // watched placements whose order a slot adopted
    int cancelled = 0;       // open orders the watch asked to cancel
    int reported = 0;        // orders reported with filled units
};

// What the slots of all legs hold now, as the watch needs it.
struct SlotView {
    QSet<QString> waiting;  // tags of placements still unresolved in their slots
    QSet<quint64> held;     // ids of the orders the slots follow
    // Tags of placements that an open leg's sale slot let go unresolved and still looks
    // for before its next placement: an order of one of them found filled sold the
    // leg's own lots, and is that slot's to take over and settle, not the watch's to
    // report (the trader would be told to close a sale that closed the leg).
    QSet<QString> claimed;
};
// `openLegSales`: the sale slots of the legs that are open; their unsettled placements
// are claimed.
SlotView slotViewOf(const QVector<const OrderTrack *> &tracks,
                    const QVector<const OrderTrack *> &openLegSales = {});

struct WatchAction {
    enum class Kind {
        Cancel,  // the order is open: cancel it (`firstNotice`: print its line)
        Report,  // it ended with `units` filled at `average`: the red line and the box
        Ended,   // it ended with nothing filled: nothing to say
    };
    Kind kind = Kind::Ended;
    int leg = 0;
    QString tag;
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
OrderWatch lost(OrderWatch w, int leg, const OrderIntent &intent, const QDateTime &sentAt);
// A slot adopted the order bearing `tag`: its placement's watch ends.
OrderWatch adopted(OrderWatch w, const QString &tag);
// Some placement is watched that no slot waits for: the day's orders must be read.
bool due(const OrderWatch &w, const SlotView &view);
// One good read of the day's orders. A placement whose slot still waits for it is
// left alone, one whose order is not listed stays watched, and one whose order a slot
// follows ends silently. An open order is to be cancelled (once answered, it is not
// asked again); a final status ends the watch, with a report when units were filled,
// except that a claimed placement's filled order stays watched for its slot; a record
// whose final figures do not read changes nothing. Other statuses wait.
WatchStep check(const OrderWatch &w, const OrderReports &book, const SlotView &view);
// The broker answered the cancellation of the order of `tag`.
OrderWatch cancelAnswered(OrderWatch w, const QString &tag);
// The day's orders without those the watch has acted on.
OrderReports visible(const OrderWatch &w, const OrderReports &book);

// The console texts (the red lines add the time in front) and the box's:
// "Unfollowed Order {id} ({SIDE} {symbol}) found open, Cancelling it", and
// "Unfollowed Order {id}: {SIDE} {units} {symbol} at {average}, close it in Zerodha".
QString openText(const WatchAction &a);
QString reportText(const WatchAction &a);
// "Unfollowed Order {id} still unknown, check Zerodha Orders" for each placement still
// watched, named by its order id or, while none was found, by its tag.
QStringList stillUnknownTexts(const OrderWatch &w);

} // namespace Watch

// The session's watch (JOL->Order_Watch), window thread. Without JOL they do nothing.
namespace OrderWatchOf {
void lost(int leg, const OrderIntent &intent, const QDateTime &sentAt);
void adopted(const QString &tag);
OrderReports visible(const OrderReports &book);
// At logout or when the console window closes: the red line of every placement still
// watched; the watch is empty afterwards.
void sayStillUnknown();
} // namespace OrderWatchOf
