// The watch of unfollowed placements as a table of (watch, what the slots hold, the
// legs' room, the broker's record) -> what the watch does: it leaves a placement to the
// slot still waiting for it, cancels an order found open (its line once, asked again at
// every read while it stays open), takes a leg's sale into the leg as far as the leg's
// room goes, reports what no leg takes, ends silently on nothing filled, and lets a
// malformed record change nothing; and the rules around it: one owner per order, the
// orders a slot may see, the tags.
#include "shell/order_tag.h"
#include "shell/order_watch.h"
#include "support/param_name.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using Kind = WatchAction::Kind;

const QString kCall = "NIFTY26DEC22000CE";
const QString kTag = "J0RS0007";
// The zone is a plain offset of 19800 seconds, 5 h 30 min ahead of UTC, so the time is the same on
// a machine set to another zone.
const QDateTime kSent(QDate(2026, 12, 14), QTime(10, 0), QTimeZone(19800));
const OrderIntent kSell{kCall, OrderSide::Sell, 65, kTag};
constexpr quint64 kLeg = 7;  // the owner of the sale

// Builds a record that agrees with kSell in symbol, side and quantity, so a row changes only what
// it is about. The default id is the one WatchTable expects in its actions and in actedOn; a test
// with several orders must pass its own ids. An id that does not parse gets idValue 0.
OrderReport record(OrderStatus status, const QString &tag = kTag, const QString &id = "261214100000001") {
    OrderReport r;
    r.id = id;
    r.idValue = orderIdValue(id).value_or(0);
    r.status = status;
    r.statusText = status == OrderStatus::Open ? "OPEN" : status == OrderStatus::Complete ? "COMPLETE" : "X";
    r.symbol = kCall;
    r.side = OrderSide::Sell;
    r.quantity = 65;
    r.filled = status == OrderStatus::Complete ? 65 : 0;
    // An order with nothing filled carries a price of 0.0, which is present though zero. That
    // differs from an absent price, which completeWithoutPrice() and partly(..., std::nullopt)
    // stand for.
    r.average = status == OrderStatus::Complete ? std::optional<double>(136.65) : std::optional<double>(0.0);
    r.price = 136.65;
    r.tag = tag;
    return r;
}

// Part of it filled at 136.7 (absent: no readable price), with the status given.
OrderReport partly(OrderStatus status, qint64 filled, std::optional<double> average = 136.7) {
    // The quantity stays 65 from record(), so a fill of 20 is a partial one. The price is set even
    // when filled is 0, as in the default call of seenOpen().
    OrderReport r = record(status);
    r.filled = filled;
    r.average = average;
    return r;
}

// Lost by slot 0 with no owner named, so there is no leg to take its fill, and a filled order ends
// in a Report.
OrderWatch watching() { return Watch::lost(OrderWatch(), 0, kSell, kSent); }
// The leg's own sale.
OrderWatch legsSale() { return Watch::lost(OrderWatch(), 0, kSell, kSent, kLeg); }
// ... after a read that found it open with `filled` units sold (and taken).
OrderWatch seenOpen(OrderWatch w, qint64 filled = 0) {
    // Runs a real check instead of setting fields, so the returned watch remembers what that read
    // did: that the order's first notice is spent and how many units were taken. Later rows rest
    // on both. The room of 65 covers the whole order, so it never limits what is taken here.
    return Watch::check(w, {partly(OrderStatus::Open, filled)}, {}, {{kLeg, 65}}).watch;
}

// The part of a WatchAction that differs from row to row. The defaults let a row write
// {Kind::Cancel} for a repeated cancellation and {Kind::Ended} for a silent end.
struct Act {
    Kind kind;
    qint64 units = 0;
    // True only on the first Cancel of an order, the one whose line is printed; a Cancel at a
    // later read expects false.
    bool firstNotice = false;
};

// The first four fields after the name are the input of Watch::check, the last three what it must
// give back. The rows are brace-initialised by position, so a field added or moved here shifts the
// meaning of the whole table.
struct Row {
    // Printed by PrintTo and turned into the test's name by testNameOf. Two rows must not end up
    // with the same name, since gtest refuses duplicates.
    const char *name;
    OrderWatch before;
    SlotView view;
    // Units a leg may still take, by owner. A leg left out takes nothing, the same as one listed
    // with 0: both rows report all 65.
    LegRooms rooms;
    OrderReports book;
    // Compared in order: a Take comes before the Report, Cancel or Ended of the same order.
    QVector<Act> actions;
    bool stillWatched;
    bool actedOn;  // the order is no slot's to adopt from now on
};

// gtest finds this by argument-dependent lookup and prints the row's sentence in a failure;
// without it the row would be dumped as raw bytes.
void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

class WatchTable : public ::testing::TestWithParam<Row> {};

TEST_P(WatchTable, Check) {
    const Row &row = GetParam();
    const WatchStep s = Watch::check(row.before, row.book, row.view, row.rooms);
    // Must be an ASSERT: the loop indexes row.actions by the same i, which would run past its end
    // if the sizes differed.
    ASSERT_EQ(s.actions.size(), row.actions.size());
    for (int i = 0; i < s.actions.size(); ++i) {
        const WatchAction &a = s.actions[i];
        EXPECT_EQ(a.kind, row.actions[i].kind) << i;
        EXPECT_EQ(a.units, row.actions[i].units) << i;
        EXPECT_EQ(a.firstNotice, row.actions[i].firstNotice) << i;
        EXPECT_EQ(a.tag, kTag);
        EXPECT_EQ(a.order.id, "261214100000001");
        // Rows watch a single placement, so its owner is the one to expect. value(0) would give a
        // default placement for an empty list where an index would be out of range.
        EXPECT_EQ(a.owner, row.before.placements.value(0).owner);
    }
    EXPECT_EQ(s.watch.placements.size(), row.stillWatched ? 1 : 0);
    // The set holds the order's id as a number, not its tag, and keeps it after the placement
    // itself has left the watch.
    EXPECT_EQ(s.watch.actedOn.contains(261214100000001ULL), row.actedOn);
}

OrderReport completeWithoutPrice() {
    OrderReport r = record(OrderStatus::Complete);
    // Complete with 65 filled but no price at all. The row using it expects no action, a placement
    // still watched and the order not marked as acted on.
    r.average.reset();
    return r;
}

// A fill is split by what was taken before and by the leg's room. With 20 already taken and 50 now
// sold, 50 - 20 = 30 are due; the room of 175 holds them, giving Take 30, then Ended. With 65 sold
// and a room of 20 it gives Take 20, Report 45 and no Ended, because a Report already closes the
// placement. An open order stays watched after its Cancel, since more may be sold before the
// cancellation takes effect.
INSTANTIATE_TEST_SUITE_P(
    Watch, WatchTable,
    ::testing::Values(
        // A placement no leg owns (an entry's buy, say).
        Row{"its slot still waits for it: the slot's alone", watching(), {{kTag}, {}}, {}, {record(OrderStatus::Open)},
            {}, true, false},
        Row{"not listed yet: watched on", watching(), {}, {}, {}, {}, true, false},
        Row{"another session's tag of the same size is not ours", watching(), {}, {},
            {record(OrderStatus::Open, "OTHER1")}, {}, true, false},
        Row{"found open: cancelled, its line printed", watching(), {}, {}, {record(OrderStatus::Open)},
            {{Kind::Cancel, 0, true}}, true, true},
        Row{"still open at the next read: asked again, no second line", seenOpen(watching()), {}, {},
            {record(OrderStatus::Open)}, {{Kind::Cancel}}, true, true},
        Row{"cancelled with nothing filled: ends silently", seenOpen(watching()), {}, {},
            {record(OrderStatus::Cancelled)}, {{Kind::Ended}}, false, true},
        Row{"found filled: reported", watching(), {}, {}, {record(OrderStatus::Complete)}, {{Kind::Report, 65}}, false,
            true},
        Row{"cancelled after a partial fill: the units sold reported", seenOpen(watching()), {}, {},
            {partly(OrderStatus::Cancelled, 20)}, {{Kind::Report, 20}}, false, true},
        Row{"rejected: ends silently", watching(), {}, {}, {record(OrderStatus::Rejected)}, {{Kind::Ended}}, false, true},
        Row{"complete without its price: changes nothing", watching(), {}, {}, {completeWithoutPrice()}, {}, true,
            false},
        Row{"cancelled after a partial fill without its price: changes nothing", watching(), {}, {},
            {partly(OrderStatus::Cancelled, 20, std::nullopt)}, {}, true, false},
        Row{"a status of another kind waits", watching(), {}, {},
            {[] { OrderReport r = record(OrderStatus::Other); r.statusText = "OPEN PENDING"; return r; }()}, {}, true,
            false},
        Row{"a slot follows it: the slot's, the watch ends", watching(), {{}, {261214100000001ULL}}, {},
            {record(OrderStatus::Open)}, {}, false, false},
        Row{"a sale no leg may take is reported whole", legsSale(), {}, {}, {record(OrderStatus::Complete)},
            {{Kind::Report, 65}}, false, true},
        // A leg's sale: what the leg may take is taken, as soon as a read shows it.
        Row{"a leg's sale found filled: taken into the leg, nothing reported", legsSale(), {}, {{kLeg, 195}},
            {record(OrderStatus::Complete)}, {{Kind::Take, 65}, {Kind::Ended}}, false, true},
        Row{"filled beyond the leg's room: the rest reported", legsSale(), {}, {{kLeg, 20}},
            {record(OrderStatus::Complete)}, {{Kind::Take, 20}, {Kind::Report, 45}}, false, true},
        Row{"a leg with no room left: reported whole", legsSale(), {}, {{kLeg, 0}}, {record(OrderStatus::Complete)},
            {{Kind::Report, 65}}, false, true},
        Row{"found open with part sold: that part taken, the order cancelled", legsSale(), {}, {{kLeg, 195}},
            {partly(OrderStatus::Open, 20)}, {{Kind::Take, 20}, {Kind::Cancel, 0, true}}, true, true},
        Row{"still open, nothing more sold: cancelled again, nothing taken twice", seenOpen(legsSale(), 20), {},
            {{kLeg, 175}}, {partly(OrderStatus::Open, 20)}, {{Kind::Cancel}}, true, true},
        Row{"more sold before its cancellation: only the difference taken", seenOpen(legsSale(), 20), {},
            {{kLeg, 175}}, {partly(OrderStatus::Cancelled, 50)}, {{Kind::Take, 30}, {Kind::Ended}}, false, true},
        Row{"open with a fill whose price does not read: cancelled, nothing taken yet", legsSale(), {}, {{kLeg, 195}},
            {partly(OrderStatus::Open, 20, std::nullopt)}, {{Kind::Cancel, 0, true}}, true, true},
        Row{"a leg's sale its slot still waits for: the slot's alone", legsSale(), {{kTag}, {}}, {{kLeg, 195}},
            {record(OrderStatus::Complete)}, {}, true, false}),
    [](const ::testing::TestParamInfo<Row> &info) { return testNameOf(info.param.name); });

// The rooms are shared by a leg's sales in one read: the second takes what the first
// left.
TEST(OrderWatch, TwoLateSalesOfOneLegShareItsRoomAndAReadForOneLegLeavesTheOthers) {
    OrderWatch w = legsSale();
    // The same slot 0 loses a second placement: it is added beside the first, not put in its
    // place.
    w = Watch::lost(w, 0, {kCall, OrderSide::Sell, 65, "J0RS0008"}, kSent, kLeg);
    w = Watch::lost(w, 1, {"BANKNIFTY26DEC52000PE", OrderSide::Sell, 30, "J0RS0009"}, kSent, 9);
    OrderReport second = record(OrderStatus::Complete, "J0RS0008", "261214100000002");
    OrderReport other = record(OrderStatus::Complete, "J0RS0009", "261214100000003");
    other.symbol = "BANKNIFTY26DEC52000PE";
    other.quantity = 30;
    other.filled = 30;
    const OrderReports book{record(OrderStatus::Complete), second, other};

    // The room of 100 is used up in the order of the placements: the first sale takes 65 and
    // leaves 35, the second takes those 35 and has 65 - 35 = 30 reported. Leg 9 has its own room,
    // which its 30 units fill exactly.
    const WatchStep all = Watch::check(w, book, {}, {{kLeg, 100}, {9, 30}});
    QVector<QPair<Kind, qint64>> got;
    for (const WatchAction &a : all.actions)
        got.push_back({a.kind, a.units});
    EXPECT_EQ(got, (QVector<QPair<Kind, qint64>>{{Kind::Take, 65},
                                                 {Kind::Ended, 0},
                                                 {Kind::Take, 35},
                                                 {Kind::Report, 30},
                                                 {Kind::Take, 30},
                                                 {Kind::Ended, 0}}));
    // Counts sales, not units: 130 units were taken, but from three orders. The second counts
    // although part of it was reported.
    EXPECT_EQ(all.watch.takenLate, 3);
    EXPECT_TRUE(all.watch.placements.isEmpty());

    // The check above returned a new watch and left w as it was, so this one starts from the same
    // three placements. The last argument limits it to leg 9, although the book shows all three
    // orders complete.
    const WatchStep one = Watch::check(w, book, {}, {{kLeg, 100}, {9, 30}}, quint64(9));
    ASSERT_EQ(one.actions.size(), 2);
    EXPECT_EQ(one.actions[0].owner, 9u);
    EXPECT_EQ(one.watch.placements.size(), 2) << "the other leg's sales are left for their reads";
    EXPECT_TRUE(Watch::watchesFor(one.watch, kLeg));
    EXPECT_FALSE(Watch::watchesFor(one.watch, 9));
}

// A sale its slot followed by its id, handed over: found by that id, the leg's.
TEST(OrderWatch, ASaleHandedOverByItsIdIsFoundByItAndStaysItsLegs) {
    // Here the order's id is known before any read, unlike a placement given to lost(), which has
    // only its tag to be found by.
    const OrderWatch w = Watch::handedOver(OrderWatch(), 0, kSell, "261214100000001", kLeg);
    ASSERT_EQ(w.placements.size(), 1);
    EXPECT_EQ(Watch::handedOver(w, 0, kSell, "261214100000001", kLeg).placements.size(), 1) << "once";
    // An id that does not parse as a number could match no record, so nothing is added.
    EXPECT_TRUE(Watch::handedOver(OrderWatch(), 0, kSell, "not-an-id", kLeg).placements.isEmpty());
    // The empty tag leaves the id as the only way to match this record to the placement.
    OrderReport untagged = record(OrderStatus::Complete, "");
    const WatchStep s = Watch::check(w, {untagged}, {}, {{kLeg, 65}});
    ASSERT_EQ(s.actions.size(), 2);
    EXPECT_EQ(s.actions[0].kind, Kind::Take);
    EXPECT_EQ(s.actions[0].units, 65);
}

TEST(OrderWatch, ASlotThatAdoptsItsOwnOrderEndsItsWatchAndNoSlotSeesWhatTheWatchActedOn) {
    OrderWatch w = Watch::lost(watching(), 1, {kCall, OrderSide::Buy, 195, "J0RS0008"}, kSent);
    EXPECT_EQ(w.placements.size(), 2);
    w = Watch::adopted(w, kTag);
    ASSERT_EQ(w.placements.size(), 1);
    EXPECT_EQ(w.placements[0].intent.tag, "J0RS0008");
    // The count goes up only when an adoption removes a placement.
    EXPECT_EQ(w.adoptedByTag, 1);
    EXPECT_EQ(Watch::adopted(w, "").placements.size(), 1) << "an untagged adoption ends no watch";

    // The watch cancels the buy's order: no slot may take it from then on.
    OrderReport buy = record(OrderStatus::Open, "J0RS0008", "261214100000002");
    buy.side = OrderSide::Buy;
    // Untagged and with an id nobody watches: the check leaves it alone, so visible() must still
    // show it to the slots.
    const OrderReport other = record(OrderStatus::Open, "", "261214100000003");
    const WatchStep s = Watch::check(w, {buy, other}, {});
    EXPECT_EQ(s.watch.cancelled, 1);
    const OrderReports seen = Watch::visible(s.watch, {buy, other});
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].id, "261214100000003");
    // The slot is about to place the buy again after a refusal. The order carrying its tag was
    // filtered out of seen, and the untagged sale of 65 left there must not be mistaken for a buy
    // of 195, so nothing is adopted.
    const OrderStep slot = Orders::beforePlacing(Orders::refused(OrderTrack(), {kCall, OrderSide::Buy, 195, "J0RS0008"}),
                                                 seen, {kCall, OrderSide::Buy, 195});
    EXPECT_FALSE(slot.adopted);
}

TEST(OrderWatch, TheReadIsDueOnlyWhileAPlacementIsWatchedThatNoSlotWaitsFor) {
    EXPECT_FALSE(Watch::due(OrderWatch(), {}));
    // The one watched tag is still waited for by a slot, so a read could bring the watch nothing
    // to act on.
    EXPECT_FALSE(Watch::due(watching(), {{kTag}, {}}));
    EXPECT_TRUE(Watch::due(watching(), {}));
    EXPECT_TRUE(Watch::lost(OrderWatch(), 0, {kCall, OrderSide::Sell, 65, ""}, kSent).placements.isEmpty())
        << "a paper placement has no tag and nothing to watch";

    // The slots' view: what waits unresolved, what is followed.
    OrderTrack waiting = Orders::unanswered(OrderTrack(), kSell, kSent);
    const OrderTrack followed = Orders::placed(OrderTrack(), kSell, "261214100000009");
    const OrderTrack idle;
    // An unanswered track adds its tag to waiting, a placed one adds its order id to held, and an
    // idle one adds nothing. Both used tracks share kTag, so held proves that a followed order
    // goes by its id.
    const SlotView v = slotViewOf({&waiting, &followed, &idle});
    EXPECT_EQ(v.waiting, QSet<QString>{kTag});
    EXPECT_EQ(v.held, QSet<quint64>{261214100000009ULL});
    waiting = Orders::release(waiting);
    EXPECT_TRUE(slotViewOf({&waiting}).waiting.isEmpty()) << "a slot that let it go waits no more";
}

TEST(OrderWatch, TheTextsOfTheLinesAndTheBox) {
    WatchStep s = Watch::check(watching(), {record(OrderStatus::Open)}, {});
    ASSERT_EQ(s.actions.size(), 1);
    EXPECT_EQ(Watch::openText(s.actions[0]),
              "Unfollowed Order 261214100000001 (SELL NIFTY26DEC22000CE) found open, Cancelling it");
    s = Watch::check(watching(), {record(OrderStatus::Complete)}, {});
    ASSERT_EQ(s.actions.size(), 1);
    EXPECT_EQ(Watch::reportText(s.actions[0]),
              "Unfollowed Order 261214100000001: SELL 65 NIFTY26DEC22000CE at 136.65, close it in Zerodha");
    // Changes the action directly, as the text is built from it. A whole price keeps one decimal,
    // while 136.65 above keeps its two.
    s.actions[0].average = 137.0;
    EXPECT_TRUE(Watch::reportText(s.actions[0]).contains(" at 137.0, "));
    // The room of 65 makes the first action a Take; with no room it would be a Report, which has a
    // different text.
    s = Watch::check(legsSale(), {record(OrderStatus::Complete)}, {}, {{kLeg, 65}});
    ASSERT_FALSE(s.actions.isEmpty());
    EXPECT_EQ(Watch::takenText(s.actions[0]), "Late Sale 261214100000001: 65 sold at 136.65, taken into the leg");

    // Still unknown at the end: by its order id once found, else by its tag.
    OrderWatch w = Watch::lost(watching(), 0, {kCall, OrderSide::Buy, 195, "J0RS0009"}, kSent);
    // The status Other leads to no action, but the record matched by tag, so the watch now knows
    // the order's id. The second placement is not in the list and keeps only its tag.
    w = Watch::check(w, {record(OrderStatus::Other)}, {}).watch;
    EXPECT_EQ(Watch::stillUnknownTexts(w),
              (QStringList{"Unfollowed Order 261214100000001 still unknown, check Zerodha Orders",
                           "Unfollowed Order J0RS0009 still unknown, check Zerodha Orders"}));
}

TEST(OrderTags, EightLettersAndDigitsOfTheSessionsStartAndItsCount) {
    // The tag is J, the second of the day as four base 36 digits, then the count as three. Four
    // digits are needed because 86399 exceeds 36^3 - 1 = 46655.
    EXPECT_EQ(OrderTags::make(0, 1), "J0000001");
    EXPECT_EQ(OrderTags::make(36000, 1), "J0RS0001") << "10:00:00 is second 36000, RS0 in base 36";
    // 86399 = 1*46656 + 30*1296 + 23*36 + 35, which reads 1UNZ; 46655 is ZZZ, the largest count
    // that fits three digits.
    EXPECT_EQ(OrderTags::make(86399, 46655), "J1UNZZZZ");
    EXPECT_EQ(OrderTags::make(86399, 46656), "J1UNZ000") << "the counter wraps after 36^3 placements";
    // Must come before next(), as it sets the seconds part the tags are made from. 9:15:07 is
    // second 33307, or 0PP7, so the first tag is J0PP7001.
    OrderTags::startSession(QDateTime(QDate(2026, 12, 14), QTime(9, 15, 7), QTimeZone(19800)));
    const QString first = OrderTags::next();
    const QString second = OrderTags::next();
    EXPECT_EQ(first, OrderTags::make(9 * 3600 + 15 * 60 + 7, 1));
    EXPECT_EQ(second, OrderTags::make(9 * 3600 + 15 * 60 + 7, 2));
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{1,8}$").match(second).hasMatch());
}

} // namespace
