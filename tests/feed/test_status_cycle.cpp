// The status cycle on the grid, pass by pass on the frozen exchange clock: panel and
// blink, waiting entries, candle closes, the tick watchdog, the clock cell, the
// round-trip batch and the live balance.
#include "feed_fixture.h"

#include "broker/broker_worker.h"
#include "broker/kite_app.h"
#include "feed/status_cycle.h"
#include "shell/numbers.h"
#include "shell/style.h"
#include "support/tiny_http.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace feedtest;

namespace {

class StatusCycle : public FeedGrid {
protected:
    void at(const QString &hms) {
        Clock::freeze(QDateTime(kToday, QTime::fromString(hms, "HH:mm:ss"), Clock::zone()));
    }
    void pass() { StatusJOL_UpdateFUT_pass(); }
    // A pass whose timed balance request (run on the broker worker) has come back.
    void sampledPass() {
        pass();
        ASSERT_TRUE(QTest::qWaitFor([] { return !BrokerWorker::busy(BrokerWorker::Kind::BalanceSample); }, 5000));
    }
};

TEST_F(StatusCycle, PanelTextAndBlink) {
    JOL->JOL_OTU_option[1] = "FUTURE";
    pass();
    EXPECT_EQ(Win->text("D0"), "NF\nUnderlaying\nFUTURE (Dec)");
    EXPECT_TRUE(style("D0").contains("background-color: #3392FF"));
    EXPECT_TRUE(style("D0").contains("color: white"));
    EXPECT_TRUE(JOL->Program_Running);
    pass();
    EXPECT_TRUE(style("D0").contains("background-color: #D6D6D2"));
    EXPECT_TRUE(style("D0").contains("color: black"));
    EXPECT_FALSE(JOL->Program_Running);
    EXPECT_EQ(Win->text("D6"), "10 : 00 : 00");

    // A failed balance read: orange with its own text; an exception flag outranks it.
    JOL->TT_OB_LB_Flag = true;
    pass();
    EXPECT_EQ(Win->text("D0"), "Check Internet\nZerodha(OB/LB)");
    EXPECT_TRUE(style("D0").contains("background-color: #FC6F03"));
    JOL->TT_Exception_Flag = true;
    Win->setText("D0", "Exception\nMain Data");
    pass();
    pass();
    EXPECT_EQ(Win->text("D0"), "Exception\nMain Data");
    EXPECT_TRUE(style("D0").contains("background-color: #FF0000"));

    // Before sign-in (profile not chosen) the text is left alone.
    JOL->TT_Exception_Flag = JOL->TT_OB_LB_Flag = false;
    GUI->I0Status = "Profile";
    Win->setText("D0", "Select Profile\nfor Login / Logout");
    pass();
    EXPECT_EQ(Win->text("D0"), "Select Profile\nfor Login / Logout");
}

TEST_F(StatusCycle, TrailingLegsBlinkTheirProfitPoints) {
    JOL->leg[BNF].LEG = true;
    JOL->leg[BNF].Stop_Trail = false;
    pass();
    EXPECT_TRUE(style("H10").contains("background-color: #3392FF"));
    EXPECT_TRUE(style("H10").contains("color: blue"));
    EXPECT_FALSE(style("H9").contains("#3392FF"));
    pass();
    EXPECT_TRUE(style("H10").contains("background-color: white"));
}

TEST_F(StatusCycle, WaitingEntriesShowTheUnderlying) {
    process(underlyings());
    JOL->leg[NF].Intreasted_Trade = true;
    GUI->leg[BNF].E7flag = "CHART ( BO )";
    JOL->leg[BNF].BOPB_Value = 51300;
    Win->setText("C14", "1500.00");
    GUI->leg[SNX].E7flag = "CHART ( PB )";
    JOL->leg[SNX].BOPB_Value = 82100;  // risk cell empty: not waiting
    pass();
    EXPECT_EQ(Win->text("F9"), "24510.00");
    EXPECT_EQ(Win->text("F10"), "51230.00");
    EXPECT_EQ(Win->text("F11"), "");
    EXPECT_TRUE(JOL->leg[NF].BOPB_Active);
    EXPECT_TRUE(JOL->leg[BNF].BOPB_Active);
    EXPECT_FALSE(JOL->leg[SNX].BOPB_Active);
    JOL->leg[NF].LEG = true;  // open: left to the trailing cycle
    pass();
    EXPECT_FALSE(JOL->leg[NF].BOPB_Active);
}

TEST_F(StatusCycle, CandleCloseStartsTheReload) {
    // The reload itself stays idle before sign-in: only the status cycle's step is seen.
    JOL->Ready_Once = true;
    JOL->Update_SL_Signal = true;
    at("09:16:00");
    pass();
    at("09:17:59");
    pass();
    at("09:18:00");
    pass();
    settle();
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_TRUE(JOL->Update_SL_Signal);
    JOL->HistData_Retry = 0;
    at("09:18:01");
    pass();
    settle();
    EXPECT_EQ(heard, QStringList{"Update_3MSL_Data"});
    EXPECT_EQ(JOL->HistData_Retry, 5);
    EXPECT_FALSE(JOL->Update_SL_Signal);
    // Paused until a load sets the signal again.
    at("09:21:01");
    pass();
    settle();
    EXPECT_EQ(heard.size(), 1);
}

TEST_F(StatusCycle, WatchdogAsksForARestartOnThe121stTicklessPass) {
    JOL->KWS_Functional = false;
    for (int i = 0; i < 120; ++i) {
        Clock::advance(1000);
        pass();
    }
    EXPECT_FALSE(JOL->KWS_URestart);
    EXPECT_EQ(JOL->KWS_Check, 120);
    Clock::advance(1000);
    JOL->Program_Running = true;  // a grey pass: no balance query repaints A6 afterwards
    pass();
    EXPECT_TRUE(JOL->KWS_URestart);
    EXPECT_EQ(cellBackground(Win->cell("A6")), "red");

    // A processed batch resets the count.
    JOL->KWS_URestart = false;
    process({});
    pass();
    EXPECT_EQ(JOL->KWS_Check, 0);
    // Outside market hours nothing is counted.
    at("15:30:01");
    for (int i = 0; i < 200; ++i)
        pass();
    EXPECT_EQ(JOL->KWS_Check, 0);
    EXPECT_FALSE(JOL->KWS_URestart);
}

TEST_F(StatusCycle, PendingRestartWaitsForTheConnection) {
    JOL->Delay_KWS_Restart = true;
    pass();
    settle();
    EXPECT_TRUE(JOL->Delay_KWS_Restart);  // the client is not connected yet
    EXPECT_TRUE(heard.isEmpty());
}

TEST_F(StatusCycle, FailedBalanceQueriesDropTheBatch) {
    // No broker: every balance query fails.
    qputenv("JOL_OMS_HOST", "http://127.0.0.1:9");
    JOL->MY_TRADE = "REAL";
    JOL->ZDelay = 2000;
    JOL->Live_Balance = 4321.5;
    for (int i = 0; i < 15; ++i)
        sampledPass();
    EXPECT_EQ(JOL->Zlatency_Counter, 15);
    EXPECT_EQ(JOL->ZDelay, 2000);
    EXPECT_EQ(cellBackground(Win->cell("A6")), "#FFC300");
    EXPECT_EQ(Win->text("G17"), "4321.50");  // REAL: the last balance shown each pass
    sampledPass();
    EXPECT_EQ(JOL->ZDelay, 5000);
    EXPECT_EQ(Win->text("A6"), "5");
    EXPECT_EQ(JOL->Zlatency_Counter, 0);
}

TEST_F(StatusCycle, APassNeverWaitsForTheBrokerAndMakesNoSecondRequestMeanwhile) {
    // A broker that takes its time over the balance answer.
    TinyHttp broker(R"({"status":"success","data":{"equity":{"net":1.0,"available":{"live_balance":2.0}}}})");
    qputenv("JOL_OMS_HOST", broker.url().toLocal8Bit());
    JOL->MY_TRADE = "REAL";
    broker.setDelayMs(1500);
    QElapsedTimer t;
    t.start();
    pass();
    EXPECT_LT(t.elapsed(), 500) << "the request runs on the broker worker";
    ASSERT_TRUE(QTest::qWaitFor([&] { return broker.requests() == 1; }, 5000));
    // Passes while it is out ask for nothing and count nothing.
    for (int i = 0; i < 3; ++i)
        pass();
    EXPECT_EQ(JOL->Zlatency_Counter, 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return !BrokerWorker::busy(BrokerWorker::Kind::BalanceSample); }, 5000));
    EXPECT_EQ(broker.requests(), 1);
    EXPECT_EQ(JOL->Zlatencies.size(), 1);
    EXPECT_GE(JOL->Zlatencies.value(0), 1.4) << "the sample is the request's own round trip";
    EXPECT_EQ(JOL->Live_Balance, 2.0);
    EXPECT_EQ(Win->text("G17"), "2.00");
}

TEST_F(StatusCycle, FifteenTimedBalanceQueriesSetThePacingAndTheLiveBalance) {
    // A broker stand-in whose balance answer carries both balances.
    TinyHttp broker(R"({"status":"success","data":{"equity":{"net":1234.5,"available":{"live_balance":999.25}}}})");
    qputenv("JOL_OMS_HOST", broker.url().toLocal8Bit());
    JOL->MY_TRADE = "REAL";
    JOL->ZDelay = 5000;
    for (int i = 0; i < 14; ++i)
        sampledPass();
    EXPECT_EQ(JOL->Zlatencies.size(), 14);
    EXPECT_EQ(JOL->ZDelay, 5000);
    EXPECT_EQ(JOL->Live_Balance, 999.25);
    EXPECT_EQ(Win->text("G17"), "999.25");
    sampledPass();
    // Loopback answers within a few milliseconds: the fastest class.
    EXPECT_EQ(JOL->ZDelay, 1000);
    EXPECT_EQ(Win->text("A6"), "1");
    EXPECT_TRUE(JOL->Zlatencies.isEmpty());
    EXPECT_GT(JOL->ZLatency, 0.0);
    EXPECT_LT(JOL->ZLatency, 200.0);
    EXPECT_EQ(JOL->ZLatency, Num::round2(JOL->ZLatency));
    // With collateral the live balance is the net equity.
    JOL->Collateral = true;
    sampledPass();
    EXPECT_EQ(JOL->Live_Balance, 1234.5);
    EXPECT_EQ(Win->text("G17"), "1234.50");
}

TEST_F(StatusCycle, PaperSamplesOnBrightPassesAndReadsTheBalanceCell) {
    JOL->MY_TRADE = "PAPER";
    Win->setText("G17", "98765.25");
    sampledPass();  // bright: sampled
    EXPECT_EQ(JOL->Zlatency_Counter, 1);
    EXPECT_EQ(JOL->Live_Balance, 98765.25);
    sampledPass();  // grey: not sampled
    EXPECT_EQ(JOL->Zlatency_Counter, 1);
}

} // namespace
