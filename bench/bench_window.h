#pragma once
// What the benchmarks that drive the window share: an offscreen application in a
// temporary HOME, and the state records and the grid made as start-up makes them.
#include "app/application.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/timers.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <functional>

// The offscreen platform unless another is asked for, and HOME in `home`, before the
// application object is made.
inline void offscreenInHome(const QTemporaryDir &home) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
}

// The timer table, JOL, GUI and the main window with its 142 cells.
inline void makeRecordsAndGrid() {
    make_timer_table();
    ns = std::make_shared<SharedNamespace>();
    JOL = new QEL_JOL(ns);
    GUI = new QEL_GUI;
    Win = new MainWindow;
    Win->buildCells();
}

// Runs the registered benchmarks inside an offscreen application with a fresh HOME,
// after the records and the grid are made and `setUp` has prepared the state.
inline int runWithWindow(int argc, char **argv, const std::function<void()> &setUp) {
    QTemporaryDir home;
    offscreenInHome(home);
    setApplicationAttributes();
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    makeRecordsAndGrid();
    setUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
