#pragma once
// The market-data websocket of the sandbox, on a thread of its own: a TCP listener
// that can refuse connections before the handshake, the websocket server behind it,
// and the tick timer that sends each client a batch for its subscriptions.
#include "core.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QThread>
#include <atomic>
#include <functional>

class QTcpServer;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace sandbox {

class WsServer : public QObject {
    Q_OBJECT
public:
    WsServer(Core &core, quint16 port);
    ~WsServer() override;
    bool listen();
    quint16 port() const;

    void dropAll();
    void sendToAll(const QByteArray &frame, bool binary);
    void setInterval(int ms);

private:
    struct Client {
        int id;
        QWebSocket *socket;
        QSet<quint32> tokens;
        QHash<quint32, QString> modes;
    };
    void onTcpConnection();
    void onWsConnection();
    void onText(Client *c, const QString &message);
    void onTick();
    void removeClient(QWebSocket *s);

    Core &core_;
    quint16 wantedPort_;
    QTcpServer *tcp_;
    QWebSocketServer *ws_;
    QTimer *timer_;
    QHash<QWebSocket *, Client *> clients_;
    int nextId_ = 1;
};

class WsThread : public QThread {
public:
    WsThread(Core &core, quint16 port) : core_(core), port_(port) {}
    // Starts the thread and waits until the server listens; false when it cannot.
    bool startAndWait();
    void stopAndWait();
    quint16 port() const { return bound_; }
    // Runs `job` on the websocket thread (queued); nothing when it is not running.
    void post(std::function<void(WsServer &)> job);

protected:
    void run() override;

private:
    Core &core_;
    quint16 port_;
    std::atomic<quint16> bound_{0};
    std::atomic<int> state_{0};  // 0 starting, 1 listening, -1 failed
    std::atomic<WsServer *> server_{nullptr};
};

} // namespace sandbox
