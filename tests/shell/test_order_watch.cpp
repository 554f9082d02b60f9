// The watch of unfollowed placements as a table of (watch, what the slots hold, the
// broker's record) -> what the watch does: it leaves a placement to the slot still
// waiting for it, cancels an order found open (its line once), reports units found
// filled, ends silently on nothing filled, and lets a malformed record change nothing;
// and the rules around it: one owner per order, the orders a slot may see, the tags.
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
const QDateTime kSent(QDate(2026, 12, 14), QTime(10, 0), QTimeZone(19800));
const OrderIntent kSell{kCall, OrderSide::Sell, 65, kTag};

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
    r.average = status == OrderStatus::Complete ? std::optional<double>(136.65) : std::optional<double>(0.0);
    r.price = 136.65;
    r.tag = tag;
    return r;
}

OrderReport partlyFilledCancel(qint64 filled, std::optional<double> average) {
    OrderReport r = record(OrderStatus::Cancelled);
    r.filled = filled;
    r.average = average;
    return r;
}

OrderWatch watching() { return Watch::lost(OrderWatch(), 0, kSell, kSent); }

struct Row {
    const char *name;
    OrderWatch before;
    SlotView view;
    OrderReports book;
    std::optional<Kind> action;  // absent: nothing to do
    bool stillWatched;
    bool actedOn;                // the order is no slot's to adopt from now on
    bool firstNotice = false;
    qint64 units = 0;
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

class WatchTable : public ::testing::TestWithParam<Row> {};

TEST_P(WatchTable, Check) {
    const Row &row = GetParam();
    const WatchStep s = Watch::check(row.before, row.book, row.view);
    ASSERT_EQ(s.actions.size(), row.action ? 1 : 0);
    if (row.action) {
        const WatchAction &a = s.actions.first();
        EXPECT_EQ(a.kind, *row.action);
        EXPECT_EQ(a.tag, kTag);
        EXPECT_EQ(a.order.id, "261214100000001");
        EXPECT_EQ(a.firstNotice, row.firstNotice);
        EXPECT_EQ(a.units, row.units);
    }
    EXPECT_EQ(s.watch.placements.size(), row.stillWatched ? 1 : 0);
    EXPECT_EQ(s.watch.actedOn.contains(261214100000001ULL), row.actedOn);
}

OrderWatch noticedOpen(bool cancelAnswered) {
    OrderWatch w = Watch::check(watching(), {record(OrderStatus::Open)}, {}).watch;
    return cancelAnswered ? Watch::cancelAnswered(w, kTag) : w;
}

INSTANTIATE_TEST_SUITE_P(
    Watch, WatchTable,
    ::testing::Values(
        Row{"its slot still waits for it: the slot's alone", watching(), {{kTag}, {}}, {record(OrderStatus::Open)},
            std::nullopt, true, false},
        Row{"not listed yet: watched on", watching(), {}, {}, std::nullopt, true, false},
        Row{"another session's tag of the same size is not ours", watching(), {}, {record(OrderStatus::Open, "OTHER1")},
            std::nullopt, true, false},
        Row{"found open: cancelled, its line printed", watching(), {}, {record(OrderStatus::Open)}, Kind::Cancel, true,
            true, true},
        Row{"still open, the cancellation not answered: asked again, no second line", noticedOpen(false), {},
            {record(OrderStatus::Open)}, Kind::Cancel, true, true, false},
        Row{"still open after an answered cancellation: waits", noticedOpen(true), {}, {record(OrderStatus::Open)},
            std::nullopt, true, true},
        Row{"cancelled with nothing filled: ends silently", noticedOpen(true), {}, {record(OrderStatus::Cancelled)},
            Kind::Ended, false, true},
        Row{"found filled: reported", watching(), {}, {record(OrderStatus::Complete)}, Kind::Report, false, true, false,
            65},
        Row{"cancelled after a partial fill: the units sold reported", noticedOpen(true), {},
            {partlyFilledCancel(20, 136.7)}, Kind::Report, false, true, false, 20},
        Row{"rejected: ends silently", watching(), {}, {record(OrderStatus::Rejected)}, Kind::Ended, false, true},
        Row{"complete without its price: changes nothing", watching(), {},
            {[] { OrderReport r = record(OrderStatus::Complete); r.average.reset(); return r; }()}, std::nullopt, true,
            false},
        Row{"cancelled after a partial fill without its price: changes nothing", watching(), {},
            {partlyFilledCancel(20, std::nullopt)}, std::nullopt, true, false},
        Row{"a status of another kind waits", watching(), {},
            {[] { OrderReport r = record(OrderStatus::Other); r.statusText = "OPEN PENDING"; return r; }()},
            std::nullopt, true, false},
        Row{"a slot follows it: the slot's, the watch ends", watching(), {{}, {261214100000001ULL}},
            {record(OrderStatus::Open)}, std::nullopt, false, false},
        Row{"filled while its open leg's slot still looks for it: left to that slot", watching(), {{}, {}, {kTag}},
            {record(OrderStatus::Complete)}, std::nullopt, true, false},
        Row{"sold in part, then cancelled, while its slot looks for it: left to that slot", noticedOpen(true),
            {{}, {}, {kTag}}, {partlyFilledCancel(20, 136.7)}, std::nullopt, true, true},
        Row{"open while its slot looks for it: cancelled at once all the same", watching(), {{}, {}, {kTag}},
            {record(OrderStatus::Open)}, Kind::Cancel, true, true, true},
        Row{"cancelled with nothing filled while its slot looks for it: ends silently", noticedOpen(true),
            {{}, {}, {kTag}}, {record(OrderStatus::Cancelled)}, Kind::Ended, false, true}),
    [](const ::testing::TestParamInfo<Row> &info) { return testNameOf(info.param.name); });

TEST(OrderWatch, ASlotThatAdoptsItsOwnOrderEndsItsWatchAndNoSlotSeesWhatTheWatchActedOn) {
    OrderWatch w = Watch::lost(watching(), 1, {kCall, OrderSide::Buy, 195, "J0RS0008"}, kSent);
    EXPECT_EQ(w.placements.size(), 2);
    w = Watch::adopted(w, kTag);
    ASSERT_EQ(w.placements.size(), 1);
    EXPECT_EQ(w.placements[0].intent.tag, "J0RS0008");
    EXPECT_EQ(w.adoptedByTag, 1);
    EXPECT_EQ(Watch::adopted(w, "").placements.size(), 1) << "an untagged adoption ends no watch";

    // The watch cancels the buy's order: no slot may take it from then on.
    OrderReport buy = record(OrderStatus::Open, "J0RS0008", "261214100000002");
    buy.side = OrderSide::Buy;
    const OrderReport other = record(OrderStatus::Open, "", "261214100000003");
    const WatchStep s = Watch::check(w, {buy, other}, {});
    EXPECT_EQ(s.watch.cancelled, 1);
    const OrderReports seen = Watch::visible(s.watch, {buy, other});
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].id, "261214100000003");
    const OrderStep slot = Orders::beforePlacing(Orders::refused(OrderTrack(), {kCall, OrderSide::Buy, 195, "J0RS0008"}),
                                                 seen, {kCall, OrderSide::Buy, 195});
    EXPECT_FALSE(slot.adopted);
}

TEST(OrderWatch, TheReadIsDueOnlyWhileAPlacementIsWatchedThatNoSlotWaitsFor) {
    EXPECT_FALSE(Watch::due(OrderWatch(), {}));
    EXPECT_FALSE(Watch::due(watching(), {{kTag}, {}}));
    EXPECT_TRUE(Watch::due(watching(), {}));
    EXPECT_TRUE(Watch::lost(OrderWatch(), 0, {kCall, OrderSide::Sell, 65, ""}, kSent).placements.isEmpty())
        << "a paper placement has no tag and nothing to watch";

    // The slots' view: what waits unresolved, what is followed.
    OrderTrack waiting = Orders::unanswered(OrderTrack(), kSell, kSent);
    const OrderTrack followed = Orders::placed(OrderTrack(), kSell, "261214100000009");
    const OrderTrack idle;
    const SlotView v = slotViewOf({&waiting, &followed, &idle});
    EXPECT_EQ(v.waiting, QSet<QString>{kTag});
    EXPECT_EQ(v.held, QSet<quint64>{261214100000009ULL});
    waiting = Orders::release(waiting);
    EXPECT_TRUE(slotViewOf({&waiting}).waiting.isEmpty()) << "a slot that let it go waits no more";
    // An open leg's sale slot that let it go still looks for it before its next
    // placement: claimed. Not once it has placed again, nor for a slot of no open leg.
    EXPECT_EQ(slotViewOf({&waiting}, {&waiting}).claimed, QSet<QString>{kTag});
    EXPECT_TRUE(slotViewOf({&waiting}).claimed.isEmpty());
    const OrderTrack placedAgain = Orders::placed(waiting, {kCall, OrderSide::Sell, 65, "J0RS0009"}, "261214100000010");
    EXPECT_TRUE(slotViewOf({&placedAgain}, {&placedAgain}).claimed.isEmpty());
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
    s.actions[0].average = 137.0;
    EXPECT_TRUE(Watch::reportText(s.actions[0]).contains(" at 137.0, "));

    // Still unknown at the end: by its order id once found, else by its tag.
    OrderWatch w = Watch::lost(watching(), 0, {kCall, OrderSide::Buy, 195, "J0RS0009"}, kSent);
    w = Watch::check(w, {record(OrderStatus::Other)}, {}).watch;
    EXPECT_EQ(Watch::stillUnknownTexts(w),
              (QStringList{"Unfollowed Order 261214100000001 still unknown, check Zerodha Orders",
                           "Unfollowed Order J0RS0009 still unknown, check Zerodha Orders"}));
}

TEST(OrderTags, EightLettersAndDigitsOfTheSessionsStartAndItsCount) {
    EXPECT_EQ(OrderTags::make(0, 1), "J0000001");
    EXPECT_EQ(OrderTags::make(36000, 1), "J0RS0001") << "10:00:00 is second 36000, RS0 in base 36";
    EXPECT_EQ(OrderTags::make(86399, 46655), "J1UNZZZZ");
    EXPECT_EQ(OrderTags::make(86399, 46656), "J1UNZ000") << "the counter wraps after 36^3 placements";
    OrderTags::startSession(QDateTime(QDate(2026, 12, 14), QTime(9, 15, 7), QTimeZone(19800)));
    const QString first = OrderTags::next();
    const QString second = OrderTags::next();
    EXPECT_EQ(first, OrderTags::make(9 * 3600 + 15 * 60 + 7, 1));
    EXPECT_EQ(second, OrderTags::make(9 * 3600 + 15 * 60 + 7, 2));
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{1,8}$").match(second).hasMatch());
}

} // namespace
