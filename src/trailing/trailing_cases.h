#pragma once
// The trailing cycles that manage an open leg from the fill of its buy to its exit.
// NIFTY_C1Tr .. SENSEX_C6Tr are eighteen names of one pass over (leg, case): the index
// table (index_info.h) holds what differs between the legs, the case table below what
// differs between the cases.
#include "shell/index_info.h"
#include "shell/order_watch.h"

#include <QString>

struct LegFields;

namespace Trailing {

// What a target hit that stands does.
enum class OnHit {
    TrailStep,  // the stops and both targets move one step (case 1)
    SellAll,    // the 100 % booking: every lot held is sold by the exit order (case 6)
    Book,       // the case's booking plan books part of the lots (cases 2 to 5), then,
                // once its bookings are done, the trail step
};

// The partial-booking rules of a booking case (booking_rules.h); a case without one
// books nothing.
struct BookingPlan;

struct TrailingCase {
    int number;                // 1 .. 6
    const char *bookLogic;     // Book_Logic_NFTr: "Case1_MinQty" ..
    const char *labelSuffix;   // after the leg's stem in A13: "", "20%", "100%" ..
    int paperBookingNo;        // last two digits of the paper booking id; 0: none
    int paperExitNo;           // last two digits of the paper exit id
    const char *bookingTag;    // "50%" in "NF(C2-50%)"; empty: no booking
    OnHit onHit;
    const BookingPlan *plan;   // the booking plan (cases 2 to 5)
};

// Case 1 .. 6; any other number gives case 1.
const TrailingCase &trailingCase(int number);

// A13's label: the leg's stem and the case's suffix ("NF", "BNF20%", "SNX100%").
QString caseLabel(Leg leg, const TrailingCase &c);
// The start banner's tag: "( C1 )".
QString bannerTag(const TrailingCase &c);
// The exit price line's tag: "NF(C1-Exit)".
QString exitTag(Leg leg, const TrailingCase &c);
// The booking price line's tag: "NF(C2-50%)".
QString bookingTag(Leg leg, const TrailingCase &c);
// A paper order id: the leg's stem, "000" and two digits ("111100001", "333300010").
QString paperOrderId(Leg leg, int number);

} // namespace Trailing

// Starts the named case for a leg: its first pass runs now, for the leg's present
// generation; each pass that leaves the leg open schedules the next one ZDelay ms
// after it ends. A pass scheduled for an older generation does nothing.
void startTrailingCase(int leg, int caseNumber);
// "NIFTY_C1Tr" .. "SENSEX_C6Tr".
QString trailingCaseName(int leg, int caseNumber);

// One pass of a leg's case, for the leg's present generation (as a scheduled pass runs).
void trailingPass(int leg, int caseNumber);

// The late sales of the real legs (shell/order_watch.h), for the watch's driver: what
// each leg may still take, and the taking of one into its leg, open or ended. A take
// that leaves an open leg no lot ends it as its final sale does; it throws when it
// cannot be settled now (the balance cell does not read), having changed nothing.
LegRooms lateSaleRooms();
void takeLateSale(const WatchAction &a);
