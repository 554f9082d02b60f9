#pragma once
// A 50 ms timer on the window thread that records the longest gap between its ticks.
// A gap well past 50 ms means the window thread was held: no events, no repainting.
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

class StallMonitor {
public:
    // `onTick` runs at every tick (a test's own look at the window meanwhile).
    explicit StallMonitor(std::function<void()> onTick = {}) : onTick_(std::move(onTick)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            if (last_ >= 0 && now - last_ > maxGapMs_)
                maxGapMs_ = static_cast<int>(now - last_);
            last_ = now;
            if (onTick_)
                onTick_();
        });
    }
    void start() {
        clock_.start();
        last_ = -1;
        maxGapMs_ = 0;
        timer_.start(50);
    }
    void stop() { timer_.stop(); }
    // The longest gap since start(), in milliseconds (0 before the second tick).
    int maxGapMs() const { return maxGapMs_; }
    bool running() const { return timer_.isActive(); }

private:
    std::function<void()> onTick_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    int maxGapMs_ = 0;
};
