/*
 * Accepts websocket clients on loopback and pushes them a market-data frame on each timer tick. A
 * TCP connection is either turned away with a 503 or handed to the websocket server for its
 * handshake; then its query credentials are checked and it becomes a Client, whose token set and
 * modes its text messages change. Those belong to the websocket thread alone, while state shared
 * with other threads lives in Core behind its mutex. The thread builds the server inside run(),
 * and other threads reach it only through post().
 */
#include "ws_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

namespace sandbox {
namespace {

// Query decoding as a form decoder does it: "+" is a blank, so a token whose "+" the
// client did not percent-encode no longer matches.
QHash<QString, QString> decodeQuery(const QString &query) {
    QHash<QString, QString> out;
    for (const QString &pair : query.split('&', Qt::SkipEmptyParts)) {
        // Splits at the first "=" only, so a value that itself ends in "==" stays whole.
        const int eq = pair.indexOf('=');
        const QString key = eq < 0 ? pair : pair.left(eq);
        QString value = eq < 0 ? QString() : pair.mid(eq + 1);
        // Must come before the percent decoding: "a%2Bb" then yields "a+b", while a bare "a+b"
        // yields "a b".
        value.replace('+', ' ');
        out.insert(key, QUrl::fromPercentEncoding(value.toUtf8()));
    }
    return out;
}

} // namespace

WsServer::WsServer(Core &core, quint16 port)
    : core_(core), wantedPort_(port), tcp_(new QTcpServer(this)),
      ws_(new QWebSocketServer("sandbox-broker", QWebSocketServer::NonSecureMode, this)), timer_(new QTimer(this)) {
    connect(tcp_, &QTcpServer::newConnection, this, &WsServer::onTcpConnection);
    connect(ws_, &QWebSocketServer::newConnection, this, &WsServer::onWsConnection);
    connect(timer_, &QTimer::timeout, this, &WsServer::onTick);
}

WsServer::~WsServer() {
    // The map is emptied and each socket's signals to this object are cut before abort(), so that
    // a disconnect cannot reach removeClient() and delete a Client twice. The sockets themselves
    // are children of this object and go with it.
    const QHash<QWebSocket *, Client *> all = clients_;
    clients_.clear();
    for (Client *c : all) {
        c->socket->disconnect(this);
        c->socket->abort();
        delete c;
    }
}

bool WsServer::listen() {
    if (!tcp_->listen(QHostAddress::LocalHost, wantedPort_))
        return false;
    int interval;
    {
        std::lock_guard<std::mutex> g(core_.m);
        interval = core_.tickIntervalMs;
    }
    timer_->start(interval);
    return true;
}

quint16 WsServer::port() const { return tcp_->serverPort(); }

void WsServer::onTcpConnection() {
    while (QTcpSocket *s = tcp_->nextPendingConnection()) {
        bool refuse = false;
        {
            std::lock_guard<std::mutex> g(core_.m);
            // The time limit is checked before the count: with 5 refusals left, an attempt at or
            // after refuseUntil clears them and gets through.
            if (core_.refuseUntil.isValid() && core_.nowLocked() >= core_.refuseUntil) {
                core_.refuseNext = 0;
                core_.refuseUntil = QDateTime();
            }
            if (core_.refuseNext > 0) {
                --core_.refuseNext;
                refuse = true;
                core_.logWsLocked("connection refused (scripted)");
            }
        }
        if (refuse) {
            s->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            continue;
        }
        ws_->handleConnection(s);
    }
}

void WsServer::onWsConnection() {
    while (QWebSocket *s = ws_->nextPendingConnection()) {
        s->setParent(this);
        // Asks for the encoded form, so that decodeQuery() sees the escapes and decodes them once.
        const QHash<QString, QString> q = decodeQuery(s->requestUrl().query(QUrl::FullyEncoded));
        QString why;
        {
            std::lock_guard<std::mutex> g(core_.m);
            const QString user = q.value("user_id");
            if (q.value("api_key") != core_.opt.apiKey)
                why = "Invalid api_key";
            else if (user.isEmpty() || !core_.users.contains(user) || core_.users.value(user) != q.value("access_token"))
                why = "Invalid access_token or user_id";
            core_.logWsLocked(why.isEmpty() ? QString("connect %1 accepted").arg(user)
                                            : QString("connect %1 refused: %2").arg(user, why));
        }
        if (!why.isEmpty()) {
            // The handshake is already complete here, so a refusal is a close frame with code
            // 1008, not an HTTP error. A client that does not finish the close within two seconds
            // is aborted; the timer lapses if the socket is deleted first.
            s->close(QWebSocketProtocol::CloseCodePolicyViolated, why);
            connect(s, &QWebSocket::disconnected, s, &QObject::deleteLater);
            QTimer::singleShot(2000, s, [s] { s->abort(); });
            continue;
        }
        auto *c = new Client{nextId_++, s, {}, {}};
        clients_.insert(s, c);
        {
            std::lock_guard<std::mutex> g(core_.m);
            core_.wsSubscriptions.insert(c->id, {});
        }
        connect(s, &QWebSocket::textMessageReceived, this, [this, c](const QString &m) { onText(c, m); });
        connect(s, &QWebSocket::disconnected, this, [this, s] { removeClient(s); });
    }
}

void WsServer::removeClient(QWebSocket *s) {
    // take() makes a repeated call harmless: the second finds no client and returns. The socket
    // goes by deleteLater() because this runs inside its own signal.
    Client *c = clients_.take(s);
    if (!c)
        return;
    {
        std::lock_guard<std::mutex> g(core_.m);
        core_.wsSubscriptions.remove(c->id);
        core_.logWsLocked(QString("client %1 closed").arg(c->id));
    }
    delete c;
    s->deleteLater();
}

void WsServer::onText(Client *c, const QString &message) {
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8());
    const QJsonObject o = doc.object();
    const QString a = o.value("a").toString();
    const QJsonValue v = o.value("v");
    QString error;
    const auto tokensOf = [&error](const QJsonValue &list, QVector<quint32> &out) {
        if (!list.isArray()) {
            error = "tokens must be a list";
            return;
        }
        for (const QJsonValue &t : list.toArray()) {
            if (!t.isDouble() || t.toDouble() < 0 || t.toDouble() > 4294967295.0) {
                error = "invalid token";
                return;
            }
            out.append(static_cast<quint32>(t.toDouble()));
        }
    };
    QVector<quint32> tokens;
    if (!doc.isObject()) {
        error = "invalid message";
    } else if (a == "subscribe" || a == "unsubscribe") {
        tokensOf(v, tokens);
        // All or nothing: one bad entry sets the error, and the tokens read before it are not
        // applied.
        if (error.isEmpty())
            for (quint32 t : tokens) {
                if (a == "subscribe") {
                    c->tokens.insert(t);
                    // A mode set before the subscription is kept; "quote" is only the default.
                    // Unsubscribing forgets the mode.
                    if (!c->modes.contains(t))
                        c->modes.insert(t, "quote");
                } else {
                    c->tokens.remove(t);
                    c->modes.remove(t);
                }
            }
    } else if (a == "mode") {
        // Expects v as [mode, [tokens]], such as ["full", [5, 6]]. It records modes only and
        // subscribes to nothing.
        const QJsonArray arr = v.toArray();
        const QString mode = arr.size() == 2 ? arr.at(0).toString() : QString();
        if (mode != "ltp" && mode != "quote" && mode != "full")
            error = "invalid mode";
        else
            tokensOf(arr.at(1), tokens);
        if (error.isEmpty())
            for (quint32 t : tokens)
                c->modes.insert(t, mode);
    } else {
        error = "unknown action";
    }
    {
        std::lock_guard<std::mutex> g(core_.m);
        // Publishes a copy for readers on other threads, after a rejected message too.
        core_.wsSubscriptions.insert(c->id, c->tokens);
        core_.logWsLocked(QString("client %1 text %2%3").arg(c->id).arg(message.left(2000),
                                                                    error.isEmpty() ? QString() : " -> " + error));
    }
    if (!error.isEmpty())
        c->socket->sendTextMessage(QJsonDocument(QJsonObject{{"type", "error"}, {"data", error}})
                                       .toJson(QJsonDocument::Compact));
}

void WsServer::onTick() {
    QVector<QPair<QWebSocket *, QByteArray>> out;
    {
        // One lock covers the script advance and every client's frame, so a change made under the
        // mutex cannot fall between two clients of the same batch.
        std::lock_guard<std::mutex> g(core_.m);
        core_.advanceScriptsLocked();
        for (Client *c : qAsConst(clients_))
            out.append({c->socket, core_.frameForLocked(c->tokens, c->modes)});
        // Counts ticks, not frames: three clients on one tick add 1, and a tick without clients
        // adds nothing, though scripts still advance.
        if (!clients_.isEmpty())
            ++core_.batches;
        // Picks up an interval changed in Core, from the next tick on. It is set only when
        // different, since setting it restarts the timer.
        if (timer_->interval() != core_.tickIntervalMs)
            timer_->setInterval(core_.tickIntervalMs);
    }
    // Sent after the lock is released: a disconnect during a send would run removeClient(), which
    // takes the same non-recursive mutex.
    for (const auto &f : out)
        f.first->sendBinaryMessage(f.second);
}

void WsServer::dropAll() {
    // Works on a copy of the keys, because abort() can lead to removeClient(), which changes
    // clients_. The caller must not hold Core's mutex, for the same reason.
    const QList<QWebSocket *> sockets = clients_.keys();
    for (QWebSocket *s : sockets)
        s->abort();  // no close frame: the client sees 1006
}

void WsServer::sendToAll(const QByteArray &frame, bool binary) {
    for (Client *c : qAsConst(clients_)) {
        if (binary)
            c->socket->sendBinaryMessage(frame);
        else
            c->socket->sendTextMessage(QString::fromUtf8(frame));
    }
}

// Call it on the websocket thread; a QTimer cannot be restarted from another one.
void WsServer::setInterval(int ms) { timer_->setInterval(ms); }

bool WsThread::startAndWait() {
    start();
    while (state_.load() == 0)
        QThread::msleep(1);
    return state_.load() == 1;
}

void WsThread::stopAndWait() {
    if (!isRunning())
        return;
    quit();
    wait();
}

void WsThread::post(std::function<void(WsServer &)> job) {
    WsServer *s = server_.load();
    if (!s)
        return;
    // If the server is destroyed before the job's turn, Qt discards the queued call.
    QMetaObject::invokeMethod(s, [s, job] { job(*s); }, Qt::QueuedConnection);
}

void WsThread::run() {
    // Built here, not in the constructor, so that its sockets and timer belong to this thread.
    WsServer server(core_, port_);
    if (!server.listen()) {
        state_ = -1;
        return;
    }
    bound_ = server.port();
    server_ = &server;
    // Set last: once startAndWait() sees 1, port() and post() already have their values.
    state_ = 1;
    exec();
    // Cleared before the server leaves scope, so that later posts do nothing.
    server_ = nullptr;
}

} // namespace sandbox
