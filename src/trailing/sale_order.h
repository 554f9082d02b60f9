#pragma once
// One routine for the limit sells of a trailing leg: the exit order and the booking
// order of the booking cases. It prices the sale by the exit price rule, checks the
// broker's position (REAL), places one SELL on the slot's order track (a paper id in
// PAPER), and follows the order pass by pass: the day's orders under the leg's
// no-response budget, the OPEN countdown and the cancellation. What differs between
// the two sales (the slot, the lines, whether a real fill moves the reference price)
// is a parameter; what a placement, fill, rejection or cancellation does to the leg is
// the caller's (SaleHooks).
#include "shell/lot_qty.h"
#include "shell/order_track.h"

#include <QString>
#include <functional>
#include <optional>

namespace Trailing {

struct Pass;

// The console texts of one sale (each after "{time}, Tr-SL {symbol} ").
struct SaleTexts {
    QString priceTag;        // "NF(C1-Exit)": the price line's tag
    QString firstOpen;       // the first OPEN poll; "{lots}" and "{count}" are filled in
    QString countdownSpent;  // the twelfth OPEN poll, before the cancellation
    QString cancelRefused;   // a cancellation that failed
    QString unanswered;      // (red) a placement whose answer was lost
    QString found;           // (red) the order of a lost answer turned up; "%1" its id
};

struct SaleOrder {
    OrderTrack *slot = nullptr;
    // Where the sale keeps the lots it was placed for (after the positions check), so
    // that its fill is settled with them in whichever pass it is seen.
    LotQty *lots = nullptr;
    QString paperId;
    SaleTexts texts;
    // A REAL fill moves the reference price as well as the fill price (bookings); a
    // PAPER fill always does.
    bool realFillMovesReference = false;
};

// How a placement went.
struct Placement {
    enum class Kind {
        Placed,      // the order is followed; poll it after the pause
        Unresolved,  // the answer was lost: the order may exist; poll after the pause
        Adopted,     // before placing, an order of an earlier unsettled placement turned
                     // up and is followed instead; `step` holds its state
        Failed,      // nothing was placed (a refusal, a failed check or read)
        NoPosition,  // the broker holds none of the lots: nothing was placed
        Ended,       // the read before placing found a late sale of the leg that took
                     // what it was to sell (it may have ended the leg): nothing was placed
    };
    Kind kind = Kind::Failed;
    LotQty lots;     // the lots placed (REAL: as the positions check left them)
    OrderStep step;  // Adopted
    // The positions check found fewer lots than asked for at the broker: its count.
    std::optional<LotQty> brokerHolds;
};

// Prints the price line, sets NF_Book_At, checks the position (REAL) and places one
// SELL of `lots` on the slot. Nothing is placed while the slot may hold an order.
Placement placeSale(Pass &p, SaleOrder &o, const LotQty &lots);

// What a poll of the sale found, after it acted on OPEN (countdown, cancellation).
struct SalePoll {
    enum class Kind {
        None,             // nothing to settle in this pass
        Complete,         // filled: NF_Book_At holds the fill price
        Rejected,
        Cancelled,        // by the broker ("2nd") or by the routine ("1st")
        PlacementFailed,  // a lost answer's order did not turn up in time
    };
    Kind kind = Kind::None;
    bool adopted = false;      // the order of a lost answer was found in this poll
    double limit = 0;          // the limit of the order followed (adopted: its own)
    QString orderId;           // the order followed (also when this poll ended it)
    QString attempt;           // Cancelled: "1st" or "2nd"
    qint64 filledUnits = 0;    // Cancelled: units sold before the cancellation
    // Complete: the fill price; Cancelled with units sold: their average price. The
    // poll writes no field with it: the owner does, as part of settling the sale.
    double averagePrice = 0;
    bool movesReference = false;  // Complete: the fill price is the next reference too
};

// Polls the sale once: the day's orders (REAL) or the live bid (PAPER). A final
// outcome leaves the order done on the slot until its owner has settled it.
SalePoll pollSale(Pass &p, SaleOrder &o);
// Acts on an order step found outside the poll (an adoption before placing).
SalePoll actOnStep(Pass &p, SaleOrder &o, const OrderStep &s);

// What the owner of a sale does with each turn of it. A hook of a final outcome
// (filled, rejected, cancelled) reads all it needs before it changes anything; the slot
// is released only once it has returned, so a hook that fails leaves the order done
// and the next pass settles it, once.
struct SaleHooks {
    std::function<void(const LotQty &brokerHolds)> lowered;  // the positions check found fewer
                                                             // lots at the broker (optional)
    std::function<void()> sent;    // an order went out or may have, its lots kept (optional)
    std::function<void(double limit)> placed;  // the order is followed: its "Tried at" line
    std::function<void()> failed;  // nothing is pending: the placement failed
    std::function<void(const SalePoll &)> filled;  // the fill price in averagePrice
    std::function<void()> rejected;
    std::function<void(const SalePoll &)> cancelled;  // with what was sold before it
};

// Places the sale of `lots` and, when an order went out, follows it in the same pass
// after the 0.5 s pause. The broker holding none of the lots ends the leg without an
// order (no-position ending).
void placeAndFollow(Pass &p, SaleOrder &o, const LotQty &lots, const SaleHooks &h);
// Follows the pending sale once.
void followSale(Pass &p, SaleOrder &o, const SaleHooks &h);

} // namespace Trailing
