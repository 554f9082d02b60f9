#include "trailing/trailing_cases.h"

#include "shell/globals.h"
#include "shell/main_window.h"
#include "trailing/booking_rules.h"
#include "trailing/trailing_internal.h"

#include <QPointer>
#include <QTimer>
#include <array>

namespace Trailing {

namespace {

// The booking plans: case 2 halves the lots held until one is left; case 3 books a
// fifth of the lots bought four times, case 4 a third twice (each size fixed at the
// first placement); case 5 books half of the lots held, then three tenths of the lots
// bought, sized at each placement.
int halfOfHeld(const PlanState &s) { return halfUp(s.held.count()); }
int fifthOfHeld(const PlanState &s) { return fifthUp(s.held.count()); }
int thirdOfHeld(const PlanState &s) { return thirdUp(s.held.count()); }
int halfThenThreeTenths(const PlanState &s) {
    return s.bookings == 0 ? halfUp(s.held.count()) : threeTenthsUp(s.bought);
}
bool lastLotLeft(const BookingPlan &, const PlanState &s) { return halvingLeavesLastLot(s.held.count()); }
bool lastOfItsBookings(const BookingPlan &p, const PlanState &s) { return s.bookings + 1 >= p.bookings; }

const BookingPlan halfPlan{"Half", {}, 0, false, halfOfHeld, lastLotLeft};
const BookingPlan fifthPlan{"20%", {"First 20%", "Second 20%", "Third 20%", "Fourth 20%"}, 4, true,
                            fifthOfHeld, lastOfItsBookings};
const BookingPlan thirdPlan{"33%", {"First 33%", "Second 33%"}, 2, true, thirdOfHeld, lastOfItsBookings};
const BookingPlan fiftyThirtyPlan{"50_30_20%", {"First 50%", "Second 30%"}, 2, false, halfThenThreeTenths,
                                  lastOfItsBookings};

const std::array<TrailingCase, 6> &cases() {
    static const std::array<TrailingCase, 6> t{{
        {1, "Case1_MinQty", "", 0, 1, "", OnHit::TrailStep, nullptr},
        {2, "Case2_50BalQty", "", 2, 3, "50%", OnHit::Book, &halfPlan},
        {3, "Case3_20IniQty", "20%", 4, 5, "20%", OnHit::Book, &fifthPlan},
        {4, "Case4_33IniQty", "33%", 6, 7, "33%", OnHit::Book, &thirdPlan},
        {5, "Case5_50IniQty", "50%", 8, 9, "503020%", OnHit::Book, &fiftyThirtyPlan},
        {6, "Case6_100IniQty", "100%", 0, 10, "", OnHit::SellAll, nullptr},
    }};
    return t;
}

// Each leg has one pending pass at most: its own single-shot timer, re-armed by each
// pass that leaves the leg open.
QTimer *passTimer(Leg leg) {
    static std::array<QPointer<QTimer>, LEG_COUNT> timers;
    QPointer<QTimer> &t = timers[static_cast<size_t>(leg)];
    if (!t) {
        t = new QTimer(Win);
        t->setSingleShot(true);
    }
    return t;
}

} // namespace

const TrailingCase &trailingCase(int number) {
    return cases()[static_cast<size_t>(number >= 1 && number <= 6 ? number - 1 : 0)];
}

QString caseLabel(Leg leg, const TrailingCase &c) { return QString(indexInfo(leg).prefix) + c.labelSuffix; }

QString bannerTag(const TrailingCase &c) { return QString("( C%1 )").arg(c.number); }

QString exitTag(Leg leg, const TrailingCase &c) { return QString("%1(C%2-Exit)").arg(indexInfo(leg).prefix).arg(c.number); }

QString bookingTag(Leg leg, const TrailingCase &c) {
    return QString("%1(C%2-%3)").arg(indexInfo(leg).prefix).arg(c.number).arg(c.bookingTag);
}

QString paperOrderId(Leg leg, int number) {
    return QString(indexInfo(leg).paperIdStem) + "000" + QString("%1").arg(number, 2, 10, QChar('0'));
}

void schedulePass(Leg leg, int caseNumber, quint64 generation, int delayMs) {
    if (!Win)
        return;
    QTimer *t = passTimer(leg);
    t->disconnect();
    QObject::connect(t, &QTimer::timeout, t, [leg, caseNumber, generation] { runPass(leg, caseNumber, generation); });
    t->start(delayMs);
}

void cancelPass(Leg leg) {
    if (Win)
        passTimer(leg)->stop();
}

} // namespace Trailing

QString trailingCaseName(int leg, int caseNumber) {
    return QString("%1_C%2Tr").arg(indexInfo(leg).name).arg(caseNumber);
}

void trailingPass(int leg, int caseNumber) {
    if (!JOL || leg < 0 || leg >= LEG_COUNT)
        return;
    Trailing::runPass(static_cast<Leg>(leg), caseNumber, JOL->leg[static_cast<size_t>(leg)].Generation);
}

void startTrailingCase(int leg, int caseNumber) { trailingPass(leg, caseNumber); }
