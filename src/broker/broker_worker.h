#pragma once
// Broker reads that must never hold the window: the status cycle's timed balance
// reads, the latency probes, the sign-in's token checks and balance reads, and the
// reads of the day's orders that watch unfollowed placements. They run
// one after the other on a thread of their own, with a broker client of their own, and
// each result comes back to the window thread as a queued call. Placements, order-book
// reads and positions checks stay on the window thread, where the trading passes need
// their answers at once.
#include <functional>
#include <memory>
#include <optional>

class KiteApp;

namespace BrokerWorker {

// What a job is for. At most one job of each kind is out at a time, so a broker that
// does not answer costs one waiting request per kind, never a growing queue. The
// cancellations of the watch of unfollowed placements run on a second thread with a
// client of its own: a cancel endpoint that hangs holds neither the reads of the day's
// orders nor the balance samples and probes.
enum class Kind { BalanceSample, LatencyProbe, SignIn, OrderWatch, WatchCancel };

// Window thread. Runs `job` on the worker thread with the worker's client, made for the
// session token and user id in force now, then `done` with its result on the window
// thread. False, and nothing posted, while a job of the same kind is still out. The
// job gets no client (nullptr) when none could be made, and must then report a failure.
template <typename R> bool post(Kind kind, std::function<R(KiteApp *)> job, std::function<void(R)> done);

// A job of this kind is out (posted, its result not handed back yet).
bool busy(Kind kind);

// From a job, on the worker thread: `fn` runs on the window thread (a cell painted
// while the job goes on, say). Dropped after stop().
void toWindow(std::function<void()> fn);

// From a job: a pause between requests; it ends early when the worker is stopped.
void sleep(int ms);

// Ends the requests in flight at once, then the threads. Results not handed back yet are
// dropped and every kind counts as free again; the next post starts a new worker.
void stop();

namespace detail {
// The job with its result bound in, to be run on the window thread.
using Delivery = std::function<void()>;
bool post(Kind kind, std::function<Delivery(KiteApp *)> job);
} // namespace detail

template <typename R> bool post(Kind kind, std::function<R(KiteApp *)> job, std::function<void(R)> done) {
    return detail::post(kind, [job = std::move(job), done = std::move(done)](KiteApp *client) -> detail::Delivery {
        auto result = std::make_shared<R>(job(client));
        return [done, result] { done(std::move(*result)); };
    });
}

} // namespace BrokerWorker
