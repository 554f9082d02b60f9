#pragma once
// The market-data websocket client: connects on a thread of its own, decodes the
// binary batches into ticks and hands them to its tick callback; reconnects by
// itself after an unexpected close. Subscribe and set-mode may be called from any
// thread. The connection URL carries the session token: it is never logged.
#include "shell/tick.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVector>
#include <functional>

class KiteTicker : public QObject {
    Q_OBJECT
public:
    // `root` is the websocket host setting; the token and the user id are
    // percent-encoded into the URL's query.
    KiteTicker(QString api_key, QString token, QString user_id, QString root,
               int reconnect_max_tries = 300, int connect_timeout_s = 60);
    ~KiteTicker() override;

    // Called on the client's thread: every decoded batch, and every (re)connection.
    // Set them before connect(): each connect() takes the callbacks in force then.
    std::function<void(KiteTicker *, const TickBatch &)> on_ticks;
    std::function<void(KiteTicker *)> on_connect;

    // Starts connecting (and, after an unexpected close or a failed connect,
    // reconnecting after 2, 4, 8 ... at most 60 s, up to the configured number of
    // tries). A call while a connection or a try is in flight starts no second loop.
    void connect();
    // Closes the connection and stops the client's own retries.
    void close();
    bool is_connected() const;
    // True from connect() until close() or until the tries are spent.
    bool is_active() const;

    void subscribe(const QVector<qint64> &tokens);
    void set_mode(const QString &mode, const QVector<qint64> &tokens);

    // The connection URL (holds the token: never print it).
    static QUrl connectionUrl(const QString &root, const QString &api_key, const QString &token,
                              const QString &user_id);

    // Tests: shorter pauses between tries (first pause, cap), in milliseconds.
    void set_retry_delays_ms(int first_ms, int cap_ms);

private:
    struct Impl;
    Impl *d;
};
