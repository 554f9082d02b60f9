#pragma once
// Sending an order or its cancellation to the broker, for every order slot (the entry's
// buy, the exit's and the booking's sells): what counts as placed, refused or unknown
// is decided here once, and the slot's track follows from it.
#include "broker/kite_app.h"
#include "shell/order_track.h"

#include <QDateTime>
#include <QString>
#include <optional>

struct SendOutcome {
    enum class Kind {
        Placed,   // the broker answered with the new order's id
        Refused,  // nothing was made: the broker refused it, or it never went out
        Unknown,  // the order may exist though no answer says so: look for it
    };
    Kind kind = Kind::Unknown;
    QString id;                            // Placed
    std::optional<KiteException> refusal;  // Refused: why
    QDateTime sent;                        // when the request left
    QString tag;                           // the tag the order went out with

    // The broker's answer says no order was made (an input or order refusal), so the
    // slot owes no read of the day's orders before its next placement.
    bool madeNoOrder() const;
    // The slot's track after this send of `intent` (which takes the send's tag).
    OrderTrack track(const OrderTrack &before, const OrderIntent &intent) const;
};

// Places `form`, for the index `leg`, through the program's broker client, with a tag
// of its own (shell/order_tag.h) so that its order is known by it in the day's orders.
// Without a client nothing goes out (a transport refusal); any other failure that may
// have come after the request left is an unknown outcome, never a refusal, and the
// placement is watched from then on (shell/order_watch.h), as the sale of the leg
// `owner` when it is one (LegFields::Owner).
SendOutcome sendOrder(OrderForm form, int leg, quint64 owner = 0);

// Asks the broker to cancel the regular order `t` holds; true when the broker answered
// (the track then knows the cancellation was sent). Whether the order did cancel is
// for the next read of the day's orders to say.
bool sendCancel(OrderTrack &t);

// The red line's text for an order of the slot's symbol that the broker holds and the
// slot cannot take over.
QString strayOrderText(const OrderReport &stray);
