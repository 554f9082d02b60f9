#include "broker/order_send.h"

#include "shell/clock.h"
#include "shell/globals.h"

OrderTrack SendOutcome::track(const OrderTrack &before, const OrderIntent &intent) const {
    switch (kind) {
    case Kind::Placed:
        return Orders::placed(before, intent, id);
    case Kind::Refused:
        return Orders::refused(before, intent);
    case Kind::Unknown:
        break;
    }
    return Orders::unanswered(before, intent, sent);
}

SendOutcome sendOrder(const OrderForm &form) {
    SendOutcome out;
    out.sent = Clock::now();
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
        out.kind = e.maybeSent() ? SendOutcome::Kind::Unknown : SendOutcome::Kind::Refused;
        if (!e.maybeSent())
            out.refusal = e;
    } catch (const std::exception &) {
        out.kind = SendOutcome::Kind::Unknown;
    }
    return out;
}

bool sendCancel(OrderTrack &t) {
    if (!kite)
        return false;
    try {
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
