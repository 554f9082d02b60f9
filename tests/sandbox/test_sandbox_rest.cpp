// The sandbox broker's REST side: tokens, orders, positions, candles, the
// instrument list, faults, the request log and the control endpoint.
#include "http_client.h"
#include "support/sandbox_env.h"
#include "support/sandbox_program.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <cmath>
#include <future>
#include <gtest/gtest.h>

namespace {

// Every test gets its own SandboxEnv, so scripts, faults, orders and the clock set by one test do
// not reach the next. The helpers go through HTTP the way a client would, while env-> reaches the
// same broker in-process, which lets a test set state on one side and check it on the other.
// Reading the order list has a side effect: a scripted order can move on by one step per read, so
// the number of orderById() and ordersData() calls in a test is part of what it checks.
class SandboxRest : public ::testing::Test {
protected:
    SandboxEnv env;
    const QString token = SandboxBroker::demoToken();

    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test sends requests to a
    // broker that did not start.
    void SetUp() override { ASSERT_TRUE(env.started()); }

    // The cast removes the constness this method adds to env. That is well defined because env
    // itself is declared as a non-const member.
    QString oms(const QString &path) const { return const_cast<SandboxEnv &>(env)->restUrl() + "/oms" + path; }
    HttpReply get(const QString &path) { return httpRequest("GET", oms(path), token); }
    // One call is one read of the whole day's list, which counts as a read for each scripted order
    // in it, not just for the one the caller wants. A failed request gives an empty array rather
    // than an error.
    QJsonArray ordersData() { return get("/orders").json().value("data").toArray(); }
    // Fetches the list anew on each call and searches it, so two calls in a row are two reads and
    // may return different statuses. An order that is not listed gives an empty object; its fields
    // then read as "" or 0, and the isEmpty() checks tell that case apart.
    QJsonObject orderById(const QString &id) {
        for (const QJsonValue &v : ordersData())
            if (v.toObject().value("order_id").toString() == id)
                return v.toObject();
        return {};
    }
    // An ATM NIFTY call of the nearest expiry.
    QString niftyCall() {
        // Rounds the level to the nearest multiple of 50, the spacing of the strikes used here. A
        // level of 24321.5 gives 486.43, rounded to 486, so the strike is 24300.
        const double atm = std::round(env->indexLevel("NIFTY") / 50.0) * 50.0;
        return env->optionSymbol("NIFTY", env->optionExpiries("NIFTY").first(), atm, "CE");
    }
    // Sends a LIMIT order as a form and returns the raw reply, so tests that expect a refusal, a
    // lost answer or a time-out can look at the transport code and the error fields. If a script
    // is queued, the placement uses it up. timeoutMs is how long the client waits, not how long
    // the broker takes.
    HttpReply place(const QString &symbol, const QString &side, int quantity, double price,
                    const QString &exchange = "NFO", long timeoutMs = 10000) {
        // The three texts go in with one arg() call, so a per cent sign inside one of them cannot
        // be taken for a later place marker. The price is written with two decimals: 100 becomes
        // 100.00, and 55.03 keeps the odd paise that the tick check has to see.
        const QByteArray form = QString("variety=regular&exchange=%1&tradingsymbol=%2&transaction_type=%3&quantity=%4"
                                        "&product=MIS&order_type=LIMIT&price=%5")
                                    .arg(exchange, symbol, side)
                                    .arg(quantity)
                                    .arg(price, 0, 'f', 2)
                                    .toUtf8();
        return httpRequest("POST", oms("/orders/regular"), token, form, timeoutMs);
    }
    // For placements that must succeed. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value, so after a failure the test goes on with an empty id and the
    // later orderById() checks fail as well.
    QString placeOk(const QString &symbol, const QString &side, int quantity, double price) {
        const HttpReply r = place(symbol, side, quantity, price);
        EXPECT_EQ(r.code, CURLE_OK);
        EXPECT_EQ(r.json().value("status").toString(), "success") << r.body.constData();
        return r.json().value("data").toObject().value("order_id").toString();
    }
    // Looks the symbol up in the "day" list of the positions answer. No row gives an empty object,
    // whose quantity reads as 0, so a quantity check of 0 passes for a flat row and for a missing
    // one alike; tests that need the row gone check isEmpty().
    QJsonObject dayPosition(const QString &symbol) {
        for (const QJsonValue &v : get("/portfolio/positions").json().value("data").toObject().value("day").toArray())
            if (v.toObject().value("tradingsymbol").toString() == symbol)
                return v.toObject();
        return {};
    }
};

// openReads is how many reads of the order list show OPEN before the outcome appears. With Fill
// and 2, the first and second reads say OPEN and the third COMPLETE; with Fill and 0 the first
// read already says COMPLETE.
OrderScript script(OrderScript::Outcome outcome, int openReads = 0) {
    OrderScript s;
    s.outcome = outcome;
    s.openReads = openReads;
    return s;
}

} // namespace

// Covers the login check first, then the shape of the margins answer, then the masking in the
// request log. The log check comes last because it needs the earlier requests, with wrong and
// right tokens, to be in the log.
TEST_F(SandboxRest, RefusesAWrongTokenWithNullDataAndAcceptsTheDemoToken) {
    // The first two are near misses: one has a space where the other has a plus sign, the other
    // lacks the closing "==". Only an exact comparison of the whole token refuses both.
    for (const QString &bad : {QString("sandbox demo/token=="), QString("sandbox+demo/token"), QString("Zelkin")}) {
        const HttpReply r = httpRequest("GET", oms("/user/margins"), bad);
        const QJsonObject o = r.json();
        EXPECT_EQ(o.value("status").toString(), "error") << bad.toStdString();
        EXPECT_EQ(o.value("error_type").toString(), "TokenException");
        // "data" has to be there and be null. A missing key gives an undefined value, for which
        // isNull() is false, so the two conditions keep "no data key" and "null data" apart.
        EXPECT_TRUE(o.contains("data") && o.value("data").isNull());
    }
    EXPECT_TRUE(httpRequest("GET", oms("/user/profile")).json().value("data").isNull());  // no header at all

    EXPECT_EQ(get("/user/profile").json().value("data").toObject().value("user_id").toString(), "AB1234");
    const QJsonObject eq = get("/user/margins").json().value("data").toObject().value("equity").toObject();
    const QJsonObject avail = eq.value("available").toObject();
    for (const char *key : {"opening_balance", "intraday_payin", "collateral", "live_balance"})
        EXPECT_TRUE(avail.value(key).isDouble()) << key;
    // Net is the live balance plus the collateral. The opening balance and the intraday pay-in are
    // listed beside them but are not added again.
    EXPECT_DOUBLE_EQ(eq.value("net").toDouble(), avail.value("live_balance").toDouble() + avail.value("collateral").toDouble());
    EXPECT_EQ(get("").json().value("status").toString(), "success");

    // The log keeps every request but never the token.
    bool sawMasked = false;
    for (const SandboxRequest &r : env->requests()) {
        for (const QString &v : r.headers)
            EXPECT_FALSE(v.contains("demo/token")) << v.toStdString();
        // Requires that at least one Authorization header was logged in its masked form. Without
        // it the loop above would also pass on a log that kept no headers.
        sawMasked |= r.headers.value("Authorization") == "enctoken ****";
    }
    EXPECT_TRUE(sawMasked);
}

// Follows an order that stays open until the client cancels it. The Open outcome does not change
// with reads, so the three identical reads below show that polling alone leaves the order as it
// was.
TEST_F(SandboxRest, OrderPlacedPolledOpenThenCancelled) {
    env->scriptOrder(script(OrderScript::Outcome::Open));
    const QString symbol = niftyCall();
    const QString id = placeOk(symbol, "BUY", 130, 100.0);
    EXPECT_TRUE(QRegularExpression("^[0-9]{15,}$").match(id).hasMatch()) << id.toStdString();
    // The bound is the largest unsigned 32-bit number, so a client that keeps order ids in 32 bits
    // would cut this one short.
    EXPECT_GT(id.toULongLong(), 4294967295ULL);

    for (int read = 0; read < 3; ++read) {
        const QJsonObject o = orderById(id);
        EXPECT_EQ(o.value("status").toString(), "OPEN");
        EXPECT_EQ(o.value("pending_quantity").toInt(), 130);
        EXPECT_EQ(o.value("tradingsymbol").toString(), symbol);
        EXPECT_EQ(o.value("transaction_type").toString(), "BUY");
        EXPECT_EQ(o.value("product").toString(), "MIS");
        EXPECT_DOUBLE_EQ(o.value("price").toDouble(), 100.0);
    }
    // The cancellation names the order in the path and answers with the same id. With the script's
    // default cancel behaviour the next read already shows CANCELLED.
    const HttpReply c = httpRequest("DELETE", oms("/orders/regular/" + id), token);
    EXPECT_EQ(c.json().value("data").toObject().value("order_id").toString(), id);
    const QJsonObject o = orderById(id);
    EXPECT_EQ(o.value("status").toString(), "CANCELLED");
    EXPECT_EQ(o.value("filled_quantity").toInt(), 0);
    // Nothing was filled, so there must be no row for the symbol at all, not a row with quantity
    // 0.
    EXPECT_TRUE(dayPosition(symbol).isEmpty());
    // A second cancellation of a finished order is refused.
    EXPECT_EQ(httpRequest("DELETE", oms("/orders/regular/" + id), token).json().value("status").toString(), "error");
}

// Runs one symbol through a scripted buy, a scripted sell and an unscripted buy, so the position
// goes 130, 65, 130. The balance before the first order is kept, since the later check is on the
// change and not on an absolute sum.
TEST_F(SandboxRest, OrdersFillAndPositionsAndBalanceFollowTheFills) {
    const QString symbol = niftyCall();
    const double live0 = env->margins().live_balance;
    // Two open reads, then a fill at 101.5 although the limit is 103. The different price lets the
    // checks below tell the fill price from the limit.
    OrderScript fill = script(OrderScript::Outcome::Fill, 2);
    fill.fillPrice = 101.5;
    env->scriptOrder(fill);
    const QString buy = placeOk(symbol, "BUY", 130, 103.0);
    EXPECT_EQ(orderById(buy).value("status").toString(), "OPEN");
    EXPECT_EQ(orderById(buy).value("status").toString(), "OPEN");
    // The third read of the list, and so the first to show the fill. An extra read placed above
    // this line would break the two OPEN checks.
    const QJsonObject done = orderById(buy);
    EXPECT_EQ(done.value("status").toString(), "COMPLETE");
    EXPECT_DOUBLE_EQ(done.value("average_price").toDouble(), 101.5);
    EXPECT_EQ(done.value("filled_quantity").toInt(), 130);
    EXPECT_EQ(dayPosition(symbol).value("quantity").toInt(), 130);

    env->scriptOrder(script(OrderScript::Outcome::Fill));  // fills at once, at its limit
    const QString sell = placeOk(symbol, "SELL", 65, 110.0);
    EXPECT_EQ(orderById(sell).value("status").toString(), "COMPLETE");
    const QJsonObject pos = dayPosition(symbol);
    EXPECT_EQ(pos.value("quantity").toInt(), 65);
    EXPECT_EQ(pos.value("product").toString(), "MIS");
    EXPECT_EQ(pos.value("exchange").toString(), "NFO");
    // The cash follows the fill prices, not the limits: 130 * 101.5 = 13195 paid and 65 * 110 =
    // 7150 received, so the live balance ends 6045 lower.
    EXPECT_DOUBLE_EQ(env->margins().live_balance, live0 - 130 * 101.5 + 65 * 110.0);

    // Without a script an order meets the live quote: a limit under the bid waits,
    // and fills at the ask once the ask comes down to it.
    const SandboxQuote q = env->quote(symbol);
    // The limit below is up to 0.6 under the bid, so a bid above 1 keeps it above zero.
    ASSERT_GT(q.bid, 1.0);
    // Rounding down to a tenth gives a price that passes the tick check, and taking off 0.5 puts
    // it under the bid. A bid of 149.57 gives 149.5 and then 149.0, too low to meet the offer.
    const QString waiting = placeOk(symbol, "BUY", 65, std::floor(q.bid * 10) / 10 - 0.5);
    EXPECT_EQ(orderById(waiting).value("status").toString(), "OPEN");
    // Drops the ask to 1.1. The waiting order is matched against the quote as it stands now, and
    // its average price is the ask of 1.1 rather than its higher limit.
    env->setOptionQuote(symbol, 1.0, 1.1);
    const QJsonObject filled = orderById(waiting);
    EXPECT_EQ(filled.value("status").toString(), "COMPLETE");
    EXPECT_DOUBLE_EQ(filled.value("average_price").toDouble(), 1.1);
    EXPECT_EQ(dayPosition(symbol).value("quantity").toInt(), 130);

    // Overrides: fewer units, another product, none.
    env->overridePosition(symbol, 65);
    EXPECT_EQ(dayPosition(symbol).value("quantity").toInt(), 65);
    env->overridePositionProduct(symbol, "NRML");
    EXPECT_EQ(dayPosition(symbol).value("product").toString(), "NRML");
    env->hidePosition(symbol);
    EXPECT_TRUE(dayPosition(symbol).isEmpty());
}

// Keeps a running sum of expected cash and compares the balance after each kind of order. Every
// step adds its own term to the earlier ones, so the order of the blocks matters and a wrong
// amount shows up at the step that caused it.
TEST_F(SandboxRest, TheBalanceMovesByWhatEveryFillPaidOrTookWhateverItsShape) {
    // Fills at the live quote, a partial fill kept at the cancellation, an order made
    // long after its lost answer: the balance moves by the cash of each, and an order
    // cancelled unfilled, refused or never made moves nothing.
    const QString symbol = niftyCall();
    const double live0 = env->margins().live_balance;
    // Asks for the margins again on each call, so the result is the change since the start of the
    // test at that moment.
    const auto moved = [&] { return env->margins().live_balance - live0; };
    // Works the same cash out a second way, from the order book: sells add and buys subtract
    // average price times filled quantity. The status is not looked at, so a cancelled order
    // counts for the part that was filled, and an unfilled one adds 0.
    const auto cashOfBook = [&] {
        double cash = 0;
        for (const SandboxOrder &o : env->orders())
            cash += (o.transaction_type == "SELL" ? 1 : -1) * o.average_price * o.filled_quantity;
        return cash;
    };

    // At the live quote: three lots bought at the ask.
    env->setOptionQuote(symbol, 99.5, 100.0);
    const QString bought = placeOk(symbol, "BUY", 195, 101.0);
    EXPECT_EQ(orderById(bought).value("status").toString(), "COMPLETE");
    EXPECT_DOUBLE_EQ(moved(), -195 * 100.0);

    // One lot of two sold before the cancellation.
    OrderScript partial = script(OrderScript::Outcome::Open);
    // One lot is 65 units, so of the 130 ordered 65 are filled at the limit of 104 and 65 wait.
    // The cancellation ends the waiting part and the 6760 received stays, which brings the change
    // to -12740.
    partial.filledLots = 1;
    env->scriptOrder(partial);
    const QString part = placeOk(symbol, "SELL", 130, 104.0);
    EXPECT_EQ(orderById(part).value("filled_quantity").toInt(), 65);
    httpRequest("DELETE", oms("/orders/regular/" + part), token);
    EXPECT_EQ(orderById(part).value("status").toString(), "CANCELLED");
    EXPECT_DOUBLE_EQ(moved(), -195 * 100.0 + 65 * 104.0);

    // Made 90 s after its lost answer, and filled then.
    OrderScript late = script(OrderScript::Outcome::Fill);
    late.answer = OrderScript::Answer::Lost;
    late.madeAfterMs = 90000;
    env->scriptOrder(late);
    // Uses place() and not placeOk(), since a lost answer is a transport error and there is no
    // reply to read an id from.
    EXPECT_NE(place(symbol, "SELL", 65, 105.0).code, CURLE_OK);
    // One millisecond short of the 90000, and the advance(1) below adds the missing one. The pair
    // pins the exact moment at which the order is made.
    env.advance(89999);
    ordersData();
    EXPECT_DOUBLE_EQ(moved(), -195 * 100.0 + 65 * 104.0) << "not made yet";
    env.advance(1);
    ordersData();
    // The late sell brings in 65 * 105 = 6825, so the change goes from -12740 to -5915.
    EXPECT_DOUBLE_EQ(moved(), -195 * 100.0 + 65 * 104.0 + 65 * 105.0);

    // Nothing filled: cancelled open, refused, never made.
    env->scriptOrder(script(OrderScript::Outcome::Open));
    const QString open = placeOk(symbol, "SELL", 65, 106.0);
    httpRequest("DELETE", oms("/orders/regular/" + open), token);
    EXPECT_EQ(orderById(open).value("status").toString(), "CANCELLED");
    OrderScript refused;
    refused.answer = OrderScript::Answer::Refused;
    env->scriptOrder(refused);
    place(symbol, "SELL", 65, 106.0);
    OrderScript never = script(OrderScript::Outcome::Fill);
    // The client gets a success answer and an id, but the order does not come into being even
    // after the hour added below. Despite the Fill outcome it must not touch cash or position.
    never.madeAfterMs = OrderScript::kNeverMade;
    env->scriptOrder(never);
    placeOk(symbol, "SELL", 65, 106.0);
    env.advance(3600 * 1000);
    ordersData();
    EXPECT_DOUBLE_EQ(moved(), -195 * 100.0 + 65 * 104.0 + 65 * 105.0);
    // Compares the balance with the sum over the book. The amounts are added up in a different
    // order on the two sides, so a small tolerance takes the place of exact equality.
    EXPECT_NEAR(moved(), cashOfBook(), 1e-6);
    // 195 bought, less 65 sold in the partial fill and 65 sold by the late order, leaves 65.
    EXPECT_EQ(dayPosition(symbol).value("quantity").toInt(), 65);
}

// Goes through the script options one at a time on a single symbol. A script is taken by the next
// placement, so each scriptOrder() has to stand directly before the order it is meant for. The
// early blocks also share a position, and their quantity checks count on the fills before them.
TEST_F(SandboxRest, ScriptedLifecyclesPartialFillsRaceAndLostAnswers) {
    const QString symbol = niftyCall();

    // Transitional statuses, one per read, then the outcome.
    OrderScript trans = script(OrderScript::Outcome::Fill);
    // Each read of the list uses up one of these statuses. The third read finds none left and
    // shows the outcome.
    trans.transitional = QStringList{"VALIDATION PENDING", "OPEN PENDING"};
    env->scriptOrder(trans);
    QString id = placeOk(symbol, "BUY", 65, 50.0);
    EXPECT_EQ(orderById(id).value("status").toString(), "VALIDATION PENDING");
    EXPECT_EQ(orderById(id).value("status").toString(), "OPEN PENDING");
    EXPECT_EQ(orderById(id).value("status").toString(), "COMPLETE");

    // A partial fill that the broker cancels keeps its filled units in the positions.
    OrderScript partial = script(OrderScript::Outcome::BrokerCancel, 1);
    // Of the 130 units 65 are filled from the start, and one open read passes before the broker
    // cancels the rest. The filled quantity must read 65 both before and after that change.
    partial.filledQuantity = 65;
    partial.symbol = symbol;
    env->scriptOrder(partial);
    id = placeOk(symbol, "SELL", 130, 60.0);
    QJsonObject o = orderById(id);
    EXPECT_EQ(o.value("status").toString(), "OPEN");
    EXPECT_EQ(o.value("filled_quantity").toInt(), 65);
    EXPECT_EQ(o.value("pending_quantity").toInt(), 65);
    o = orderById(id);
    EXPECT_EQ(o.value("status").toString(), "CANCELLED");
    EXPECT_EQ(o.value("filled_quantity").toInt(), 65);
    EXPECT_EQ(dayPosition(symbol).value("quantity").toInt(), 0);  // bought 65, sold 65

    // A partial fill scripted in lots fills whole lots of the order's instrument.
    OrderScript lots = script(OrderScript::Outcome::Open);
    // Given in lots, the fill depends on the instrument's lot size: two lots of 65 make 130 of the
    // 195 ordered, and the third lot stays pending until it is cancelled.
    lots.filledLots = 2;
    env->scriptOrder(lots);
    id = placeOk(symbol, "BUY", 195, 60.0);
    EXPECT_EQ(orderById(id).value("filled_quantity").toInt(), 130);
    httpRequest("DELETE", oms("/orders/regular/" + id), token);
    EXPECT_EQ(orderById(id).value("status").toString(), "CANCELLED");
    EXPECT_EQ(dayPosition(symbol).value("quantity").toInt(), 130);
    // Sells the 130 again, so the block ends flat as it began.
    env->scriptOrder(script(OrderScript::Outcome::Fill));
    placeOk(symbol, "SELL", 130, 60.0);
    EXPECT_EQ(dayPosition(symbol).value("quantity").toInt(), 0);

    // A cancellation that loses the race: answered, but the order completes.
    OrderScript race = script(OrderScript::Outcome::Open);
    // The broker accepts the cancellation and yet the order fills. A success answer to a DELETE
    // therefore does not prove that the order is cancelled; the following read decides.
    race.cancel = OrderScript::Cancel::LosesRace;
    env->scriptOrder(race);
    id = placeOk(symbol, "BUY", 65, 55.0);
    EXPECT_EQ(httpRequest("DELETE", oms("/orders/regular/" + id), token).json().value("status").toString(), "success");
    EXPECT_EQ(orderById(id).value("status").toString(), "COMPLETE");

    // A cancellation that takes two reads.
    OrderScript slow = script(OrderScript::Outcome::Open);
    slow.cancel = OrderScript::Cancel::AfterReads;
    // After the DELETE the list still shows OPEN for two reads, and the third shows CANCELLED. A
    // client has to keep polling after a cancellation.
    slow.cancelReads = 2;
    env->scriptOrder(slow);
    id = placeOk(symbol, "BUY", 65, 55.0);
    httpRequest("DELETE", oms("/orders/regular/" + id), token);
    EXPECT_EQ(orderById(id).value("status").toString(), "OPEN");
    EXPECT_EQ(orderById(id).value("status").toString(), "OPEN");
    EXPECT_EQ(orderById(id).value("status").toString(), "CANCELLED");

    // Rejected after one open read.
    env->scriptOrder(script(OrderScript::Outcome::Reject, 1));
    id = placeOk(symbol, "BUY", 65, 55.0);
    EXPECT_EQ(orderById(id).value("status").toString(), "OPEN");
    EXPECT_EQ(orderById(id).value("status").toString(), "REJECTED");

    // Refused at placement: the broker's words, no order made.
    const int before = env->orders().size();
    OrderScript refused;
    // Neither text nor error type is set here, so the message and the InputException checked below
    // are what the script uses by default.
    refused.answer = OrderScript::Answer::Refused;
    env->scriptOrder(refused);
    HttpReply r = place(symbol, "BUY", 65, 55.0);
    EXPECT_EQ(r.json().value("message").toString(), "Fresh buy orders are not allowed");
    EXPECT_EQ(r.json().value("error_type").toString(), "InputException");
    EXPECT_EQ(env->orders().size(), before);

    // The answer is lost after the order was made; the day's orders show it.
    OrderScript lost = script(OrderScript::Outcome::Open);
    lost.answer = OrderScript::Answer::Lost;
    env->scriptOrder(lost);
    r = place(symbol, "BUY", 65, 57.0);
    // The client sees a transport error although the order exists. It cannot take the failure for
    // "not placed" and has to look into the day's orders, as the lines below do.
    EXPECT_NE(r.code, CURLE_OK);
    EXPECT_EQ(env->orders().size(), before + 1);
    // The newest order stands last in the list. There is no id to search for here, since the
    // answer that carried it was lost.
    const QJsonObject made = ordersData().last().toObject();
    EXPECT_EQ(made.value("status").toString(), "OPEN");
    EXPECT_DOUBLE_EQ(made.value("price").toDouble(), 57.0);

    // An answer without an order id.
    OrderScript noId = script(OrderScript::Outcome::Open);
    // The answer says success but "data" lacks the id, so a client that checks the status alone
    // would go on with an empty one.
    noId.answer = OrderScript::Answer::NoOrderId;
    env->scriptOrder(noId);
    r = place(symbol, "BUY", 65, 58.0);
    EXPECT_EQ(r.json().value("status").toString(), "success");
    EXPECT_FALSE(r.json().value("data").toObject().contains("order_id"));

    // An answer whose order id is not digits.
    OrderScript oddId = script(OrderScript::Outcome::Open);
    // Only the id in the answer is replaced. Because an id becomes part of the path of later
    // requests, a client has to check its form before using it.
    oddId.answerOrderId = "12/../34";
    env->scriptOrder(oddId);
    EXPECT_EQ(place(symbol, "BUY", 65, 58.0).json().value("data").toObject().value("order_id").toString(), "12/../34");

    // Orders the broker would refuse: lot multiples, tick multiples, unknown symbols.
    EXPECT_EQ(place(symbol, "BUY", 64, 55.0).json().value("error_type").toString(), "InputException");
    // No script is queued at this point, so the refusals come from the broker's own checks. 64 is
    // not a multiple of the lot of 65, and 55.03 is off the tick while 55.00 is not. The last case
    // sends a good NFO symbol with the wrong exchange.
    EXPECT_EQ(place(symbol, "BUY", 65, 55.03).json().value("error_type").toString(), "InputException");
    EXPECT_EQ(place("NIFTYXYZCE", "BUY", 65, 55.0).json().value("error_type").toString(), "InputException");
    EXPECT_EQ(place(symbol, "BUY", 65, 55.0, "BFO").json().value("error_type").toString(), "InputException");
}

// Checks how many candles come back, where each starts and which one is last, for two intervals
// and with the forming candle listed or left out.
TEST_F(SandboxRest, CandlesOfThreeAndFiveMinutesSkipTheWeekendAndStopAtNow) {
    // Monday 10:01:30; the request reaches back to Friday across the weekend.
    env.setClock(QDateTime(QDate(2026, 12, 14), QTime(10, 1, 30), QTimeZone(19800)));
    const quint32 nifty = env->tokenOf("NIFTY 50");
    // The low byte of a token marks its kind: 256265 is 1001 * 256 + 9, and 9 is what the
    // instrument test requires of indices.
    ASSERT_EQ(nifty, 256265u);
    // The expected counts follow from a session of 9:15 to 15:30, which is 375 minutes: 125
    // candles of three minutes or 75 of five. On Monday 46.5 minutes have passed by 10:01:30,
    // which makes 15 full candles of three minutes or 9 of five.
    struct Case {
        const char *interval;
        int minutes;
        int friday;
        int mondayComplete;
    };
    for (const Case &c : {Case{"3minute", 3, 125, 15}, Case{"5minute", 5, 75, 9}}) {
        for (bool forming : {true, false}) {
            env->setFormingCandleListed(forming);
            const HttpReply r = httpRequest(
                "GET", oms(QString("/instruments/historical/%1/%2?from=2026-12-11&to=2026-12-14&interval=%2"
                                   "&continuous=0&oi=0").arg(nifty).arg(c.interval)), token);
            const QJsonArray candles = r.json().value("data").toObject().value("candles").toArray();
            // With the forming candle the totals are 125 + 15 + 1 = 141 and 75 + 9 + 1 = 85.
            // Candles made for Saturday or Sunday would push them over.
            ASSERT_EQ(candles.size(), c.friday + c.mondayComplete + (forming ? 1 : 0)) << c.interval;
            QDateTime prev;
            for (const QJsonValue &v : candles) {
                const QJsonArray k = v.toArray();
                ASSERT_EQ(k.size(), 6);
                const QString stamp = k.at(0).toString();
                ASSERT_TRUE(stamp.endsWith("+0530")) << stamp.toStdString();
                // The first 19 characters are date and time without the offset, so the result is a
                // plain local time. The limit it is compared with below is built without a zone as
                // well; giving just one of them a zone would shift the comparison.
                const QDateTime at = QDateTime::fromString(stamp.left(19), "yyyy-MM-ddTHH:mm:ss");
                EXPECT_LE(at.date().dayOfWeek(), 5) << stamp.toStdString();
                EXPECT_GE(at.time(), QTime(9, 15));
                EXPECT_LT(at.time(), QTime(15, 30));
                // Starts have to lie on the grid counted from 9:15, not from the full hour. A
                // five-minute candle at 9:40 is 1500 seconds in, a multiple of 300.
                EXPECT_EQ(QTime(9, 15).secsTo(at.time()) % (c.minutes * 60), 0) << stamp.toStdString();
                EXPECT_LE(at, QDateTime(QDate(2026, 12, 14), QTime(10, 1, 30)));
                // Strictly later than the one before, so a repeated timestamp fails just as a
                // backward step does.
                if (prev.isValid()) {
                    EXPECT_LT(prev, at);
                }
                prev = at;
                const double o = k.at(1).toDouble(), h = k.at(2).toDouble(), l = k.at(3).toDouble(),
                             cl = k.at(4).toDouble();
                EXPECT_LE(l, std::min(o, cl));
                EXPECT_GE(h, std::max(o, cl));
            }
            const QString last = candles.last().toArray().at(0).toString();
            // Characters 11 to 15 are the hour and minute. The candle that began at 10:00 is still
            // forming for both intervals; without it the last complete ones began at 9:57 and
            // 9:55.
            EXPECT_EQ(last.mid(11, 5), forming ? "10:00" : (c.minutes == 3 ? "09:57" : "09:55"));
        }
    }
    // The forming candle's close is the live level.
    env->setFormingCandleListed(true);
    const QJsonArray now = httpRequest("GET", oms(QString("/instruments/historical/%1/5minute?from=2026-12-14&to="
                                                          "2026-12-14&interval=5minute&continuous=0&oi=0").arg(nifty)),
                                       token).json().value("data").toObject().value("candles").toArray();
    // Index 4 is the close, after the timestamp, open, high and low.
    EXPECT_DOUBLE_EQ(now.last().toArray().at(4).toDouble(), env->indexLevel("NIFTY"));
    // A token without candles is refused like the broker does.
    EXPECT_EQ(get("/instruments/historical/12345/5minute?from=2026-12-14&to=2026-12-14").json().value("status").toString(),
              "error");
}

// Parses the whole list once and collects expiries, lots, strikes and symbols, then checks the
// collected sets. After that it changes the list step by step: an expiry today, an exchange left
// out, odd rows. These changes add up, so the later checks see the earlier ones too.
TEST_F(SandboxRest, InstrumentListHasTwelveFieldsAndExpiriesRelativeToToday) {
    const HttpReply r = httpRequest("GET", env->restUrl() + "/instruments");  // no authorisation needed
    ASSERT_EQ(r.code, CURLE_OK);
    ASSERT_TRUE(r.body.endsWith('\n'));
    ASSERT_FALSE(r.body.contains('\r'));
    QList<QByteArray> lines = r.body.split('\n');
    // The text ends with a line feed, so split() yields one empty piece at the end. Left in, it
    // would fail the check for twelve fields.
    lines.removeLast();  // after the final line feed
    ASSERT_EQ(lines.first(), "instrument_token,exchange_token,tradingsymbol,name,last_price,expiry,strike,tick_size,"
                             "lot_size,instrument_type,segment,exchange");
    // Has to match the date on the environment's clock, since the expiries in the list are counted
    // from it. It is a Monday.
    const QDate today(2026, 12, 14);
    QMap<QString, QSet<QDate>> optionExpiries;
    QMap<QString, int> lots;
    QSet<QString> symbols;
    QMap<QDate, QVector<double>> niftyStrikes;
    bool digitSymbol = false, digitName = false, sensexDigitFuture = false;
    // Starts at 1 to pass over the header.
    for (int i = 1; i < lines.size(); ++i) {
        // A plain split on commas works here because no odd rows are switched on; a quoted name
        // with a comma in it would give more than twelve pieces.
        const QStringList f = QString::fromUtf8(lines[i]).split(',');
        ASSERT_EQ(f.size(), 12) << lines[i].constData();
        const quint32 token = f[0].toUInt();
        // The exchange token is the instrument token without its low byte: 256265 >> 8 is 1001.
        EXPECT_EQ(QString::number(token >> 8), f[1]);
        ASSERT_TRUE(f[3].startsWith('"') && f[3].endsWith('"')) << lines[i].constData();
        const QString name = f[3].mid(1, f[3].size() - 2);
        const QString exchange = f[11], segment = f[10], type = f[9];
        const int lowByte = token & 0xFF;
        if (segment == "INDICES") {
            EXPECT_EQ(lowByte, 9) << lines[i].constData();
        } else if (QStringList{"NSE", "BSE", "NFO", "BFO"}.contains(exchange)) {
            // The low bytes 3, 6 and 9 must not turn up on these exchanges outside the INDICES
            // segment. A client that tells indices by the low byte would otherwise take a tradable
            // instrument for one.
            EXPECT_TRUE(lowByte != 3 && lowByte != 6 && lowByte != 9) << lines[i].constData();
        }
        EXPECT_TRUE(f[6].contains('.')) << lines[i].constData();
        symbols.insert(f[2]);
        digitSymbol |= exchange == "NSE" && f[2].at(0).isDigit();
        // Wants a row whose name starts with a digit while its symbol does not. Such rows trip a
        // reader that looks at one of the two columns and assumes the same of the other.
        digitName |= exchange == "NSE" && !f[2].at(0).isDigit() && name.at(0).isDigit();
        // "FUT" takes the last three characters, so size - 4 is the one just before it. In
        // SENSEX26DECFUT that is the letter C; the list must also hold a future with a digit
        // there.
        sensexDigitFuture |= name == "SENSEX" && type == "FUT" && f[2].at(f[2].size() - 4).isDigit();
        if (type == "CE" || type == "PE") {
            const QDate e = QDate::fromString(f[5], Qt::ISODate);
            ASSERT_TRUE(e.isValid());
            optionExpiries[name].insert(e);
            lots[name] = f[8].toInt();
            // Calls and puts are both added, so a strike listed for both appears twice in its
            // vector. The strike counts further down allow for that.
            if (name == "NIFTY")
                niftyStrikes[e].append(f[6].toDouble());
        }
    }
    EXPECT_TRUE(digitSymbol);
    EXPECT_TRUE(digitName);
    EXPECT_TRUE(sensexDigitFuture);
    for (const char *s : {"NIFTY 50", "NIFTY BANK", "SENSEX", "BANKEX", "NIFTY26DECFUT", "NIFTY27JANFUT",
                          "NIFTY27FEBFUT", "BANKNIFTY26DECFUT", "SENSEX26DECFUT", "BANKEX26DECFUT"})
        EXPECT_TRUE(symbols.contains(s)) << s;
    EXPECT_EQ(lots["NIFTY"], 65);
    EXPECT_EQ(lots["BANKNIFTY"], 30);
    EXPECT_EQ(lots["SENSEX"], 20);

    // Weekly expiries from today to 120 days on, and the first one beyond.
    struct Weekly { const char *name; int weekday; };
    // Weekdays count from Monday as 1, so the three indices expire on Tuesday, Wednesday and
    // Thursday. Three different days show that each index follows its own calendar.
    for (const Weekly &w : {Weekly{"NIFTY", 2}, Weekly{"BANKNIFTY", 3}, Weekly{"SENSEX", 4}}) {
        QList<QDate> e = optionExpiries[w.name].values();
        // A set has no order of its own, so the dates are sorted before first, last and neighbours
        // mean anything.
        std::sort(e.begin(), e.end());
        // Also guards the index e.size() - 2 used below.
        ASSERT_GE(e.size(), 5) << w.name;
        EXPECT_GE(e.first(), today);
        EXPECT_LT(e.first(), today.addDays(7));
        for (const QDate &d : e)
            EXPECT_EQ(d.dayOfWeek(), w.weekday) << w.name;
        // The last but one lies within 120 days and the last one beyond. Day 120 itself counts as
        // within: from this Monday it falls on a Tuesday, so for NIFTY it is an expiry, and the
        // closing one comes a week later, on day 127.
        EXPECT_LE(e[e.size() - 2], today.addDays(120));
        EXPECT_GT(e.last(), today.addDays(120));
        for (int i = 1; i < e.size(); ++i)
            EXPECT_EQ(e[i - 1].daysTo(e[i]), 7) << w.name;
    }
    // At least 12 strikes either side of the level for the nearest expiry.
    QVector<double> strikes = niftyStrikes[*std::min_element(optionExpiries["NIFTY"].begin(),
                                                              optionExpiries["NIFTY"].end())];
    const double level = env->indexLevel("NIFTY");
    // The factor 2 is there because the vector holds a call and a put for each strike, so 24
    // entries stand for 12 strikes on one side.
    EXPECT_GE(std::count_if(strikes.begin(), strikes.end(), [&](double s) { return s < level; }), 2 * 12);
    EXPECT_GE(std::count_if(strikes.begin(), strikes.end(), [&](double s) { return s > level; }), 2 * 12);

    // An expiry today on demand.
    EXPECT_TRUE(env->optionSymbol("NIFTY", today, std::round(level / 50) * 50, "CE").isEmpty());
    // Before this call the strike had no option expiring today, since NIFTY expires on Tuesdays
    // and today is a Monday. Only the named index changes: BANKNIFTY keeps its Wednesday.
    env->setExpiryToday("NIFTY");
    EXPECT_EQ(env->optionExpiries("NIFTY").first(), today);
    EXPECT_FALSE(env->optionSymbol("NIFTY", today, std::round(level / 50) * 50, "CE").isEmpty());
    EXPECT_EQ(env->optionExpiries("BANKNIFTY").first(), QDate(2026, 12, 16));

    // An exchange left out, as a download that must fail would see it.
    env->omitExchanges({"BFO"});
    const QByteArray noBfo = httpRequest("GET", env->restUrl() + "/instruments").body;
    // The exchange is the last column, so a comma, the name and a line feed match that column and
    // not the segment before it.
    EXPECT_FALSE(noBfo.contains(",BFO\n"));
    EXPECT_TRUE(noBfo.contains(",NFO\n"));

    // Odd rows at the end, switched by the control endpoint; the last without a line feed.
    EXPECT_EQ(httpRequest("POST", env->restUrl() + "/_sandbox/instruments", QString(), R"({"odd_rows": true})").status,
              200);
    const QByteArray odd = httpRequest("GET", env->restUrl() + "/instruments").body;
    // The name holds a comma and quotes that are doubled, as CSV writes them. A reader has to undo
    // the quoting before it splits the row into fields.
    EXPECT_TRUE(odd.contains(",\"ODD, \"\"QUOTED\"\" LTD\","));
    // Takes what follows the last line feed. It is not empty, which shows that the final row has
    // no line feed of its own.
    const QByteArray lastLine = odd.mid(odd.lastIndexOf('\n') + 1);
    EXPECT_TRUE(lastLine.startsWith("9990005,39025,BANKEXODDFUT,")) << lastLine.constData();
    EXPECT_TRUE(lastLine.endsWith(",FUT,BFO-FUT,BFO"));
    env->setOddInstrumentRows(false);
    // BFO is still left out by the earlier call, so with the odd rows gone the list ends in an NFO
    // row, closed by a line feed again.
    EXPECT_TRUE(httpRequest("GET", env->restUrl() + "/instruments").body.endsWith(",NFO\n"));
}

// A cut list arrives with status 200 and a complete transfer, so the client can tell the damage
// only from the text itself. The whole list is fetched first and serves as the reference for every
// cut one.
TEST_F(SandboxRest, AnInstrumentListCutInARowForTheNextDownloads) {
    const QString url = env->restUrl() + "/instruments";
    const QByteArray whole = httpRequest("GET", url).body;
    ASSERT_TRUE(whole.endsWith('\n'));
    // Counts the downloads that the log marks as cut. Adding the bool to n adds 1 for each match.
    const auto cuts = [&] {
        int n = 0;
        for (const SandboxRequest &r : env->requests())
            n += r.endpoint == "instruments" && r.fault == "cut";
        return n;
    };
    // count and at are what the test expects. For an in-process case they are also the arguments;
    // for a control command they have to repeat what the body says or what it leaves to the
    // defaults.
    struct Case {
        const char *body;  // the control command; null: the in-process call
        int count;
        double at;
    };
    // The third case leaves out "cut_at" and expects 0.5, so it also pins that default. The last
    // one cuts at 0, where the first row after the header has to be hit and not the header.
    for (const Case &c : {Case{nullptr, 2, 0.5}, Case{R"({"cut_next":2,"cut_at":0.8})", 2, 0.8},
                          Case{R"({"cut_next":1})", 1, 0.5}, Case{nullptr, 1, 0.0}}) {
        SCOPED_TRACE(c.body ? c.body : "in-process");
        // Empties the log before the cut is set, so cuts() counts this case's downloads and not
        // those of the case before.
        env->clearRequests();
        if (c.body)
            ASSERT_EQ(httpRequest("POST", env->restUrl() + "/_sandbox/instruments", QString(), c.body).status, 200);
        else
            env->cutInstrumentLists(c.count, c.at);
        QByteArray first;
        for (int i = 0; i < c.count; ++i) {
            const HttpReply r = httpRequest("GET", url);
            // The length announced is the length sent: the transfer itself completes.
            ASSERT_EQ(r.code, CURLE_OK);
            EXPECT_EQ(r.status, 200);
            EXPECT_TRUE(whole.startsWith(r.body));
            EXPECT_FALSE(r.body.endsWith('\n'));
            // Inside the row that holds the byte at `at` of the length (the first row
            // for 0), with less than its twelve fields.
            const int rowStart = r.body.lastIndexOf('\n') + 1;
            // The two checks enclose the chosen byte: the broken row starts at or before it and
            // ends at or after it. With a length of 1000 and 0.8, the row that holds byte 800 has
            // to be the one cut. For 0 the start of the first data row takes the place of the
            // byte.
            EXPECT_LE(rowStart, std::max(whole.indexOf('\n') + 1, static_cast<int>(whole.size() * c.at)));
            EXPECT_GT(whole.indexOf('\n', rowStart), static_cast<int>(whole.size() * c.at) - 1);
            // At least one byte of the row was sent. If the cut fell exactly between two rows, the
            // list would only look shorter and not broken.
            EXPECT_GT(r.body.size(), rowStart);
            // Twelve fields have eleven commas between them, so fewer than eleven means that at
            // least one field is missing.
            EXPECT_LT(r.body.mid(rowStart).count(','), 11) << r.body.mid(rowStart).constData();
            if (i == 0)
                first = r.body;
            EXPECT_EQ(r.body, first) << "every cut download alike";
        }
        EXPECT_EQ(cuts(), c.count);
        EXPECT_EQ(httpRequest("GET", url).body, whole) << "then whole again";
        // The whole download in between must not have been logged as cut.
        EXPECT_EQ(cuts(), c.count);
    }
    // A fault of the endpoint answers first; the cut waits for a list that is sent.
    env->failNext("instruments", SandboxFault::Kind::Transport, 1);
    // Both are waiting for the same endpoint. The transport fault takes the first request and
    // leaves the cut unused, the second request gets the cut list, and the third gets the whole
    // one.
    env->cutInstrumentLists(1);
    EXPECT_NE(httpRequest("GET", url).code, CURLE_OK);
    EXPECT_FALSE(httpRequest("GET", url).body.endsWith('\n'));
    EXPECT_EQ(httpRequest("GET", url).body, whole);
    // Cleared with the faults, and by a reset.
    env->cutInstrumentLists(3);
    env->clearFaults();
    EXPECT_EQ(httpRequest("GET", url).body, whole);
    // Set again because clearFaults() has just removed the earlier cuts; this time reset() has to
    // do it.
    env->cutInstrumentLists(3);
    env->reset();
    EXPECT_EQ(httpRequest("GET", url).body, whole);
}

// For each kind, two requests fail and the third is answered. The next kind begins only after that
// good answer, so no fault is left over from the one before.
TEST_F(SandboxRest, EachFaultKindFailsTheNextRequestsOnly) {
    struct Case {
        SandboxFault::Kind kind;
        const char *name;
    };
    // The name is what the request log puts in its fault field for the kind. The control endpoint
    // takes the same words as "kind" in the tests below.
    const Case cases[] = {
        {SandboxFault::Kind::Transport, "transport"},  {SandboxFault::Kind::NonJson, "nonjson"},
        {SandboxFault::Kind::MissingData, "nodata"},   {SandboxFault::Kind::NullData, "nulldata"},
        {SandboxFault::Kind::ServerError, "5xx"},      {SandboxFault::Kind::Refusal, "refusal"},
    };
    for (const Case &c : cases) {
        // The text is passed for all kinds, but just the refusal carries it to the client.
        env->failNext("margins", c.kind, 2, "Fresh buy orders are not allowed");
        for (int i = 0; i < 2; ++i) {
            const HttpReply r = get("/user/margins");
            const QJsonObject o = r.json();
            switch (c.kind) {
            case SandboxFault::Kind::Transport:
                EXPECT_NE(r.code, CURLE_OK);
                break;
            case SandboxFault::Kind::NonJson:
                // The transfer succeeds and the body is unusable, which separates this kind from
                // the transport fault, where there is no usable reply at all.
                EXPECT_EQ(r.code, CURLE_OK);
                EXPECT_FALSE(r.isJson());
                break;
            case SandboxFault::Kind::MissingData:
                EXPECT_EQ(o.value("status").toString(), "success");
                EXPECT_FALSE(o.contains("data"));
                break;
            case SandboxFault::Kind::NullData:
                EXPECT_TRUE(o.contains("data") && o.value("data").isNull());
                break;
            case SandboxFault::Kind::ServerError:
                EXPECT_GE(r.status, 500);
                EXPECT_FALSE(o.contains("data"));
                break;
            case SandboxFault::Kind::Refusal:
                EXPECT_EQ(o.value("error_type").toString(), "InputException");
                EXPECT_EQ(o.value("message").toString(), "Fresh buy orders are not allowed");
                break;
            }
        }
        // The third request and other endpoints are unaffected.
        EXPECT_TRUE(get("/user/margins").json().value("data").isObject()) << c.name;
        // The last log entry is the good request and has no fault. The one before it is the second
        // failed request and bears the name of its kind.
        const SandboxRequest last = env->requests().last();
        EXPECT_TRUE(last.fault.isEmpty());
        EXPECT_EQ(env->requests()[env->requests().size() - 2].fault, c.name);
    }
    // "any" hits whatever comes next; a delay holds the answer back.
    env->failNext("any", SandboxFault::Kind::NullData);
    EXPECT_TRUE(get("/orders").json().value("data").isNull());
    env->setDelay("profile", 150);
    QElapsedTimer t;
    // The delay is measured in real time on the client's side, not on the sandbox's clock.
    t.start();
    EXPECT_EQ(get("/user/profile").json().value("data").toObject().value("user_id").toString(), "AB1234");
    EXPECT_GE(t.elapsed(), 150);
    env->clearFaults();
}

// Requests that hang block their caller, so they run on threads of their own while the test goes
// on. Each one is released before its future goes out of scope, by lifting the hang, by
// clearFaults() or by stopping the sandbox.
TEST_F(SandboxRest, AHungEndpointAnswersNothingUntilReleasedAndAFaultCanWaitItsTurn) {
    const QString control = env->restUrl() + "/_sandbox/";
    ASSERT_EQ(httpRequest("POST", control + "hang", QString(), R"({"endpoint":"margins"})").status, 200);
    // launch::async forces a separate thread; a deferred call would not start before get(). The
    // destructor of such a future waits for the call to finish, so a hang left in place would hold
    // up the end of the test.
    auto held = std::async(std::launch::async, [&] { return get("/user/margins"); });
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout) << "no answer";
    // Other endpoints answer meanwhile; the held request is in the log.
    EXPECT_EQ(get("/user/profile").json().value("data").toObject().value("user_id").toString(), "AB1234");
    ASSERT_FALSE(env->requests().isEmpty());
    // The held request is first in the log, before the profile request that has already been
    // answered. It is logged when it arrives and not when it is finished.
    EXPECT_EQ(env->requests().first().fault, "hang");
    EXPECT_EQ(env->requests().first().endpoint, "margins");
    // Lifted: the held connection closes without an answer, the next request is answered.
    ASSERT_EQ(httpRequest("POST", control + "hang", QString(), R"({"endpoint":"margins","on":false})").status, 200);
    ASSERT_EQ(held.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Lifting the hang closes the held connection without a late answer, so the waiting client
    // sees a transport error. Requests sent afterwards are served as usual.
    EXPECT_NE(held.get().code, CURLE_OK);
    EXPECT_TRUE(get("/user/margins").json().value("data").isObject());

    // A fault that waits: two answers first, then the failures.
    ASSERT_EQ(
        httpRequest("POST", control + "fault", QString(), R"({"endpoint":"margins","kind":"nulldata","count":2,"after":2})")
            .status,
        200);
    // "after" lets two requests through before "count" starts, so five requests give two answers,
    // two nulls and one more answer.
    QStringList seen;
    for (int i = 0; i < 5; ++i)
        seen << (get("/user/margins").json().value("data").isObject() ? "data" : "null");
    EXPECT_EQ(seen, (QStringList{"data", "data", "null", "null", "data"}));

    // clearFaults lifts a hang too, and a stopping sandbox never waits for one.
    env->hang("any");
    auto again = std::async(std::launch::async, [&] { return get("/orders"); });
    EXPECT_EQ(again.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    env->clearFaults();
    ASSERT_EQ(again.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    env->hang("profile");
    auto last = std::async(std::launch::async, [&] { return get("/user/profile"); });
    EXPECT_EQ(last.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // The profile request is still held at this point. Stopping has to let it go, or the wait
    // below would run out.
    env->stop();
    EXPECT_EQ(last.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// Tests how several faults for one endpoint combine: failNext() replaces what is waiting,
// thenFail() adds behind it, and failNextWithin() limits a run by time as well as by count. The
// second half repeats this through the control endpoint.
TEST_F(SandboxRest, AFaultSetAgainReplacesTheOneWaitingQueuedOnesFollowAndATimedOneLapses) {
    // Sends n requests and writes down each answer as one word, so a whole sequence can be
    // compared at once. Each call uses up n of the waiting faults. The status is checked first
    // because a server error carries no data to look at.
    const auto answers = [&](int n) {
        QStringList seen;
        for (int i = 0; i < n; ++i) {
            const HttpReply r = get("/orders");
            seen << (r.status >= 500 ? "500" : r.json().value("data").isNull() ? "null" : "data");
        }
        return seen;
    };
    // Set twice: the second run takes the place of what was left of the first.
    env->failNext("orders", SandboxFault::Kind::ServerError, 60);
    // Had the runs added up, 62 failures would be waiting and the third answer would be another
    // 500.
    env->failNext("orders", SandboxFault::Kind::ServerError, 2);
    EXPECT_EQ(answers(3), (QStringList{"500", "500", "data"}));
    // Queued: one run after the other.
    env->failNext("orders", SandboxFault::Kind::ServerError, 1);
    env->thenFail("orders", SandboxFault::Kind::NullData, 1);
    EXPECT_EQ(answers(3), (QStringList{"500", "null", "data"}));
    // A run bounded in time ends with the sandbox's clock, however few requests came.
    env->failNextWithin("orders", SandboxFault::Kind::ServerError, 1000, 30000);
    EXPECT_EQ(answers(2), (QStringList{"500", "500"}));
    env->advanceClock(29000);
    EXPECT_EQ(answers(1), (QStringList{"500"}));
    env->advanceClock(2000);
    EXPECT_EQ(answers(2), (QStringList{"data", "data"}));
    // The control endpoint sets the same three.
    const QString control = env->restUrl() + "/_sandbox/";
    // Returns the HTTP status alone, so a command that was not accepted stops the test at the line
    // that sent it.
    const auto fault = [&](const QByteArray &body) { return httpRequest("POST", control + "fault", QString(), body).status; };
    ASSERT_EQ(fault(R"({"endpoint":"orders","kind":"5xx","count":5})"), 200);
    ASSERT_EQ(fault(R"({"endpoint":"orders","kind":"5xx","count":1})"), 200);
    // "queue" puts this fault behind the waiting one. The command before it has no such key and so
    // replaces the five failures set first.
    ASSERT_EQ(fault(R"({"endpoint":"orders","kind":"nulldata","count":1,"queue":true})"), 200);
    EXPECT_EQ(answers(3), (QStringList{"500", "null", "data"}));
    ASSERT_EQ(fault(R"({"endpoint":"orders","kind":"5xx","count":100,"within_ms":5000})"), 200);
    EXPECT_EQ(answers(1), (QStringList{"500"}));
    env->advanceClock(6000);
    EXPECT_EQ(answers(1), (QStringList{"data"}));
}

// A price of 0 in the quote means that this side is empty, not that it is free. A buy whose limit
// is far above 0 would fill at nothing if the ask were compared as a plain number.
TEST_F(SandboxRest, NothingFillsAgainstAnEmptySide) {
    const QString symbol = niftyCall();
    // A copy taken before the offer is removed. It supplies the bid for the command below and the
    // ask that is put back later.
    const SandboxQuote q = env->quote(symbol);
    // Upper circuit through the control endpoint: no offer at all.
    ASSERT_EQ(httpRequest("POST", env->restUrl() + "/_sandbox/quote", QString(),
                          QString(R"({"symbol":"%1","bid":%2})").arg(symbol).arg(q.bid).toUtf8())
                  .status,
              200);
    // The command gave no ask, and the quote then shows 0 for it while the bid stays as sent.
    EXPECT_DOUBLE_EQ(env->quote(symbol).ask, 0.0);
    EXPECT_DOUBLE_EQ(env->quote(symbol).bid, q.bid);
    OrderScript market;
    market.outcome = OrderScript::Outcome::Market;
    env->scriptOrder(market);
    // The limit is 50 above the former ask, so the price cannot be what keeps the order waiting.
    // The missing offer is the one reason left.
    const QString id = placeOk(symbol, "BUY", 65, q.ask + 50);
    EXPECT_EQ(orderById(id).value("status").toString(), "OPEN") << "no fill at an offer of 0";
    // The offer is back: the order fills at it.
    env->setOptionQuote(symbol, q.bid, q.ask);
    EXPECT_EQ(orderById(id).value("status").toString(), "COMPLETE");
    // Filled at the ask that came back, not at the limit 50 above it.
    EXPECT_DOUBLE_EQ(orderById(id).value("average_price").toDouble(), q.ask);
}

// The control endpoint reads back the quote the feed sends: by trading symbol, or by an
// index's strike and type at the nearest expiry or a given one.
TEST_F(SandboxRest, TheQuoteReadBackIsWhatTheFeedSends) {
    const QString control = env->restUrl() + "/_sandbox/";
    // The call is looked up at a fixed strike, so the expected symbol does not depend on where the
    // level stands when the test begins.
    const QDate nearest = env->optionExpiries("NIFTY").first();
    const QString call = env->optionSymbol("NIFTY", nearest, 24500, "CE");
    ASSERT_FALSE(call.isEmpty());
    // One command sets the level and pins the call's quote. The checks at the end read both back
    // as the numbers given here.
    const QString step = QString(R"({"levels":{"NIFTY":24500},"quotes":{"%1":[149.5,150]}})").arg(call);
    ASSERT_EQ(httpRequest("POST", control + "step", QString(), step.toUtf8()).status, 200);
    // The put of the second expiry is what the query with an explicit expiry must find. A lookup
    // that ignored the expiry would return the nearest one and fail.
    const QString later = env->optionSymbol("NIFTY", env->optionExpiries("NIFTY").at(1), 24500, "PE");
    // The query is put into the URL as it stands, so a space in a symbol has to be written as %20
    // already.
    struct Case {
        QString query;
        QString symbol;  // empty: not found
    };
    // Index and type are accepted in lower case and the strike with decimals. A strike of 24510 is
    // not listed and is not rounded to a neighbour: it gives 404, as do an unknown symbol and an
    // empty query.
    const Case cases[] = {
        {"symbol=" + call, call},
        {"index=NIFTY&strike=24500&type=CE", call},
        {"index=nifty&strike=24500.0&type=ce", call},
        {"index=NIFTY&strike=24500&type=PE&expiry=" + env->optionExpiries("NIFTY").at(1).toString(Qt::ISODate), later},
        {"symbol=NIFTY%2050", "NIFTY 50"},
        {"symbol=NOSUCH", ""},
        {"index=NIFTY&strike=24510&type=CE", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        const HttpReply r = httpRequest("GET", control + "quote?" + c.query);
        if (c.symbol.isEmpty()) {
            EXPECT_EQ(r.status, 404);
            continue;
        }
        ASSERT_EQ(r.status, 200) << r.body.constData();
        const QJsonObject q = r.json().value("data").toObject();
        EXPECT_EQ(q.value("symbol").toString(), c.symbol);
        const SandboxQuote fed = env->quote(c.symbol);
        // JSON numbers are read as doubles, which hold every 32-bit value exactly, so the cast
        // back loses nothing.
        EXPECT_EQ(static_cast<quint32>(q.value("token").toDouble()), fed.token);
        EXPECT_DOUBLE_EQ(q.value("last").toDouble(), fed.last);
        EXPECT_DOUBLE_EQ(q.value("bid").toDouble(), fed.bid);
        EXPECT_DOUBLE_EQ(q.value("ask").toDouble(), fed.ask);
        EXPECT_DOUBLE_EQ(q.value("high").toDouble(), fed.high);
    }
    const QJsonObject pinned = httpRequest("GET", control + "quote?symbol=" + call).json().value("data").toObject();
    EXPECT_DOUBLE_EQ(pinned.value("bid").toDouble(), 149.5);
    EXPECT_DOUBLE_EQ(pinned.value("ask").toDouble(), 150.0);
    EXPECT_DOUBLE_EQ(
        httpRequest("GET", control + "quote?symbol=NIFTY%2050").json().value("data").toObject().value("last").toDouble(),
        24500.0);
}

// Sets state through the control endpoint and checks the effect on the broker's REST side or
// in-process, then reads the request log and the cookie text. No broker request may come before
// the placement, since the log check below expects it as the first entry.
TEST_F(SandboxRest, ControlEndpointDrivesTheSameStateAndExportsTheCookie) {
    const QString control = env->restUrl() + "/_sandbox/";
    const auto post = [&](const QString &cmd, const QByteArray &body) {
        return httpRequest("POST", control + cmd, QString(), body);
    };
    EXPECT_EQ(post("order-script", R"({"outcome":"reject","status_message":"RMS: no margin"})").status, 200);
    const QString symbol = niftyCall();
    const QString id = placeOk(symbol, "BUY", 65, 20.0);
    const QJsonObject o = orderById(id);
    EXPECT_EQ(o.value("status").toString(), "REJECTED");
    EXPECT_EQ(o.value("status_message").toString(), "RMS: no margin");

    EXPECT_EQ(post("fault", R"({"endpoint":"profile","kind":"nulldata"})").status, 200);
    EXPECT_TRUE(get("/user/profile").json().value("data").isNull());
    // An unknown kind and an unknown command both answer 400, so a typing error in a test script
    // does not pass as a fault that was set.
    EXPECT_EQ(post("fault", R"({"kind":"sometimes"})").status, 400);
    EXPECT_EQ(post("nonsense", "{}").status, 400);

    EXPECT_EQ(post("clock", R"({"at":"2026-12-15T11:30:00"})").status, 200);
    // The time was sent without an offset and is taken as +05:30, which is 19800 seconds.
    EXPECT_EQ(env->now(), QDateTime(QDate(2026, 12, 15), QTime(11, 30), QTimeZone(19800)));
    EXPECT_EQ(post("index", R"({"index":"NIFTY","level":24321.5})").status, 200);
    EXPECT_DOUBLE_EQ(env->indexLevel("NIFTY"), 24321.5);

    const QJsonArray log = httpRequest("GET", control + "requests").json().value("data").toArray();
    ASSERT_FALSE(log.isEmpty());
    for (const QJsonValue &v : log) {
        // Control requests are left out of the log, so a test can steer the sandbox without
        // changing the counts and positions it checks.
        EXPECT_FALSE(v.toObject().value("path").toString().startsWith("/_sandbox"));
        EXPECT_FALSE(QJsonDocument(v.toObject()).toJson().contains("token=="));
    }
    // The first entry is the placement: the script command before it is not logged, and
    // niftyCall() works in-process.
    const QJsonObject placed = log.at(0).toObject();
    EXPECT_EQ(placed.value("method").toString(), "POST");
    EXPECT_EQ(placed.value("form").toObject().value("tradingsymbol").toString(), symbol);
    // Form values are logged as the text that was sent, so the quantity is a string and toInt()
    // would not read it.
    EXPECT_EQ(placed.value("form").toObject().value("quantity").toString(), "65");

    // The browser-cookie export: the first {...} holds the user id and the token
    // without its final "==".
    const QByteArray cookies = httpRequest("GET", control + "cookies.txt").body;
    const int open = cookies.indexOf('{'), close = cookies.indexOf('}');
    ASSERT_TRUE(open >= 0 && close > open);
    // Cuts out the text from the first opening to the first closing brace, both included. That
    // works as long as the object has no nested one.
    const QJsonObject map = QJsonDocument::fromJson(cookies.mid(open, close - open + 1)).object();
    EXPECT_EQ(map.value("user_id").toString(), "AB1234");
    // A client that takes its token from the export has to put the two equals signs back before
    // the broker accepts it.
    EXPECT_EQ(map.value("enctoken").toString() + "==", SandboxBroker::demoToken());
}

// A placement answered after the client has given up, with the order made at the
// broker at once, later on the sandbox's clock, or never.
TEST_F(SandboxRest, LateAnswersAndOrdersMadeLaterOrNever) {
    // Two clocks matter below. Client time-outs and answer delays run in real time, while the
    // moment an order is made runs on the sandbox's clock and comes with env.advance().
    const QString symbol = niftyCall();
    // Places an order with a client time-out of 200 ms and expects that to be what ends the call.
    // The bound of 1500 ms leaves room for a slow machine and is still half of the 3000 ms answer
    // delay used first.
    const auto timedOut = [&](double price) {
        QElapsedTimer t;
        t.start();
        const HttpReply r = place(symbol, "BUY", 65, price, "NFO", 200);
        EXPECT_EQ(r.code, CURLE_OPERATION_TIMEDOUT);
        EXPECT_LT(t.elapsed(), 1500) << "the client's time-out ends the wait, not the answer";
    };

    // Made at once, the answer held back past the client's time-out.
    OrderScript atOnce = script(OrderScript::Outcome::Open);
    atOnce.answer = OrderScript::Answer::Late;
    atOnce.answerDelayMs = 3000;
    env->scriptOrder(atOnce);
    timedOut(50.0);
    // The client has seen nothing but a time-out, and yet the order is in the book and open.
    // Placing it again would make a second one.
    ASSERT_EQ(ordersData().size(), 1);
    EXPECT_EQ(ordersData().at(0).toObject().value("status").toString(), "OPEN");

    // Made 25 s after the request on the sandbox's clock; a client that waits long
    // enough gets its id before the order is listed.
    OrderScript later = script(OrderScript::Outcome::Fill);
    later.answer = OrderScript::Answer::Late;
    // 300 ms is well inside the ten seconds that place() waits by default, so this client does get
    // its id, long before the order is made.
    later.answerDelayMs = 300;
    later.madeAfterMs = 25000;
    env->scriptOrder(later);
    EXPECT_EQ(env->orderScripts().size(), 1);
    // Kept so that the planned moment can be checked exactly. The equality below needs the
    // sandbox's clock to stand still while the answer is held back.
    const QDateTime requested = env->now();
    const QString id = placeOk(symbol, "BUY", 65, 51.0);
    EXPECT_FALSE(id.isEmpty());
    EXPECT_TRUE(env->orderScripts().isEmpty()) << "the placement took its script";
    // Still just the first order. The id already given out is not listed, so a client that looks
    // for it now finds nothing.
    EXPECT_EQ(ordersData().size(), 1);
    // Listed as given out and not made, with the moment it will be.
    ASSERT_EQ(env->unmadeOrders().size(), 1);
    EXPECT_EQ(env->unmadeOrders()[0].order_id, id);
    EXPECT_EQ(env->unmadeOrders()[0].placed, requested.addMSecs(25000));
    // Stops one millisecond before the planned moment, where neither the REST list nor the
    // in-process book may show the order.
    env.advance(24999);
    EXPECT_TRUE(orderById(id).isEmpty());
    EXPECT_EQ(env->orders().size(), 1);
    env.advance(1);
    EXPECT_EQ(orderById(id).value("status").toString(), "COMPLETE");
    EXPECT_EQ(env->order(id).quantity, 65);
    EXPECT_TRUE(env->unmadeOrders().isEmpty());
    // The control's book gives when it was asked for, made and ended.
    for (const QJsonValue &v : httpRequest("GET", env->restUrl() + "/_sandbox/orders").json().value("data").toArray()) {
        const QJsonObject o = v.toObject();
        if (o.value("order_id").toString() != id)
            continue;
        const QDateTime asked = QDateTime::fromString(o.value("requested").toString(), Qt::ISODate);
        // The control's book keeps the time of the request and the time of making apart, here by
        // the scripted 25 seconds.
        EXPECT_EQ(asked.msecsTo(QDateTime::fromString(o.value("placed").toString(), Qt::ISODate)), 25000);
        // The order fills as soon as it is made, so it ends at the moment it is placed.
        EXPECT_EQ(QDateTime::fromString(o.value("ended").toString(), Qt::ISODate),
                  QDateTime::fromString(o.value("placed").toString(), Qt::ISODate));
    }

    // Never made, through the control endpoint: the late answer drops the connection.
    const QString control = env->restUrl() + "/_sandbox/";
    EXPECT_EQ(httpRequest("POST", control + "order-script",
                          QString(), R"({"answer":"late","answer_delay_ms":400,"never_made":true})")
                  .status,
              200);
    // The answer would come after 400 ms, twice the client's time-out, so the client cannot tell
    // this case from the first one, where the order does exist.
    timedOut(52.0);
    env.advance(3600 * 1000);
    // The orders at 50 and 51 and no third one, even an hour later.
    EXPECT_EQ(ordersData().size(), 2);
    EXPECT_EQ(env->orders().size(), 2);
    // Never made: listed without a moment, in the in-process view and the state alike.
    ASSERT_EQ(env->unmadeOrders().size(), 1);
    // An invalid time stands for "no moment planned". The control endpoint writes the same as null
    // in "made_at".
    EXPECT_FALSE(env->unmadeOrders()[0].placed.isValid());
    EXPECT_DOUBLE_EQ(env->unmadeOrders()[0].price, 52.0);
    // Queued just so that the state has one waiting script to report. It has to be cleared again
    // below, or the next placement would take it ahead of the script meant for it.
    env->scriptOrder(script(OrderScript::Outcome::Fill));
    const QJsonObject state = httpRequest("GET", control).json().value("data").toObject();
    const QJsonArray unmade = state.value("unmade_orders").toArray();
    ASSERT_EQ(unmade.size(), 1);
    EXPECT_EQ(unmade[0].toObject().value("order_id").toString(), env->unmadeOrders()[0].order_id);
    EXPECT_TRUE(unmade[0].toObject().value("made_at").isNull());
    EXPECT_EQ(state.value("order_scripts").toInt(), 1);
    env->clearOrderScripts();
    EXPECT_EQ(httpRequest("POST", control + "order-script", QString(),
                          R"({"answer":"late","made_after_ms":1000,"answer_delay_ms":10})")
                  .status,
              200);
    const HttpReply answered = place(symbol, "BUY", 65, 53.0);
    EXPECT_EQ(answered.json().value("status").toString(), "success");
    // The answer was a success, but the order is made a second later on the sandbox's clock, so
    // the count goes up only after the advance.
    EXPECT_EQ(ordersData().size(), 2);
    env.advance(1000);
    EXPECT_EQ(ordersData().size(), 3);
    EXPECT_EQ(httpRequest("POST", control + "order-script", QString(), R"({"answer":"later"})").status, 400);
}

// Builds brokers directly, without the fixture: two with the same options and one with another
// seed. The first two must agree in everything compared, and the third must differ in its candles,
// which shows that the seed is used at all.
TEST(SandboxDeterminism, SameSeedAndClockGiveTheSameMarket) {
    SandboxOptions a;
    a.seed = 7;
    a.clock = QDateTime(QDate(2026, 12, 16), QTime(11, 0), QTimeZone(19800));
    // A speed of 0 stops the clock, so the three markets are compared at the same moment however
    // long the test takes.
    a.clockSpeed = 0;
    SandboxOptions b = a;
    SandboxOptions c = a;
    c.seed = 8;
    SandboxBroker x(a), y(b), z(c);
    EXPECT_EQ(x.instrumentCsv(), y.instrumentCsv());
    const QString cx = x.candlesJson(256265, "3minute", QDate(2026, 12, 10), QDate(2026, 12, 16));
    EXPECT_EQ(cx, y.candlesJson(256265, "3minute", QDate(2026, 12, 10), QDate(2026, 12, 16)));
    EXPECT_NE(cx, z.candlesJson(256265, "3minute", QDate(2026, 12, 10), QDate(2026, 12, 16)));
    // BANKNIFTY strikes are looked up in steps of 100 where NIFTY uses 50. The put found here also
    // gives the call's symbol.
    const QString sym = x.optionSymbol("BANKNIFTY", x.optionExpiries("BANKNIFTY").first(),
                                       std::round(x.indexLevel("BANKNIFTY") / 100) * 100, "PE");
    ASSERT_FALSE(sym.isEmpty());
    EXPECT_DOUBLE_EQ(x.quote(sym).ask, y.quote(sym).ask);
    // Calls and puts agree with the index: parity holds within a few rupees.
    const QString call = QString(sym).replace(sym.size() - 2, 2, "CE");
    const double k = std::round(x.indexLevel("BANKNIFTY") / 100) * 100;
    // Call minus put should come close to level minus strike. With a level of 50040 and a strike
    // of 50000 the difference should be near 40; the check allows one per cent of the level either
    // way.
    const double parity = x.quote(call).last - x.quote(sym).last - (x.indexLevel("BANKNIFTY") - k);
    EXPECT_LT(std::fabs(parity), 0.01 * x.indexLevel("BANKNIFTY"));
    EXPECT_GT(x.quote(sym).ask, x.quote(sym).bid);
}

// Starts the sandbox as a separate process and learns its address from what it prints. Speed 0 and
// a set clock make the CLOCK line predictable to the second.
TEST(SandboxProgram, PrintsItsUrlsAndServes) {
    SandboxProgram p({"--clock", "2026-12-14T10:00:00", "--speed", "0", "--seed", "3"});
    const QByteArray &out = p.output();
    ASSERT_FALSE(p.restUrl().isEmpty()) << out.constData();
    EXPECT_TRUE(QRegularExpression("WS ws://127.0.0.1:\\d+").match(out).hasMatch());
    // The clock was passed without an offset and is printed with +05:30.
    EXPECT_TRUE(out.contains("CLOCK 2026-12-14T10:00:00+05:30"));
    const HttpReply r = httpRequest("GET", p.restUrl() + "/oms/user/profile", SandboxBroker::demoToken());
    EXPECT_EQ(r.json().value("data").toObject().value("user_id").toString(), "AB1234");
    EXPECT_TRUE(p.stop());
}

namespace {

// Historical candles of one token and interval fail alone, and a history start cuts
// the answers to exact counts; in-process and through the control endpoint alike.
TEST_F(SandboxRest, HistoricalFaultsByTokenAndIntervalAndAHistoryStart) {
    const quint32 nifty = env->tokenOf("NIFTY 50"), bank = env->tokenOf("NIFTY BANK");
    ASSERT_NE(nifty, 0u);
    ASSERT_NE(bank, 0u);
    // Returns the parsed answer and not the reply, which is enough for status, data and candle
    // counts. %2 stands twice in the text, and one arg() call fills both places with the interval.
    const auto candles = [&](quint32 t, const QString &interval) {
        return get(QString("/instruments/historical/%1/%2?from=2026-12-14&to=2026-12-14&interval=%2").arg(t).arg(interval))
            .json();
    };
    const QString control = env->restUrl() + "/_sandbox/";
    const auto post = [&](const QString &cmd, const QByteArray &body) {
        return httpRequest("POST", control + cmd, QString(), body);
    };

    // The same checks run once with each way of setting the fault. The second round also shows
    // that nothing was left over from the first.
    for (bool throughControl : {false, true}) {
        if (throughControl)
            EXPECT_EQ(post("fault", QString(R"({"kind":"nulldata","token":%1,"interval":"3minute","count":2})")
                                        .arg(nifty)
                                        .toUtf8())
                          .status,
                      200);
        else
            env->failHistorical(nifty, "3minute", SandboxFault::Kind::NullData, 2);
        // Another interval, another token: served.
        EXPECT_EQ(candles(nifty, "5minute").value("status").toString(), "success");
        EXPECT_EQ(candles(bank, "3minute").value("status").toString(), "success");
        EXPECT_TRUE(candles(nifty, "3minute").value("data").isNull());
        EXPECT_TRUE(candles(nifty, "3minute").value("data").isNull());
        EXPECT_EQ(candles(nifty, "3minute").value("status").toString(), "success") << "two faults only";
    }
    // A token-wide fault, any interval.
    env->failHistorical(bank, QString(), SandboxFault::Kind::Transport, 1);
    // Uses get() directly because the transport code is needed here, and the candles lambda drops
    // it.
    EXPECT_NE(get(QString("/instruments/historical/%1/5minute?from=2026-12-14&to=2026-12-14").arg(bank)).code, CURLE_OK);
    EXPECT_EQ(candles(bank, "5minute").value("status").toString(), "success");

    // At 10:00 Monday, 3-minute candles from 09:51 on: 09:51, 09:54, 09:57 and the
    // forming 10:00 (listed by default), exactly four.
    const auto count = [&](quint32 t, const QString &interval) {
        return candles(t, interval).value("data").toObject().value("candles").toArray().size();
    };
    env->setHistoryStart(nifty, QDateTime(QDate(2026, 12, 14), QTime(9, 51), QTimeZone(19800)));
    EXPECT_EQ(count(nifty, "3minute"), 4);
    // From 9:15 to 10:00 there are 45 minutes, so 15 complete candles of three minutes and the one
    // just forming.
    EXPECT_EQ(count(bank, "3minute"), 16) << "other tokens keep their whole history";
    EXPECT_EQ(post("candles", QString(R"({"history_start":{"token":%1,"from":"2026-12-14T09:54:00+05:30"}})")
                                  .arg(nifty)
                                  .toUtf8())
                  .status,
              200);
    // The new start takes the place of the earlier one: 9:54, 9:57 and 10:00 are left.
    EXPECT_EQ(count(nifty, "3minute"), 3);
    EXPECT_EQ(post("candles", R"({"history_start":{"token":0}})").status, 400);
    // An invalid time removes the start, and the full sixteen candles are back.
    env->setHistoryStart(nifty, QDateTime());
    EXPECT_EQ(count(nifty, "3minute"), 16);
    env->clearFaults();
}

// The first answer is taken as the reference, and each case then changes the order or repeats the
// timestamps and compares with it. A client must not count on sorted or unique candles.
TEST_F(SandboxRest, HistoricalAnswersOutOfTimeOrderOrWithRepeatedTimestamps) {
    const quint32 nifty = env->tokenOf("NIFTY 50");
    ASSERT_NE(nifty, 0u);
    const QString query = QString("/instruments/historical/%1/5minute?from=2026-12-11&to=2026-12-14").arg(nifty);
    const auto answer = [&] { return get(query).json().value("data").toObject().value("candles").toArray(); };
    const QJsonArray ordered = answer();
    // With the clock at 10:00 Monday adds nine complete candles and the forming one to Friday's
    // 75, which makes 85.
    ASSERT_GT(ordered.size(), 80);  // Friday's 75 and Monday's first ones
    // Each candle by its timestamp.
    QMap<QString, QJsonArray> byTime;
    for (const QJsonValue &v : ordered)
        byTime.insert(v.toArray().at(0).toString(), v.toArray());
    // A map keeps one entry per key, so equal sizes prove that no timestamp occurs twice in the
    // reference. The lookups below depend on that.
    ASSERT_EQ(byTime.size(), ordered.size());
    const auto times = [](const QJsonArray &candles) {
        QStringList out;
        for (const QJsonValue &v : candles)
            out << v.toArray().at(0).toString();
        return out;
    };
    QStringList oldestFirst = times(ordered);
    QStringList sorted = oldestFirst;
    // All stamps have the same layout and offset, so sorting them as text sorts them by time.
    sorted.sort();
    ASSERT_EQ(oldestFirst, sorted);

    // order and repeated are both the argument of the in-process call and the expectation, so for
    // a control command they have to say the same as its body.
    struct Case {
        const char *body;  // the control command; null: the in-process call
        SandboxCandleOrder order;
        bool repeated;
    };
    const Case cases[] = {
        {nullptr, SandboxCandleOrder::NewestFirst, false},
        {R"({"order":"newest_first"})", SandboxCandleOrder::NewestFirst, false},
        {nullptr, SandboxCandleOrder::Shuffled, false},
        {R"({"order":"shuffled"})", SandboxCandleOrder::Shuffled, false},
        {nullptr, SandboxCandleOrder::OldestFirst, true},
        {R"({"repeated":true})", SandboxCandleOrder::OldestFirst, true},
        {nullptr, SandboxCandleOrder::Shuffled, true},
        {R"({"order":"shuffled","repeated":true})", SandboxCandleOrder::Shuffled, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body ? c.body : "in-process");
        if (c.body)
            ASSERT_EQ(httpRequest("POST", env->restUrl() + "/_sandbox/candles", QString(), c.body).status, 200);
        else
            env->setCandleOrder(c.order, c.repeated);
        const QJsonArray a = answer();
        ASSERT_EQ(a.size(), ordered.size() * (c.repeated ? 2 : 1));
        // Without repeats, every candle once and as it is; with them, every timestamp
        // twice, the earlier snapshot (all four prices at the open, no volume) right
        // before the candle itself.
        QStringList seen;
        for (int i = 0; i < a.size(); ++i) {
            const QJsonArray candle = a.at(i).toArray();
            const QString t = candle.at(0).toString();
            // With repeats the candles come in pairs: the even index holds the earlier snapshot
            // and the odd one the real candle. Shuffling moves the pairs as a whole, so i + 1 is
            // its partner there too.
            if (c.repeated && i % 2 == 0) {
                const QJsonArray real = byTime.value(t);
                EXPECT_EQ(a.at(i + 1).toArray().at(0).toString(), t);
                // All four prices of the snapshot are compared with the real candle's open at
                // index 1, not with its own counterparts.
                for (int k = 1; k <= 4; ++k)
                    EXPECT_EQ(candle.at(k).toDouble(), real.at(1).toDouble()) << t.toStdString();
                EXPECT_EQ(candle.at(5).toInt(), 0);
                continue;
            }
            EXPECT_EQ(candle, byTime.value(t)) << t.toStdString();
            // Snapshots do not get here, so seen holds each timestamp once and can be compared
            // with the reference with or without repeats.
            seen << t;
        }
        if (c.order == SandboxCandleOrder::NewestFirst) {
            QStringList reversed(oldestFirst.rbegin(), oldestFirst.rend());
            EXPECT_EQ(seen, reversed);
        } else if (c.order == SandboxCandleOrder::Shuffled) {
            // Two checks together: the order has to differ from the reference, and sorted again it
            // has to be the same set, so a shuffle can neither drop nor invent a candle.
            EXPECT_NE(seen, oldestFirst);
            QStringList again = seen;
            again.sort();
            EXPECT_EQ(again, oldestFirst);
            // The shuffle gives the same result for the same request, so a failing client test can
            // be repeated.
            EXPECT_EQ(answer(), a) << "the same request, the same answer";
        } else {
            EXPECT_EQ(seen, oldestFirst);
        }
        // The sandbox's own candles stay as they are.
        EXPECT_EQ(times(QJsonDocument::fromJson(env->candlesJson(nifty, "5minute", QDate(2026, 12, 11),
                                                                 QDate(2026, 12, 14))
                                                     .toUtf8())
                            .object()
                            .value("data")
                            .toObject()
                            .value("candles")
                            .toArray()),
                  oldestFirst);
    }
    EXPECT_EQ(httpRequest("POST", env->restUrl() + "/_sandbox/candles", QString(), R"({"order":"sideways"})").status,
              400);
    // Either key left out is the broker's way; so is everything after a reset.
    ASSERT_EQ(httpRequest("POST", env->restUrl() + "/_sandbox/candles", QString(), R"({"order":"oldest_first"})").status,
              200);
    // The last case had repeats switched on and this command named just the order. The answer
    // equals the reference, so a key that is left out goes back to its default instead of keeping
    // its old value.
    EXPECT_EQ(answer(), ordered);
    env->setCandleOrder(SandboxCandleOrder::Shuffled, true);
    env->reset();
    // Equal to the very first answer, so the reset has undone both the shuffle and the repeats.
    EXPECT_EQ(answer(), ordered);
}

} // namespace

// Placement tags as the broker takes them, refusals of each error type, an order made
// long after its lost answer, a record left malformed until mended, and another
// session's tagged order put into the book: by the in-process API and the control
// endpoint alike.
TEST_F(SandboxRest, TagsRefusalTypesLateOrdersMalformedRecordsAndOtherSessionsOrders) {
    const QString symbol = niftyCall();
    // A placement with a tag, which the fixture's place() does not send. The tag is filled in
    // last, so the per cent sign in one of the test tags cannot be taken for a place marker by a
    // later arg(). The side is SELL and the quantity one lot of 65.
    const auto placeTagged = [&](const QString &tag, double price) {
        const QByteArray form = QString("variety=regular&exchange=NFO&tradingsymbol=%1&transaction_type=SELL"
                                        "&quantity=65&product=MIS&order_type=LIMIT&price=%2&tag=%3")
                                    .arg(symbol)
                                    .arg(price, 0, 'f', 2)
                                    .arg(tag)
                                    .toUtf8();
        return httpRequest("POST", oms("/orders/regular"), token, form);
    };
    // Letters and digits, at most 20: kept and shown in the day's orders.
    env->scriptOrder(script(OrderScript::Outcome::Open));
    QString id = placeTagged("J0RS0001", 50.0).json().value("data").toObject().value("order_id").toString();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(orderById(id).value("tag").toString(), "J0RS0001");
    EXPECT_EQ(orderById(id).value("tags").toArray(), QJsonArray{"J0RS0001"});
    EXPECT_EQ(env->order(id).tag, "J0RS0001");
    const QString untagged = placeOk(symbol, "BUY", 65, 50.0);
    // Without a tag the field is still in the record, as null.
    EXPECT_TRUE(orderById(untagged).value("tag").isNull());
    const int made = env->orders().size();
    // The first is 21 characters long, one over the limit; the second has a hyphen, the third an
    // encoded space. The 20 characters accepted below mark the limit from the other side.
    for (const QString &bad : {QString("ABCDEFGHIJ0123456789X"), QString("J0RS-001"), QString("J0%20RS")}) {
        const QJsonObject refused = placeTagged(bad, 50.0).json();
        EXPECT_EQ(refused.value("error_type").toString(), "InputException") << bad.toStdString();
        EXPECT_EQ(refused.value("message").toString(), "Invalid `tag`.");
    }
    EXPECT_EQ(placeTagged("ABCDEFGHIJ0123456789", 50.0).json().value("status").toString(), "success");
    // Exactly one more than before: the three refused tags made no order, the one of 20 characters
    // did.
    EXPECT_EQ(env->orders().size(), made + 1);

    // A refusal of another error type.
    OrderScript refused;
    refused.answer = OrderScript::Answer::Refused;
    refused.refusal = "Order rejected by the exchange";
    // Replaces the InputException that a refused script gives by default, so a client's handling
    // of other error types can be tried.
    refused.refusalType = "OrderException";
    env->scriptOrder(refused);
    EXPECT_EQ(place(symbol, "BUY", 65, 50.0).json().value("error_type").toString(), "OrderException");
    const QString control = env->restUrl() + "/_sandbox/";
    EXPECT_EQ(httpRequest("POST", control + "order-script", QString(),
                          R"({"answer":"refused","refusal":"No","refusal_type":"GeneralException"})")
                  .status,
              200);
    EXPECT_EQ(place(symbol, "BUY", 65, 50.0).json().value("error_type").toString(), "GeneralException");

    // Made 90 s after its lost answer, on the sandbox's clock, tag and all.
    OrderScript late = script(OrderScript::Outcome::Open);
    late.answer = OrderScript::Answer::Lost;
    late.madeAfterMs = 90000;
    env->scriptOrder(late);
    EXPECT_NE(placeTagged("J0RS0002", 49.0).code, CURLE_OK);
    // Counted after the failed placement, so the late order is not in it yet. The count has to
    // hold for 89999 ms and the order has to be there one millisecond later.
    const int before = ordersData().size();
    env.advance(89999);
    EXPECT_EQ(ordersData().size(), before);
    env.advance(1);
    const QJsonObject turnedUp = ordersData().last().toObject();
    // The tag is the client's one link to this order, since the lost answer took the id with it.
    EXPECT_EQ(turnedUp.value("tag").toString(), "J0RS0002");
    EXPECT_EQ(turnedUp.value("status").toString(), "OPEN");

    // A record without its average price until mended.
    OrderScript malformed = script(OrderScript::Outcome::Fill);
    // The fill takes place as usual and the status is COMPLETE; only the field is missing from the
    // record the client reads.
    malformed.omitFields = QStringList{"average_price"};
    env->scriptOrder(malformed);
    id = placeOk(symbol, "SELL", 65, 48.0);
    EXPECT_EQ(orderById(id).value("status").toString(), "COMPLETE");
    EXPECT_FALSE(orderById(id).contains("average_price"));
    // An empty list puts the record right. The average price was kept all along and shows again as
    // 48.
    env->omitOrderFields(id, QStringList());
    EXPECT_DOUBLE_EQ(orderById(id).value("average_price").toDouble(), 48.0);
    EXPECT_EQ(httpRequest("POST", control + "order-fields", QString(),
                          QString(R"({"order_id":"%1","omit":["average_price","filled_quantity"]})").arg(id).toUtf8())
                  .status,
              200);
    // The same works for an order that is already in the book, and with several fields at once.
    EXPECT_FALSE(orderById(id).contains("filled_quantity"));

    // Another session's tagged order, as it is given; cancelled like any other.
    const SandboxOrder other = anotherSessionsOrder(symbol, "SELL", 65, 47.0, false);
    // Goes into the book without a placement request, so it takes no script and no answer is sent
    // to any client. The returned id is needed for the reads and the cancellation below.
    const QString otherId = env->addOrder(other);
    EXPECT_EQ(orderById(otherId).value("tag").toString(), "OTHERSES1");
    EXPECT_EQ(orderById(otherId).value("status").toString(), "OPEN");
    EXPECT_EQ(orderById(otherId).value("status").toString(), "OPEN") << "reads do not move it";
    const HttpReply added = httpRequest(
        "POST", control + "order-add", QString(),
        QString(R"({"symbol":"%1","side":"BUY","quantity":65,"price":46.5,"status":"COMPLETE","tag":"OTHERSES2"})")
            .arg(symbol)
            .toUtf8());
    const QString addedId = added.json().value("data").toObject().value("order_id").toString();
    ASSERT_FALSE(addedId.isEmpty()) << added.body.constData();
    // The command gave a quantity, a price and COMPLETE. The record then shows all 65 units as
    // filled, at that price.
    EXPECT_EQ(orderById(addedId).value("filled_quantity").toInt(), 65);
    EXPECT_DOUBLE_EQ(orderById(addedId).value("average_price").toDouble(), 46.5);
    httpRequest("DELETE", oms("/orders/regular/" + otherId), token);
    EXPECT_EQ(orderById(otherId).value("status").toString(), "CANCELLED");
}
