// Candle closes seen by the status cycle, on the injected clock.
#include "feed/candle_clock.h"
#include "shell/clock.h"
#include "shell/qel_jol.h"

#include <gtest/gtest.h>

namespace {

QDateTime at(const QString &hms, int ms = 0) {
    return QDateTime(QDate(2026, 12, 17), QTime::fromString(hms, "HH:mm:ss").addMSecs(ms), Clock::zone());
}

class CandleClock : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::freeze(at("09:16:00"));
        jol = std::make_unique<QEL_JOL>(nullptr);
    }
    void TearDown() override { Clock::reset(); }
    CandleCloseCheck pass(const QString &hms, int ms = 0) { return trackCandleCloses(*jol, at(hms, ms)); }
    std::unique_ptr<QEL_JOL> jol;
};

TEST_F(CandleClock, ThreeMinuteCloseWithTheInclusiveWindow) {
    jol->Update_SL_Signal = true;
    // The first tracked pass builds fresh windows: 3 min 09:15-09:18, 5 min 09:15-09:20.
    EXPECT_EQ(pass("09:16:00").reload, CandleReload::None);
    EXPECT_EQ(jol->start_3mCandle_time, at("09:15:00"));
    EXPECT_EQ(jol->end_3mCandle_time, at("09:18:00"));
    EXPECT_EQ(jol->end_5mCandle_time, at("09:20:00"));
    EXPECT_EQ(jol->end_15mCandle_time, at("09:30:00"));
    EXPECT_EQ(pass("09:17:59").reload, CandleReload::None);
    EXPECT_EQ(pass("09:18:00").reload, CandleReload::None);
    EXPECT_TRUE(jol->Update_SL_Signal);
    const CandleCloseCheck c = pass("09:18:01");
    EXPECT_EQ(c.reload, CandleReload::Update3);
    EXPECT_TRUE(c.signalCleared);
    EXPECT_FALSE(jol->Update_SL_Signal);
    EXPECT_FALSE(jol->curr_3mCandle_forming);
    EXPECT_TRUE(jol->curr_5mCandle_forming);
    // Paused: nothing moves until a load sets the signal again.
    jol->HistData_Retry = 1;
    EXPECT_FALSE(pass("09:18:02").tracked);
    EXPECT_EQ(jol->HistData_Retry, 1);
    // Resumed: the 3-minute window is rebuilt from the clock.
    jol->Update_SL_Signal = true;
    EXPECT_EQ(pass("09:18:30").reload, CandleReload::None);
    EXPECT_EQ(jol->start_3mCandle_time, at("09:18:00"));
    EXPECT_EQ(jol->end_3mCandle_time, at("09:21:00"));
}

TEST_F(CandleClock, FiveMinuteCloseAloneAndTogether) {
    jol->Update_SL_Signal = true;
    pass("09:19:10");  // 3: 09:18-09:21, 5: 09:15-09:20, 15: 09:15-09:30
    const CandleCloseCheck c = pass("09:20:00", 500);
    EXPECT_EQ(c.reload, CandleReload::Update5);
    EXPECT_EQ(jol->HistData_Retry, 5);
    EXPECT_FALSE(jol->Update_SL_Signal);

    // 09:30: the 3-, 5- and 15-minute closes together start only the 3-minute reload;
    // 09:30 is no 75-minute close.
    jol->Update_SL_Signal = true;
    pass("09:29:00");  // the stale 3-minute window closes here
    jol->Update_SL_Signal = true;
    pass("09:29:30");  // fresh: 3 min 09:27-09:30, 5 min 09:25-09:30, 15 min 09:15-09:30
    EXPECT_TRUE(jol->Update_SL_Signal);
    const CandleCloseCheck d = pass("09:30:01");
    EXPECT_EQ(d.reload, CandleReload::Update3);
    EXPECT_FALSE(jol->curr_5mCandle_forming);
    EXPECT_FALSE(jol->curr_15mCandle_forming);
    EXPECT_TRUE(jol->curr_75mCandle_forming);
}

TEST_F(CandleClock, SeventyFiveMinuteCloses) {
    const std::pair<const char *, bool> cases[] = {{"10:30:01", false}, {"09:45:01", true}, {"11:45:01", false},
                                                   {"13:00:01", false}, {"12:00:01", true}};
    for (const auto &[time, forming] : cases) {
        jol->Update_SL_Signal = true;
        jol->curr_3mCandle_forming = jol->curr_5mCandle_forming = jol->curr_15mCandle_forming = false;
        pass(QTime::fromString(time, "HH:mm:ss").addSecs(-60).toString("HH:mm:ss"));
        pass(time);
        EXPECT_EQ(jol->curr_75mCandle_forming, forming) << time;
        EXPECT_FALSE(jol->curr_15mCandle_forming) << time;
    }
}

TEST_F(CandleClock, OnlyInMarketHoursWithTheSignal) {
    pass("10:00:00");
    EXPECT_FALSE(pass("10:00:00").tracked);  // signal clear
    jol->Update_SL_Signal = true;
    EXPECT_FALSE(pass("09:14:59", 999).tracked);
    EXPECT_TRUE(pass("09:15:00").tracked);
    EXPECT_EQ(pass("15:29:00").reload, CandleReload::Update3);  // stale windows close
    jol->Update_SL_Signal = true;
    pass("15:29:30");
    const CandleCloseCheck last = pass("15:30:00");
    EXPECT_TRUE(last.tracked);
    EXPECT_EQ(last.reload, CandleReload::None);
    // The closes at 15:30 are never acted on: the next pass lies outside market hours.
    const CandleCloseCheck late = pass("15:30:00", 1);
    EXPECT_FALSE(late.tracked);
    EXPECT_EQ(late.reload, CandleReload::None);
    EXPECT_TRUE(jol->Update_SL_Signal);
}

} // namespace
