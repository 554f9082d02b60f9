// The pass meter: the window time of trading passes, and what each pass's requests and
// pauses allowed it.
#include "shell/clock.h"
#include "shell/pass_meter.h"

#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

class PassMeterTest : public ::testing::Test {
protected:
    void SetUp() override {
        PassMeter::resetHolds();
        // Pauses advance nothing and take no time: only what they allow is measured.
        Clock::setPauseHook([](int) {});
    }
    void TearDown() override { Clock::setPauseHook({}); }
};

} // namespace

TEST_F(PassMeterTest, APassIsAllowedItsRequestBoundsAndPausesAndNothingElseCounts) {
    PassMeter::allow(60000);  // outside a pass: a request of the window that no pass made
    Clock::pause(500);
    {
        PassMeter::Scope pass;
        PassMeter::allow(5000);
        // A worker's request made meanwhile never holds the window.
        std::thread([] { PassMeter::allow(20000); }).join();
        {
            PassMeter::Scope nested;  // one pass, however its steps nest
            Clock::pause(500);
        }
        QThread::msleep(120);
    }
    EXPECT_EQ(PassMeter::passCount(), 1);
    const PassMeter::Hold h = PassMeter::longest();
    EXPECT_EQ(h.allowedMs, 5500);
    EXPECT_GE(h.heldMs, 110);
    EXPECT_LT(h.heldMs, 5000);
}

TEST_F(PassMeterTest, TheLongestPassAndThePassFurthestPastItsAllowanceAreKeptApart) {
    {
        PassMeter::Scope longButAllowed;
        PassMeter::allow(10000);
        QThread::msleep(150);
    }
    {
        PassMeter::Scope shortButOver;  // held the window with nothing that allows it
        QThread::msleep(60);
    }
    {
        PassMeter::Scope quick;
        PassMeter::allow(500);
    }
    EXPECT_EQ(PassMeter::passCount(), 3);
    EXPECT_EQ(PassMeter::longest().allowedMs, 10000);
    EXPECT_GE(PassMeter::longest().heldMs, 140);
    const PassMeter::Hold over = PassMeter::furthestOver();
    EXPECT_EQ(over.allowedMs, 0);
    EXPECT_GE(over.overMs(), 50);
    EXPECT_LT(over.overMs(), PassMeter::longest().heldMs);
    // A new pass starts its allowance from nothing.
    const qint64 busy = PassMeter::busyMs();
    PassMeter::resetHolds();
    {
        PassMeter::Scope next;
        QThread::msleep(30);
    }
    EXPECT_EQ(PassMeter::longest().allowedMs, 0);
    EXPECT_GE(PassMeter::busyMs() - busy, 25) << "the time inside passes keeps adding up";
}
