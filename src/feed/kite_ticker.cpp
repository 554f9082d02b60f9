/*
 * Keeps a streaming websocket open on a thread of its own and hands decoded ticks to callbacks
 * that run on that thread. The public methods post work to the worker in call order and share only
 * a few atomics with it. An attempt opens a socket under a connect timeout; a timeout, error or
 * close drops the socket and schedules the next attempt with a growing pause, until the tries run
 * out or stop() is called. Subscriptions are not remembered here, so the connect callback has to
 * send them again after each reconnection.
 */
#include "feed/kite_ticker.h"

#include "feed/wire_codec.h"
#include "shell/console.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <atomic>

namespace {

QString pct(const QString &s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

QJsonArray tokenList(const QVector<qint64> &tokens) {
    QJsonArray list;
    // JSON numbers are doubles, which hold integers exactly up to 2^53.
    for (qint64 t : tokens)
        list.append(static_cast<double>(t));
    return list;
}

} // namespace

// Everything below runs on the client's own thread; the KiteTicker methods only queue
// work to it.
class TickerWorker : public QObject {
public:
    TickerWorker(KiteTicker *q, QUrl url, QStringList secrets, int maxTries, int connectTimeoutMs)
        : q_(q), url_(std::move(url)), secrets_(std::move(secrets)), maxTries_(maxTries),
          connectTimeoutMs_(connectTimeoutMs) {}

    // These four are atomic because callers on other threads read or set them directly. The
    // remaining changing members are used on the worker's thread alone and need no lock.
    std::atomic<bool> connected{false};
    std::atomic<bool> active{false};
    std::atomic<int> firstDelayMs{2000};
    std::atomic<int> capDelayMs{60000};

    // The thread's started slot: the timers belong to this thread.
    void init() {
        retryTimer_ = new QTimer(this);
        retryTimer_->setSingleShot(true);
        QObject::connect(retryTimer_, &QTimer::timeout, this, [this] { attempt(); });
        connectTimer_ = new QTimer(this);
        connectTimer_->setSingleShot(true);
        QObject::connect(connectTimer_, &QTimer::timeout, this, [this] {
            log("Connection error: connect timed out");
            dropSocket();
            scheduleRetry();
        });
    }

    void start(std::function<void(KiteTicker *, const TickBatch &)> onTicks,
               std::function<void(KiteTicker *)> onConnect) {
        // The callbacks are replaced even while a loop is running, so a second connect() swaps
        // them without reopening the socket or resetting the tries.
        onTicks_ = std::move(onTicks);
        onConnect_ = std::move(onConnect);
        if (wantOpen_)
            return;  // a loop is already running
        wantOpen_ = true;
        active = true;
        tries_ = 0;
        attempt();
    }

    void stop() {
        wantOpen_ = false;
        active = false;
        if (retryTimer_)
            retryTimer_->stop();
        if (connectTimer_)
            connectTimer_->stop();
        if (socket_) {
            QWebSocket *s = socket_;
            // Signals are cut before close(), so a requested stop is neither logged as a lost
            // connection nor followed by a retry. Unlike the abort() in dropSocket, close() starts
            // the closing handshake.
            s->disconnect(this);
            socket_ = nullptr;
            s->close();
            s->deleteLater();
        }
        connected = false;
    }

    void send(const QJsonObject &message) {
        if (!socket_ || !connected)
            return;  // the connect callback subscribes the whole map again
        socket_->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

    // Called when the thread is about to end: nothing of this thread may outlive it.
    void shutdown() {
        stop();  // drops the socket: the live one goes to deleteLater like the older ones
        // Timers have to be deleted on the thread they run in, and the worker itself is deleted
        // only after that thread has ended. stop() comes first because it still uses them.
        delete retryTimer_;
        retryTimer_ = nullptr;
        delete connectTimer_;
        connectTimer_ = nullptr;
        // Sockets handed to deleteLater above are children of this object.
        qDeleteAll(findChildren<QWebSocket *>());
    }

private:
    void log(QString line) const {
        // The order of the list matters: the full addresses come before the token, since masking
        // the token first would keep the address from matching and leave the api key readable.
        // Empty entries are skipped because an empty search text matches at every position.
        for (const QString &s : secrets_)
            if (!s.isEmpty())
                line.replace(s, "***");
        kwsLog(line);
    }

    void attempt() {
        if (!wantOpen_)
            return;
        // Clears any earlier socket, so that at most one is current.
        dropSocket();
        gotData_ = false;
        socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        // The handlers capture this pointer and compare it with socket_, which lets them ignore
        // late signals from a socket that has since been replaced.
        QWebSocket *s = socket_;
        QObject::connect(s, &QWebSocket::connected, this, [this, s] { onConnected(s); });
        QObject::connect(s, &QWebSocket::disconnected, this, [this, s] { onClosed(s); });
        QObject::connect(s, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                         [this, s](QAbstractSocket::SocketError) { onError(s); });
        QObject::connect(s, &QWebSocket::binaryMessageReceived, this,
                         [this](const QByteArray &frame) { onBinary(frame); });
        QObject::connect(s, &QWebSocket::textMessageReceived, this, [this](const QString &text) { onText(text); });
        // Started before open(), so that a failure raised during opening finds the timer running
        // and stops it through dropSocket.
        connectTimer_->start(connectTimeoutMs_);
        s->open(QNetworkRequest(url_));
    }

    void dropSocket() {
        connectTimer_->stop();
        connected = false;
        if (!socket_)
            return;
        QWebSocket *s = socket_;
        // Cleared and disconnected before abort(), so the abort cannot come back as another close.
        // Deletion is deferred because this often runs inside a signal handler of the same socket.
        socket_ = nullptr;
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }

    void onConnected(QWebSocket *s) {
        if (s != socket_)
            return;
        connectTimer_->stop();
        // Set before the callback, so that is_connected() is already true inside it and the
        // messages it queues are not dropped by send().
        connected = true;
        if (onConnect_)
            onConnect_(q_);
    }

    void onError(QWebSocket *s) {
        if (s != socket_)
            return;
        log(QString("Connection error: %1").arg(s->errorString()));
        // One failure can raise both an error and a disconnect. Dropping the socket here makes the
        // second handler return early, so the failure uses up one try.
        dropSocket();
        scheduleRetry();
    }

    void onClosed(QWebSocket *s) {
        if (s != socket_)
            return;
        const int code = static_cast<int>(s->closeCode());
        const QString reason = s->closeReason();
        log(QString("Connection closed: %1 - %2").arg(code).arg(reason.isEmpty() ? QString("None") : reason));
        dropSocket();
        scheduleRetry();
    }

    void scheduleRetry() {
        // A pending retry is left alone, which keeps its pause from being restarted and the try
        // from being counted twice.
        if (!wantOpen_ || retryTimer_->isActive())
            return;
        if (tries_ >= maxTries_) {
            log(QString("Connection error: gave up after %1 reconnection tries").arg(tries_));
            // After giving up, only a new connect() starts the loop again, with the tries back at
            // 0.
            wantOpen_ = false;
            active = false;
            return;
        }
        ++tries_;
        // With the defaults the pauses are 2, 4, 8, 16 and 32 seconds, then 60, because 64 is cut
        // to the cap. Doubling stops once the cap is reached, so the 64-bit value cannot overflow
        // however many tries there are.
        qint64 delay = firstDelayMs;
        for (int i = 1; i < tries_ && delay < capDelayMs; ++i)
            delay *= 2;
        retryTimer_->start(static_cast<int>(qMin<qint64>(delay, capDelayMs)));
    }

    // A server that refuses the session accepts the connection and closes it at once:
    // only a connection that delivered something counts as a success, so that the
    // pauses between refused tries keep growing.
    void noteData() {
        if (gotData_)
            return;
        gotData_ = true;
        tries_ = 0;
    }

    void onBinary(const QByteArray &frame) {
        // Runs before decoding, so even a heartbeat or a malformed frame counts as delivered data
        // and resets the tries.
        noteData();
        const Wire::FrameResult r = Wire::decodeFrame(frame, [this](const QString &line) { log(line); });
        if (r.heartbeat || r.malformed)
            return;
        if (onTicks_)
            onTicks_(q_, r.ticks);
    }

    void onText(const QString &text) {
        noteData();
        // Text that is not a JSON object gives an empty object and is ignored. An error message is
        // only logged; the connection stays up.
        const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
        if (o.value("type").toString() == "error")
            log(QString("Error from the market-data server: %1").arg(o.value("data").toVariant().toString()));
    }

    KiteTicker *q_;
    const QUrl url_;
    const QStringList secrets_;
    const int maxTries_;
    const int connectTimeoutMs_;
    std::function<void(KiteTicker *, const TickBatch &)> onTicks_;
    std::function<void(KiteTicker *)> onConnect_;
    // The current socket, or null between attempts. Replaced sockets remain children of the worker
    // until their deferred deletion.
    QWebSocket *socket_ = nullptr;
    QTimer *retryTimer_ = nullptr;
    QTimer *connectTimer_ = nullptr;
    // The worker's own view of whether the loop should run. It can lag behind active, which
    // callers change at once while the matching start or stop is still queued.
    bool wantOpen_ = false;
    bool gotData_ = false;
    int tries_ = 0;
};

struct KiteTicker::Impl {
    QThread thread;
    TickerWorker *worker = nullptr;

    template <typename F> void post(F &&f) {
        // Queued even when called from the worker's own thread, so a callback's request runs after
        // that callback has returned.
        QMetaObject::invokeMethod(worker, std::forward<F>(f), Qt::QueuedConnection);
    }
};

QUrl KiteTicker::connectionUrl(const QString &root, const QString &api_key, const QString &token,
                               const QString &user_id) {
    // The access token is the session token followed by "&user_id=" and the user id;
    // each part is encoded on its own so that "+", "/" and "=" survive.
    const QString query = "api_key=" + pct(api_key) + "&access_token=" + pct(token) + "&user_id=" + pct(user_id);
    QUrl url(root);
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

KiteTicker::KiteTicker(QString api_key, QString token, QString user_id, QString root, int reconnect_max_tries,
                       int connect_timeout_s)
    : d(new Impl) {
    QUrl url = connectionUrl(root, api_key, token, user_id);
    // The same address, but the websocket library writes a host without a path as
    // "GET ?api_key=..." and web servers refuse a request target without its "/".
    if (url.path().isEmpty())
        url.setPath("/");
    // Both the encoded and the plain forms are listed, since a log line may contain either.
    const QStringList secrets{url.toString(QUrl::FullyEncoded), url.toString(), token, pct(token)};
    d->worker = new TickerWorker(this, url, secrets, reconnect_max_tries, connect_timeout_s * 1000);
    d->thread.setObjectName("kws");
    d->worker->moveToThread(&d->thread);
    TickerWorker *w = d->worker;
    // started is emitted on the new thread before its event loop begins, so init() has created the
    // timers before any posted work needs them.
    QObject::connect(&d->thread, &QThread::started, w, [w] { w->init(); });
    d->thread.start();
}

KiteTicker::~KiteTicker() {
    TickerWorker *w = d->worker;
    if (QThread::currentThread() == &d->thread)
        w->shutdown();
    else
        QMetaObject::invokeMethod(w, [w] { w->shutdown(); }, Qt::BlockingQueuedConnection);
    // When called from another thread, shutdown() has finished by now. The wait then ensures that
    // the thread has ended before the worker is deleted from here.
    d->thread.quit();
    d->thread.wait();
    delete w;
    delete d;
}

void KiteTicker::connect() {
    TickerWorker *w = d->worker;
    // Set at once, so is_active() is true before the queued start has run. The callbacks are
    // copied at this moment; assigning new ones later takes another connect().
    w->active = true;
    d->post([w, t = on_ticks, c = on_connect] { w->start(t, c); });
}

void KiteTicker::close() {
    TickerWorker *w = d->worker;
    // The flags drop at once for callers, and stop() clears them again because the worker may set
    // connected in between. Ticks can still arrive until the queued stop runs.
    w->active = false;
    w->connected = false;
    d->post([w] { w->stop(); });
}

bool KiteTicker::is_connected() const { return d->worker->connected; }
bool KiteTicker::is_active() const { return d->worker->active; }

void KiteTicker::subscribe(const QVector<qint64> &tokens) {
    const QJsonArray v = tokenList(tokens);
    TickerWorker *w = d->worker;
    d->post([w, v] { w->send(QJsonObject{{"a", "subscribe"}, {"v", v}}); });
}

void KiteTicker::set_mode(const QString &mode, const QVector<qint64> &tokens) {
    const QJsonArray list = tokenList(tokens);
    TickerWorker *w = d->worker;
    // The value is a pair of the mode and the token list: mode "full" with tokens 1 and 2 is sent
    // as {"a":"mode","v":["full",[1,2]]}.
    d->post([w, mode, list] { w->send(QJsonObject{{"a", "mode"}, {"v", QJsonArray{mode, list}}}); });
}

void KiteTicker::set_retry_delays_ms(int first_ms, int cap_ms) {
    // At least 1 ms, since a first delay of 0 would stay 0 however often it is doubled. A change
    // applies from the next scheduled retry.
    d->worker->firstDelayMs = qMax(1, first_ms);
    d->worker->capDelayMs = qMax(1, cap_ms);
}
