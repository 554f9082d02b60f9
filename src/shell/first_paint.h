#pragma once
// The start-up mark for the start-up benchmark: with JOL_MARK_FIRST_PAINT set, a window's
// first paint, once done (the window, its children and the frame sent to the display),
// writes one line to the error output,
//   JOL_FIRST_PAINT <what> <steady clock in microseconds>
// (the steady clock is the system's monotonic one, which the benchmark reads when it
// launches the program). Without the variable nothing is installed. Header only, so
// that the benchmark's smallest Qt program marks its window the same way.
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace FirstPaint {

class Mark : public QObject {
public:
    Mark(QWidget *window, const char *what) : QObject(window), what_(what) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            // The window's own paint comes first, then its children's, then the frame goes
            // to the display: the mark is made once all that is done.
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now().time_since_epoch());
                std::fprintf(stderr, "JOL_FIRST_PAINT %s %lld\n", what_, static_cast<long long>(us.count()));
                std::fflush(stderr);
                deleteLater();
            });
        }
        return false;
    }

private:
    const char *what_;
};

// Marks `window`'s first paint when JOL_MARK_FIRST_PAINT is set.
inline void markWhenAsked(QWidget *window, const char *what) {
    if (window && qEnvironmentVariableIsSet("JOL_MARK_FIRST_PAINT"))
        new Mark(window, what);
}

} // namespace FirstPaint
