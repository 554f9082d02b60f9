// The booking plans on their own: the lots each case books at its targets and what it
// leaves to trail, from the Parts' tables, run through the plans of the case table.
#include "trailing/booking_rules.h"
#include "trailing/trailing_cases.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace Trailing;

namespace {

// A leg of `lots` whose every booking fills: the lots of each booking, and the lots
// that trail afterwards (0 when a booking left none and ended the leg).
struct Road {
    std::vector<double> booked;
    double trailing = 0;
    bool operator==(const Road &o) const { return booked == o.booked && trailing == o.trailing; }
};

void PrintTo(const Road &r, std::ostream *os) {
    *os << "{";
    for (double b : r.booked)
        *os << b << " ";
    *os << "| trails " << r.trailing << "}";
}

Road roadOf(int caseNumber, const LotQty &bought) {
    const BookingPlan &plan = *trailingCase(caseNumber).plan;
    PlanState s;
    s.held = bought;
    s.bought = static_cast<int>(bought.count());
    std::optional<LotQty> fixed;
    bool done = false;
    Road r;
    while (booksAt(plan, done, s.bookings)) {
        const BookingSize b = sizeBooking(plan, s, fixed);
        if (plan.fixedOnce)
            fixed = b.book;
        r.booked.push_back(b.book.count());
        if (b.left.none())
            return r;
        done = plan.finishes(plan, s);
        s.held = b.left;
        ++s.bookings;
        if (r.booked.size() > 10)
            break;
    }
    r.trailing = s.held.count();
    return r;
}

struct Row {
    int lots;
    Road road;
};

void expectRoads(int caseNumber, const std::vector<Row> &rows) {
    for (const Row &row : rows)
        EXPECT_EQ(roadOf(caseNumber, LotQty::whole(row.lots, 65)), row.road)
            << "case " << caseNumber << ", " << row.lots << " lots";
}

} // namespace

TEST(BookingPlans, CaseTwoHalvesTheLotsHeldUntilOneIsLeft) {
    expectRoads(2, {
                       {2, {{1}, 1}},
                       {3, {{2}, 1}},
                       {4, {{2, 1}, 1}},
                       {5, {{3, 1}, 1}},
                       {10, {{5, 3, 1}, 1}},
                       {20, {{10, 5, 3, 1}, 1}},
                       {27, {{14, 7, 3, 2}, 1}},
                       {50, {{25, 13, 6, 3, 2}, 1}},
                   });
}

TEST(BookingPlans, CaseThreeBooksAFifthOfTheLotsBoughtFourTimes) {
    expectRoads(3, {
                       {2, {{1, 1}, 0}},
                       {3, {{1, 1, 1}, 0}},
                       {4, {{1, 1, 1, 1}, 0}},
                       {5, {{1, 1, 1, 1}, 1}},
                       {6, {{1, 1, 1, 1}, 2}},
                       {7, {{2, 2, 2, 1}, 0}},  // the fourth booking cut to the lot held
                       {8, {{2, 2, 2, 2}, 0}},
                       {9, {{2, 2, 2, 2}, 1}},
                       {10, {{2, 2, 2, 2}, 2}},
                       {11, {{2, 2, 2, 2}, 3}},
                       {12, {{3, 3, 3, 3}, 0}},
                       {27, {{6, 6, 6, 6}, 3}},
                   });
}

TEST(BookingPlans, CaseFourBooksAThirdOfTheLotsBoughtTwice) {
    expectRoads(4, {
                       {2, {{1, 1}, 0}},   {3, {{1, 1}, 1}},   {4, {{2, 2}, 0}},    {5, {{2, 2}, 1}},
                       {6, {{2, 2}, 2}},   {7, {{3, 3}, 1}},   {8, {{3, 3}, 2}},    {9, {{3, 3}, 3}},
                       {10, {{4, 4}, 2}},  {11, {{4, 4}, 3}},  {20, {{7, 7}, 6}},   {27, {{9, 9}, 9}},
                       {50, {{17, 17}, 16}},
                   });
}

TEST(BookingPlans, CaseFiveBooksHalfThenThreeTenthsOfTheLotsBought) {
    expectRoads(5, {
                       {2, {{1, 1}, 0}},   {3, {{2, 1}, 0}},   {4, {{2, 2}, 0}},    {5, {{3, 2}, 0}},
                       {6, {{3, 2}, 1}},   {7, {{4, 3}, 0}},   {8, {{4, 3}, 1}},    {9, {{5, 3}, 1}},
                       {10, {{5, 3}, 2}},  {11, {{6, 4}, 1}},  {20, {{10, 6}, 4}},  {27, {{14, 9}, 4}},
                       {50, {{25, 15}, 10}},
                   });
}

TEST(BookingPlans, SharesAreRoundedUpAsThePlansTakeThem) {
    struct Case {
        double lots;
        int half, fifth, third;
    };
    // A fifth or a third rounds up only past 0.3 of a lot: 6 / 5 = 1.2 stays 1.
    const Case cases[] = {
        {2, 1, 1, 1}, {3, 2, 1, 1}, {5, 3, 1, 2}, {6, 3, 1, 2}, {7, 4, 2, 3},
        {11, 6, 2, 4}, {12, 6, 3, 4}, {27, 14, 6, 9}, {50, 25, 10, 17},
        {1.4923076923076923, 1, 0, 1},  // 97 units of a 65-unit lot
    };
    for (const Case &c : cases) {
        EXPECT_EQ(halfUp(c.lots), c.half) << c.lots;
        EXPECT_EQ(fifthUp(c.lots), c.fifth) << c.lots;
        EXPECT_EQ(thirdUp(c.lots), c.third) << c.lots;
    }
    for (int q : {2, 3, 4, 5, 10, 11, 20, 27, 50})
        EXPECT_EQ(threeTenthsUp(q), (3 * q + 9) / 10) << q;
    // The halving that leaves the last lot: 2 or 3 lots, not 1 or 4.
    EXPECT_FALSE(halvingLeavesLastLot(1));
    EXPECT_TRUE(halvingLeavesLastLot(2));
    EXPECT_TRUE(halvingLeavesLastLot(3));
    EXPECT_FALSE(halvingLeavesLastLot(4));
}

TEST(BookingPlans, ABookingNeverSellsMoreThanIsHeldAndLeavesWhatIsHeldBeyondIt) {
    // The broker's count after a partial sale: 97 units. Case 2 books one lot and leaves
    // the 32 units beyond it; case 4's size fixed at 2 lots sells the 97 units.
    PlanState s;
    s.held = LotQty::ofUnits(97, 65);
    s.bought = 3;
    const BookingSize half = sizeBooking(*trailingCase(2).plan, s, std::nullopt);
    EXPECT_EQ(half.book.units, 65);
    EXPECT_EQ(half.left.units, 32);
    const BookingSize third = sizeBooking(*trailingCase(4).plan, s, LotQty::whole(2, 65));
    EXPECT_EQ(third.book.units, 97);
    EXPECT_TRUE(third.left.none());
    EXPECT_EQ(third.book.text(), "1.4923076923076923");
}

TEST(BookingPlans, TheirWordsAndTheNamesOfTheirBookings) {
    struct Case {
        int number;
        const char *label;
        std::vector<const char *> names;  // of the 1st, 2nd .. booking
    };
    const Case cases[] = {
        {2, "Half", {"1 Half", "2 Half", "5 Half"}},
        {3, "20%", {"First 20%", "Second 20%", "Third 20%", "Fourth 20%"}},
        {4, "33%", {"First 33%", "Second 33%"}},
        {5, "50_30_20%", {"First 50%", "Second 30%"}},
    };
    for (const Case &c : cases) {
        const TrailingCase &t = trailingCase(c.number);
        ASSERT_NE(t.plan, nullptr) << c.number;
        EXPECT_EQ(t.onHit, OnHit::Book);
        EXPECT_STREQ(t.plan->label, c.label);
        for (size_t i = 0; i < c.names.size(); ++i) {
            const int bookings = c.number == 2 && i == 2 ? 4 : static_cast<int>(i);
            EXPECT_EQ(bookedName(*t.plan, bookings), c.names[i]) << c.number;
        }
    }
    EXPECT_EQ(trailingCase(1).plan, nullptr);
    EXPECT_EQ(trailingCase(6).plan, nullptr);
}
