#include "trailing/booking_rules.h"

#include <algorithm>
#include <cmath>

namespace Trailing {

namespace {

// The whole part of `share`, plus one when its fraction is above `threshold`.
int roundedUp(double share, double threshold) {
    const double whole = std::floor(share);
    return static_cast<int>(whole) + (share - whole > threshold ? 1 : 0);
}

} // namespace

int halfUp(double lots) { return roundedUp(lots / 2.0, 0.0); }

int fifthUp(double lots) { return roundedUp(lots / 5.0, 0.3); }

int thirdUp(double lots) { return roundedUp(lots / 3.0, 0.3); }

int threeTenthsUp(int lots) { return (3 * lots) / 10 + ((3 * lots) % 10 != 0 ? 1 : 0); }

bool halvingLeavesLastLot(double lots) {
    const double half = lots / 2.0;
    return half > 0.5 && half < 2.0;
}

bool booksAt(const BookingPlan &plan, bool finished, int bookings) {
    return !finished && (plan.bookings == 0 || bookings < plan.bookings);
}

LotQty lotsLeft(const LotQty &held, const LotQty &book) { return held.minus(book); }

BookingSize sizeBooking(const BookingPlan &plan, const PlanState &s, const std::optional<LotQty> &fixed) {
    BookingSize b;
    // At least one lot: a share that rounds to none would leave the hit unbooked.
    b.book = fixed ? *fixed : LotQty::whole(std::max(1, plan.size(s)), s.held.lotSize);
    // A booking never sells more than is held: the last one takes what is left.
    if (b.book.units > s.held.units)
        b.book = s.held;
    b.left = lotsLeft(s.held, b.book);
    return b;
}

QString bookedName(const BookingPlan &plan, int bookings) {
    if (bookings >= 0 && bookings < 4 && plan.stages[bookings])
        return plan.stages[bookings];
    return QString("%1 %2").arg(bookings + 1).arg(plan.label);
}

} // namespace Trailing
