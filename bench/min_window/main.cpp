// The smallest Qt window, the start-up benchmark's reference: an application and one
// empty window of the main window's size, its first paint marked as the program marks
// its main window's. With --raster-only it sets the one Qt attribute the program sets
// besides Qt's defaults that changes what a window costs to make (AA_ForceRasterWidgets),
// for a reference that does the same work.
#include "shell/first_paint.h"

#include <QApplication>
#include <QWidget>
#include <cstring>

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--raster-only") == 0)
            QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QWidget window;
    window.setGeometry(300, 300, 960, 510);
    FirstPaint::markWhenAsked(&window, "main");
    window.show();
    return app.exec();
}
