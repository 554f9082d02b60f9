// The reference the signed-in program's memory is measured against: a bare Qt program
// on the same display, showing two empty windows of the main window's and the
// console's sizes (960 x 510 and 830 x 400). It runs for --seconds=N (default 20),
// samples its resident size every second and prints one line:
//   bare_windows platform xcb VmRSS_MB 78.7 VmHWM_MB 78.8
// where VmRSS_MB is the median of the samples of the last 10 s. With --raster it draws
// its windows with the raster engine alone, as the program does (no OpenGL driver is
// loaded), and says "raster" after the platform.
#include "proc_status.h"

#include <QApplication>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <algorithm>
#include <cstdio>

int main(int argc, char **argv) {
    int seconds = 20;
    bool raster = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]).startsWith("--seconds="))
            seconds = std::max(11, QByteArray(argv[i]).mid(10).toInt());
        raster |= QByteArray(argv[i]) == "--raster";
    }
    if (raster)
        QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QWidget main, console;
    main.resize(960, 510);
    console.resize(830, 400);
    main.show();
    console.show();

    QVector<double> samples;
    QTimer every;
    QObject::connect(&every, &QTimer::timeout, [&] {
        samples.push_back(statusMb("VmRSS:"));
        if (samples.size() >= seconds)
            app.quit();
    });
    every.start(1000);
    app.exec();

    QVector<double> last = samples.mid(samples.size() - 10);
    std::sort(last.begin(), last.end());
    std::printf("bare_windows platform %s%s VmRSS_MB %.1f VmHWM_MB %.1f\n", qPrintable(QGuiApplication::platformName()),
                raster ? " raster" : "", (last[4] + last[5]) / 2.0, statusMb("VmHWM:"));
    return 0;
}
