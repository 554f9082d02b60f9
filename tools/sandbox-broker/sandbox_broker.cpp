/*
 * Puts a locked front on one Core and owns the REST server and the WebSocket thread that work on
 * that same Core. Callers change or read the sandbox through short methods that hold core_->m, and
 * Core methods with names ending in Locked are called here with that mutex already held. start()
 * brings up REST, then the WebSocket thread, then gives Core a way to post jobs to that thread;
 * stop() takes these down in the opposite order. Work that needs the socket server itself is
 * posted to its thread and not done on the caller's.
 */
#include "sandbox_broker.h"

#include "core.h"
#include "rest_server.h"
#include "ws_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

using sandbox::Core;
using Lock = std::lock_guard<std::mutex>;

QByteArray sandboxCookieExport(const QString &userId, const QString &token) {
    // The browser keeps the token without its final "==", which the program appends.
    QString cookie = token;
    // Just an exact "==" ending is cut: "abc==" becomes "abc", while "abc=" is written out
    // unchanged.
    if (cookie.endsWith("=="))
        cookie.chop(2);
    // QJsonObject keeps its keys sorted, so enctoken comes first in the output whatever the order
    // here.
    const QJsonObject map{{"kf_session", "sandboxsession0001"},
                          {"public_token", "sandboxpublic"},
                          {"user_id", userId},
                          {"enctoken", cookie}};
    return "# Cookies of the broker's web session, exported by the sandbox broker\n" +
           QJsonDocument(map).toJson(QJsonDocument::Compact) + "\n";
}

// Makes the shared state alone; the two servers do not exist until start().
SandboxBroker::SandboxBroker(const SandboxOptions &options) : core_(new Core(options)) {}

// Stops both servers while core_ still exists, because each was given a reference to it.
SandboxBroker::~SandboxBroker() { stop(); }

// Hands out the state without taking the lock, so the caller must hold m itself around what it
// reads or changes. The reference is valid for as long as the broker lives.
Core &SandboxBroker::core() { return *core_; }

// A set rest_ serves as the sign that the broker is running, so a second call returns true and
// changes nothing. On failure both pointers are left empty, which lets a later call try again from
// the beginning.
bool SandboxBroker::start() {
    if (rest_)
        return true;
    rest_.reset(new sandbox::RestServer(*core_, *this, core_->opt.restPort));
    if (!rest_->start()) {
        rest_.reset();
        return false;
    }
    ws_.reset(new sandbox::WsThread(*core_, core_->opt.wsPort));
    // REST is already running at this point, so a failure here has to stop it as well, or the next
    // start() would take the broker as running with no WebSocket side.
    if (!ws_->startAndWait()) {
        ws_.reset();
        rest_->stop();
        rest_.reset();
        return false;
    }
    // The lambda keeps a plain pointer to the thread object. That holds because stop() empties
    // postToWs under m before it destroys the object.
    sandbox::WsThread *ws = ws_.get();
    Lock g(core_->m);
    // The wrapper drops the WsServer argument, so Core can queue a plain function without dealing
    // with the server type.
    core_->postToWs = [ws](std::function<void()> job) { ws->post([job](sandbox::WsServer &) { job(); }); };
    return true;
}

// Can be called repeatedly or before start(), since each half runs only if its pointer is set.
void SandboxBroker::stop() {
    if (ws_) {
        {
            // The lock covers just the removal of postToWs and is released before stopAndWait().
            // If it were held during the wait, a job on the WebSocket thread that needs m could
            // not finish, and neither side would go on.
            Lock g(core_->m);
            core_->postToWs = nullptr;
        }
        ws_->stopAndWait();
        ws_.reset();
    }
    if (rest_) {
        rest_->stop();
        rest_.reset();
    }
}

// While the server is not running the port reads 0, so the address ends in ":0". Build it after
// start() has returned true.
QString SandboxBroker::restUrl() const { return QString("http://127.0.0.1:%1").arg(restPort()); }
QString SandboxBroker::wsUrl() const { return QString("ws://127.0.0.1:%1").arg(wsPort()); }
quint16 SandboxBroker::restPort() const { return rest_ ? rest_->port() : 0; }
quint16 SandboxBroker::wsPort() const { return ws_ ? ws_->port() : 0; }
QString SandboxBroker::apiKey() const { return core_->opt.apiKey; }

void SandboxBroker::addUser(const QString &userId, const QString &token) {
    Lock g(core_->m);
    core_->users.insert(userId, token);
}

QDateTime SandboxBroker::now() const {
    Lock g(core_->m);
    return core_->nowLocked();
}

void SandboxBroker::setClock(const QDateTime &at, double speed) {
    Lock g(core_->m);
    core_->setClockLocked(at, speed);
}

// Passes the present sandbox time as the new starting point, so a change of speed alone does not
// move the clock to another time.
void SandboxBroker::setClockSpeed(double speed) {
    Lock g(core_->m);
    core_->setClockLocked(core_->nowLocked(), speed);
}

// Shifts the base and leaves the speed as it is. A negative value moves the clock back.
void SandboxBroker::advanceClock(qint64 ms) {
    Lock g(core_->m);
    core_->clockBase = core_->clockBase.addMSecs(ms);
}

// The seed and the list change under one lock, so no other holder of m can see the new walk beside
// strikes from the old one.
void SandboxBroker::setSeed(quint64 seed) {
    Lock g(core_->m);
    core_->market.setSeed(seed);
    core_->list = sandbox::InstrumentList();  // strikes centre on the new walk
}

void SandboxBroker::setTickInterval(int ms) {
    Lock g(core_->m);
    // Values below 10 ms, including zero and negatives, become 10.
    core_->tickIntervalMs = std::max(10, ms);
}

void SandboxBroker::setMoveEveryBatch(bool on) {
    Lock g(core_->m);
    core_->moveEveryBatch = on;
}

// An unknown index gives 0.0, so a caller can't tell a wrong name by an error.
double SandboxBroker::indexLevel(const QString &index) const {
    Lock g(core_->m);
    const int u = core_->underlyingLocked(index);
    return u < 0 ? 0.0 : core_->levelLocked(u);
}

void SandboxBroker::setIndexLevel(const QString &index, double level, bool hold) {
    Lock g(core_->m);
    const int u = core_->underlyingLocked(index);
    if (u >= 0)
        core_->setLevelLocked(u, level, hold);
}

// Replaces the whole path; an empty vector removes it. The hold and the offset of the same script
// are not changed.
void SandboxBroker::setIndexPath(const QString &index, const QVector<double> &levels) {
    Lock g(core_->m);
    const int u = core_->underlyingLocked(index);
    if (u >= 0)
        core_->scripts[u].path = levels;
}

// Undoes all three parts of a script together. Clearing the hold alone would leave an offset or a
// path still set.
void SandboxBroker::releaseIndex(const QString &index) {
    Lock g(core_->m);
    const int u = core_->underlyingLocked(index);
    if (u >= 0) {
        sandbox::IndexScript &s = core_->scripts[u];
        s.held = false;
        s.offset = 0;
        s.path.clear();
    }
}

// The symbol is turned into a token at once and the quote is stored under that token; an unknown
// symbol is ignored. A path from setQuotePath() stays in place here, whereas step() removes it.
void SandboxBroker::setOptionQuote(const QString &symbol, double bid, double ask) {
    Lock g(core_->m);
    if (const sandbox::Instrument *in = core_->listLocked().symbol(symbol))
        core_->quoteOverrides.insert(in->token, {bid, ask});
}

void SandboxBroker::setQuotePath(const QString &symbol, const QVector<QPair<double, double>> &quotes) {
    Lock g(core_->m);
    const sandbox::Instrument *in = core_->listLocked().symbol(symbol);
    if (!in)
        return;
    if (quotes.isEmpty())
        core_->quotePaths.remove(in->token);
    else
        core_->quotePaths.insert(in->token, quotes);
}

// Applies the levels and quotes under one hold of the lock, so other holders of m see none of the
// step or the whole of it. The batch count is read under the same hold: if it returns 41, a later
// batchesSent() of 42 shows that the count rose after the step was in place. Unknown names are
// skipped.
qint64 SandboxBroker::step(const SandboxStep &step) {
    Lock g(core_->m);
    for (auto it = step.levels.constBegin(); it != step.levels.constEnd(); ++it) {
        const int u = core_->underlyingLocked(it.key());
        if (u >= 0)
            core_->setLevelLocked(u, it.value(), true);
    }
    for (auto it = step.quotes.constBegin(); it != step.quotes.constEnd(); ++it) {
        if (const sandbox::Instrument *in = core_->listLocked().symbol(it.key())) {
            // An older path for this token is dropped so that the fixed quote is the only one left
            // for it.
            core_->quotePaths.remove(in->token);
            core_->quoteOverrides.insert(in->token, it.value());
        }
    }
    return core_->batches;
}

qint64 SandboxBroker::batchesSent() const {
    Lock g(core_->m);
    return core_->batches;
}

// An empty symbol sets the default and also wipes the spreads of single symbols, so set the
// default first. For example, 5 ticks for one symbol followed by 3 for the empty symbol leaves 3
// as the only setting. Values below 1 become 1.
void SandboxBroker::setSpreadTicks(const QString &symbol, int ticks) {
    Lock g(core_->m);
    ticks = std::max(1, ticks);
    if (symbol.isEmpty()) {
        core_->defaultSpreadTicks = ticks;
        core_->spreadTicks.clear();
    } else if (const sandbox::Instrument *in = core_->listLocked().symbol(symbol)) {
        core_->spreadTicks.insert(in->token, ticks);
    }
}

void SandboxBroker::clearQuoteOverrides() {
    Lock g(core_->m);
    core_->quoteOverrides.clear();
    core_->quotePaths.clear();
    core_->spreadTicks.clear();
    // The same default is written in reset(); keep the two equal.
    core_->defaultSpreadTicks = 2;
}

SandboxQuote SandboxBroker::quote(const QString &symbol) const {
    Lock g(core_->m);
    const sandbox::Instrument *in = core_->listLocked().symbol(symbol);
    return in ? core_->quoteLocked(*in) : SandboxQuote();
}

SandboxQuote SandboxBroker::quote(quint32 token) const {
    Lock g(core_->m);
    const sandbox::Instrument *in = core_->listLocked().token(token);
    return in ? core_->quoteLocked(*in) : SandboxQuote();
}

namespace {
// Text that reads as an unsigned number is taken as the token without a look at the list, so
// "12345" gives 12345 even if no instrument has it. Other text is looked up as a symbol, and 0
// means not found. The caller must hold m.
quint32 resolveToken(Core &c, const QString &symbolOrToken) {
    bool ok = false;
    const quint32 t = symbolOrToken.toUInt(&ok);
    if (ok)
        return t;
    const sandbox::Instrument *in = c.listLocked().symbol(symbolOrToken);
    return in ? in->token : 0;
}
} // namespace

void SandboxBroker::stopTicks(const QString &symbolOrToken) {
    Lock g(core_->m);
    // Zero stands for "no such instrument", so an unknown name adds nothing to the set.
    if (const quint32 t = resolveToken(*core_, symbolOrToken))
        core_->stoppedTokens.insert(t);
}

// An unknown name resolves to 0, which stopTicks() never stores, so removing it has no effect. The
// flag set by stopAllTicks() is separate and is not lifted here.
void SandboxBroker::resumeTicks(const QString &symbolOrToken) {
    Lock g(core_->m);
    core_->stoppedTokens.remove(resolveToken(*core_, symbolOrToken));
}

// Leaves stoppedTokens alone, so tokens stopped one by one remain in that set after the general
// stop is turned off.
void SandboxBroker::stopAllTicks(bool stopped) {
    Lock g(core_->m);
    core_->allStopped = stopped;
}

void SandboxBroker::dropConnections() {
    if (ws_)
        ws_->post([](sandbox::WsServer &s) { s.dropAll(); });
}

// The end time is counted on the sandbox clock, so advanceClock() brings it nearer. With withinMs
// at zero or less an invalid time is stored instead of an end, and a negative n becomes 0.
void SandboxBroker::refuseNextConnections(int n, qint64 withinMs) {
    Lock g(core_->m);
    core_->refuseNext = std::max(0, n);
    core_->refuseUntil = withinMs > 0 ? core_->nowLocked().addMSecs(withinMs) : QDateTime();
}

void SandboxBroker::sendFrame(const QByteArray &frame, bool binary) {
    // The frame is captured by value because the job runs on the WebSocket thread, where the
    // caller's own buffer may be gone. Before start() the frame is dropped without notice.
    if (ws_)
        ws_->post([frame, binary](sandbox::WsServer &s) { s.sendToAll(frame, binary); });
}

// Counts the entries in Core's subscription table, so it needs the lock but no trip to the
// WebSocket thread.
int SandboxBroker::connectionCount() const {
    Lock g(core_->m);
    return core_->wsSubscriptions.size();
}

// Merges the sets of the connections and sorts the result, since QSet has no fixed order. Sets {5,
// 9} and {9, 2} give 2, 5, 9.
QVector<quint32> SandboxBroker::subscribedTokens() const {
    Lock g(core_->m);
    QSet<quint32> all;
    for (const QSet<quint32> &s : core_->wsSubscriptions)
        all.unite(s);
    QVector<quint32> out(all.begin(), all.end());
    std::sort(out.begin(), out.end());
    return out;
}

QStringList SandboxBroker::wsLog() const {
    Lock g(core_->m);
    return core_->wsEvents;
}

void SandboxBroker::scriptOrder(const OrderScript &script) {
    Lock g(core_->m);
    core_->orderScripts.append(script);
}

void SandboxBroker::clearOrderScripts() {
    Lock g(core_->m);
    core_->orderScripts.clear();
}

QVector<SandboxOrder> SandboxBroker::orders() const {
    Lock g(core_->m);
    // Orders whose time has come are made first, so the copy matches the sandbox clock at this
    // moment and not the last time something else asked.
    core_->makeDueOrdersLocked();
    QVector<SandboxOrder> out;
    for (const sandbox::OrderRec &r : core_->orders)
        out.append(r.o);
    return out;
}

// Joins two lists that the caller can tell apart by placed: an order still to be made carries its
// madeAt time, and one that is never made carries an invalid time. Only the copies are altered.
QVector<SandboxOrder> SandboxBroker::unmadeOrders() const {
    Lock g(core_->m);
    core_->makeDueOrdersLocked();
    QVector<SandboxOrder> out;
    for (const sandbox::OrderRec &r : core_->unmade) {
        out.append(r.o);
        out.last().placed = r.madeAt;
    }
    for (const sandbox::OrderRec &r : core_->neverMadeOrders) {
        out.append(r.o);
        out.last().placed = QDateTime();
    }
    return out;
}

QVector<OrderScript> SandboxBroker::orderScripts() const {
    Lock g(core_->m);
    return core_->orderScripts;
}

// Searches made orders only, so an id that is unknown or still waiting to be made gives a default
// SandboxOrder.
SandboxOrder SandboxBroker::order(const QString &orderId) const {
    Lock g(core_->m);
    core_->makeDueOrdersLocked();
    for (const sandbox::OrderRec &r : core_->orders)
        if (r.o.order_id == orderId)
            return r.o;
    return {};
}

// Puts an order straight into the book, filling in just the fields the caller left empty, and
// returns its id. Positions are not changed here, even for an order that arrives filled.
QString SandboxBroker::addOrder(SandboxOrder order) {
    Lock g(core_->m);
    sandbox::Core &c = *core_;
    c.makeDueOrdersLocked();
    // The id is the sandbox day followed by ten digits that start with 1. On day 240305 with the
    // counter at 7 this is 2403050000000000 + 1000000000 + 7 = 2403051000000007. The product needs
    // 64-bit arithmetic.
    if (order.order_id.isEmpty())
        order.order_id = QString::number(static_cast<qint64>(c.nowLocked().toString("yyMMdd").toLongLong()) *
                                             10000000000LL +
                                         1000000000LL + ++c.orderSeq);
    if (!order.placed.isValid())
        order.placed = c.nowLocked();
    // Must follow the default for placed, which it copies.
    if (!order.requested.isValid())
        order.requested = order.placed;
    if (order.variety.isEmpty())
        order.variety = "regular";
    if (order.order_type.isEmpty())
        order.order_type = "LIMIT";
    sandbox::OrderRec r;
    r.o = order;
    r.final = sandbox::isFinalStatus(order.status);
    // Quantity that is filled on arrival is marked as already applied, so the record does not
    // start with a fill outstanding.
    r.partialApplied = order.filled_quantity;
    c.orders.append(r);
    return order.order_id;
}

// The new field list replaces the earlier one, so an empty list ends the omission. Both made and
// waiting orders are searched; those in neverMadeOrders are not.
void SandboxBroker::omitOrderFields(const QString &orderId, const QStringList &fields) {
    Lock g(core_->m);
    core_->makeDueOrdersLocked();
    for (sandbox::OrderRec &r : core_->orders)
        if (r.o.order_id == orderId)
            r.omitted = fields;
    for (sandbox::OrderRec &r : core_->unmade)
        if (r.o.order_id == orderId)
            r.omitted = fields;
}

void SandboxBroker::overridePosition(const QString &symbol, int quantity, const QString &product) {
    Lock g(core_->m);
    sandbox::PositionOverride &o = core_->positionOverrides[symbol];
    o.hide = false;
    o.quantity = quantity;
    o.hasQuantity = true;
    o.product = product;
}

// Changes the product and shows the position again, but keeps a quantity set earlier. After
// overridePosition() with 50, the quantity stays 50.
void SandboxBroker::overridePositionProduct(const QString &symbol, const QString &product) {
    Lock g(core_->m);
    sandbox::PositionOverride &o = core_->positionOverrides[symbol];
    o.hide = false;
    o.product = product;
}

void SandboxBroker::hidePosition(const QString &symbol) {
    Lock g(core_->m);
    // The quantity and product stay in the record, so a later overridePositionProduct() brings
    // back the earlier quantity too.
    core_->positionOverrides[symbol].hide = true;
}

void SandboxBroker::clearPositionOverrides() {
    Lock g(core_->m);
    core_->positionOverrides.clear();
}

// Returns the positions as Core holds them, without applying positionOverrides.
QVector<SandboxPosition> SandboxBroker::positions() const {
    Lock g(core_->m);
    core_->makeDueOrdersLocked();
    QVector<SandboxPosition> out;
    for (const sandbox::PositionRec &r : core_->positions)
        out.append({r.exchange, r.tradingsymbol, r.product, r.quantity, r.buyQuantity, r.sellQuantity, r.buyValue,
                    r.sellValue});
    return out;
}

SandboxMargins SandboxBroker::margins() const {
    Lock g(core_->m);
    return core_->margins;
}

void SandboxBroker::setMargins(const SandboxMargins &m) {
    Lock g(core_->m);
    core_->margins = m;
}

// Replaces whatever was queued for the endpoint with this one fault, whereas thenFail() adds to
// the end. To script a sequence, call this first and thenFail() for the rest. A count below 1
// becomes 1 and a negative after becomes 0.
void SandboxBroker::failNext(const QString &endpoint, SandboxFault::Kind kind, int count, const QString &message,
                             int after) {
    Lock g(core_->m);
    core_->faults[endpoint] = {{kind, std::max(1, count), message, std::max(0, after), QDateTime()}};
}

void SandboxBroker::thenFail(const QString &endpoint, SandboxFault::Kind kind, int count, const QString &message,
                             int after) {
    Lock g(core_->m);
    core_->faults[endpoint].append({kind, std::max(1, count), message, std::max(0, after), QDateTime()});
}

// Also replaces the endpoint's queue. The limit is a moment on the sandbox clock, at least 1 ms
// ahead.
void SandboxBroker::failNextWithin(const QString &endpoint, SandboxFault::Kind kind, int count, qint64 withinMs) {
    Lock g(core_->m);
    const QDateTime until = core_->nowLocked().addMSecs(std::max<qint64>(1, withinMs));
    core_->faults[endpoint] = {{kind, std::max(1, count), QString(), 0, until}};
}

void SandboxBroker::hang(const QString &endpoint, bool on) {
    Lock g(core_->m);
    if (on) {
        core_->hung.insert(endpoint);
    } else {
        // The entry is removed before the waiters are woken, and under m, so a woken request that
        // checks the set again finds the endpoint free.
        core_->hung.remove(endpoint);
        core_->hangReleased.notify_all();
    }
}

void SandboxBroker::setDelay(const QString &endpoint, int ms) {
    Lock g(core_->m);
    if (ms <= 0)
        core_->delays.remove(endpoint);
    else
        core_->delays.insert(endpoint, ms);
}

// Kept in a list apart from the endpoint faults, so failNext() does not replace these;
// clearFaults() empties both.
void SandboxBroker::failHistorical(quint32 token, const QString &interval, SandboxFault::Kind kind, int count,
                                   const QString &message) {
    Lock g(core_->m);
    core_->historicalFaults.append({token, interval, {kind, std::max(1, count), message}});
}

// An invalid time removes the limit for the token.
void SandboxBroker::setHistoryStart(quint32 token, const QDateTime &from) {
    Lock g(core_->m);
    if (from.isValid())
        core_->historyStart.insert(token, from);
    else
        core_->historyStart.remove(token);
}

// Also ends delays, hangs and pending list cuts. Start times from setHistoryStart() and refused
// connections are left; reset() clears those.
void SandboxBroker::clearFaults() {
    Lock g(core_->m);
    core_->faults.clear();
    core_->historicalFaults.clear();
    core_->cutListsNext = 0;
    core_->delays.clear();
    core_->releaseHangsLocked(false);
}

void SandboxBroker::setFormingCandleListed(bool listed) {
    Lock g(core_->m);
    core_->formingListed = listed;
}

void SandboxBroker::setCandleOrder(SandboxCandleOrder order, bool repeatedTimestamps) {
    Lock g(core_->m);
    core_->candleOrder = order;
    core_->repeatedTimestamps = repeatedTimestamps;
}

// The name is trimmed and upper-cased before the lookup. A name that is not known clears the
// setting.
void SandboxBroker::setExpiryToday(const QString &index) {
    Lock g(core_->m);
    const int u = sandbox::underlyingOfIndexName(index.trimmed().toUpper());
    core_->expiryToday = u < 0 ? QString() : QString(sandbox::indexDefs()[u].key);
}

void SandboxBroker::omitExchanges(const QStringList &exchanges) {
    Lock g(core_->m);
    core_->omitExchanges = exchanges;
}

void SandboxBroker::setOddInstrumentRows(bool odd) {
    Lock g(core_->m);
    core_->oddInstrumentRows = odd;
}

void SandboxBroker::setFullInstrumentList(bool full) {
    Lock g(core_->m);
    core_->fullList = full;
}

void SandboxBroker::cutInstrumentLists(int count, double at) {
    Lock g(core_->m);
    core_->cutListsNext = std::max(0, count);
    // The cut point is kept within 0 to 1, so 1.5 becomes 1.
    core_->cutListsAt = std::clamp(at, 0.0, 1.0);
}

QByteArray SandboxBroker::instrumentCsv() const {
    Lock g(core_->m);
    return core_->listLocked().csv;
}

quint32 SandboxBroker::tokenOf(const QString &symbol) const {
    Lock g(core_->m);
    const sandbox::Instrument *in = core_->listLocked().symbol(symbol);
    return in ? in->token : 0;
}

QString SandboxBroker::symbolOf(quint32 token) const {
    Lock g(core_->m);
    const sandbox::Instrument *in = core_->listLocked().token(token);
    return in ? in->tradingsymbol : QString();
}

// Many strikes share one expiry, so the days are gathered in a set first, as Julian day numbers,
// and then sorted. An unknown index gives an empty list.
QVector<QDate> SandboxBroker::optionExpiries(const QString &index) const {
    Lock g(core_->m);
    const int u = sandbox::underlyingOfIndexName(index.trimmed().toUpper());
    QSet<qint64> days;
    if (u >= 0)
        for (const sandbox::Instrument &in : core_->listLocked().rows)
            if (in.underlying == u && (in.type == "CE" || in.type == "PE"))
                days.insert(in.expiry.toJulianDay());
    QVector<QDate> out;
    for (qint64 d : days)
        out.append(QDate::fromJulianDay(d));
    std::sort(out.begin(), out.end());
    return out;
}

QString SandboxBroker::optionSymbol(const QString &index, const QDate &expiry, double strike, const QString &type) const {
    Lock g(core_->m);
    const int u = sandbox::underlyingOfIndexName(index.trimmed().toUpper());
    if (u < 0)
        return {};
    // Strikes are doubles, so they are compared with a small relative tolerance. The type must
    // match exactly, in upper case as in the list, unlike the index name, which is normalized
    // above.
    for (const sandbox::Instrument &in : core_->listLocked().rows)
        if (in.underlying == u && in.expiry == expiry && in.type == type && qFuzzyCompare(in.strike, strike))
            return in.tradingsymbol;
    return {};
}

// Picks by place in expiry order, not by calendar: 0 is the nearest future, and with three listed,
// 2 is the last and 3 gives an empty string.
QString SandboxBroker::futureSymbol(const QString &index, int monthsAhead) const {
    Lock g(core_->m);
    const int u = sandbox::underlyingOfIndexName(index.trimmed().toUpper());
    if (u < 0)
        return {};
    // These point into the list's own rows, which holds while m is kept; only a copied symbol
    // leaves the method.
    QVector<const sandbox::Instrument *> futs;
    for (const sandbox::Instrument &in : core_->listLocked().rows)
        if (in.underlying == u && in.type == "FUT" &&
            in.tradingsymbol == sandbox::futureSymbol(sandbox::indexDefs()[u].key, in.expiry))
            futs.append(&in);
    std::sort(futs.begin(), futs.end(), [](auto *a, auto *b) { return a->expiry < b->expiry; });
    return monthsAhead >= 0 && monthsAhead < futs.size() ? futs[monthsAhead]->tradingsymbol : QString();
}

QString SandboxBroker::candlesJson(quint32 token, const QString &interval, const QDate &from, const QDate &to) const {
    Lock g(core_->m);
    const QMap<QString, QString> q{{"from", from.toString(Qt::ISODate)}, {"to", to.toString(Qt::ISODate)}};
    return QString::fromUtf8(core_->historicalLocked(token, interval, q).body);
}

QVector<SandboxRequest> SandboxBroker::requests() const {
    Lock g(core_->m);
    return core_->requestLog;
}

void SandboxBroker::clearRequests() {
    Lock g(core_->m);
    core_->requestLog.clear();
    // The WebSocket log is emptied along with the requests, so read wsLog() first if it is still
    // needed.
    core_->wsEvents.clear();
}

// Returns scripts, faults, orders, positions and logs to their defaults while the servers keep
// running. Users, the clock, the seed, the tick interval, moveEveryBatch and fullList are kept.
// The order counter is kept too, so on the same sandbox day addOrder() does not give out an
// earlier id again. A new setting in Core that should not outlast a reset needs its own line here.
void SandboxBroker::reset() {
    Lock g(core_->m);
    Core &c = *core_;
    for (sandbox::IndexScript &s : c.scripts)
        s = sandbox::IndexScript();
    c.quoteOverrides.clear();
    c.quotePaths.clear();
    c.spreadTicks.clear();
    c.defaultSpreadTicks = 2;
    c.stoppedTokens.clear();
    c.allStopped = false;
    c.refuseNext = 0;
    c.formingListed = true;
    c.candleOrder = SandboxCandleOrder::OldestFirst;
    c.repeatedTimestamps = false;
    c.orders.clear();
    c.unmade.clear();
    c.neverMadeOrders.clear();
    c.orderScripts.clear();
    c.positions.clear();
    c.positionOverrides.clear();
    c.margins = SandboxMargins();
    c.faults.clear();
    c.historicalFaults.clear();
    c.historyStart.clear();
    c.delays.clear();
    c.releaseHangsLocked(false);
    c.requestLog.clear();
    c.wsEvents.clear();
    c.expiryToday.clear();
    c.omitExchanges.clear();
    c.oddInstrumentRows = false;
    c.cutListsNext = 0;
}
