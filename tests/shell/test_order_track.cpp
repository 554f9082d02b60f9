// The order slot's rules as a table of (state, the broker's report) -> state: the
// open countdown, the final statuses, a cancellation that loses its race, a partial
// fill, a lost answer's order adopted or waited for, and the read a placement needs
// after a refused or unresolved one. Buy (entry) and sell (exit, booking) slots alike.
#include "shell/order_track.h"
#include "support/param_name.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using Event = OrderStep::Event;
using Phase = OrderTrack::Phase;

const QString kCall = "NIFTY26DEC22000CE";
// The offset of 19800 seconds is 5 hours 30 minutes. The tests give their times relative to this
// moment, so none depends on the machine's clock or time zone.
const QDateTime kSent(QDate(2026, 12, 17), QTime(10, 0), QTimeZone(19800));

// Builds a readable broker record. Filled units follow the status: a complete order has filled its
// whole quantity, any other status none, so partial fills are set by the caller. The average price
// is present whatever the status, and tests of a missing price have to remove it.
OrderReport report(const QString &id, OrderStatus status, qint64 units = 195, OrderSide side = OrderSide::Buy,
                   const QString &symbol = kCall) {
    OrderReport r;
    r.id = id;
    r.idValue = orderIdValue(id).value_or(0);
    r.status = status;
    r.symbol = symbol;
    r.side = side;
    r.quantity = units;
    r.filled = status == OrderStatus::Complete ? units : 0;
    r.average = 101.5;
    r.price = 104.5;
    return r;
}

const OrderIntent kBuy{kCall, OrderSide::Buy, 195};
const OrderIntent kSell{kCall, OrderSide::Sell, 130};

// An order placed and answered with an id, with the countdown moved to the point a row needs. The
// default id equals kId below, so a report made with kId is a report of this order.
OrderTrack pending(const QString &id = "250101000000001", int waitOpen = OrderTrack::kOpenPolls) {
    OrderTrack t = Orders::placed(OrderTrack(), kBuy, id);
    t.waitOpen = waitOpen;
    return t;
}

// A placement sent at kSent whose answer was lost. The slot counts as having done its first read,
// and the ids in seen are the orders it knew before sending.
OrderTrack unresolved(const OrderIntent &intent = kBuy, const QSet<quint64> &seen = {}) {
    OrderTrack t;
    t.seen = seen;
    t.readBeforePlacing = false;
    return Orders::unanswered(t, intent, kSent);
}

// The same order as kBuy, but carrying a placement tag, by which the broker's record can be
// recognised.
const OrderIntent kTaggedBuy{kCall, OrderSide::Buy, 195, "J0RS0001"};

OrderReport tagged(OrderReport r, const QString &tag) {
    r.tag = tag;
    return r;
}

// The record as the broker may write it: no average price, or no readable filled units.
OrderReport withoutAverage(OrderReport r, std::optional<qint64> filled = std::nullopt) {
    r.average.reset();
    if (filled)
        r.filled = *filled;
    return r;
}

OrderReport filledUnreadable(OrderReport r) {
    r.filled.reset();
    return r;
}

// One step of the slot: the track before, the broker's list, the time since sending, and what must
// come out. A count of -1 means the step has no countdown number to show.
struct Row {
    const char *name;
    OrderTrack before;
    OrderReports book;
    qint64 msAfterSent;
    Event event;
    Phase phase;
    int waitOpen;        // after the step
    bool adopted = false;
    int count = -1;
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

class TrackTable : public ::testing::TestWithParam<Row> {};

TEST_P(TrackTable, NextStep) {
    const Row &row = GetParam();
    const OrderStep s = Orders::next(row.before, row.book, kSent.addMSecs(row.msAfterSent));
    EXPECT_EQ(s.event, row.event);
    EXPECT_EQ(s.track.phase, row.phase);
    EXPECT_EQ(s.track.waitOpen, row.waitOpen);
    EXPECT_EQ(s.adopted, row.adopted);
    EXPECT_EQ(s.count, row.count);
    // Ids from an unreadable book must not be noted as seen, or a later good read could pass over
    // the slot's own order. The early return skips the seen check below, which would demand the
    // opposite.
    if (row.event == Event::Unreadable) {
        // The read counts as failed: the track is exactly as it was before it.
        EXPECT_EQ(s.track.seen, row.before.seen);
        EXPECT_EQ(s.track.id, row.before.id);
        EXPECT_EQ(s.track.last, row.before.last);
        EXPECT_FALSE(s.track.result.has_value());
        return;
    }
    // Ids are noted whatever the outcome, even for an idle slot or a failed placement, because a
    // later match on symbol, side and units must not pick up an old order.
    for (const OrderReport &r : row.book)
        EXPECT_TRUE(s.track.seen.contains(r.idValue)) << "every listed id is seen: " << r.id.toStdString();
    if (row.event == Event::Complete || row.event == Event::Rejected || row.event == Event::Cancelled) {
        ASSERT_TRUE(s.track.result.has_value());
        EXPECT_EQ(s.track.heldId(), s.track.id) << "the id is held until the owner releases it";
        EXPECT_TRUE(s.track.orderMayExist());
    }
}

const QString kId = "250101000000001";

// The countdown shows the value before the step and stores one less: 10 shows 10 and leaves 9, 0
// shows 0 and leaves -1, and at -1 the step asks for the cancellation without showing a number. An
// adopted order takes its first countdown step at once, hence 9 left and 10 shown. The minute ends
// at exactly 60000 ms; at 59999 ms the slot still waits. Without a matching tag, an order is
// adopted only if symbol, side and units agree, its id is new and it carries no other placement's
// tag.
INSTANTIATE_TEST_SUITE_P(
    Orders, TrackTable,
    ::testing::Values(
        Row{"first OPEN poll shows 10", pending(), {report(kId, OrderStatus::Open)}, 0, Event::Open, Phase::Pending, 9,
            false, 10},
        Row{"eleventh OPEN poll shows 0", pending(kId, 0), {report(kId, OrderStatus::Open)}, 0, Event::Open,
            Phase::Pending, -1, false, 0},
        Row{"twelfth OPEN poll asks for the cancellation", pending(kId, -1), {report(kId, OrderStatus::Open)}, 0,
            Event::CancelDue, Phase::Pending, -1},
        Row{"complete", pending(), {report("7", OrderStatus::Open), report(kId, OrderStatus::Complete)}, 0,
            Event::Complete, Phase::Done, 10},
        Row{"rejected", pending(), {report(kId, OrderStatus::Rejected)}, 0, Event::Rejected, Phase::Done, 10},
        Row{"cancelled by the broker", pending(kId, 4), {report(kId, OrderStatus::Cancelled)}, 0, Event::Cancelled,
            Phase::Done, 4},
        Row{"another status does not move the countdown", pending(kId, 6),
            {[] { OrderReport r = report(kId, OrderStatus::Other); r.statusText = "OPEN PENDING"; return r; }()}, 0,
            Event::None, Phase::Pending, 6},
        Row{"not listed", pending(kId, 6), {report("250101000000002", OrderStatus::Complete)}, 0, Event::None,
            Phase::Pending, 6},
        Row{"ids compare as whole numbers", pending("000250101000000001"), {report(kId, OrderStatus::Complete)}, 0,
            Event::Complete, Phase::Done, 10},
        Row{"cancel answered, then COMPLETE: the cancellation lost the race",
            Orders::cancelAnswered(pending(kId, -1), kId), {report(kId, OrderStatus::Complete)}, 0, Event::Complete,
            Phase::Done, -1},
        Row{"unresolved, nothing yet, inside the minute", unresolved(), {report("5", OrderStatus::Complete, 65)},
            30000, Event::None, Phase::Unresolved, 10},
        Row{"unresolved, nothing at 59.999 s", unresolved(), {}, 59999, Event::None, Phase::Unresolved, 10},
        Row{"unresolved, nothing at 60 s: the placement failed", unresolved(), {}, 60000, Event::PlacementFailed,
            Phase::Idle, 10},
        Row{"unresolved, its order turns up late, open", unresolved(), {report(kId, OrderStatus::Open)}, 25000,
            Event::Open, Phase::Pending, 9, true, 10},
        Row{"unresolved, its order turns up already filled", unresolved(), {report(kId, OrderStatus::Complete)}, 500,
            Event::Complete, Phase::Done, 10, true},
        Row{"unresolved, a matching order seen before is not ours", unresolved(kBuy, {250101000000001ULL}),
            {report(kId, OrderStatus::Open)}, 500, Event::None, Phase::Unresolved, 10},
        Row{"unresolved, a rejected match is not adopted", unresolved(), {report(kId, OrderStatus::Rejected)}, 500,
            Event::None, Phase::Unresolved, 10},
        Row{"unresolved, another quantity, side or symbol is not ours", unresolved(),
            {report("1", OrderStatus::Open, 130), report("2", OrderStatus::Open, 195, OrderSide::Sell),
             report("3", OrderStatus::Open, 195, OrderSide::Buy, "NIFTY26DEC22050CE")},
            500, Event::None, Phase::Unresolved, 10},
        Row{"unresolved sell: a sell of the units is adopted, a buy is not", unresolved(kSell),
            {report("1", OrderStatus::Open, 130), report("2", OrderStatus::Open, 130, OrderSide::Sell)}, 500,
            Event::Open, Phase::Pending, 9, true, 10},
        Row{"unresolved, its order was cancelled after a partial fill", unresolved(),
            {[] { OrderReport r = report(kId, OrderStatus::Cancelled); r.filled = 65; return r; }()}, 500,
            Event::Cancelled, Phase::Done, 10, true},
        Row{"idle: a read only notes the ids", OrderTrack(), {report(kId, OrderStatus::Open)}, 0, Event::None,
            Phase::Idle, 10},
        // A final record whose figures do not read is no answer.
        Row{"complete without its average price is unreadable", pending(kId, 7),
            {withoutAverage(report(kId, OrderStatus::Complete))}, 0, Event::Unreadable, Phase::Pending, 7},
        Row{"complete at an average price of 0 is unreadable", pending(kId, 7),
            {[] { OrderReport r = report(kId, OrderStatus::Complete); r.average = 0.0; return r; }()}, 0,
            Event::Unreadable, Phase::Pending, 7},
        Row{"cancelled after a partial fill without its average price is unreadable", pending(kId, 3),
            {withoutAverage(report(kId, OrderStatus::Cancelled), 65)}, 0, Event::Unreadable, Phase::Pending, 3},
        Row{"cancelled with an unreadable filled quantity is unreadable", pending(kId, 3),
            {filledUnreadable(report(kId, OrderStatus::Cancelled))}, 0, Event::Unreadable, Phase::Pending, 3},
        Row{"cancelled with nothing filled needs no price", pending(kId, 3),
            {withoutAverage(report(kId, OrderStatus::Cancelled), 0)}, 0, Event::Cancelled, Phase::Done, 3},
        Row{"a malformed record of another order changes nothing", pending(kId, 3),
            {withoutAverage(report("7", OrderStatus::Complete)), report(kId, OrderStatus::Open)}, 0, Event::Open,
             Phase::Pending, 2, false, 3},
        Row{"unresolved, its order turns up complete without its price: unreadable, not adopted", unresolved(),
            {withoutAverage(report(kId, OrderStatus::Complete))}, 500, Event::Unreadable, Phase::Unresolved, 10},
        // Orders are known by the placement's tag.
        Row{"unresolved, its tagged order is adopted though its id was seen", unresolved(kTaggedBuy, {250101000000001ULL}),
            {tagged(report(kId, OrderStatus::Open), "J0RS0001")}, 500, Event::Open, Phase::Pending, 9, true, 10},
        Row{"unresolved, its tagged order is adopted whatever its size", unresolved(kTaggedBuy),
            {tagged(report(kId, OrderStatus::Open, 130), "J0RS0001")}, 500, Event::Open, Phase::Pending, 9, true, 10},
        Row{"unresolved, another placement's tagged order of the same size is never adopted", unresolved(kTaggedBuy),
            {tagged(report(kId, OrderStatus::Open), "X9OTHER1")}, 500, Event::None, Phase::Unresolved, 10},
        Row{"unresolved, another tag is not adopted even after the minute", unresolved(kTaggedBuy),
            {tagged(report(kId, OrderStatus::Complete), "J0RS0002")}, 60000, Event::PlacementFailed, Phase::Idle, 10},
        Row{"unresolved, an untagged order of the same size is adopted", unresolved(kTaggedBuy),
            {report(kId, OrderStatus::Open)}, 500, Event::Open, Phase::Pending, 9, true, 10},
        Row{"unresolved, its tagged order rejected is not adopted", unresolved(kTaggedBuy),
            {tagged(report(kId, OrderStatus::Rejected), "J0RS0001")}, 500, Event::None, Phase::Unresolved, 10}),
    [](const ::testing::TestParamInfo<Row> &info) { return testNameOf(info.param.name); });

TEST(OrderTrack, AFailedPlacementLeavesTheIntentForTheReadBeforeTheNextOne) {
    // At 61 seconds with an empty book the wait is over. The slot is free again, but the intent is
    // kept as unsettled, so the next read knows which late order to look for.
    const OrderStep failed = Orders::next(unresolved(), {}, kSent.addSecs(61));
    ASSERT_EQ(failed.event, Event::PlacementFailed);
    EXPECT_FALSE(failed.track.orderMayExist());
    EXPECT_TRUE(failed.track.readBeforePlacing);
    ASSERT_TRUE(failed.track.unsettled.has_value());
    EXPECT_EQ(failed.track.unsettled->units, 195);

    // A refusal leaves the same debt as a lost answer: no order is held, yet one may have been
    // made, so a read is due before placing again.
    const OrderTrack refused = Orders::refused(pending(), kBuy);
    EXPECT_FALSE(refused.orderMayExist());
    EXPECT_TRUE(refused.readBeforePlacing);
    EXPECT_TRUE(refused.unsettled.has_value());

    const OrderTrack released = Orders::release(unresolved());
    EXPECT_EQ(released.phase, Phase::Idle);
    EXPECT_TRUE(released.readBeforePlacing) << "an order dropped while its outcome was unknown may still turn up";
    EXPECT_TRUE(released.unsettled.has_value());

    // A known final outcome leaves nothing to look for, so releasing it clears the id and owes no
    // read. The release after an unknown outcome, just above, does owe one.
    const OrderTrack done = Orders::release(Orders::next(pending(), {report(kId, OrderStatus::Complete)}, kSent).track);
    EXPECT_EQ(done.phase, Phase::Idle);
    EXPECT_FALSE(done.readBeforePlacing);
    EXPECT_FALSE(done.heldId().has_value());
    EXPECT_TRUE(done.seen.contains(250101000000001ULL)) << "the seen ids stay with the slot";
}

TEST(OrderTrack, TheReadBeforeAPlacementAdoptsOnlyAnOrderOfTheUnsettledPlacement) {
    // Both orders match kBuy in symbol, side and units. They are still left alone, because a new
    // slot has no unsettled placement they could belong to.
    const OrderReports book = {report("11", OrderStatus::Complete), report("12", OrderStatus::Open)};

    // First read of the slot: orders of the day are only noted, whatever they look like.
    const OrderStep first = Orders::beforePlacing(OrderTrack(), book, kBuy);
    EXPECT_FALSE(first.adopted);
    EXPECT_FALSE(first.track.readBeforePlacing);
    EXPECT_EQ(first.track.seen, (QSet<quint64>{11, 12}));

    // After a failed placement of 195 units: an order of it not seen before is taken over.
    OrderTrack failed = Orders::refused(first.track, kBuy);
    // Orders 11 and 12 were noted by the first read, so 13 is the only one that can be the refused
    // placement's order.
    const OrderReports later = book + OrderReports{report("13", OrderStatus::Open)};
    OrderStep s = Orders::beforePlacing(failed, later, kBuy);
    EXPECT_TRUE(s.adopted);
    EXPECT_EQ(s.track.id, "13");
    EXPECT_EQ(s.event, Event::Open);
    // Taking the order over counts as its first open poll, so the countdown starts in this same
    // step.
    EXPECT_EQ(s.count, 10);
    EXPECT_FALSE(s.track.unsettled.has_value());

    // The request was sized again (130 units): the late 195-unit order still counts.
    s = Orders::beforePlacing(failed, later, {kCall, OrderSide::Buy, 130});
    EXPECT_TRUE(s.adopted);
    // The track follows the order that exists, so it carries the 195 units of the earlier
    // placement and not the 130 now asked for.
    EXPECT_EQ(s.track.intent.units, 195);

    // A rejected one, or one for another option, is not taken over; the latter is named.
    s = Orders::beforePlacing(failed, book + OrderReports{report("14", OrderStatus::Rejected)}, kBuy);
    EXPECT_FALSE(s.adopted);
    // A rejected order holds no position and cannot fill, so there is nothing to report about it
    // either.
    EXPECT_FALSE(s.stray.has_value());
    // The unsettled placement was for the 22000 strike and the new request is for 22100. Order 13
    // is recognised as the old placement's, but following it would leave the slot with the wrong
    // option, so it is handed back as the stray.
    s = Orders::beforePlacing(failed, later, {"NIFTY26DEC22100CE", OrderSide::Buy, 195});
    EXPECT_FALSE(s.adopted);
    ASSERT_TRUE(s.stray.has_value());
    EXPECT_EQ(s.stray->id, "13");
    // The stray does not hold the slot up: the read is done and the new order may be placed.
    EXPECT_FALSE(s.track.readBeforePlacing);
}

TEST(OrderTrack, TheConfirmingReadCountsOnlyACancellation) {
    const OrderTrack asked = Orders::cancelAnswered(pending(kId, -1), "250101000000009");
    EXPECT_EQ(asked.id, "250101000000009") << "the cancellation's answer names the order from then on";
    EXPECT_TRUE(asked.cancelSent);
    // An answer without an id keeps the old one, since replacing it with an empty text would lose
    // the order.
    EXPECT_EQ(Orders::cancelAnswered(pending(kId, -1), "").id, kId);

    // The reports below carry the id from the cancellation's answer, because that is the one the
    // track now looks for.
    const QString id = asked.id;
    OrderStep s = Orders::confirmCancel(asked, {report(id, OrderStatus::Open)});
    EXPECT_EQ(s.event, Event::None);
    EXPECT_EQ(s.track.phase, Phase::Pending);
    s = Orders::confirmCancel(asked, {report(id, OrderStatus::Complete)});
    EXPECT_EQ(s.event, Event::None) << "a fill is left to the next poll";
    s = Orders::confirmCancel(asked, {[&] {
                                  OrderReport r = report(id, OrderStatus::Cancelled);
                                  r.filled = 130;
                                  return r;
                              }()});
    // The cancelled order had filled 130 of its 195 units. The report passes this on, so the owner
    // can keep what was bought.
    EXPECT_EQ(s.event, Event::Cancelled);
    EXPECT_EQ(s.track.phase, Phase::Done);
    EXPECT_EQ(s.report->filled, 130);
}

TEST(OrderTrack, PaperOrdersCountDownAndFillByTheOwnersRule) {
    // A paper order has no broker's book: its steps take a yes or no from the owner's fill rule,
    // and the filled units come from the intent, here 130.
    OrderTrack t = Orders::placed(OrderTrack(), kSell, "111100001");
    // Eleven open steps show 10 down to 0. The returned track must be fed back in, since the step
    // leaves its argument unchanged and the countdown would otherwise stay at 10.
    for (int shown = 10; shown >= 0; --shown) {
        const OrderStep s = Orders::paperStep(t, false);
        ASSERT_EQ(s.event, Event::Open);
        ASSERT_EQ(s.count, shown);
        ASSERT_TRUE(s.track.open());
        t = s.track;
    }
    EXPECT_EQ(Orders::paperStep(t, false).event, Event::CancelDue);
    // Starts from the same exhausted track that asked for the cancellation a line above. A fill
    // comes before the countdown, so the order completes even when its waiting time has run out.
    const OrderStep filled = Orders::paperStep(t, true);
    EXPECT_EQ(filled.event, Event::Complete);
    EXPECT_EQ(filled.report->filled, 130);
    EXPECT_TRUE(filled.track.seen.isEmpty()) << "a paper id is never taken for a broker's";
}

TEST(OrderTrack, ADoneOrderGivesItsFinalEventAgainUntilItIsReleased) {
    // Paper: the record that ended it, whatever the owner's fill rule says now.
    OrderStep s = Orders::paperStep(Orders::placed(OrderTrack(), kSell, "111100001"), true);
    ASSERT_EQ(s.event, Event::Complete);
    OrderTrack done = s.track;
    done.result->average = 140.0;  // the owner keeps the paper fill's price with it
    // The fill rule now says no, yet the stored result decides. Were the rule asked again, a
    // finished sale could turn back into an open order and be handled twice.
    s = Orders::paperStep(done, false);
    EXPECT_EQ(s.event, Event::Complete) << "a done paper order is never open again";
    EXPECT_EQ(s.track.phase, Phase::Done);
    ASSERT_TRUE(s.report.has_value());
    EXPECT_EQ(s.report->average, 140.0);
    EXPECT_EQ(s.report->filled, 130);

    // Real: the broker's record read again.
    s = Orders::next(pending(kId), {report(kId, OrderStatus::Complete)}, kSent);
    ASSERT_EQ(s.event, Event::Complete);
    // The owner may see the same final record more than once before releasing the slot, so a
    // second read must repeat the event and not fall silent.
    s = Orders::next(s.track, {report(kId, OrderStatus::Complete)}, kSent);
    EXPECT_EQ(s.event, Event::Complete);
    EXPECT_EQ(s.track.phase, Phase::Done);

    // A cancellation confirmed by the read after it stays ours when read again.
    const OrderTrack asked = Orders::cancelAnswered(pending(kId, -1), kId);
    s = Orders::confirmCancel(asked, {report(kId, OrderStatus::Cancelled)});
    ASSERT_EQ(s.event, Event::Cancelled);
    // The flag tells apart two cancellations with the same event: one confirmed by the read that
    // followed our request, and one the ordinary poll came across. It survives further reads and
    // goes with the release.
    EXPECT_TRUE(s.track.cancelConfirmed);
    s = Orders::next(s.track, {report(kId, OrderStatus::Cancelled)}, kSent);
    EXPECT_EQ(s.event, Event::Cancelled);
    EXPECT_TRUE(s.track.cancelConfirmed);
    EXPECT_FALSE(Orders::release(s.track).cancelConfirmed);
    // One the poll found cancelled after an unconfirmed cancellation is not.
    s = Orders::next(asked, {report(kId, OrderStatus::Cancelled)}, kSent);
    EXPECT_EQ(s.event, Event::Cancelled);
    // A cancellation had been asked for here too, but its confirming read never took place, so the
    // flag stays false although the order ended as cancelled.
    EXPECT_FALSE(s.track.cancelConfirmed);

    const OrderTrack released = Orders::release(done);
    EXPECT_FALSE(released.orderMayExist());
    EXPECT_FALSE(released.result.has_value());
}

TEST(OrderTrack, ARefusalThatSaysNoOrderWasMadeOwesNoRead) {
    OrderTrack ready;
    ready.readBeforePlacing = false;
    ready.seen = {5};
    // Unlike refused, declined stands for an answer that rules out an order. The slot returns
    // ready to place at once, with its seen ids kept.
    const OrderTrack declined = Orders::declined(ready);
    EXPECT_EQ(declined.phase, Phase::Idle);
    EXPECT_FALSE(declined.readBeforePlacing);
    EXPECT_FALSE(declined.unsettled.has_value());
    EXPECT_EQ(declined.seen, (QSet<quint64>{5}));

    // What an earlier, unresolved placement left owed stays owed.
    const OrderTrack owing = Orders::release(unresolved(kTaggedBuy));
    // The new answer speaks for the new placement alone. The earlier one's order may still turn
    // up, so both the owed read and the tag to search for have to survive.
    const OrderTrack after = Orders::declined(owing);
    EXPECT_TRUE(after.readBeforePlacing);
    ASSERT_TRUE(after.unsettled.has_value());
    EXPECT_EQ(after.unsettled->tag, "J0RS0001");

    // Any other refusal owes the read, and names the placement to look for.
    const OrderTrack refused = Orders::refused(ready, kTaggedBuy);
    EXPECT_TRUE(refused.readBeforePlacing);
    ASSERT_TRUE(refused.unsettled.has_value());
    EXPECT_EQ(refused.unsettled->tag, "J0RS0001");
}

TEST(OrderTrack, ASlotStartedFromAnothersIdsPlacesWithoutARead) {
    // The entry slot's poll lists its own order and a foreign one, 9, and notes both ids.
    OrderTrack entry = Orders::next(pending(), {report(kId, OrderStatus::Complete), report("9", OrderStatus::Open)},
                                    kSent)
                           .track;
    entry = Orders::release(entry);
    // The sale slot copies the entry slot's seen ids. That knowledge replaces the first read, so
    // an exit can be placed without waiting for the broker's list.
    const OrderTrack sale = Orders::freshFrom(entry);
    EXPECT_EQ(sale.phase, Phase::Idle);
    EXPECT_FALSE(sale.readBeforePlacing);
    EXPECT_FALSE(sale.unsettled.has_value());
    EXPECT_EQ(sale.seen, (QSet<quint64>{250101000000001ULL, 9}));
    // A lost answer of its first sale does not take an order the entry slot saw.
    const OrderTrack lost = Orders::unanswered(sale, {kCall, OrderSide::Sell, 195, "J0RS0005"}, kSent);
    // Order 9 is shown as a sale of the same option and 195 units and carries no tag, so it
    // matches in all but one point: its id was inherited as seen. Without the copied ids it would
    // be adopted.
    EXPECT_EQ(Orders::next(lost, {report("9", OrderStatus::Open, 195, OrderSide::Sell)}, kSent.addSecs(1)).event,
              Event::None);
    EXPECT_TRUE(OrderTrack().readBeforePlacing) << "a slot on its own reads before its first placement";
}

TEST(OrderTrack, TheReadBeforeAPlacementKnowsTheUnsettledPlacementByItsTag) {
    // The slot saw order 13 before; the unsettled placement's tag still names it.
    OrderTrack failed = Orders::refused(OrderTrack(), kTaggedBuy);
    // With 13 already seen, a match by symbol, side and units would pass over it; the tag is the
    // stronger evidence and wins.
    failed.seen = {13};
    // The new request has no tag, so the tag checked below can only come from the unsettled
    // placement.
    OrderStep s = Orders::beforePlacing(failed, {tagged(report("13", OrderStatus::Open), "J0RS0001")}, kBuy);
    EXPECT_TRUE(s.adopted);
    EXPECT_EQ(s.track.intent.tag, "J0RS0001") << "the followed order keeps its tag";

    // Another session's order of the same option, side and size is never taken.
    s = Orders::beforePlacing(failed, {tagged(report("14", OrderStatus::Open), "OTHER77")}, kBuy);
    EXPECT_FALSE(s.adopted);
    // An order with a foreign tag is not the slot's business, so it is not even named as a stray.
    EXPECT_FALSE(s.stray.has_value());
    EXPECT_FALSE(s.track.readBeforePlacing);

    // Its order found complete without a price: the read failed, nothing is placed.
    s = Orders::beforePlacing(failed, {withoutAverage(tagged(report("15", OrderStatus::Complete), "J0RS0001"))},
                              kBuy);
    EXPECT_EQ(s.event, Event::Unreadable);
    EXPECT_FALSE(s.adopted);
    // The read stays owed and id 15 is not noted, so the next attempt meets the same order afresh.
    // Clearing the flag here would let a second order be placed beside one that has already
    // filled.
    EXPECT_TRUE(s.track.readBeforePlacing);
    EXPECT_EQ(s.track.seen, failed.seen);
}

TEST(OrderTrack, TheReadBeforeASaleNeverTakesOverMoreThanTheLegStillHolds) {
    // A sale of 130 units went unsettled; the leg holds 65 now.
    const OrderTrack failed = Orders::refused(OrderTrack(), {kCall, OrderSide::Sell, 130, "J0RS0002"});
    const OrderReport late = tagged(report("21", OrderStatus::Complete, 130, OrderSide::Sell), "J0RS0002");
    const OrderIntent wanted{kCall, OrderSide::Sell, 65};
    // The last argument bounds what may be taken over. The late sale is for 130 units and the leg
    // holds 65, so following it would count 65 units more as sold than the leg has.
    OrderStep s = Orders::beforePlacing(failed, {late}, wanted, 65);
    EXPECT_FALSE(s.adopted);
    EXPECT_EQ(s.event, Event::None);
    ASSERT_TRUE(s.stray.has_value()) << "named, for the trader";
    EXPECT_EQ(s.stray->id, "21");
    EXPECT_EQ(s.track.phase, Phase::Idle) << "the slot places its own sale";
    EXPECT_FALSE(s.track.readBeforePlacing);
    // The oversized order is settled by naming it. Were it still searched for, each later read
    // would find it again and the slot could not get on with its own sale.
    EXPECT_FALSE(s.track.unsettled.has_value()) << "no longer looked for";
    EXPECT_TRUE(s.track.seen.contains(21));

    // As much as the leg holds, or less, is taken over; so is any size without a bound.
    EXPECT_TRUE(Orders::beforePlacing(failed, {late}, wanted, 130).adopted);
    // The default is no bound, as for a purchase, where there is no holding to exceed.
    EXPECT_TRUE(Orders::beforePlacing(failed, {late}, wanted).adopted);
    // A record whose size does not read is never taken over under a bound.
    OrderReport unsized = late;
    // A missing quantity cannot be shown to fit, even though the order's other fields and its tag
    // match.
    unsized.quantity.reset();
    EXPECT_FALSE(Orders::beforePlacing(failed, {unsized}, wanted, 130).adopted);
    // A fitting order of the placement beside a larger one is taken over; the larger is named.
    const OrderReport fits = tagged(report("22", OrderStatus::Open, 65, OrderSide::Sell), "J0RS0002");
    // The larger order stands first in the list, so the search must go on past an order that does
    // not fit. Both results come from one step: 22 is followed and 21 is named.
    s = Orders::beforePlacing(failed, {late, fits}, wanted, 65);
    EXPECT_TRUE(s.adopted);
    EXPECT_EQ(s.track.id, "22");
    ASSERT_TRUE(s.stray.has_value());
    EXPECT_EQ(s.stray->id, "21");
}

TEST(OrderTrack, TheConfirmingReadOfACancellationWithoutItsPriceIsNoAnswer) {
    const OrderTrack asked = Orders::cancelAnswered(pending(kId, -1), kId);
    // 65 units were filled, so the price is needed to book them. Staying pending, without a stored
    // result, lets a later poll read the record when it is whole.
    const OrderStep s = Orders::confirmCancel(asked, {withoutAverage(report(kId, OrderStatus::Cancelled), 65)});
    EXPECT_EQ(s.event, Event::Unreadable);
    EXPECT_EQ(s.track.phase, Phase::Pending);
    EXPECT_FALSE(s.track.result.has_value());
}

TEST(OrderIdValue, DigitsWithinSixtyFourBits) {
    EXPECT_EQ(orderIdValue("250101000012345"), 250101000012345ULL);
    EXPECT_EQ(orderIdValue("0042"), 42ULL);
    // This is the largest value 64 bits can hold. The first number in the list below is one higher
    // and must be refused instead of wrapping round to 0.
    EXPECT_EQ(orderIdValue("18446744073709551615"), 18446744073709551615ULL);
    // Only plain ASCII digits count: signs, a decimal point, an exponent, a leading blank and
    // full-width digits are refused, though a general number parser might accept some of them.
    for (const char *bad : {"", "18446744073709551616", "-5", "+5", "1.0", "1e5", " 12", "１２"})
        EXPECT_FALSE(orderIdValue(QString::fromUtf8(bad)).has_value()) << bad;
    EXPECT_TRUE(sameOrderId("00123", "123"));
    // The two ids differ by one just above 2 to the power 53, where a double can no longer tell
    // them apart, so the comparison must stay in whole numbers.
    EXPECT_FALSE(sameOrderId("9007199254740993", "9007199254740992"));
    // An id that does not read equals nothing, not even the same text; otherwise two broken
    // records could pass for one order.
    EXPECT_FALSE(sameOrderId("x", "x"));
}

} // namespace
