#pragma once
// A minimal HTTP server on loopback, on a thread of its own, that answers every
// request of every connection with one fixed JSON body (optionally late). Enough for
// the broker client's first request to the REST root and for plain balance answers.
#include <QString>
#include <atomic>
#include <thread>

class TinyHttp {
public:
    explicit TinyHttp(QString body = "{\"status\":\"success\",\"data\":{}}");
    ~TinyHttp();
    int port() const { return port_; }
    QString url() const { return QString("http://127.0.0.1:%1").arg(port_); }
    int requests() const { return requests_.load(); }
    // Each answer goes out this long after its request (a slow broker).
    void setDelayMs(int ms) { delayMs_ = ms; }

private:
    void serve();
    QString body_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> delayMs_{0};
    std::thread thread_;
};
