/*
 * Exercises the named timers, the exchange clock and the values a fresh QEL_JOL starts with. Timer
 * tests make the table, register callbacks by name, arm them and let the event loop run until the
 * effects show, then destroy the table. Clock tests set or freeze the process-wide clock and reset
 * it at the end, since what they leave behind would reach later tests. The candle test joins the
 * two by freezing the clock before it builds the state.
 */
#include "shell/clock.h"
#include "shell/handlers.h"
#include "shell/qel_jol.h"
#include "shell/timers.h"

#include <QMap>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Makes the table and registers a pass counter under each of its four names.
QMap<QString, int> &countedTimerTable() {
    // The callbacks run later from the event loop, so the counters are static and outlive this
    // call; the lambda reaches them without a capture.
    static QMap<QString, int> passes;
    // The map is shared by the tests in this process, so counts from an earlier one are dropped
    // here.
    passes.clear();
    make_timer_table();
    // Registration follows make_timer_table(), because making the table discards what was
    // registered before.
    for (const char *name : {"NF_BUY", "BNF_BUY", "SNX_BUY", "QEL_MAIN"})
        Timers::define(name, [name] { ++passes[name]; });
    return passes;
}

} // namespace

TEST(Timers, StartScheduleRestartsAndOneExpiryGivesOnePass) {
    QMap<QString, int> &passes = countedTimerTable();
    // A running timer restarts with the new interval.
    start_schedule("QEL_MAIN", 60000);
    EXPECT_TRUE(schedule_active("QEL_MAIN"));
    // The wait below gives up after Qt's default of 5 seconds, so a pass of QEL_MAIN can only come
    // from the new 5 ms interval, not from the 60000 ms one.
    start_schedule("QEL_MAIN", 5);
    EXPECT_EQ(schedule_interval("QEL_MAIN"), 5);
    // Scheduling twice in a row keeps one connection: one expiry runs the function once.
    start_schedule("NF_BUY", 1);
    start_schedule("NF_BUY", 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes.value("NF_BUY") > 0 && passes.value("QEL_MAIN") > 0; }));
    // Gives a doubled connection or a repeated expiry time to show up before the counts are
    // compared with 1.
    QTest::qWait(20);
    EXPECT_FALSE(schedule_active("NF_BUY")) << "single shot: one arming, one pass";
    EXPECT_EQ(passes.value("NF_BUY"), 1);
    EXPECT_EQ(passes.value("QEL_MAIN"), 1);
    // This name was registered but not started; value() gives 0 for a key the map lacks.
    EXPECT_EQ(passes.value("BNF_BUY"), 0);
    // stop_schedule on an idle timer does nothing; on a running one stops it.
    stop_schedule("BNF_BUY");
    EXPECT_FALSE(schedule_active("BNF_BUY"));
    start_schedule("SNX_BUY", 60000);
    stop_schedule("SNX_BUY");
    EXPECT_FALSE(schedule_active("SNX_BUY"));
    // Unknown names are ignored, and cannot be registered either.
    Timers::define("NOPE", [] {});
    EXPECT_FALSE(Timers::defined("NOPE"));
    start_schedule("NOPE", 1);
    EXPECT_FALSE(schedule_active("NOPE"));
    destroy_timer_table();
}

TEST(Timers, ATimerRunsOnlyTheFunctionRegisteredUnderItsName) {
    QMap<QString, int> &passes = countedTimerTable();
    // A later registration replaces the earlier one.
    int replaced = 0;
    // The callback refers to a local variable, so the registration must be gone before the test
    // returns; remaking the table below drops it.
    Timers::define("BNF_BUY", [&replaced] { ++replaced; });
    start_schedule("BNF_BUY", 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return replaced == 1; }));
    // The counter registered first stays at 0, which shows the second registration replaced it and
    // was not added beside it.
    EXPECT_EQ(passes.value("BNF_BUY"), 0);
    // Making the table again drops every registration: nothing is armed without one.
    make_timer_table();
    EXPECT_FALSE(Timers::defined("QEL_MAIN"));
    start_schedule("QEL_MAIN", 60000);
    EXPECT_FALSE(schedule_active("QEL_MAIN"));
    destroy_timer_table();
}

TEST(Timers, PostedSchedulesStartOnlyAfterTheHandlerReturns) {
    // The counts are not needed here, but the registrations are: a name without one would not be
    // armed.
    countedTimerTable();
    post_start_schedule("QEL_MAIN", 60000);
    // No event has been processed since the post, so the timer must still be idle.
    EXPECT_FALSE(schedule_active("QEL_MAIN"));
    ASSERT_TRUE(QTest::qWaitFor([] { return schedule_active("QEL_MAIN"); }));
    post_stop_schedule("QEL_MAIN");
    // The 60000 ms interval cannot run out during this wait, so the timer goes idle through the
    // posted stop alone.
    ASSERT_TRUE(QTest::qWaitFor([] { return !schedule_active("QEL_MAIN"); }));
    destroy_timer_table();
}

TEST(Clock, RunsInExchangeTimeFromTheConfiguredInstant) {
    qputenv("JOL_CLOCK", "2026-12-17T09:14:59");
    Clock::reset();
    const QDateTime t = Clock::now();
    // 19800 seconds is 5 h 30 min ahead of UTC.
    EXPECT_EQ(t.offsetFromUtc(), 19800);
    EXPECT_EQ(t.date(), QDate(2026, 12, 17));
    // This clock keeps running from the configured instant, so the time is checked against a range
    // of 31 seconds and not for equality.
    EXPECT_GE(t.time(), QTime(9, 14, 59));
    EXPECT_LT(t.time(), QTime(9, 15, 30));
    // A zone given with the instant is honoured and converted to exchange time.
    EXPECT_EQ(Clock::parseIso("2026-12-17T03:45:00Z").time(), QTime(9, 15, 0));
    EXPECT_FALSE(Clock::parseIso("not a time").isValid());
    qunsetenv("JOL_CLOCK");
    Clock::reset();
}

TEST(Clock, FrozenClockMovesOnlyWhenAdvancedAndPausesCanBeHooked) {
    Clock::freeze(Clock::parseIso("2026-12-17T09:17:59"));
    EXPECT_EQ(Clock::time(), QTime(9, 17, 59));
    Clock::advance(2000);
    EXPECT_EQ(Clock::time(), QTime(9, 18, 1));
    // The hook turns a pause into a step of the frozen clock: pause(5000) takes 09:18:01 to
    // 09:18:06.
    Clock::setPauseHook([](int ms) { Clock::advance(ms); });
    Clock::pause(5000);
    EXPECT_EQ(Clock::time(), QTime(9, 18, 6));
    Clock::setPauseHook({});
    Clock::reset();
}

// Each window includes its first second and excludes its end: the 3-minute flag holds at 09:00:00
// and is off at 09:03:00. Fractions do not count, so 09:02:59.700 is still inside, and the
// 15-minute end is kept as 09:14:59, the last second that belongs to it.
TEST(TradingState, CandleWindowsCompareTheCreationTimeOnWholeSeconds) {
    struct Case { const char *at; bool m3, m5, m15; };
    const Case cases[] = {
        {"2026-12-17T08:59:59", false, false, false},
        {"2026-12-17T09:00:00", true, true, true},
        {"2026-12-17T09:02:59.700", true, true, true},
        {"2026-12-17T09:03:00", false, true, true},
        {"2026-12-17T09:05:00", false, false, true},
        {"2026-12-17T09:15:00", false, false, false},
    };
    for (const Case &c : cases) {
        // The clock is frozen before the object is built, because the flags reflect the time of
        // its creation.
        Clock::freeze(Clock::parseIso(c.at));
        QEL_JOL jol(std::make_shared<SharedNamespace>());
        EXPECT_EQ(jol.curr_3mCandle_forming, c.m3) << c.at;
        EXPECT_EQ(jol.curr_5mCandle_forming, c.m5) << c.at;
        EXPECT_EQ(jol.curr_15mCandle_forming, c.m15) << c.at;
        // The 75-minute flag is expected in every row, even at 08:59:59, where the shorter windows
        // are closed.
        EXPECT_TRUE(jol.curr_75mCandle_forming);
        EXPECT_EQ(jol.end_15mCandle_time.time(), QTime(9, 14, 59));
    }
    Clock::reset();
}

TEST(TradingState, DefaultsOtherSubsystemsRelyOn) {
    QEL_JOL jol(std::make_shared<SharedNamespace>());
    // Per-index constants, one row per index.
    struct IndexRow { Leg leg; int lot, freeze; double minSL, defPP, minPP; const char *exchange; };
    const IndexRow rows[] = {{NF, 65, 27, 5.0, 15.0, 8.0, "NFO"},
                             {BNF, 30, 20, 10.0, 25.0, 16.0, "NFO"},
                             {SNX, 20, 50, 10.0, 30.0, 16.0, "BFO"}};
    for (const IndexRow &r : rows) {
        const IndexInfo &s = indexInfo(r.leg);
        EXPECT_EQ(s.lotSize, r.lot);
        EXPECT_EQ(s.freezeLimit, r.freeze);
        EXPECT_EQ(s.minSL, r.minSL);
        EXPECT_EQ(s.defPP, r.defPP);
        EXPECT_EQ(s.minPP, r.minPP);
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(s.exchange, r.exchange);
        // Leg fields start idle.
        const LegFields &l = jol.leg[r.leg];
        EXPECT_FALSE(l.LEG);
        EXPECT_TRUE(l.Stop_Trail);
        EXPECT_EQ(l.WaitOpen(), 10);
        EXPECT_EQ(l.NoResponse, 15);
        EXPECT_EQ(l.Delta, 0.6);
        EXPECT_FALSE(l.OrderID_Buy().has_value());
        EXPECT_EQ(l.QTY_2033, "F ( P / L )");
    }
    // The extra parentheses keep the macro from taking the commas in the braces as argument
    // separators.
    EXPECT_EQ(jol.JOL_SD_option, (QVector<int>{50, 100, 100}));
    EXPECT_EQ(jol.JOL_OTU_option, (QStringList{"MIS", "FUTURE"}));
    EXPECT_EQ(jol.Limit_Factor, 3.0);
    EXPECT_EQ(jol.ZDelay, 5000);
    EXPECT_EQ(jol.HistData_Retry, 5);
    EXPECT_EQ(jol.enctoken, "Zelkin");
    EXPECT_TRUE(jol.Ready_Once);
    // The delta table: the column follows the days to expiry, 4 or more use DX.
    EXPECT_EQ(QEL_JOL::callDelta(0, 0), 0.99);
    EXPECT_EQ(QEL_JOL::callDelta(0, 1), 0.89);
    EXPECT_EQ(QEL_JOL::callDelta(0, 3), 0.78);
    EXPECT_EQ(QEL_JOL::callDelta(0, 4), 0.72);
    // Seven days to expiry falls in the same last column as four.
    EXPECT_EQ(QEL_JOL::callDelta(11, 7), 0.5);
    EXPECT_EQ(QEL_JOL::callDelta(22, 0), 0.01);
    EXPECT_EQ(jol.Timeout_Conditions.count(3), 0u);
    EXPECT_EQ(jol.index_offsets.at(500), 11);
}
