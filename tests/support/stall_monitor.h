#pragma once
// A 50 ms timer on the window thread that records the longest gap between its ticks.
// A gap well past 50 ms means the window thread was held: no events, no repainting.
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

class StallMonitor {
public:
    // `onTick` runs at every tick (a test's own look at the window meanwhile).
    // `excusedMs`, when given, counts the milliseconds the window thread has been held on
    // purpose so far (its trading passes, say): a gap is measured less what it grew by.
    explicit StallMonitor(std::function<void()> onTick = {}, std::function<qint64()> excusedMs = {})
        : onTick_(std::move(onTick)), excusedMs_(std::move(excusedMs)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            const qint64 excused = excusedMs_ ? excusedMs_() : 0;
            if (last_ >= 0) {
                lastGapMs_ = static_cast<int>((now - last_) - (excused - lastExcused_));
                maxGapMs_ = std::max(maxGapMs_, lastGapMs_);
            }
            last_ = now;
            lastExcused_ = excused;
            if (onTick_)
                onTick_();
        });
    }
    void start() {
        clock_.start();
        last_ = -1;
        lastGapMs_ = 0;
        maxGapMs_ = 0;
        timer_.start(50);
    }
    void stop() { timer_.stop(); }
    // The longest gap since start(), in milliseconds (0 before the second tick).
    int maxGapMs() const { return maxGapMs_; }
    // The gap that ended at the latest tick.
    int lastGapMs() const { return lastGapMs_; }
    bool running() const { return timer_.isActive(); }

private:
    std::function<void()> onTick_;
    std::function<qint64()> excusedMs_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 lastExcused_ = 0;
    int lastGapMs_ = 0;
    int maxGapMs_ = 0;
};

// How long `step`, run from the event loop as a timer would run it, held the window
// thread: the longest gap a StallMonitor saw around it, in milliseconds (about 50 ms
// when it held nothing); INT_MAX when the step had not run within `waitMs`.
inline int windowHeldBy(std::function<void()> step, int waitMs = 60000) {
    StallMonitor monitor;
    monitor.start();
    QTest::qWait(120);
    auto done = std::make_shared<bool>(false);
    QTimer::singleShot(0, [step, done] {
        step();
        *done = true;
    });
    if (!QTest::qWaitFor([done] { return *done; }, waitMs))
        return std::numeric_limits<int>::max();
    QTest::qWait(120);
    return monitor.maxGapMs();
}
