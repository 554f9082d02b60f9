// The main window as a trader sees it at three moments of a day: before sign-in,
// signed in with the live ladder, and with a leg trailing after its first booking.
// Each is grabbed to a PNG: into JOL_SCREENSHOT_DIR when it is set (scripts/screenshots
// writes the README's pictures so), else into a temporary folder, and checked to be a
// picture of the whole window that differs from the others.
#ifdef JOL_HAVE_SANDBOX
#include "e2e/trading_day.h"
#include "shell/globals.h"
#include "shell/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Screenshots : public TradingDay {
protected:
    void beforeStartup() override {
        // The same letters whatever the platform's default font.
        QApplication::setFont(QFont("Liberation Sans", 9));
        folder = qEnvironmentVariable("JOL_SCREENSHOT_DIR", temp.path());
        QDir().mkpath(folder);
    }
    void beforeSignIn() override {
        TradingDay::beforeSignIn();
        grab("main-window-before-sign-in.png");
    }

    // The main window, drawn after the events that wait, saved as `name`.
    QImage grab(const QString &name) {
        QTest::qWait(300);
        const QImage image = Win->grab().toImage();
        const QString path = QDir(folder).filePath(name);
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        shots << image;
        return image;
    }

    QTemporaryDir temp;
    QString folder;
    QVector<QImage> shots;
};

} // namespace

TEST_F(Screenshots, BeforeSignInWithTheLiveLadderAndWithATrailingLeg) {
    grab("main-window-ladder.png");
    chooseTimeFrame("3");
    buyAtmCall(4);
    walk({{16, "Half Profit (Qty-2), Booked at:"}});
    ASSERT_FALSE(HasFatalFailure());
    QTest::qWait(1500);  // the entry cycle's next second shows the risk after the booking
    grab("main-window-trailing.png");

    ASSERT_EQ(shots.size(), 3);
    for (int i = 0; i < shots.size(); ++i) {
        EXPECT_EQ(shots[i].size(), Win->size() * Win->devicePixelRatioF());
        for (int j = 0; j < i; ++j)
            EXPECT_NE(shots[i], shots[j]) << "shots " << j << " and " << i << " are the same picture";
    }
}
#endif
