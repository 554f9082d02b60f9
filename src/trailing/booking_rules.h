#pragma once
// The booking plans of the partial-booking cases, free of widgets and state records:
// how many lots a booking sells, what it leaves, when a case's bookings are done and
// how the booked line names each booking. A plan is a row of the trailing cases'
// table (trailing_cases.h); the pass, the booking order, its fill and the endings are
// one for every plan.
#include "shell/lot_qty.h"

#include <QString>
#include <optional>

namespace Trailing {

// What a plan reads of the leg when it sizes a booking or judges its fill.
struct PlanState {
    LotQty held;       // the lots held before the sale
    int bought = 0;    // the lots bought at the fill
    int bookings = 0;  // the trail count: bookings filled so far while the plan books
};

struct BookingPlan {
    const char *label;      // the booking order's word: "Half" in "Book Half Profit Qty."
    const char *stages[4];  // the booked line's name of the 1st to 4th booking ("First 20%");
                            // none: the booking's number and the label ("2 Half")
    int bookings;           // bookings before the trail-only stage; 0: as many as `finishes` allows
    bool fixedOnce;         // the first placement fixes the size for every booking of the leg
    int (*size)(const PlanState &s);                          // the plan's size, in whole lots
    bool (*finishes)(const BookingPlan &p, const PlanState &s);  // a fill that leaves lots ends the bookings
};

// Rounded-up shares of a count of lots, as the plans take them: the whole part of the
// share, plus one when its fraction is above 0 (halves), above 0.3 (fifths, thirds).
// Whole counts give ceil(n / 2), floor((n + 3) / 5) and ceil(n / 3).
int halfUp(double lots);
int fifthUp(double lots);
int thirdUp(double lots);
// ceil(3n / 10) of a whole count.
int threeTenthsUp(int lots);
// Half of these lots lies strictly between 0.5 and 2: with whole lots, 2 or 3 lots,
// the halving that leaves the last lot.
bool halvingLeavesLastLot(double lots);

// The plan places a booking at a target hit: its bookings are not finished and, for a
// plan with a number of bookings, fewer than that have filled.
bool booksAt(const BookingPlan &plan, bool finished, int bookings);

// A booking as placed: the plan's size (at least one lot), or the size `fixed` earlier
// in the leg, never more than the lots held; and the lots it leaves.
struct BookingSize {
    LotQty book;
    LotQty left;
};
BookingSize sizeBooking(const BookingPlan &plan, const PlanState &s, const std::optional<LotQty> &fixed);
// The lots a booking leaves: the lots held less the lots booked, none below zero.
LotQty lotsLeft(const LotQty &held, const LotQty &book);

// The booked line's name of the booking that follows `bookings` filled ones.
QString bookedName(const BookingPlan &plan, int bookings);

} // namespace Trailing
