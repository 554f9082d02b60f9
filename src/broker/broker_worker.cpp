#include "broker/broker_worker.h"

#include "broker/kite_app.h"
#include "shell/config.h"
#include "shell/globals.h"

#include <QCoreApplication>
#include <QThread>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace BrokerWorker {
namespace {

// What the worker's client is made for.
struct Credentials {
    QString token, userId, root;
    bool operator==(const Credentials &o) const { return token == o.token && userId == o.userId && root == o.root; }
};

struct Worker {
    QThread thread;
    QObject *queue = nullptr;  // lives on `thread`: jobs are queued calls on it

    // The client and the stop flag, shared with the window thread (which aborts).
    std::mutex lock;
    std::condition_variable wake;
    std::unique_ptr<KiteApp> client;
    Credentials madeFor;
    bool stopping = false;

    // Worker thread: the client for these credentials, made anew when they changed.
    KiteApp *clientFor(const Credentials &c) {
        std::lock_guard<std::mutex> g(lock);
        if (stopping)
            return nullptr;
        if (client && madeFor == c)
            return client.get();
        client.reset();
        try {
            client = std::make_unique<KiteApp>(KiteApp::Quiet{}, c.token, c.userId);
            client->root_url = c.root;
            madeFor = c;
        } catch (const std::exception &) {
            return nullptr;
        }
        return client.get();
    }
};

// One thread a lane: the reads on one, the watch's cancellations on the other.
constexpr int kLanes = 2;
std::array<Worker *, kLanes> g_workers{};
// Results of an older worker are dropped: stop() moves the generation on.
std::atomic<int> g_generation{0};
std::array<bool, 5> g_busy{};  // window thread only

int laneOf(Kind kind) { return kind == Kind::WatchCancel ? 1 : 0; }

// The worker and generation of the job running on this thread.
thread_local Worker *t_worker = nullptr;
thread_local int t_generation = -1;

bool &busyFlag(Kind kind) { return g_busy[static_cast<size_t>(kind)]; }

void deliver(int generation, std::function<void()> fn) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [generation, fn = std::move(fn)] {
            if (generation != g_generation.load())
                return;
            try {
                fn();
            } catch (const std::exception &e) {
                std::fprintf(stderr, "broker worker: %s\n", e.what());
            }
        },
        Qt::QueuedConnection);
}

Worker *start(int lane) {
    Worker *w = new Worker;
    w->thread.setObjectName(lane == 0 ? "broker-reads" : "broker-cancels");
    w->queue = new QObject;
    w->queue->moveToThread(&w->thread);
    w->thread.start();
    g_workers[static_cast<size_t>(lane)] = w;
    static bool hooked = false;
    if (!hooked && QCoreApplication::instance()) {
        hooked = true;
        // The process never ends with a request of this thread still running.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { stop(); });
    }
    return w;
}

} // namespace

namespace detail {

bool post(Kind kind, std::function<Delivery(KiteApp *)> job) {
    bool &busy = busyFlag(kind);
    if (busy)
        return false;
    const int lane = laneOf(kind);
    Worker *w = g_workers[static_cast<size_t>(lane)];
    if (!w)
        w = start(lane);
    busy = true;
    const Credentials c{JOL ? JOL->enctoken : QString(), JOL ? JOL->your_user_id : QString(), Config::restRoot()};
    const int generation = g_generation.load();
    QMetaObject::invokeMethod(
        w->queue,
        [w, c, generation, kind, job = std::move(job)] {
            t_worker = w;
            t_generation = generation;
            Delivery d;
            try {
                d = job(w->clientFor(c));
            } catch (const std::exception &) {
                // A job reports its own failures; one that slipped out is reported as
                // a job without a client.
                try {
                    d = job(nullptr);
                } catch (const std::exception &) {
                }
            }
            t_worker = nullptr;
            deliver(generation, [kind, d = std::move(d)] {
                busyFlag(kind) = false;
                if (d)
                    d();
            });
        },
        Qt::QueuedConnection);
    return true;
}

} // namespace detail

bool busy(Kind kind) { return busyFlag(kind); }

void toWindow(std::function<void()> fn) { deliver(t_generation, std::move(fn)); }

void sleep(int ms) {
    Worker *w = t_worker;
    if (!w) {
        QThread::msleep(static_cast<unsigned long>(qMax(0, ms)));
        return;
    }
    std::unique_lock<std::mutex> g(w->lock);
    w->wake.wait_for(g, std::chrono::milliseconds(ms), [w] { return w->stopping; });
}

void stop() {
    ++g_generation;
    g_busy.fill(false);
    std::array<Worker *, kLanes> workers = g_workers;
    g_workers.fill(nullptr);
    for (Worker *w : workers) {
        if (!w)
            continue;
        std::lock_guard<std::mutex> g(w->lock);
        w->stopping = true;
        if (w->client)
            w->client->abort();
    }
    for (Worker *w : workers) {
        if (!w)
            continue;
        w->wake.notify_all();
        w->thread.quit();
        w->thread.wait();
        delete w->queue;
        delete w;
    }
}

} // namespace BrokerWorker
