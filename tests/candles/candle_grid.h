#pragma once
// A started shell standing as if signed in with NIFTY on display, the exchange clock
// frozen on a trading day, and the deferred calls heard by name (they still run).
#include "candles/candles.h"
#include "feed/deferred_calls.h"
#include "shell/clock.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "support/shell_fixture.h"

#include <QApplication>
#include <QTest>
#include <QTimeZone>

class CandleGrid : public StartedShell {
public:
    static Candle candle(double o, double h, double l, double c, int hour = 10, int minute = 0) {
        Candle x;
        x.date = QDateTime(QDate(2026, 12, 14), QTime(hour, minute), QTimeZone(19800));
        x.open = o;
        x.high = h;
        x.low = l;
        x.close = c;
        return x;
    }

protected:
    void SetUp() override {
        StartedShell::SetUp();
        Clock::freeze(QDateTime(QDate(2026, 12, 14), QTime(10, 0), QTimeZone(19800)));
        JOL->your_user_id = "AB1234";
        GUI->I0Status = "AB1234";
        JOL->Ready_Once = false;
        JOL->oc_symbol = "NIFTY";
        JOL->SharedPVar = {{0, "NIFTY"}, {1, "NIFTY"}};
        DeferredCalls::setObserver([this](const QString &name) { heard << name; });
        // The commands hand the focus around; that needs an active window.
        QApplication::setActiveWindow(Win);
    }
    void TearDown() override {
        DeferredCalls::setObserver({});
        StartedShell::TearDown();
    }

    static QString style(const QString &cell) { return Win->cell(cell)->styleSheet(); }
    static bool colours(const QString &cell, const QString &bg, const QString &fg) {
        const QString s = style(cell);
        return s.contains("background-color: " + bg) && s.contains(QRegExp("(^|; )color: " + fg + "(;|$)"));
    }
    static QString console() { return Print_Console ? Print_Console->plainText() : QString(); }
    QStringList heard;
};
