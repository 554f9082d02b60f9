#include "rest_server.h"

#include "core.h"
#include "sandbox_broker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QUrl>
#include <chrono>
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace sandbox {
namespace {

// Splits name=value pairs as found in a query string or a form body. Only the first = of a pair
// separates, so a value may contain more of them; a pair without one gets an empty value, and of a
// repeated name the last value stays.
QMap<QString, QString> decodeForm(const std::string &text) {
    QMap<QString, QString> out;
    const QString s = QString::fromStdString(text);
    for (const QString &pair : s.split('&', Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf('=');
        QString key = eq < 0 ? pair : pair.left(eq);
        QString value = eq < 0 ? QString() : pair.mid(eq + 1);
        // Plus signs turn into spaces before the percent decoding, not after it, or an encoded
        // plus would be lost: 1%2B2+3 becomes "1+2 3".
        key.replace('+', ' ');
        value.replace('+', ' ');
        out.insert(QUrl::fromPercentEncoding(key.toUtf8()), QUrl::fromPercentEncoding(value.toUtf8()));
    }
    return out;
}

void write(httplib::Response &res, const Answer &a) {
    if (a.dropConnection) {
        // Headers that promise a body, then the connection closes: the client's request
        // fails with a transport error after it was sent.
        res.set_content_provider(
            256, "application/json", [](size_t, size_t, httplib::DataSink &) { return false; });
        return;
    }
    res.status = a.status;
    // The length is passed along, so a zero byte inside the body does not cut it short.
    res.set_content(a.body.constData(), static_cast<size_t>(a.body.size()), a.contentType.constData());
}

// Wraps control replies in one envelope: 200 gives status "success" with the value under data, and
// any other status gives "error" with the value as message. An error value must be a string, since
// toString() turns other kinds into an empty message.
void jsonReply(httplib::Response &res, const QJsonValue &data, int status = 200) {
    QJsonObject o{{"status", status == 200 ? "success" : "error"}};
    if (status == 200)
        o.insert("data", data);
    else
        o.insert("message", data.toString());
    res.status = status;
    res.set_content(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

// Maps the control interface's fault names, which are case-sensitive. The kind returned for an
// unknown or empty name is only a filler, so the caller has to look at ok before using it.
SandboxFault::Kind faultKind(const QString &name, bool *ok) {
    *ok = true;
    if (name == "transport") return SandboxFault::Kind::Transport;
    if (name == "nonjson") return SandboxFault::Kind::NonJson;
    if (name == "nodata") return SandboxFault::Kind::MissingData;
    if (name == "nulldata") return SandboxFault::Kind::NullData;
    if (name == "5xx") return SandboxFault::Kind::ServerError;
    if (name == "refusal") return SandboxFault::Kind::Refusal;
    *ok = false;
    return SandboxFault::Kind::Transport;
}

// Builds an order script from a control body in which every field is optional; an empty object
// means a normal answer and a fill. A bad word sets error but parsing goes on, so a later bad word
// replaces an earlier message, and the result may be used only while error is still empty.
OrderScript scriptFromJson(const QJsonObject &o, QString *error) {
    OrderScript s;
    s.symbol = o.value("symbol").toString();
    const QString answer = o.value("answer").toString("normal");
    if (answer == "normal") s.answer = OrderScript::Answer::Normal;
    else if (answer == "lost") s.answer = OrderScript::Answer::Lost;
    else if (answer == "no_order_id") s.answer = OrderScript::Answer::NoOrderId;
    else if (answer == "refused") s.answer = OrderScript::Answer::Refused;
    else if (answer == "late") s.answer = OrderScript::Answer::Late;
    else *error = "answer: normal, lost, no_order_id, refused or late";
    s.answerDelayMs = o.value("answer_delay_ms").toInt(0);
    // never_made wins over made_after_ms when a body has both.
    s.madeAfterMs = o.value("never_made").toBool() ? OrderScript::kNeverMade : o.value("made_after_ms").toInt(0);
    // Assigned only when given, so that the default text of OrderScript survives; the same holds
    // for the refusal type below.
    if (o.contains("refusal"))
        s.refusal = o.value("refusal").toString();
    if (o.contains("refusal_type"))
        s.refusalType = o.value("refusal_type").toString();
    // A missing field reads as an empty array, so nothing is appended here or for the transitional
    // statuses.
    for (const QJsonValue &v : o.value("omit_fields").toArray())
        s.omitFields.append(v.toString());
    for (const QJsonValue &v : o.value("transitional").toArray())
        s.transitional.append(v.toString());
    const QString outcome = o.value("outcome").toString("fill");
    if (outcome == "fill") s.outcome = OrderScript::Outcome::Fill;
    else if (outcome == "open") s.outcome = OrderScript::Outcome::Open;
    else if (outcome == "reject") s.outcome = OrderScript::Outcome::Reject;
    else if (outcome == "broker_cancel") s.outcome = OrderScript::Outcome::BrokerCancel;
    else if (outcome == "market") s.outcome = OrderScript::Outcome::Market;
    else *error = "outcome: fill, open, reject, broker_cancel or market";
    // Numbers left out, or not given as numbers, are stored as 0 from here on.
    s.openReads = o.value("open_reads").toInt(0);
    s.fillPrice = o.value("fill_price").toDouble(0.0);
    s.filledQuantity = o.value("filled_quantity").toInt(0);
    s.filledLots = o.value("filled_lots").toInt(0);
    const QString cancel = o.value("cancel").toString("at_once");
    if (cancel == "at_once") s.cancel = OrderScript::Cancel::AtOnce;
    else if (cancel == "after_reads") s.cancel = OrderScript::Cancel::AfterReads;
    else if (cancel == "loses_race") s.cancel = OrderScript::Cancel::LosesRace;
    else *error = "cancel: at_once, after_reads or loses_race";
    s.cancelReads = o.value("cancel_reads").toInt(0);
    s.statusMessage = o.value("status_message").toString();
    s.answerOrderId = o.value("answer_order_id").toString();
    return s;
}

// Shapes an order for the control interface's order list. An order that has not ended has null
// under "ended", so a reader can tell it from one with a time.
QJsonObject orderToJson(const SandboxOrder &o) {
    return QJsonObject{{"order_id", o.order_id}, {"status", o.status}, {"tradingsymbol", o.tradingsymbol},
                       {"exchange", o.exchange}, {"transaction_type", o.transaction_type}, {"product", o.product},
                       {"order_type", o.order_type}, {"quantity", o.quantity}, {"filled_quantity", o.filled_quantity},
                       {"pending_quantity", o.pending_quantity}, {"price", o.price},
                       {"average_price", o.average_price}, {"placed", o.placed.toString(Qt::ISODate)},
                       {"requested", o.requested.toString(Qt::ISODate)},
                       {"ended", o.ended.isValid() ? QJsonValue(o.ended.toString(Qt::ISODate)) : QJsonValue()},
                       {"tag", o.tag}};
}

} // namespace

// Only creates the server object; no port is taken until start(). Core and the broker are kept as
// references and must outlive this object.
RestServer::RestServer(Core &core, SandboxBroker &broker, quint16 port)
    : core_(core), broker_(broker), port_(port), svr_(new httplib::Server) {}

// Destroying a std::thread that is still joinable would end the program, so the thread is always
// joined here if the owner has not stopped the server.
RestServer::~RestServer() { stop(); }

// Returns false when the port cannot be bound, and otherwise only once the server is accepting, so
// a caller may connect straight away. Binding happens on the calling thread, which is how a
// failure gets into the return value.
bool RestServer::start() {
    // Sends small answers at once and does not let the system hold them back to merge them with
    // later data.
    svr_->set_tcp_nodelay(true);
    // Hung and delayed requests each hold a thread: enough of them that the other
    // endpoints keep answering meanwhile.
    svr_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // An idle kept-alive connection occupies a pool thread, so it is given up after one second.
    svr_->set_keep_alive_timeout(1);
    // All handlers are registered before the listening thread exists, because the pool threads
    // read the handler tables without a lock.
    routes();
    control();
    // Bound to the loopback address, so other machines cannot reach it. The two calls report
    // differently, one with a port number and the other with true or false; the second is turned
    // into the port or -1, so that one test covers both.
    int bound = port_ == 0 ? svr_->bind_to_any_port("127.0.0.1") : (svr_->bind_to_port("127.0.0.1", port_) ? port_ : -1);
    if (bound <= 0)
        return false;
    // Stored before the thread starts: stop() recognises the server's connections by this number,
    // also when the system picked it.
    port_ = static_cast<quint16>(bound);
    // listen_after_bind() blocks until the server is stopped, so it needs a thread of its own.
    thread_ = std::thread([this] { svr_->listen_after_bind(); });
    // Without this wait a stop() right after start() could reach a server that is not running yet,
    // and the join would then have nothing to end it.
    while (!svr_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Does nothing if the server never started or has already been stopped, so the owner and the
// destructor may both call it. The order matters: waiting handlers are freed first, then the
// server stops accepting, then open connections are shut, and only then is the thread joined.
void RestServer::stop() {
    if (!thread_.joinable())
        return;
    // Read by the late-answer loop in routes(), which gives up its wait within about 5 ms.
    stopping_ = true;
    {
        // The lock covers the release only. Held until the join, it would block handlers that need
        // core_.m to finish, and the join would wait for them forever.
        std::lock_guard<std::mutex> g(core_.m);
        core_.releaseHangsLocked(true);
    }
    svr_->stop();
    // Connections that a client keeps alive would hold the server's threads until the
    // keep-alive time-out; shut them down so that stopping is quick. They are the
    // sockets whose own port is the server's and that have a peer.
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in local{}, peer{};
        socklen_t len = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != port_)
            continue;
        len = sizeof peer;
        // The listening socket has no peer and so is left out. The sockets are shut down, not
        // closed: the descriptor still belongs to the thread serving it, which sees the end of the
        // connection and closes it itself. Closing it here could hit a number that has been reused
        // by then.
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) == 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    thread_.join();
}

// Binds each broker path to an endpoint name. That name, not the path, is what delays, hangs and
// handleRest() go by, so several paths can share one, as the two spellings of the root do.
void RestServer::routes() {
    // Makes the handler for one endpoint. The name is captured by value, because the handler lives
    // on in the server long after routes() has returned.
    const auto serve = [this](const QString &endpoint) {
        return [this, endpoint](const httplib::Request &req, httplib::Response &res) {
            // This delay passes before the request is handled, so an order sent now takes effect
            // only afterwards. The delay in the answer, further down, comes after handling: there
            // the effect is already in place while the client still waits.
            const int delay = core_.delayFor(endpoint);
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            // Waits here as long as a hang applies to the endpoint; false means the request was
            // held and must not be handled any more, so handleRest() is never reached for it.
            if (!core_.passHang(endpoint, QString::fromStdString(req.method), QString::fromStdString(req.path),
                                req.remote_port)) {
                // Held without an answer; once the hang is lifted the connection just closes.
                Answer dropped;
                dropped.dropConnection = true;
                write(res, dropped);
                return;
            }
            QMap<QString, QString> query, headers;
            const std::string &target = req.target;
            // Takes the query from the raw target, since handleRest() gets the undecoded text as
            // well as the map. Without a question mark both are empty.
            const size_t qpos = target.find('?');
            const std::string rawQuery = qpos == std::string::npos ? std::string() : target.substr(qpos + 1);
            query = decodeForm(rawQuery);
            // The map holds one value for each name, so of a repeated header only the last one
            // read is passed on.
            for (const auto &h : req.headers)
                headers.insert(QString::fromStdString(h.first), QString::fromStdString(h.second));
            // A body sent with GET is ignored; for POST and DELETE it is read as a form.
            const QMap<QString, QString> form =
                req.method == "GET" ? QMap<QString, QString>() : decodeForm(req.body);
            const Answer a = core_.handleRest(endpoint, QString::fromStdString(req.method),
                                              QString::fromStdString(req.path), query, form, headers,
                                              req.remote_port, QString::fromStdString(rawQuery));
            // A late answer; stopping the server does not wait for it.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(a.delayMs);
            while (a.delayMs > 0 && !stopping_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            write(res, a);
        };
    };
    // The server matches whole paths, so the spelling with the closing slash needs an entry of its
    // own.
    svr_->Get("/oms", serve("root"));
    svr_->Get("/oms/", serve("root"));
    svr_->Get("/oms/user/profile", serve("profile"));
    svr_->Get("/oms/user/margins", serve("margins"));
    svr_->Get("/oms/orders", serve("orders"));
    // The bracketed parts are not read from the match: handleRest() gets the full path and has to
    // take the variety, and for a cancel the order id, from there.
    svr_->Post(R"(/oms/orders/([A-Za-z]+))", serve("place"));
    svr_->Delete(R"(/oms/orders/([A-Za-z]+)/([^/]+))", serve("cancel"));
    svr_->Get("/oms/portfolio/positions", serve("positions"));
    svr_->Get(R"(/oms/instruments/historical/([^/]+)/([^/]+))", serve("historical"));
    svr_->Get("/instruments", serve("instruments"));
    // Has to stay the last GET entry: handlers are tried in the order they were registered, and
    // this pattern would swallow the paths above. It covers GET only, so a POST or DELETE to an
    // unlisted path gets the server's own 404.
    svr_->Get(R"(/oms/.*)", serve("unknown"));
}

// Registers the control interface: GET reads state, DELETE on the request log empties it, and POST
// with a command name changes something. The handlers run on the server's threads, so the broker's
// methods are called here from threads other than the one that runs the event loop.
void RestServer::control() {
    SandboxBroker &b = broker_;
    svr_->Get("/_sandbox/", [&b](const httplib::Request &, httplib::Response &res) {
        QJsonArray subs;
        // Widened to qint64 because a token is an unsigned 32-bit number; as an int, 3000000000
        // would come out negative.
        for (quint32 t : b.subscribedTokens())
            subs.append(static_cast<qint64>(t));
        // Orders that were asked for but are not in the order list yet. made_at is null when there
        // is no time at which they will be.
        QJsonArray unmade;
        for (const SandboxOrder &o : b.unmadeOrders())
            unmade.append(QJsonObject{{"order_id", o.order_id}, {"tag", o.tag}, {"tradingsymbol", o.tradingsymbol},
                                      {"transaction_type", o.transaction_type}, {"quantity", o.quantity},
                                      {"made_at", o.placed.isValid() ? QJsonValue(o.placed.toString(Qt::ISODate))
                                                                     : QJsonValue(QJsonValue::Null)}});
        // The command names are a list kept by hand: a command added to the POST handler below has
        // to be added here too, or callers cannot discover it.
        jsonReply(res, QJsonObject{{"now", b.now().toString(Qt::ISODate)},
                                   {"rest_url", b.restUrl()},
                                   {"ws_url", b.wsUrl()},
                                   {"api_key", b.apiKey()},
                                   {"connections", b.connectionCount()},
                                   {"subscribed", subs},
                                   {"orders", b.orders().size()},
                                   {"unmade_orders", unmade},
                                   {"order_scripts", b.orderScripts().size()},
                                   {"batches", b.batchesSent()},
                                   {"commands", QJsonArray{"clock", "seed", "tick-interval", "index", "quote", "step",
                                                           "spread", "ticks", "ws", "frame", "order-script", "fault",
                                                           "delay", "hang", "order-add", "order-fields",
                                                           "positions", "margins", "candles", "instruments", "users",
                                                           "reset"}}});
    });
    svr_->Get("/_sandbox/cookies.txt", [&b](const httplib::Request &req, httplib::Response &res) {
        // Without user_id the demo user's cookies are given, so the plain address is enough for
        // the usual case.
        const QString user = req.has_param("user_id") ? QString::fromStdString(req.get_param_value("user_id"))
                                                      : SandboxBroker::demoUserId();
        QString token;
        {
            // Reads Core's user table directly and so has to take Core's lock itself. The inner
            // block drops the lock before the reply is built.
            std::lock_guard<std::mutex> g(b.core().m);
            token = b.core().users.value(user);
        }
        // value() gives an empty string for a user that is not in the table, so an empty token
        // stands for an unknown user.
        if (token.isEmpty()) {
            jsonReply(res, QString("unknown user"), 404);
            return;
        }
        const QByteArray body = sandboxCookieExport(user, token);
        res.set_content(body.constData(), static_cast<size_t>(body.size()), "text/plain");
    });
    svr_->Get("/_sandbox/requests", [&b](const httplib::Request &, httplib::Response &res) {
        QJsonArray arr;
        // Gives the recorded requests with their decoded form and headers, the status sent back
        // and the fault applied, so a test can check what a client really sent.
        for (const SandboxRequest &r : b.requests()) {
            QJsonObject form, headers;
            for (auto it = r.form.constBegin(); it != r.form.constEnd(); ++it)
                form.insert(it.key(), it.value());
            for (auto it = r.headers.constBegin(); it != r.headers.constEnd(); ++it)
                headers.insert(it.key(), it.value());
            arr.append(QJsonObject{{"at", r.at.toString(Qt::ISODateWithMs)}, {"method", r.method}, {"path", r.path},
                                   {"query", r.query}, {"endpoint", r.endpoint}, {"form", form},
                                   {"headers", headers}, {"status", r.status}, {"fault", r.fault},
                                   {"remote_port", r.remotePort}});
        }
        jsonReply(res, arr);
    });
    // Lets a test empty the log, act, and then read only the requests it caused.
    svr_->Delete("/_sandbox/requests", [&b](const httplib::Request &, httplib::Response &res) {
        b.clearRequests();
        jsonReply(res, QJsonValue(true));
    });
    svr_->Get("/_sandbox/ws-log", [&b](const httplib::Request &, httplib::Response &res) {
        jsonReply(res, QJsonArray::fromStringList(b.wsLog()));
    });
    // The quote the feed sends now, of a trading symbol, or of an index's option by its
    // strike and type (the nearest expiry unless one is given).
    svr_->Get("/_sandbox/quote", [&b](const httplib::Request &req, httplib::Response &res) {
        // A missing parameter and an empty one both come back as an empty string and are treated
        // alike below.
        const auto param = [&req](const char *name) {
            return req.has_param(name) ? QString::fromStdString(req.get_param_value(name)) : QString();
        };
        QString symbol = param("symbol");
        // symbol wins when both are given; index, strike and type are used only without it.
        if (symbol.isEmpty() && !param("index").isEmpty()) {
            // With no expiry listed for the index the date stays invalid, and the lookup goes on
            // with that instead of calling first() on an empty list.
            const QVector<QDate> expiries = b.optionExpiries(param("index"));
            const QDate expiry = param("expiry").isEmpty() ? (expiries.isEmpty() ? QDate() : expiries.first())
                                                           : QDate::fromString(param("expiry"), Qt::ISODate);
            // The type is put in capitals, so ce works as well as CE.
            symbol = b.optionSymbol(param("index"), expiry, param("strike").toDouble(), param("type").toUpper());
        }
        // Token 0 stands for "not found", both for a symbol nobody knows and for an option that
        // could not be worked out, so one test below answers both with 404.
        const quint32 token = symbol.isEmpty() ? 0 : b.tokenOf(symbol);
        if (token == 0) {
            jsonReply(res, QString("unknown symbol: give symbol=, or index=, strike=, type= (CE or PE) and "
                                   "optionally expiry=YYYY-MM-DD"),
                      404);
            return;
        }
        const SandboxQuote q = b.quote(token);
        jsonReply(res, QJsonObject{{"symbol", symbol}, {"token", static_cast<qint64>(token)}, {"last", q.last},
                                   {"bid", q.bid}, {"ask", q.ask}, {"open", q.open}, {"high", q.high},
                                   {"low", q.low}, {"close", q.close}});
    });
    svr_->Get("/_sandbox/orders", [&b](const httplib::Request &, httplib::Response &res) {
        QJsonArray arr;
        for (const SandboxOrder &o : b.orders())
            arr.append(orderToJson(o));
        jsonReply(res, arr);
    });
    // Handles all commands: the last part of the path picks the branch and the JSON body gives its
    // arguments. A branch reports a problem by setting error, and the end of the handler turns
    // that into the reply. Branches with data of their own to return reply themselves and leave
    // early.
    svr_->Post(R"(/_sandbox/([a-z\-]+))", [&b](const httplib::Request &req, httplib::Response &res) {
        const QString cmd = QString::fromStdString(req.matches[1]);
        QJsonParseError perr{};
        const QByteArray raw = QByteArray::fromStdString(req.body);
        // An empty body counts as an empty object, so commands without arguments, such as reset,
        // need none. perr was zeroed above, which is NoError, so this case passes the test below.
        // Valid JSON that is not an object also reads as an empty one.
        const QJsonObject o = raw.trimmed().isEmpty() ? QJsonObject() : QJsonDocument::fromJson(raw, &perr).object();
        if (perr.error != QJsonParseError::NoError) {
            jsonReply(res, QString("body is not JSON: ") + perr.errorString(), 400);
            return;
        }
        QString error;
        if (cmd == "clock") {
            if (o.contains("at")) {
                // A time without a zone is taken as exchange time: its digits are kept and get the
                // offset 19800 s. If speed is left out it is 0, so setting the time also makes the
                // clock stand still, which keeps a test's time fixed.
                const QDateTime at = QDateTime::fromString(o.value("at").toString(), Qt::ISODate);
                if (!at.isValid())
                    error = "at: an ISO date and time";
                else
                    b.setClock(at.timeSpec() == Qt::LocalTime ? QDateTime(at.date(), at.time(), QTimeZone(19800)) : at,
                               o.value("speed").toDouble(0.0));
            } else if (o.contains("speed")) {
                // Reached only without "at": the speed changes and the time is not set.
                b.setClockSpeed(o.value("speed").toDouble());
            }
            // Comes after the time is set, so one body can do both: at 09:15:00 with advance_ms
            // 60000 leads to 09:16:00. The value is read as a double because toInt() would reject
            // amounts beyond 32 bits.
            if (o.contains("advance_ms"))
                b.advanceClock(static_cast<qint64>(o.value("advance_ms").toDouble()));
        } else if (cmd == "seed") {
            // JSON numbers arrive as doubles, which are exact for whole numbers up to 2^53; a
            // missing seed means 1.
            b.setSeed(static_cast<quint64>(o.value("seed").toDouble(1)));
        } else if (cmd == "tick-interval") {
            b.setTickInterval(o.value("ms").toInt(1000));
            if (o.contains("move_every_batch"))
                b.setMoveEveryBatch(o.value("move_every_batch").toBool());
        } else if (cmd == "index") {
            const QString index = o.value("index").toString();
            // A level of 0 or less marks an unknown index, so this also checks the name. After
            // that release goes before path and path before level; with none of them nothing
            // changes and the reply is still a success.
            if (b.indexLevel(index) <= 0)
                error = "index: NIFTY, BANKNIFTY, SENSEX or BANKEX";
            else if (o.value("release").toBool())
                b.releaseIndex(index);
            else if (o.contains("path")) {
                QVector<double> path;
                for (const QJsonValue &v : o.value("path").toArray())
                    path.append(v.toDouble());
                b.setIndexPath(index, path);
            } else if (o.contains("level"))
                b.setIndexLevel(index, o.value("level").toDouble(), o.value("hold").toBool(true));
        } else if (cmd == "quote") {
            const QString symbol = o.value("symbol").toString();
            // Tested before the symbol, because clearing concerns all quotes and needs no symbol.
            if (o.value("clear").toBool()) {
                b.clearQuoteOverrides();
            } else if (b.tokenOf(symbol) == 0) {
                error = "unknown symbol";
            } else if (o.contains("path")) {
                // Each entry is an array of two numbers, and a missing one reads as 0.
                QVector<QPair<double, double>> path;
                for (const QJsonValue &v : o.value("path").toArray())
                    path.append({v.toArray().at(0).toDouble(), v.toArray().at(1).toDouble()});
                b.setQuotePath(symbol, path);
            } else {
                b.setOptionQuote(symbol, o.value("bid").toDouble(), o.value("ask").toDouble());
            }
        } else if (cmd == "step") {
            // Everything is collected first and checked while doing so. The loops stop at the
            // first unknown name, and step() runs only without an error, so a bad body changes no
            // price at all.
            SandboxStep step;
            const QJsonObject levels = o.value("levels").toObject();
            for (auto it = levels.constBegin(); it != levels.constEnd() && error.isEmpty(); ++it) {
                if (b.indexLevel(it.key()) <= 0)
                    error = "levels: NIFTY, BANKNIFTY, SENSEX or BANKEX";
                step.levels.insert(it.key(), it.value().toDouble());
            }
            const QJsonObject quotes = o.value("quotes").toObject();
            for (auto it = quotes.constBegin(); it != quotes.constEnd() && error.isEmpty(); ++it) {
                if (b.tokenOf(it.key()) == 0)
                    error = "unknown symbol " + it.key();
                const QJsonArray q = it.value().toArray();
                step.quotes.insert(it.key(), {q.at(0).toDouble(), q.at(1).toDouble()});
            }
            // Replies with the number of batches instead of true, so the caller can tell which
            // tick batch carries the new prices.
            if (error.isEmpty()) {
                jsonReply(res, QJsonObject{{"batches", b.step(step)}});
                return;
            }
        } else if (cmd == "spread") {
            b.setSpreadTicks(o.value("symbol").toString(), o.value("ticks").toInt(2));
        } else if (cmd == "ticks") {
            // The three keys are independent and may come in one body. Going through a variant
            // lets stop and resume take a token as a number or a symbol as text: 12345 and "12345"
            // give the same string.
            if (o.contains("stop_all"))
                b.stopAllTicks(o.value("stop_all").toBool());
            if (o.contains("stop"))
                b.stopTicks(o.value("stop").toVariant().toString());
            if (o.contains("resume"))
                b.resumeTicks(o.value("resume").toVariant().toString());
        } else if (cmd == "ws") {
            // Dropping the present connections and refusing the next ones can be asked for
            // together, which plays an outage that outlasts the first reconnect. within_ms is 0
            // when left out.
            if (o.value("drop").toBool())
                b.dropConnections();
            if (o.contains("refuse_next"))
                b.refuseNextConnections(o.value("refuse_next").toInt(),
                                        static_cast<qint64>(o.value("within_ms").toDouble()));
        } else if (cmd == "frame") {
            // Sends a raw frame to the websocket side: text as UTF-8, or otherwise binary bytes
            // written in hex. fromHex() skips characters that are not hex digits, so the bytes may
            // be set apart by spaces.
            if (o.contains("text"))
                b.sendFrame(o.value("text").toString().toUtf8(), false);
            else
                b.sendFrame(QByteArray::fromHex(o.value("hex").toString().toLatin1()), true);
        } else if (cmd == "order-script") {
            if (o.value("clear").toBool())
                b.clearOrderScripts();
            else {
                // The script is parsed completely before it is handed over, so one with a bad word
                // is never queued in part.
                const OrderScript s = scriptFromJson(o, &error);
                if (error.isEmpty())
                    b.scriptOrder(s);
            }
        } else if (cmd == "order-add") {
            // Another session's order, say, with a tag of its own.
            SandboxOrder add;
            // The defaults describe an open intraday buy; only symbol and quantity are required,
            // and they are checked below before the order is added.
            add.tradingsymbol = o.value("symbol").toString();
            add.exchange = o.value("exchange").toString("NFO");
            add.transaction_type = o.value("side").toString("BUY");
            add.product = o.value("product").toString("MIS");
            add.quantity = o.value("quantity").toInt(0);
            add.price = o.value("price").toDouble(0.0);
            add.status = o.value("status").toString("OPEN");
            // These lines build on each other and must keep their order: status decides the filled
            // quantity, and that decides the pending quantity and the average price. Quantity 50,
            // price 100 and status COMPLETE give 50 filled, 0 pending and an average of 100;
            // status OPEN with 20 filled leaves 30 pending.
            add.filled_quantity = o.value("filled_quantity").toInt(add.status == "COMPLETE" ? add.quantity : 0);
            add.pending_quantity = sandbox::isFinalStatus(add.status) ? 0 : add.quantity - add.filled_quantity;
            add.average_price = o.value("average_price").toDouble(add.filled_quantity > 0 ? add.price : 0.0);
            add.tag = o.value("tag").toString();
            if (add.tradingsymbol.isEmpty() || add.quantity <= 0) {
                error = "order-add: {\"symbol\": ..., \"quantity\": N, \"side\", \"price\", \"status\", \"tag\", ...}";
            } else {
                // Returns the id the broker gave the order, which the caller needs for
                // order-fields or to find the order again.
                jsonReply(res, QJsonObject{{"order_id", b.addOrder(add)}});
                return;
            }
        } else if (cmd == "order-fields") {
            QStringList omit;
            for (const QJsonValue &v : o.value("omit").toArray())
                omit.append(v.toString());
            // The id has to be a JSON string; a number reads as empty text here and is refused.
            if (o.value("order_id").toString().isEmpty())
                error = "order-fields: {\"order_id\": \"...\", \"omit\": [\"average_price\", ...]}";
            else
                b.omitOrderFields(o.value("order_id").toString(), omit);
        } else if (cmd == "fault") {
            bool ok = false;
            // ok is looked at only after clear, since a body that just clears the faults names no
            // kind. Then the first matching key decides: token or interval aims at candle
            // requests, within_ms limits the fault in time, and queue adds it through thenFail().
            // Without these failNext() is used. A missing count means one failure, and a missing
            // endpoint means any.
            const SandboxFault::Kind kind = faultKind(o.value("kind").toString(), &ok);
            if (o.value("clear").toBool())
                b.clearFaults();
            else if (!ok)
                error = "kind: transport, nonjson, nodata, nulldata, 5xx or refusal";
            else if (o.contains("token") || o.contains("interval"))
                b.failHistorical(static_cast<quint32>(o.value("token").toVariant().toULongLong()),
                                 o.value("interval").toString(), kind, o.value("count").toInt(1),
                                 o.value("message").toString());
            else if (o.contains("within_ms"))
                b.failNextWithin(o.value("endpoint").toString("any"), kind, o.value("count").toInt(1),
                                 static_cast<qint64>(o.value("within_ms").toDouble()));
            else if (o.value("queue").toBool())
                b.thenFail(o.value("endpoint").toString("any"), kind, o.value("count").toInt(1),
                           o.value("message").toString(), o.value("after").toInt(0));
            else
                b.failNext(o.value("endpoint").toString("any"), kind, o.value("count").toInt(1),
                           o.value("message").toString(), o.value("after").toInt(0));
        } else if (cmd == "delay") {
            // Leaving out ms sets the delay to 0, which switches it off again, as serve() sleeps
            // only for more than 0.
            b.setDelay(o.value("endpoint").toString("any"), o.value("ms").toInt(0));
        } else if (cmd == "hang") {
            // An empty body hangs any endpoint; {"on": false} lifts it. The control paths do not
            // pass through serve(), so they still answer during a hang and can end it.
            b.hang(o.value("endpoint").toString("any"), o.value("on").toBool(true));
        } else if (cmd == "positions") {
            const QString symbol = o.value("symbol").toString();
            // The first key that applies wins: clear, then hide, then quantity. A body with only a
            // product changes the product and leaves the quantity to the broker.
            if (o.value("clear").toBool())
                b.clearPositionOverrides();
            else if (o.value("hide").toBool())
                b.hidePosition(symbol);
            else if (o.contains("quantity"))
                b.overridePosition(symbol, o.value("quantity").toInt(), o.value("product").toString());
            else
                b.overridePositionProduct(symbol, o.value("product").toString());
        } else if (cmd == "margins") {
            // Starts from the present margins and uses each as the default for its own field, so a
            // body with one field leaves the other three as they were.
            SandboxMargins m = b.margins();
            m.opening_balance = o.value("opening_balance").toDouble(m.opening_balance);
            m.intraday_payin = o.value("intraday_payin").toDouble(m.intraday_payin);
            m.collateral = o.value("collateral").toDouble(m.collateral);
            m.live_balance = o.value("live_balance").toDouble(m.live_balance);
            b.setMargins(m);
        } else if (cmd == "candles") {
            if (o.contains("forming"))
                b.setFormingCandleListed(o.value("forming").toBool(true));
            // Order and repetition are set by one call, so giving just one of them puts the other
            // back to its default: {"repeated": true} also returns to oldest first.
            if (o.contains("order") || o.contains("repeated")) {
                // Both at once; either one left out is the broker's way.
                const QString order = o.value("order").toString("oldest_first");
                if (order == "oldest_first")
                    b.setCandleOrder(SandboxCandleOrder::OldestFirst, o.value("repeated").toBool());
                else if (order == "newest_first")
                    b.setCandleOrder(SandboxCandleOrder::NewestFirst, o.value("repeated").toBool());
                else if (order == "shuffled")
                    b.setCandleOrder(SandboxCandleOrder::Shuffled, o.value("repeated").toBool());
                else
                    error = "order: oldest_first, newest_first or shuffled";
            }
            if (o.contains("history_start")) {
                const QJsonObject h = o.value("history_start").toObject();
                // Goes through a variant so that the token may be a number or text, and through a
                // 64-bit type because tokens can exceed a signed 32-bit int.
                const quint32 token = static_cast<quint32>(h.value("token").toVariant().toULongLong());
                const QString from = h.value("from").toString();
                const QDateTime at = QDateTime::fromString(from, Qt::ISODate);
                // An empty "from" is allowed and passes an invalid time on to the broker, while
                // text that does not parse is refused; both would look the same in "at" alone. A
                // time without a zone is taken as exchange time, as for the clock command.
                if (token == 0 || (!from.isEmpty() && !at.isValid()))
                    error = "history_start: {\"token\": N, \"from\": ISO date and time or empty}";
                else
                    b.setHistoryStart(token, at.isValid() && at.timeSpec() == Qt::LocalTime
                                                 ? QDateTime(at.date(), at.time(), QTimeZone(19800))
                                                 : at);
            }
        } else if (cmd == "instruments") {
            // The keys of this command are independent, so one body can change several settings; a
            // key that is absent leaves its setting alone.
            if (o.contains("expiry_today"))
                b.setExpiryToday(o.value("expiry_today").toString());
            if (o.contains("full"))
                b.setFullInstrumentList(o.value("full").toBool());
            if (o.contains("odd_rows"))
                b.setOddInstrumentRows(o.value("odd_rows").toBool());
            // cut_next is the number of lists to cut and cut_at the place, 0.5 when left out.
            if (o.contains("cut_next"))
                b.cutInstrumentLists(o.value("cut_next").toInt(), o.value("cut_at").toDouble(0.5));
            if (o.contains("omit_exchanges")) {
                // The whole set is passed in one call, so an empty array is passed on as an empty
                // list and not ignored.
                QStringList ex;
                for (const QJsonValue &v : o.value("omit_exchanges").toArray())
                    ex.append(v.toString());
                b.omitExchanges(ex);
            }
        } else if (cmd == "users") {
            b.addUser(o.value("user_id").toString(), o.value("token").toString());
        } else if (cmd == "reset") {
            b.reset();
        } else {
            error = "unknown command " + cmd;
        }
        // A command that worked answers 200 with data true; otherwise the message goes out with
        // 400. Unknown commands end here as well, so a misspelt name is not taken for a success.
        if (error.isEmpty())
            jsonReply(res, QJsonValue(true));
        else
            jsonReply(res, error, 400);
    });
}

} // namespace sandbox
