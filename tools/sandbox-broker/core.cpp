/*
 * Plays a broker in memory: it answers REST requests, builds market-data frames from simulated
 * prices, and lets scripts bend both. A request goes through handleRest, where a scripted fault
 * may answer it; otherwise the endpoint's own code does. Orders walk a timeline of statuses that
 * moves on when the order list is read, and their fills change the positions and the cash balance.
 * The methods with names ending in Locked use the shared state without locking m, so their caller
 * holds it; delayFor, passHang and handleRest lock m themselves and must not be called with it
 * held.
 */
#include "core.h"

#include <QRegularExpression>

#include "feed/wire_codec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace sandbox {
namespace {

// A fixed offset of 19800 seconds, +05:30, built on first use and shared by reference afterwards.
// Dates, session ends and log times here are all worked out in it, whatever zone the machine runs
// in.
const QTimeZone &ist() {
    static const QTimeZone z(5 * 3600 + 30 * 60);
    return z;
}

// Rounds to the nearest 0.05 by counting twentieths: 101.13 gives 2022.6, which rounds to 2023 and
// comes back as 101.15.
double roundTick(double x) { return std::round(x * 20.0) / 20.0; }

QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

Answer success(const QJsonValue &data) {
    Answer a;
    a.body = json(QJsonObject{{"status", "success"}, {"data", data}});
    return a;
}

Answer inputError(const QString &message, const QString &type = "InputException") {
    Answer a;
    a.status = 400;
    a.body = json(QJsonObject{{"status", "error"}, {"message", message}, {"error_type", type}});
    return a;
}

// Refuses with 403 and an explicit null under "data". handleRest sends it when no user matches the
// token, and the NullData fault reuses it, so a scripted refusal and a real one look the same to
// the client.
Answer tokenRefusal() {
    Answer a;
    a.status = 403;
    a.body = json(QJsonObject{{"status", "error"},
                              {"message", "Incorrect api_key or access_token."},
                              {"error_type", "TokenException"},
                              {"data", QJsonValue::Null}});
    return a;
}

// Turns a scripted fault into the answer the client sees. A Transport fault sets just
// dropConnection, and MissingData keeps the default status, so there the body is the sole sign
// that something is wrong. A message in the script replaces the standard text for ServerError and
// Refusal; the other kinds ignore it.
Answer faultAnswer(const FaultEntry &f) {
    Answer a;
    switch (f.kind) {
    case SandboxFault::Kind::Transport:
        a.dropConnection = true;
        break;
    case SandboxFault::Kind::NonJson:
        a.status = 502;
        a.contentType = "text/html";
        a.body = "<html><head><title>502 Bad Gateway</title></head><body>Bad Gateway</body></html>";
        break;
    case SandboxFault::Kind::MissingData:
        a.body = json(QJsonObject{{"status", "success"}});
        break;
    case SandboxFault::Kind::NullData:
        a = tokenRefusal();
        break;
    case SandboxFault::Kind::ServerError:
        a.status = 500;
        a.body = json(QJsonObject{{"status", "error"},
                                  {"message", f.message.isEmpty() ? "Something went wrong" : f.message},
                                  {"error_type", "GeneralException"}});
        break;
    case SandboxFault::Kind::Refusal:
        a = inputError(f.message.isEmpty() ? "Order refused" : f.message);
        break;
    }
    return a;
}

QString faultName(SandboxFault::Kind k) {
    switch (k) {
    case SandboxFault::Kind::Transport: return "transport";
    case SandboxFault::Kind::NonJson: return "nonjson";
    case SandboxFault::Kind::MissingData: return "nodata";
    case SandboxFault::Kind::NullData: return "nulldata";
    case SandboxFault::Kind::ServerError: return "5xx";
    case SandboxFault::Kind::Refusal: return "refusal";
    }
    return {};
}

// The text up to the middle of the row that holds the byte at `at` of its length (the
// first row when that byte is in the header).
QByteArray cutInARow(const QByteArray &csv, double at) {
    const int headerEnd = csv.indexOf('\n');
    // A list without a line end, or with nothing after its header, has no row to cut and is
    // returned whole.
    if (headerEnd < 0 || headerEnd + 1 >= csv.size())
        return csv;
    const int pos = std::max(headerEnd + 1, std::min(csv.size() - 1, static_cast<int>(csv.size() * at)));
    // The search starts one byte before pos, so a position on a line end counts as part of the row
    // it ends. For "h\nabcd\nefgh\n" with at = 0.5, pos is 6, the line end after abcd; rowStart is
    // 2, rowEnd is 6, and the result is "h\nab".
    const int rowStart = csv.lastIndexOf('\n', pos - 1) + 1;
    int rowEnd = csv.indexOf('\n', rowStart);
    if (rowEnd < 0)
        rowEnd = csv.size();
    return csv.left(rowStart + std::max(1, (rowEnd - rowStart) / 2));
}

// Gives the candle length in minutes: "minute" is 1, "5minute" is 5, "day" is -1, and text that
// fits none of these, or a number outside 1 to 375, is 0. historicalLocked refuses whatever is not
// positive, so daily candles are refused along with unknown names.
int intervalMinutes(const QString &interval) {
    if (interval == "minute")
        return 1;
    if (!interval.endsWith("minute"))
        return interval == "day" ? -1 : 0;
    bool ok = false;
    const int n = interval.left(interval.size() - 6).toInt(&ok);
    return ok && n > 0 && n <= 375 ? n : 0;
}

} // namespace

// Used before an Authorization value goes into the request log. The scheme word stays readable, so
// a log reader can tell which kind of login was tried; a value in another form is masked whole,
// and an empty one stays empty to show that nothing was sent.
QString maskToken(const QString &text) {
    if (text.startsWith("enctoken ", Qt::CaseInsensitive))
        return text.left(9) + "****";
    return text.isEmpty() ? text : QStringLiteral("****");
}

// The statuses an order cannot leave: settleLocked marks the order final on them, and from then on
// reads and cancellations no longer change it.
bool isFinalStatus(const QString &s) { return s == "COMPLETE" || s == "REJECTED" || s == "CANCELLED"; }

Core::Core(const SandboxOptions &options) : opt(options), market(options.seed) {
    registerUnderlyings(market);
    // The scripts are indexed by underlying number, so the underlyings must be registered before
    // the count is taken.
    scripts.resize(market.count());
    fullList = options.fullInstrumentList;
    tickIntervalMs = std::max(10, options.tickIntervalMs);
    moveEveryBatch = options.moveEveryBatch;
    // The state of the xorshift walk in advanceScriptsLocked. Such a walk never leaves zero once
    // there; the added 1 makes seed 0 start from 1.
    batchWalk = options.seed * 0x9E3779B97F4A7C15ull + 1;
    for (const auto &u : options.users)
        users.insert(u.first, u.second);
    setClockLocked(options.clock.isValid() ? options.clock : QDateTime::currentDateTimeUtc(), options.clockSpeed);
    // Collateral stays out of the cash. With this sum the margins answer starts with nothing used,
    // since it works out the used part as opening balance plus pay-in minus live balance.
    margins.live_balance = margins.opening_balance + margins.intraday_payin;
}

// ---------------------------------------------------------------- clock and prices

QDateTime Core::nowLocked() const {
    // Simulated time is the base plus the real time elapsed since the clock was set, times the
    // speed. At speed 60 one real second is a simulated minute; at 0 the clock stands still at its
    // base.
    const qint64 ms = clockSpeed == 0.0 ? 0 : static_cast<qint64>(clockTimer.elapsed() * clockSpeed);
    return clockBase.addMSecs(ms).toTimeZone(ist());
}

void Core::setClockLocked(const QDateTime &at, double speed) {
    clockBase = at.toUTC();
    clockSpeed = std::max(0.0, speed);
    // Restarting the timer belongs to setting the base: otherwise the time that ran under the old
    // base would be added to the new one. A negative speed was already raised to 0, so the clock
    // cannot run backwards.
    clockTimer.start();
}

// Returns the cached instrument list, rebuilt when the simulated date or one of the options that
// shape it has changed. A rebuild replaces the list, so do not hold an Instrument pointer taken
// from it across a later call that may rebuild, for instance one after the clock has passed
// midnight.
const InstrumentList &Core::listLocked() {
    const QDate today = nowLocked().date();
    if (list.date != today || list.full != fullList || list.expiryToday != expiryToday ||
        list.omitted != omitExchanges || list.oddRows != oddInstrumentRows)
        list = generateInstruments(market, today, fullList, expiryToday, omitExchanges, oddInstrumentRows);
    return list;
}

int Core::underlyingLocked(const QString &index) const {
    const int u = underlyingOfIndexName(index.trimmed().toUpper());
    return u >= 0 ? u : market.find(index.trimmed().toUpper());
}

// Keeps the highest and lowest scripted level of the current simulated day. The first level on a
// new date starts both afresh, and quoteLocked ignores extremes that carry another date.
void Core::noteLevelLocked(int u, double level) {
    IndexScript &s = scripts[u];
    const QDate today = nowLocked().date();
    if (s.extremesDate != today) {
        s.extremesDate = today;
        s.hi = s.lo = level;
    }
    s.hi = std::max(s.hi, level);
    s.lo = std::min(s.lo, level);
}

void Core::setLevelLocked(int u, double level, bool hold) {
    IndexScript &s = scripts[u];
    // A path still waiting would take over at the next batch and undo the level set here.
    s.path.clear();
    if (hold) {
        s.held = true;
        s.heldLevel = level;
    } else {
        // The hold and the old offset must go before levelLocked is called, since it would return
        // the held level or include the offset. If the market stands at 100 and the batch walk
        // adds 2, it gives 102; asking for 110 then stores an offset of 8, and the level moves on
        // with the market from 110.
        s.held = false;
        s.offset = 0;
        s.offset = level - levelLocked(u);
    }
    noteLevelLocked(u, level);
}

// A held level is returned exactly as it was set, with no rounding and no offsets. Otherwise the
// simulated market, the scripted offset and the batch walk are added and rounded to a tick.
double Core::levelLocked(int u) {
    const IndexScript &s = scripts[u];
    if (s.held)
        return s.heldLevel;
    return roundTick(market.level(u, nowLocked()) + s.offset + s.batchOffset);
}

// Moves the scripted prices on by one step. The batch walk, the level paths and the quote paths
// are separate, so one call may advance all three.
void Core::advanceScriptsLocked() {
    if (moveEveryBatch) {
        for (IndexScript &s : scripts) {
            batchWalk ^= batchWalk << 13;
            batchWalk ^= batchWalk >> 7;
            batchWalk ^= batchWalk << 17;
            // The remainder gives a step of 1, 2 or 3 points, and a higher bit of the same draw
            // gives its direction.
            const double step = 1.0 + static_cast<double>(batchWalk % 3);
            const bool up = (batchWalk >> 8) & 1;
            // A step that would take the offset beyond 20 points either way is taken in the other
            // direction: at 19, a step of 3 up would give 22, so the offset becomes 16. With steps
            // of at most 3 the reversed one always stays inside the band.
            const double next = s.batchOffset + (up ? step : -step);
            s.batchOffset = std::abs(next) <= 20.0 ? next : s.batchOffset + (up ? -step : step);
        }
    }
    for (int u = 0; u < scripts.size(); ++u) {
        IndexScript &s = scripts[u];
        if (s.path.isEmpty())
            continue;
        // Each step of a path is set as a held level, so when the path runs out the underlying
        // stays at its last value until it is set again.
        s.held = true;
        s.heldLevel = s.path.takeFirst();
        noteLevelLocked(u, s.heldLevel);
    }
    for (auto it = quotePaths.begin(); it != quotePaths.end();) {
        // The pair taken here becomes the override that quoteLocked applies, and the last one
        // remains in force after its path is erased. A stored path must hold at least one pair,
        // because takeFirst needs one. Erasing returns the next position, which keeps the loop
        // valid.
        quoteOverrides.insert(it.key(), it->takeFirst());
        it = it->isEmpty() ? quotePaths.erase(it) : std::next(it);
    }
}

// Prices one instrument at the current simulated moment. Options are priced from the level of
// their underlying, futures carry it forward to expiry, other rows with an underlying take it
// directly. The spread is laid around the last price, and a quote override has the final word.
SandboxQuote Core::quoteLocked(const Instrument &in) {
    SandboxQuote q;
    q.token = in.token;
    const QDateTime now = nowLocked();
    if (in.underlying < 0) {  // a flat price for rows without a walk of their own
        const double p = roundTick(50.0 + market.uniform(in.token) * 1000.0);
        q.last = q.open = q.high = q.low = q.close = p;
        q.bid = roundTick(p - 0.05);
        q.ask = roundTick(p + 0.05);
    } else {
        const int u = in.underlying;
        const IndexScript &sc = scripts[u];
        DayValues dv = market.dayValues(u, now);
        const double spot = levelLocked(u);
        double open = dv.open + sc.offset, high = dv.high + sc.offset, low = dv.low + sc.offset;
        // Levels set by a script are unknown to the simulated market, so their highs and lows are
        // merged in, provided they were noted today.
        if (sc.extremesDate == now.date()) {
            high = std::max(high, sc.hi);
            low = std::min(low, sc.lo);
        }
        // The spot can also lie outside the range because of the batch walk, which is not part of
        // the shifted open, high and low. Widening both ends keeps low <= spot <= high.
        high = std::max(high, spot);
        low = std::min(low, spot);
        const double close = dv.close;
        const double days = in.expiry.isValid() ? std::max<qint64>(0, now.date().daysTo(in.expiry)) : 0;
        // Simple carry at 7% a year over the whole days left: 73 days give 1 + 0.07 * 73 / 365 =
        // 1.014. An instrument without an expiry, or past it, gets exactly 1.
        const double carry = 1.0 + 0.07 * days / 365.0;
        if (in.type == "CE" || in.type == "PE") {
            const bool call = in.type == "CE";
            const QDateTime expiryAt(in.expiry, sessionClose(), ist());
            // Time to expiry runs to the session's close on the expiry date and is counted in
            // seconds, so an option goes on losing time value during its last day. After the close
            // it is held at 0 instead of going negative.
            const double years = std::max(0.0, now.secsTo(expiryAt) / (365.0 * 86400.0));
            const double vol = market.indexInfo(u).annualVol;
            // Prices an option with the underlying at level s and y years to run. The result never
            // falls below one tick, so a worthless strike still quotes 0.05.
            const auto price = [&](double s, double y) {
                return std::max(0.05, roundTick(blackPrice(call, s * carry, in.strike, vol, y)));
            };
            q.last = price(spot, years);
            q.open = price(open, years);
            // A put gains when the underlying falls, so its high comes from the day's low and its
            // low from the day's high. Using the same end for both types would give puts a high
            // below their low.
            q.high = price(call ? high : low, years);
            q.low = price(call ? low : high, years);
            // The previous close is priced with one more day to run, as the option had then.
            q.close = price(close, years + 1.0 / 365.0);
        } else {
            const double f = in.type == "FUT" ? carry : 1.0;
            q.last = roundTick(spot * f);
            q.open = roundTick(open * f);
            q.high = roundTick(high * f);
            q.low = roundTick(low * f);
            q.close = roundTick(close * f);
        }
        const int ticks = spreadTicks.value(in.token, defaultSpreadTicks);
        // Half the spread, rounded down, goes below the last price, and the ask is counted from
        // the bid. With 3 ticks around 100 the bid is 99.95 and the ask 100.10. At a last price of
        // 0.05 with 2 ticks the bid is held at 0.05 and the ask becomes 0.15, so the width is
        // kept.
        const int below = ticks / 2;
        q.bid = std::max(0.05, roundTick(q.last - below * 0.05));
        q.ask = roundTick(q.bid + ticks * 0.05);
        // An index is not traded, so it has no bid or ask unless an override below sets them.
        if (in.isIndex())
            q.bid = q.ask = 0;
    }
    const auto ov = quoteOverrides.constFind(in.token);
    if (ov != quoteOverrides.constEnd()) {
        // A side of 0 is empty: nobody bids (an illiquid strike) or nobody offers (an
        // upper circuit). The last price then stands at the side that is quoted.
        q.bid = std::max(0.0, ov->first);
        // Negative sides are read as empty. With both sides quoted the last price is their middle,
        // so 100.00 and 100.10 give 100.05; with both empty it stays as worked out above.
        q.ask = std::max(0.0, ov->second);
        if (q.bid > 0 && q.ask > 0)
            q.last = roundTick((q.bid + q.ask) / 2.0);
        else if (q.bid > 0 || q.ask > 0)
            q.last = std::max(q.bid, q.ask);
    }
    return q;
}

// Builds one frame for a connection from its subscribed tokens. Stopped tokens and tokens absent
// from today's list are left out without an error, and a heartbeat is sent when no packet remains,
// so the connection still hears something.
QByteArray Core::frameForLocked(const QSet<quint32> &tokens, const QHash<quint32, QString> &modes) {
    if (allStopped)
        return Wire::heartbeatFrame();
    const InstrumentList &l = listLocked();
    QList<quint32> sorted = tokens.values();
    // A set has no order of its own; sorting gives the packets the same order in each frame for
    // the same tokens.
    std::sort(sorted.begin(), sorted.end());
    QVector<Wire::Packet> packets;
    const qint32 epoch = static_cast<qint32>(nowLocked().toSecsSinceEpoch());
    for (quint32 t : sorted) {
        if (stoppedTokens.contains(t))
            continue;
        const Instrument *in = l.token(t);
        if (!in)
            continue;
        const SandboxQuote q = quoteLocked(*in);
        // A token without a recorded mode is sent as "quote".
        const QString mode = modes.value(t, "quote");
        Wire::Packet p;
        p.token = t;
        p.last_price = q.last;
        p.open = q.open;
        p.high = q.high;
        p.low = q.low;
        p.close = q.close;
        p.exchange_time = epoch;
        if (mode == "ltp") {
            p.kind = Wire::PacketKind::Ltp;
        } else if (in->isIndex()) {
            p.kind = mode == "full" ? Wire::PacketKind::IndexFull : Wire::PacketKind::IndexQuote;
            p.net_change = q.last - q.close;
        } else {
            p.kind = mode == "full" ? Wire::PacketKind::Full : Wire::PacketKind::Quote;
            // Quantities scale with the lot, and a size below 1 counts as 1 so that they do not
            // vanish.
            const int lot = std::max(1, in->lotSize);
            p.last_quantity = lot;
            p.average_price = roundTick((q.open + q.high + q.low + q.last) / 4.0);
            p.volume = static_cast<qint32>(lot * (100 + market.uniform(t, 1) * 5000));
            p.buy_quantity = static_cast<qint32>(lot * (50 + market.uniform(t, 2) * 500));
            p.sell_quantity = static_cast<qint32>(lot * (50 + market.uniform(t, 3) * 500));
            p.last_trade_time = epoch;
            if (in->type == "CE" || in->type == "PE" || in->type == "FUT") {
                p.oi = static_cast<qint32>(lot * (1000 + market.uniform(t, 4) * 20000));
                p.oi_day_high = p.oi + lot * 100;
                // Held at 0, because open interest below a hundred lots would otherwise give a
                // negative low.
                p.oi_day_low = std::max(0, p.oi - lot * 100);
            }
            // An empty side is five levels of zeros, as the exchange sends it.
            const bool bids = q.bid > 0, asks = q.ask > 0;
            if (!bids)
                p.buy_quantity = 0;
            if (!asks)
                p.sell_quantity = 0;
            // The second argument of uniform tells the draws for one token apart: 10 to 14 for bid
            // quantities, 20 to 24 for ask quantities, 30 to 34 and 40 to 44 for order counts.
            // More than ten levels would make these ranges overlap.
            for (int i = 0; i < 5; ++i) {
                if (bids) {
                    // Deep levels stop at one tick, so a bid of 0.10 is followed by four levels at
                    // 0.05.
                    p.buy[i].price = std::max(0.05, roundTick(q.bid - 0.05 * i));
                    p.buy[i].quantity = static_cast<qint32>(lot * (1 + market.uniform(t, 10 + i) * 20));
                    p.buy[i].orders = static_cast<qint16>(1 + market.uniform(t, 30 + i) * 9);
                }
                if (asks) {
                    p.sell[i].price = roundTick(q.ask + 0.05 * i);
                    p.sell[i].quantity = static_cast<qint32>(lot * (1 + market.uniform(t, 20 + i) * 20));
                    p.sell[i].orders = static_cast<qint16>(1 + market.uniform(t, 40 + i) * 9);
                }
            }
        }
        packets.append(p);
    }
    if (packets.isEmpty())
        return Wire::heartbeatFrame();
    return Wire::encodeBatch(packets);
}

// The users are keyed by id, so the token is looked for among the values. An empty result means
// that nobody holds it, and handleRest then refuses the request.
QString Core::userForTokenLocked(const QString &token) const {
    for (auto it = users.constBegin(); it != users.constEnd(); ++it)
        if (it.value() == token)
            return it.key();
    return {};
}

void Core::logWsLocked(const QString &line) {
    const QString entry = nowLocked().toString("HH:mm:ss") + " " + line;
    wsEvents.append(entry);
    // Drops the oldest entry, so a long run keeps the latest 5000 lines.
    if (wsEvents.size() > 5000)
        wsEvents.removeFirst();
    if (opt.logToStderr)
        std::fprintf(stderr, "sandbox ws: %s\n", line.toLocal8Bit().constData());
}

// ---------------------------------------------------------------- REST

int Core::delayFor(const QString &endpoint) {
    std::lock_guard<std::mutex> g(m);
    // The endpoint's own delay and the one set for "any" add up: 200 and 50 give 250.
    return delays.value(endpoint, 0) + delays.value("any", 0);
}

namespace {

SandboxRequest requestEntry(const QDateTime &at, const QString &endpoint, const QString &method, const QString &path,
                            int remotePort) {
    SandboxRequest r;
    r.at = at;
    r.method = method;
    r.path = path;
    r.endpoint = endpoint;
    r.remotePort = remotePort;
    return r;
}

} // namespace

// Returns true at once when the endpoint is not hung. Otherwise it blocks the calling thread until
// the hang is lifted and returns false, which tells the caller that this request was held.
bool Core::passHang(const QString &endpoint, const QString &method, const QString &path, int remotePort) {
    std::unique_lock<std::mutex> g(m);
    const auto isHung = [&] { return !restStopping && (hung.contains(endpoint) || hung.contains("any")); };
    if (!isHung())
        return true;
    SandboxRequest logEntry = requestEntry(nowLocked(), endpoint, method, path, remotePort);
    logEntry.fault = "hang";
    // Logged before the wait, so the request can be seen in the log while it is still hanging.
    requestLog.append(logEntry);
    // The wait gives up m, so other requests and the call that lifts the hang can go on meanwhile.
    // The condition is tested again at each wake-up, since a wake-up alone does not prove that
    // this endpoint was released.
    hangReleased.wait(g, [&] { return !isHung(); });
    return false;
}

void Core::releaseHangsLocked(bool stopping) {
    hung.clear();
    // Once set, stopping stays set: a later call with false does not clear it, and passHang lets
    // no request hang any more.
    restStopping = restStopping || stopping;
    hangReleased.notify_all();
}

// Answers one request under a single hold of m, so its log entry, its fault and its effect on
// orders belong together. Faults are tried first, the narrower historical ones before the general
// queues; the endpoint itself runs only when none of them answered, so a faulted placement makes
// no order.
Answer Core::handleRest(const QString &endpoint, const QString &method, const QString &path,
                        const QMap<QString, QString> &query, const QMap<QString, QString> &form,
                        const QMap<QString, QString> &headers, int remotePort, const QString &rawQuery) {
    std::lock_guard<std::mutex> g(m);
    // Orders whose time has come must exist before the request is handled, so that a list or a
    // cancellation sees them.
    makeDueOrdersLocked();
    SandboxRequest logEntry = requestEntry(nowLocked(), endpoint, method, path, remotePort);
    logEntry.query = rawQuery;
    logEntry.form = form;
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        logEntry.headers.insert(it.key(), it.key().compare("Authorization", Qt::CaseInsensitive) == 0
                                              ? maskToken(it.value()) : it.value());

    Answer a;
    bool answered = false;
    // Answers with the fault; false once it is used up.
    const auto answerWith = [&](FaultEntry &f) {
        a = faultAnswer(f);
        logEntry.fault = faultName(f.kind);
        answered = true;
        // The count is lowered after the answer is made, so a count of 2 serves two requests and
        // the second call returns false, upon which the caller removes the entry.
        return --f.count > 0;
    };
    if (endpoint == "historical") {
        // Parts of the path are counted from 0, with the empty text before the first slash as part
        // 0: in "/a/b/c/123/5minute" part 4 is 123 and part 5 is 5minute. A token that is not a
        // number becomes 0 here and can match just the faults set for any token.
        const quint32 token = path.section('/', 4, 4).toUInt();
        const QString interval = path.section('/', 5, 5);
        for (int i = 0; i < historicalFaults.size(); ++i) {
            HistoricalFault &h = historicalFaults[i];
            // In a fault, token 0 and an empty interval stand for any. The first entry that fits
            // is used and the search ends, which is also why removing it inside the loop does no
            // harm.
            if ((h.token != 0 && h.token != token) || (!h.interval.isEmpty() && h.interval != interval))
                continue;
            if (!answerWith(h.entry))
                historicalFaults.removeAt(i);
            break;
        }
    }
    // The endpoint's own queue comes before the one for "any", which is reached when the first is
    // missing or empty.
    for (const QString &key : {endpoint, QStringLiteral("any")}) {
        if (answered)
            break;
        auto it = faults.find(key);
        if (it == faults.end())
            continue;
        // A fault whose time is up lapses, used up or not.
        const QDateTime now = nowLocked();
        while (!it->isEmpty() && it->first().until.isValid() && now > it->first().until)
            it->removeFirst();
        if (it->isEmpty())
            continue;
        FaultEntry &f = it->first();
        // A fault with after = 2 lets two requests through and strikes the third. While it waits,
        // the loop ends here, so faults queued behind it or under "any" do not step in.
        if (f.after > 0) {
            --f.after;
            break;
        }
        if (!answerWith(f))
            it->removeFirst();
        break;
    }

    if (!answered) {
        QString auth;
        for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
            if (it.key().compare("Authorization", Qt::CaseInsensitive) == 0)
                auth = it.value();
        const QString userId = auth.startsWith("enctoken ") ? userForTokenLocked(auth.mid(9)) : QString();
        // The instrument list is served before the login is looked at; the branches after the next
        // one need a token that belongs to a user.
        if (endpoint == "instruments") {
            a.contentType = "text/csv";
            a.body = listLocked().csv;
            if (cutListsNext > 0) {
                --cutListsNext;
                // The cut is made in the answer's own copy of the text; the cached list stays
                // whole for the requests that follow.
                a.body = cutInARow(a.body, cutListsAt);
                logEntry.fault = "cut";
            }
        } else if (userId.isEmpty()) {
            a = tokenRefusal();
        } else if (endpoint == "root") {
            a = success(QJsonObject{{"service", "sandbox-broker"}});
        } else if (endpoint == "profile") {
            a = success(QJsonObject{{"user_id", userId},
                                    {"user_name", "Sandbox Demo"},
                                    {"user_shortname", "Demo"},
                                    {"email", "demo@sandbox.invalid"},
                                    {"user_type", "individual"},
                                    {"broker", "ZERODHA"},
                                    {"exchanges", QJsonArray{"NSE", "NFO", "BSE", "BFO"}},
                                    {"products", QJsonArray{"CNC", "NRML", "MIS"}},
                                    {"order_types", QJsonArray{"MARKET", "LIMIT", "SL", "SL-M"}}});
        } else if (endpoint == "margins") {
            const SandboxMargins &mg = margins;
            const QJsonObject available{{"adhoc_margin", 0.0},
                                        {"cash", mg.live_balance},
                                        {"opening_balance", mg.opening_balance},
                                        {"live_balance", mg.live_balance},
                                        {"collateral", mg.collateral},
                                        {"intraday_payin", mg.intraday_payin}};
            // What trading has taken from the cash: 100000 opening, no pay-in and 92500 live give
            // 7500. It is negative when sales have brought in more than purchases cost.
            const double used = mg.opening_balance + mg.intraday_payin - mg.live_balance;
            const QJsonObject utilised{{"debits", used}, {"exposure", 0.0}, {"m2m_realised", 0.0},
                                       {"m2m_unrealised", 0.0}, {"option_premium", used}, {"span", 0.0}};
            const QJsonObject equity{{"enabled", true},
                                     {"net", mg.live_balance + mg.collateral},
                                     {"available", available},
                                     {"utilised", utilised}};
            const QJsonObject commodity{{"enabled", false}, {"net", 0.0}};
            a = success(QJsonObject{{"equity", equity}, {"commodity", commodity}});
        } else if (endpoint == "orders") {
            // Reading the list is what moves orders along, so this comes before the rows are built
            // and the answer shows the new statuses. Client polls, not time, drive the timelines.
            readOrdersLocked();
            QJsonArray arr;
            for (const OrderRec &r : orders)
                arr.append(orderJson(r));
            a = success(arr);
        } else if (endpoint == "place") {
            a = placeLocked(path.section('/', 3, 3), form);
        } else if (endpoint == "cancel") {
            a = cancelLocked(path.section('/', 4, 4));
        } else if (endpoint == "positions") {
            a = success(positionsJsonLocked());
        } else if (endpoint == "historical") {
            bool ok = false;
            const quint32 token = path.section('/', 4, 4).toUInt(&ok);
            a = ok ? historicalLocked(token, path.section('/', 5, 5), query, true) : inputError("invalid token");
        } else {
            a = inputError("Route not found", "GeneralException");
            // inputError sets 400; an unknown route needs 404 in its place.
            a.status = 404;
        }
    }
    // Status 0 in the log marks a dropped connection, for which no HTTP status reaches the client.
    logEntry.status = a.dropConnection ? 0 : a.status;
    requestLog.append(logEntry);
    if (requestLog.size() > 20000)
        requestLog.removeFirst();
    if (opt.logToStderr)
        std::fprintf(stderr, "sandbox rest: %s %s -> %d%s\n", method.toLocal8Bit().constData(),
                     path.toLocal8Bit().constData(), logEntry.status,
                     logEntry.fault.isEmpty() ? "" : qPrintable(" (fault " + logEntry.fault + ")"));
    return a;
}

// ---------------------------------------------------------------- orders

QJsonObject Core::orderJson(const OrderRec &r) const {
    const SandboxOrder &o = r.o;
    // The exchange's id is "1" and the last 15 characters of the order id: 2612141000000001 gives
    // 1612141000000001. A rejected order has null there.
    QJsonObject record{{"order_id", o.order_id},
                       {"exchange_order_id", o.status == "REJECTED" ? QJsonValue::Null
                                                                     : QJsonValue("1" + o.order_id.right(15))},
                       {"parent_order_id", QJsonValue::Null},
                       {"status", o.status},
                       {"status_message", o.status_message.isEmpty() ? QJsonValue::Null : QJsonValue(o.status_message)},
                       {"order_timestamp", o.placed.toString("yyyy-MM-dd HH:mm:ss")},
                       {"variety", o.variety},
                       {"exchange", o.exchange},
                       {"tradingsymbol", o.tradingsymbol},
                       {"instrument_token", static_cast<qint64>(0)},
                       {"order_type", o.order_type},
                       {"transaction_type", o.transaction_type},
                       {"validity", "DAY"},
                       {"product", o.product},
                       {"quantity", o.quantity},
                       {"disclosed_quantity", 0},
                       {"price", o.price},
                       {"trigger_price", 0.0},
                       {"average_price", o.average_price},
                       {"filled_quantity", o.filled_quantity},
                       {"pending_quantity", o.pending_quantity},
                       {"cancelled_quantity", o.status == "CANCELLED" ? o.quantity - o.filled_quantity : 0},
                       {"tag", o.tag.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(o.tag)},
                       {"tags", o.tag.isEmpty() ? QJsonArray() : QJsonArray{o.tag}}};
    // Done last, so a script can leave out any member of the finished record and show the client
    // an incomplete one.
    for (const QString &field : r.omitted)
        record.remove(field);
    return record;
}

// Takes a new order in four steps: check the form, pick a script, lay out the timeline, then
// choose the answer. The checks all come before a script is taken, so a request with bad input
// uses up neither a script nor an order number.
Answer Core::placeLocked(const QString &variety, const QMap<QString, QString> &form) {
    const QString exchange = form.value("exchange"), symbol = form.value("tradingsymbol");
    const QString side = form.value("transaction_type"), product = form.value("product");
    const QString orderType = form.value("order_type");
    if (variety != "regular" && variety != "amo" && variety != "co")
        return inputError("Invalid `variety`.");
    if (form.contains("variety") && form.value("variety") != variety)
        return inputError("Invalid `variety`.");
    for (const char *field : {"exchange", "tradingsymbol", "transaction_type", "quantity", "product", "order_type"})
        if (!form.contains(field) || form.value(field).isEmpty())
            return inputError(QString("Missing `%1`.").arg(field));
    const Instrument *in = listLocked().symbol(symbol);
    if (!in || in->exchange != exchange)
        return inputError("Invalid `tradingsymbol`.");
    if (side != "BUY" && side != "SELL")
        return inputError("Invalid `transaction_type`.");
    if (product != "MIS" && product != "NRML" && product != "CNC")
        return inputError("Invalid `product`.");
    if (orderType != "LIMIT" && orderType != "MARKET")
        return inputError("Invalid `order_type`.");
    // The broker takes a tag of letters and digits, at most 20 of them.
    const QString tag = form.value("tag");
    static const QRegularExpression tagPattern("^[A-Za-z0-9]{1,20}$");
    if (form.contains("tag") && !tagPattern.match(tag).hasMatch())
        return inputError("Invalid `tag`.");
    bool ok = false;
    const int quantity = form.value("quantity").toInt(&ok);
    if (!ok || quantity <= 0)
        return inputError("Invalid `quantity`.");
    // With a lot of 75, a quantity of 150 passes and 100 is refused.
    if (in->lotSize > 1 && quantity % in->lotSize != 0)
        return inputError(QString("Quantity should be a multiple of lot size (%1).").arg(in->lotSize));
    double price = 0.0;
    if (orderType == "LIMIT") {
        price = form.value("price").toDouble(&ok);
        if (!ok || price <= 0.0)
            return inputError("Invalid `price`.");
        const double paise = price * 100.0;
        // The price must be a whole number of 0.05 steps: 101.15 gives 2023 and passes, 101.13
        // gives 2022.6 and is refused. The small tolerance absorbs the rounding of doubles, which
        // rarely hold such prices exactly.
        if (std::fabs(paise / 5.0 - std::round(paise / 5.0)) > 1e-6)
            return inputError("Tick size for this script is 0.05. Kindly enter price in the multiple of tick size "
                              "for this script");
    }

    // The script for this order: the first one for its symbol, else the first general one.
    OrderScript script;
    script.outcome = OrderScript::Outcome::Market;
    int found = -1;
    for (int i = 0; i < orderScripts.size() && found < 0; ++i)
        if (orderScripts[i].symbol == symbol)
            found = i;
    for (int i = 0; i < orderScripts.size() && found < 0; ++i)
        if (orderScripts[i].symbol.isEmpty())
            found = i;
    // The script is removed from the queue, so it serves one order, even if all it does is refuse
    // it. With none found the order is matched against the live quote.
    if (found >= 0)
        script = orderScripts.takeAt(found);
    if (script.answer == OrderScript::Answer::Refused)
        return inputError(script.refusal, script.refusalType);

    // A partial fill given in lots is turned into units once the lot size is known: 2 lots of 75
    // become 150. A quantity given in units takes precedence.
    if (script.filledQuantity == 0 && script.filledLots > 0)
        script.filledQuantity = script.filledLots * std::max(1, in->lotSize);
    OrderRec r;
    r.script = script;
    // The id is the simulated date, then ten digits that hold a fixed 1 and the running number.
    // The first order of 14 December 2026 gets 2612141000000001.
    r.o.order_id = QString::number(static_cast<qint64>(nowLocked().toString("yyMMdd").toLongLong()) * 10000000000LL +
                                   1000000000LL + ++orderSeq);
    r.o.variety = variety;
    r.o.exchange = exchange;
    r.o.tradingsymbol = symbol;
    r.o.transaction_type = side;
    r.o.product = product;
    r.o.order_type = orderType;
    r.o.tag = tag;
    r.omitted = script.omitFields;
    r.o.quantity = quantity;
    r.o.price = price;
    r.o.pending_quantity = quantity;
    r.o.placed = nowLocked();
    r.o.requested = r.o.placed;
    r.timeline = script.transitional;
    switch (script.outcome) {
    case OrderScript::Outcome::Fill:
    case OrderScript::Outcome::Reject:
    case OrderScript::Outcome::BrokerCancel:
        // With openReads = 2 and a fill the timeline is OPEN, OPEN, COMPLETE. Placement applies
        // the first entry without counting as a read, so two reads show OPEN and the third shows
        // COMPLETE. With openReads = 0 and no transitional statuses the order ends at placement.
        for (int i = 0; i < script.openReads; ++i)
            r.timeline.append("OPEN");
        r.timeline.append(script.outcome == OrderScript::Outcome::Fill     ? "COMPLETE"
                          : script.outcome == OrderScript::Outcome::Reject ? "REJECTED"
                                                                           : "CANCELLED");
        break;
    case OrderScript::Outcome::Open:
        r.timeline.append("OPEN");
        break;
    case OrderScript::Outcome::Market:
        // Not a status the client sees: settleLocked turns it into OPEN or COMPLETE by comparing
        // the order with the quote at that moment.
        r.timeline.append("MARKET");
        break;
    }
    const QString id = r.o.order_id;
    const bool neverMade = script.madeAfterMs == OrderScript::kNeverMade;
    // An order made later waits in unmade and one never made is kept apart; neither shows in the
    // order list or can be cancelled. The first test relies on kNeverMade not being positive, or
    // such an order would be queued as a late one.
    if (script.madeAfterMs > 0) {
        r.madeAt = r.o.placed.addMSecs(script.madeAfterMs);
        unmade.append(r);
    } else if (neverMade) {
        neverMadeOrders.append(r);
    } else {
        orders.append(r);
        // The state right after placement; reads then walk the timeline.
        OrderRec &placed = orders.last();
        settleLocked(placed, placed.timeline.first());
    }

    Answer a;
    // The answer is independent of the order's fate: with Lost the connection drops although the
    // order may well exist, so the client has to find out from the order list. A late answer for
    // an order never made has no id to give and is dropped too.
    if (script.answer == OrderScript::Answer::Lost || (script.answer == OrderScript::Answer::Late && neverMade)) {
        a.dropConnection = true;
    } else if (script.answer == OrderScript::Answer::NoOrderId) {
        a = success(QJsonObject{});
    } else {
        // A scripted id replaces the real one in the answer alone; the stored order keeps its own.
        a = success(QJsonObject{{"order_id", script.answerOrderId.isEmpty() ? id : script.answerOrderId}});
    }
    if (script.answer == OrderScript::Answer::Late)
        a.delayMs = std::max(0, script.answerDelayMs);
    return a;
}

void Core::makeDueOrdersLocked() {
    const QDateTime now = nowLocked();
    for (int i = 0; i < unmade.size();) {
        if (unmade[i].madeAt > now) {
            ++i;
            continue;
        }
        // Taking the order out moves the next one to index i, so i advances just for orders that
        // stay.
        orders.append(unmade.takeAt(i));
        OrderRec &made = orders.last();
        // The order carries the moment it was due, not that of the request that happened to bring
        // it in; the time it was asked for stays in requested.
        made.o.placed = made.madeAt;
        settleLocked(made, made.timeline.first());
    }
}

// Books filled units into the position with the same symbol, product and exchange, and moves the
// cash. A buy of 75 at 100 adds 75 units and takes 7500 from the live balance; a sale does the
// reverse and may take the quantity below 0. Nothing is booked for 0 units.
void Core::bookFillLocked(OrderRec &r, int units, double price) {
    if (units <= 0)
        return;
    const bool buy = r.o.transaction_type == "BUY";
    PositionRec *p = nullptr;
    for (PositionRec &x : positions)
        if (x.tradingsymbol == r.o.tradingsymbol && x.product == r.o.product && x.exchange == r.o.exchange)
            p = &x;
    if (!p) {
        PositionRec n;
        n.exchange = r.o.exchange;
        n.tradingsymbol = r.o.tradingsymbol;
        n.product = r.o.product;
        const Instrument *in = list.symbol(r.o.tradingsymbol);
        n.token = in ? in->token : 0;
        positions.append(n);
        // Taken after the append, which may move the stored positions and would leave an earlier
        // pointer dangling.
        p = &positions.last();
    }
    if (buy) {
        p->quantity += units;
        p->buyQuantity += units;
        p->buyValue += units * price;
        margins.live_balance -= units * price;
    } else {
        p->quantity -= units;
        p->sellQuantity += units;
        p->sellValue += units * price;
        margins.live_balance += units * price;
    }
    // Rounded to two decimals after each fill, so that small errors of double arithmetic do not
    // build up.
    margins.live_balance = std::round(margins.live_balance * 100.0) / 100.0;
}

// Applies one timeline entry to an order: works out the status, books what was filled since the
// last call and updates the figures shown. A final order is left alone, so repeated reads cannot
// book its fill twice.
void Core::settleLocked(OrderRec &r, const QString &status) {
    if (r.final)
        return;
    SandboxOrder &o = r.o;
    const double limit = o.price;
    QString s = status;
    double fillAt = r.script.fillPrice > 0 ? r.script.fillPrice : limit;
    if (s == "MARKET") {  // fills when the limit crosses the live quote
        const Instrument *in = listLocked().symbol(o.tradingsymbol);
        s = "OPEN";
        if (in) {
            const SandboxQuote q = quoteLocked(*in);
            const bool buy = o.transaction_type == "BUY";
            // Nothing fills against an empty side.
            const double against = buy ? q.ask : q.bid;
            // An empty opposite side leaves the order OPEN, to be tried again at the next read.
            if (!(against > 0)) {
            } else if (o.order_type == "MARKET") {
                s = "COMPLETE";
                fillAt = buy ? q.ask : q.bid;
            } else if (buy ? limit + 1e-9 >= q.ask : limit - 1e-9 <= q.bid) {
                s = "COMPLETE";
                fillAt = buy ? q.ask : q.bid;
            }
        }
    }
    // A partial fill shows while the order is open and stays at a cancellation.
    const int partial = std::min(r.script.filledQuantity, o.quantity);
    // partialApplied is what has been booked so far, so just the difference is booked. For 150
    // units with 75 scripted, the first OPEN books 75, further OPEN reads book nothing, and a
    // later COMPLETE books the other 75.
    if ((s == "OPEN" || s == "CANCELLED") && partial > r.partialApplied) {
        bookFillLocked(r, partial - r.partialApplied, fillAt);
        r.partialApplied = partial;
        o.filled_quantity = partial;
        o.average_price = fillAt;
    }
    o.status = s;
    if (s == "COMPLETE") {
        bookFillLocked(r, o.quantity - r.partialApplied, fillAt);
        r.partialApplied = o.quantity;
        o.filled_quantity = o.quantity;
        o.average_price = fillAt;
    } else if (s == "REJECTED") {
        o.status_message = r.script.statusMessage.isEmpty() ? "RMS:Margin Exceeds" : r.script.statusMessage;
    }
    // Nothing is pending on an ended order. If 75 of 150 were filled before a cancellation,
    // pending is 0 and orderJson reports the other 75 as cancelled.
    o.pending_quantity = isFinalStatus(s) ? 0 : o.quantity - o.filled_quantity;
    r.final = isFinalStatus(s);
    if (r.final)
        o.ended = nowLocked();
}

void Core::readOrdersLocked() {
    for (OrderRec &r : orders) {
        if (r.final || r.timeline.isEmpty())
            continue;
        // The index stops at the last entry, which is then applied again at each read. That keeps
        // a scripted OPEN order open and lets a MARKET order be compared with a fresh quote each
        // time.
        settleLocked(r, r.timeline.value(std::min(r.reads, static_cast<int>(r.timeline.size()) - 1)));
        ++r.reads;
    }
}

// Replaces the order's timeline according to its script and answers with success in all three
// cases, so the client learns the real end from the order list. An order that has ended is refused
// with its status, and one still waiting in unmade is not found.
Answer Core::cancelLocked(const QString &orderId) {
    for (OrderRec &r : orders) {
        if (r.o.order_id != orderId)
            continue;
        if (r.final)
            return inputError(QString("Order cannot be cancelled as it is %1.").arg(r.o.status));
        switch (r.script.cancel) {
        case OrderScript::Cancel::AtOnce:
            r.timeline = QStringList{QStringLiteral("CANCELLED")};
            r.reads = 0;
            settleLocked(r, "CANCELLED");
            break;
        case OrderScript::Cancel::AfterReads:
            r.timeline.clear();
            // With cancelReads = 2 the new timeline is OPEN, OPEN, CANCELLED: the next two reads
            // still show OPEN and the third shows the cancellation. The read count goes back to 0
            // because it indexes the new timeline.
            for (int i = 0; i < r.script.cancelReads; ++i)
                r.timeline.append("OPEN");
            r.timeline.append("CANCELLED");
            r.reads = 0;
            settleLocked(r, r.timeline.first());
            break;
        case OrderScript::Cancel::LosesRace:
            // The fill wins: the whole remaining quantity is booked although the cancellation was
            // accepted.
            r.timeline = QStringList{QStringLiteral("COMPLETE")};
            r.reads = 0;
            settleLocked(r, "COMPLETE");
            break;
        }
        return success(QJsonObject{{"order_id", r.o.order_id}});
    }
    return inputError("Order not found", "InputException");
}

QJsonObject Core::positionsJsonLocked() {
    QJsonArray rows;
    QSet<QString> seen;
    const auto row = [&](const PositionRec &p) {
        const Instrument *in = listLocked().symbol(p.tradingsymbol);
        const double last = in ? quoteLocked(*in).last : 0.0;
        const double buyPrice = p.buyQuantity ? p.buyValue / p.buyQuantity : 0.0;
        const double sellPrice = p.sellQuantity ? p.sellValue / p.sellQuantity : 0.0;
        // Cash received minus cash paid, plus what is still held at the last price. Bought 75 at
        // 100, sold 25 at 110, last 105: 2750 - 7500 + 50 * 105 = 500, which covers both the
        // closed and the open part.
        const double pnl = p.sellValue - p.buyValue + p.quantity * last;
        return QJsonObject{{"tradingsymbol", p.tradingsymbol},
                           {"exchange", p.exchange},
                           {"instrument_token", static_cast<qint64>(p.token)},
                           {"product", p.product},
                           {"quantity", p.quantity},
                           {"overnight_quantity", 0},
                           {"multiplier", 1},
                           {"average_price", p.quantity > 0 ? buyPrice : p.quantity < 0 ? sellPrice : 0.0},
                           {"close_price", 0.0},
                           {"last_price", last},
                           {"value", p.sellValue - p.buyValue},
                           {"pnl", std::round(pnl * 100.0) / 100.0},
                           {"m2m", std::round(pnl * 100.0) / 100.0},
                           {"unrealised", 0.0},
                           {"realised", 0.0},
                           {"buy_quantity", p.buyQuantity},
                           {"buy_price", buyPrice},
                           {"buy_value", p.buyValue},
                           {"sell_quantity", p.sellQuantity},
                           {"sell_price", sellPrice},
                           {"sell_value", p.sellValue},
                           {"day_buy_quantity", p.buyQuantity},
                           {"day_sell_quantity", p.sellQuantity}};
    };
    for (const PositionRec &p : positions) {
        seen.insert(p.tradingsymbol);
        // Overrides are keyed by symbol alone, so one applies to the rows of all products held in
        // that symbol.
        const auto ov = positionOverrides.constFind(p.tradingsymbol);
        if (ov == positionOverrides.constEnd()) {
            rows.append(row(p));
            continue;
        }
        if (ov->hide)
            continue;
        // Changes are made on a copy: the override alters what is reported, while the books keep
        // the real position for later fills.
        PositionRec q = p;
        if (ov->hasQuantity)
            q.quantity = ov->quantity;
        if (!ov->product.isEmpty())
            q.product = ov->product;
        rows.append(row(q));
    }
    for (auto it = positionOverrides.constBegin(); it != positionOverrides.constEnd(); ++it) {
        // Overrides for symbols already handled above are passed over, so no row appears twice.
        // For the rest a row is invented if a quantity was given, with MIS as the product unless
        // one is set.
        if (seen.contains(it.key()) || it->hide || !it->hasQuantity)
            continue;
        PositionRec q;
        q.tradingsymbol = it.key();
        const Instrument *in = listLocked().symbol(it.key());
        q.exchange = in ? in->exchange : QString("NFO");
        q.token = in ? in->token : 0;
        q.product = it->product.isEmpty() ? QString("MIS") : it->product;
        q.quantity = it->quantity;
        rows.append(row(q));
    }
    return QJsonObject{{"net", rows}, {"day", rows}};
}

QVector<Candle> Core::candlesLocked(quint32 token, int minutes, const QDate &from, const QDate &to, bool *ok) {
    const Instrument *in = listLocked().token(token);
    *ok = in && in->underlying >= 0 && (in->isIndex() || in->type == "FUT" || in->type == "EQ");
    // Options and rows without an underlying have no candles, and the caller reports an invalid
    // token for them.
    if (!*ok)
        return {};
    double scale = 1.0;
    if (in->type == "FUT") {
        const double days = std::max<qint64>(0, nowLocked().date().daysTo(in->expiry));
        // The carry factor quoteLocked uses for futures, taken from the days left now and applied
        // to the whole range, not worked out anew for each candle's date.
        scale = 1.0 + 0.07 * days / 365.0;
    }
    QVector<Candle> out =
        market.candles(in->underlying, from, to, minutes, nowLocked(), formingListed, scale, !in->isIndex());
    const QDateTime start = historyStart.value(token);
    // Candles that start before the token's set history start are removed, as for a contract
    // listed recently; a token without one keeps them all.
    if (start.isValid())
        out.erase(std::remove_if(out.begin(), out.end(), [&](const Candle &c) { return c.start < start; }), out.end());
    return out;
}

namespace {

// The candles in the order an answer lists them. A shuffle is drawn from the seed, the
// token and the number of candles, so the same request gets the same answer.
void arrangeCandles(QVector<Candle> &candles, SandboxCandleOrder order, quint64 seed, quint32 token) {
    if (order == SandboxCandleOrder::NewestFirst) {
        std::reverse(candles.begin(), candles.end());
    } else if (order == SandboxCandleOrder::Shuffled && candles.size() > 1) {
        std::mt19937_64 rng(seed * 1000003u + token * 31u + static_cast<quint64>(candles.size()));
        std::shuffle(candles.begin(), candles.end(), rng);
        const auto inTimeOrder = [](const Candle &a, const Candle &b) { return a.start < b.start; };
        // A shuffle can come out in time order by chance, with two candles as often as not.
        // Reversing it then makes sure that the answer really is out of order.
        if (std::is_sorted(candles.begin(), candles.end(), inTimeOrder))
            std::reverse(candles.begin(), candles.end());
    }
}

} // namespace

Answer Core::historicalLocked(quint32 token, const QString &interval, const QMap<QString, QString> &query,
                              bool served) {
    const int minutes = intervalMinutes(interval);
    if (minutes <= 0)
        return inputError("invalid interval");
    // Just the date is read, so "2026-12-14 09:15:00" asks from 14 December and the time of day is
    // ignored.
    const QDate from = QDate::fromString(query.value("from").left(10), Qt::ISODate);
    const QDate to = QDate::fromString(query.value("to").left(10), Qt::ISODate);
    if (!from.isValid() || !to.isValid())
        return inputError("invalid from or to date");
    bool ok = false;
    QVector<Candle> candles = candlesLocked(token, minutes, from, to, &ok);
    if (!ok)
        return inputError("invalid token");
    // The scripted order and the repeated records apply to served answers alone; a call with
    // served false gets the candles as candlesLocked gives them.
    if (served)
        arrangeCandles(candles, candleOrder, opt.seed, token);
    QJsonArray arr;
    const auto append = [&arr](const Candle &c) {
        arr.append(QJsonArray{c.start.toString("yyyy-MM-ddTHH:mm:ss") + "+0530", c.open, c.high, c.low, c.close,
                              static_cast<qint64>(c.volume)});
    };
    for (const Candle &c : candles) {
        if (served && repeatedTimestamps)
            append(Candle{c.start, c.open, c.open, c.open, c.open, 0});
        append(c);
    }
    return success(QJsonObject{{"candles", arr}});
}

} // namespace sandbox
