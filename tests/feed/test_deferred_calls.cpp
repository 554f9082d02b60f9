// The deferred calls: a queue of names whose meaning the layers above define.
#include "feed/deferred_calls.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "support/shell_fixture.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

class DeferredQueue : public StartedShell {
protected:
    void SetUp() override {
        StartedShell::SetUp();
        DeferredCalls::setObserver([this](const QString &name) { log << "heard " + name; });
    }
    void TearDown() override {
        DeferredCalls::setObserver({});
        StartedShell::TearDown();
    }
    bool ran(const QString &name) {
        return QTest::qWaitFor([&] { return !DeferredCalls::posted({name}); }, 2000);
    }

    QStringList log;
};

} // namespace

// A posted name counts as posted until it runs, is heard just before, and runs the
// definition in force when it runs, once.
TEST_F(DeferredQueue, APostRunsTheDefinitionInForceWhenItRuns) {
    DeferredCalls::define("queue-test-a", [this] { log << "ran first"; });
    ASSERT_TRUE(DeferredCalls::post("queue-test-a"));
    ASSERT_TRUE(DeferredCalls::post("queue-test-a"));
    EXPECT_TRUE(DeferredCalls::posted({"other", "queue-test-a"}));
    EXPECT_FALSE(DeferredCalls::posted({"other"}));
    EXPECT_TRUE(log.isEmpty()) << "nothing runs before the event loop does";
    DeferredCalls::define("queue-test-a", [this] { log << "ran second"; });
    ASSERT_TRUE(ran("queue-test-a"));
    EXPECT_EQ(log, (QStringList{"heard queue-test-a", "ran second", "heard queue-test-a", "ran second"}));
}

// A name nobody defined is heard and runs nothing; without a main window nothing is
// posted or counted.
TEST_F(DeferredQueue, AnUndefinedNameRunsNothingAndNoWindowPostsNothing) {
    ASSERT_TRUE(DeferredCalls::post("queue-test-undefined"));
    ASSERT_TRUE(ran("queue-test-undefined"));
    EXPECT_EQ(log, QStringList{"heard queue-test-undefined"});

    MainWindow *window = Win;
    Win = nullptr;
    DeferredCalls::define("queue-test-b", [this] { log << "ran"; });
    EXPECT_FALSE(DeferredCalls::post("queue-test-b"));
    EXPECT_FALSE(DeferredCalls::posted({"queue-test-b"}));
    Win = window;
    QTest::qWait(50);
    EXPECT_EQ(log, QStringList{"heard queue-test-undefined"});
}

// The feed's own calls go out under their names, and the candle calls count as candle
// work until they run.
TEST_F(DeferredQueue, TheFeedsCallsGoOutUnderTheirNames) {
    for (const char *name : {DeferredCalls::kLogin3MinuteLoad, DeferredCalls::kUpdate3MinuteLink,
                             DeferredCalls::kUpdate5MinuteLink})
        DeferredCalls::define(name, [] {});
    for (Leg leg : ALL_LEGS)
        DeferredCalls::define(DeferredCalls::lotEstimateName(leg), [] {});
    DeferredCalls::Update_5MSL_Data();
    EXPECT_TRUE(DeferredCalls::candleCallPosted());
    DeferredCalls::Lot_Estimate(BNF);
    ASSERT_TRUE(QTest::qWaitFor([] { return !DeferredCalls::posted({"BNF_Qty_Approx"}); }, 2000));
    EXPECT_FALSE(DeferredCalls::candleCallPosted());
    EXPECT_EQ(log, (QStringList{"heard Update_5MSL_Data", "heard BNF_Qty_Approx"}));
}
