/*
 * Sends placements and cancellations through the shared `kite` client and turns exceptions into
 * results the caller can act on. A placement ends as Placed, Refused or Unknown, and
 * SendOutcome::track carries that into the order's track. Unknown placements are also handed to
 * the order watch, since such an order may exist.
 */
#include "broker/order_send.h"

#include "shell/clock.h"
#include "shell/globals.h"
#include "shell/order_tag.h"
#include "shell/order_watch.h"

bool SendOutcome::madeNoOrder() const {
    if (kind != Kind::Refused || !refusal)
        return false;
    // Other refusals, such as a network or token failure, give false, so track() records them as
    // refused rather than declined.
    const KiteError k = refusal->kind();
    return k == KiteError::Input || k == KiteError::Order;
}

OrderTrack SendOutcome::track(const OrderTrack &before, const OrderIntent &intent) const {
    // The track must carry the tag that was really sent, not the one in the caller's intent.
    OrderIntent tagged = intent;
    tagged.tag = tag;
    switch (kind) {
    case Kind::Placed:
        return Orders::placed(before, tagged, id);
    case Kind::Refused:
        return madeNoOrder() ? Orders::declined(before) : Orders::refused(before, tagged);
    case Kind::Unknown:
        break;
    }
    return Orders::unanswered(before, tagged, sent);
}

namespace {

SendOutcome send(const OrderForm &form) {
    SendOutcome out;
    out.sent = Clock::now();
    out.tag = form.tag.value_or(QString());
    if (!kite) {
        out.kind = SendOutcome::Kind::Refused;
        out.refusal = KiteException("No broker client", "NetworkException");
        return out;
    }
    try {
        out.id = kite->place_order(form);
        // An id that cannot be followed is as good as no answer.
        out.kind = orderIdValue(out.id) ? SendOutcome::Kind::Placed : SendOutcome::Kind::Unknown;
    } catch (const KiteException &e) {
        // Only a request that surely never became an order keeps its exception as the refusal.
        out.kind = e.maybeSent() ? SendOutcome::Kind::Unknown : SendOutcome::Kind::Refused;
        if (!e.maybeSent())
            out.refusal = e;
    } catch (const std::exception &) {
        // Nothing here tells whether the request went out, so the order is treated as possibly
        // made.
        out.kind = SendOutcome::Kind::Unknown;
    }
    return out;
}

} // namespace

SendOutcome sendOrder(OrderForm form, int leg, quint64 owner) {
    form.tag = OrderTags::next();
    const SendOutcome out = send(form);
    // An order that a lost answer may have made is looked for to the end of the session.
    if (out.kind == SendOutcome::Kind::Unknown)
        OrderWatchOf::lost(leg,
                           {form.tradingsymbol, form.transaction_type == "SELL" ? OrderSide::Sell : OrderSide::Buy,
                            form.quantity, out.tag},
                           out.sent, owner);
    return out;
}

bool sendCancel(OrderTrack &t) {
    if (!kite)
        return false;
    try {
        // If cancel_order throws, `t` is not assigned. False thus covers a lost answer too and
        // does not prove that the order still stands.
        t = Orders::cancelAnswered(t, kite->cancel_order(KiteApp::VARIETY_REGULAR, t.heldId().value_or(QString())));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

QString strayOrderText(const OrderReport &stray) {
    return QString("Order (%1) of %2 found in Zerodha Orders is not followed, Check Zerodha Orders & Positions")
        .arg(stray.id, stray.symbol);
}
