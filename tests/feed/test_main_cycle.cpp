// The main cycle on the grid: ladder with asks, index selection handshake, finished
// rows on a change, the lot-estimate start and its captions, rescheduling and the
// supervision's lines and forced logout.
#include "feed_fixture.h"

#include "broker/kite_app.h"
#include "feed/main_cycle.h"
#include "shell/handlers.h"
#include "shell/modal.h"
#include "shell/timers.h"

#include <gtest/gtest.h>

using namespace feedtest;

namespace {

class MainCycleGrid : public FeedGrid {
protected:
    // Underlyings, then quotes of every subscribed option, then a batch that clears
    // the subscription flags.
    void feed(double nifty = 24510) {
        process(underlyings(nifty));
        process(optionQuotes());
        process(underlyings(nifty));
    }
    void finishedTrade(Leg l) {
        Win->setText(cellOf('C', l, Row::Input), "24500  CE");
        for (char c : {'E', 'F', 'G', 'H'})
            Win->setText(cellOf(c, l, Row::Position), "1.00");
        Win->setText(cellOf('B', l, Row::Input), "2");
        JOL->leg[l].BuyQty = 2;
        JOL->leg[l].OPT_Trade_Symbol = "X";
        JOL->leg[l].Stop_Trail = false;
        JOL->leg[l].BuySell = 2;
    }
    bool cleared(Leg l) {
        return Win->text(cellOf('C', l, Row::Input)).isEmpty() && Win->text(cellOf('E', l, Row::Position)).isEmpty() &&
               JOL->leg[l].BuyQty == 0 && JOL->leg[l].OPT_Trade_Symbol.isEmpty() && JOL->leg[l].Stop_Trail &&
               Win->text(cellOf('A', l, Row::Position)) == indexInfo(l).prefix;
    }
};

TEST_F(MainCycleGrid, LadderWithAsksAndTheLotEstimate) {
    JOL->Live_Balance = 100000;
    for (Leg l : ALL_LEGS)
        JOL->leg[l].BuySell = 3;
    JOL->leg[SNX].buyOrder = Orders::placed({}, {}, QString("111100000"));
    feed();
    MainCycle::ladderPass();
    // The first pass counts as a change: set-up marks of legs without a pending buy go.
    EXPECT_EQ(JOL->leg[NF].BuySell, 0);
    EXPECT_EQ(JOL->leg[SNX].BuySell, 3);
    EXPECT_EQ(JOL->pre_oc_opt_symbol, "NIFTY");
    EXPECT_EQ(JOL->pre_oc_opt_expiry, "2026-12-24");

    EXPECT_EQ(JOL->CE_ITM_STRIKE, 24450);
    EXPECT_EQ(JOL->CE_ATM_STRIKE, 24500);
    EXPECT_EQ(JOL->CE_OTM_STRIKE, 24550);
    EXPECT_EQ(JOL->PE_OTM_STRIKE, 24450);
    EXPECT_EQ(JOL->PE_ITM_STRIKE, 24550);
    EXPECT_EQ(JOL->CE_ITM_ASK, 145);
    EXPECT_EQ(JOL->PE_ITM_ASK, 155);
    EXPECT_DOUBLE_EQ(JOL->CE_ITM_DELTA, 0.55);  // seven days out: row 10 of DX
    EXPECT_DOUBLE_EQ(JOL->PE_OTM_DELTA, 0.45);
    EXPECT_DOUBLE_EQ(JOL->PE_ITM_DELTA, 0.55);
    const QStringList cells{"C2", "C3", "C4", "E2", "E3", "E4", "B2", "B3", "B4", "F2", "F3", "F4"};
    const QStringList texts{"24450", "24500", "24550", "24450", "24500", "24550",
                            "145.00", "150.00", "155.00", "145.00", "150.00", "155.00"};
    for (int i = 0; i < cells.size(); ++i)
        EXPECT_EQ(Win->text(cells[i]), texts[i]) << cells[i].toStdString();
    EXPECT_EQ(Win->text("D3"), "24510.00");
    EXPECT_FALSE(JOL->TT_Exception_Flag);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.isEmpty(); }, 2000));
    EXPECT_EQ(heard, QStringList{"NF_Qty_Approx"});

    // Lots in B9: no estimate; the plain captions come back.
    Win->setText("A2", "ITM (05)");
    Win->setText("G4", "ITM (03)");
    Win->setText("B9", "2");
    heard.clear();
    MainCycle::ladderPass();
    settle();
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_EQ(Win->text("A2"), "ITM");
    EXPECT_EQ(Win->text("G4"), "ITM");

    // Without a live balance the captions are left as they are.
    Win->setText("A2", "ITM (07)");
    JOL->Live_Balance = 0;
    MainCycle::ladderPass();
    EXPECT_EQ(Win->text("A2"), "ITM (07)");
}

TEST_F(MainCycleGrid, AskFollowsTheStoreAndTheSpotMovesTheAtm) {
    feed();
    MainCycle::ladderPass();
    process({optionTick(optionToken(NF, kNiftyExpiry, 24500, "CE"), 88, 88.35)});
    MainCycle::ladderPass();
    EXPECT_EQ(Win->text("B3"), "88.35");
    EXPECT_EQ(JOL->CE_ATM_ASK, 88.35);

    // Two strikes up: while the new options wait for their first batch, the ladder
    // keeps its strikes; then it follows.
    process(underlyings(24610));
    MainCycle::ladderPass();
    EXPECT_EQ(JOL->CE_ATM_STRIKE, 24500);
    process(optionQuotes());
    process(underlyings(24610));
    MainCycle::ladderPass();
    EXPECT_EQ(JOL->CE_ATM_STRIKE, 24600);
    EXPECT_EQ(Win->text("C3"), "24600");
    EXPECT_EQ(Win->text("E4"), "24650");
}

TEST_F(MainCycleGrid, IndexSwitchSettlesOnlyWithTheNewLadder) {
    feed();
    MainCycle::ladderPass();
    ASSERT_EQ(JOL->SharedPVar.value(1), "NIFTY");

    JOL->SharedPVar[0] = "BANKNIFTY";
    JOL->mkt[BNF].Kws_OPTFlag = true;  // its options were just subscribed
    MainCycle::ladderPass();
    EXPECT_EQ(JOL->oc_symbol, "BANKNIFTY");
    EXPECT_TRUE(JOL->Symbol_Changed);
    EXPECT_EQ(JOL->SharedPVar.value(1), "NIFTY");
    EXPECT_EQ(Win->text("C2"), "0");
    EXPECT_EQ(Win->text("B2"), "0.0");
    EXPECT_EQ(Win->text("D3"), "0.0");
    EXPECT_EQ(JOL->CE_ITM_STRIKE, 0);
    EXPECT_EQ(JOL->CE_ITM_ASK, 145);  // asks and deltas keep their values

    process(underlyings());
    MainCycle::ladderPass();
    EXPECT_EQ(JOL->SharedPVar.value(1), "BANKNIFTY");
    EXPECT_FALSE(JOL->Symbol_Changed);
    EXPECT_EQ(Win->text("C3"), "51200");
    EXPECT_EQ(Win->text("D3"), "51230.00");
}

TEST_F(MainCycleGrid, FinishedRowsClearedOnAChange) {
    feed();
    finishedTrade(NF);
    finishedTrade(BNF);
    JOL->leg[BNF].buyOrder = Orders::placed({}, {}, "1001");  // a pending buy: untouched
    Win->setText("I15", "REJECTED");              // SENSEX: rejected, position cells empty
    JOL->leg[SNX].OPT_Trade_Symbol = "SENSEXX";
    GUI->leg[NF].E_Value = 24400;
    GUI->leg[NF].I_flag = true;
    MainCycle::ladderPass();
    EXPECT_TRUE(cleared(NF));
    EXPECT_EQ(Win->text("E9"), "0.0");
    EXPECT_EQ(GUI->leg[NF].E_Value, 0);
    EXPECT_FALSE(GUI->leg[NF].I_flag);
    EXPECT_EQ(Win->text("B9"), "");
    EXPECT_EQ(JOL->leg[NF].BuySell, 0);
    EXPECT_FALSE(cleared(BNF));
    EXPECT_EQ(JOL->leg[BNF].BuySell, 2);
    EXPECT_EQ(Win->text("I15"), "");
    EXPECT_TRUE(JOL->leg[SNX].OPT_Trade_Symbol.isEmpty());
    EXPECT_TRUE(style("I15").contains("background-color: white"));

    // An open leg keeps its rows.
    finishedTrade(NF);
    JOL->leg[NF].LEG = true;
    setExpiry(NF, kNiftyExpiry.addDays(7));
    MainCycle::ladderPass();
    EXPECT_FALSE(cleared(NF));
    EXPECT_EQ(JOL->leg[NF].BuySell, 0);
    // A new NIFTY expiry zeroes the ladder and leaves the handshake settled.
    EXPECT_EQ(Win->text("C3"), "0");
    EXPECT_EQ(JOL->SharedPVar.value(1), "NIFTY");

    // An entry order whose placement answer was lost may exist at the broker: its
    // rows stay too.
    JOL->leg[NF].LEG = false;
    JOL->leg[NF].buyOrder = Orders::unanswered({}, {}, Clock::now());
    setExpiry(NF, kNiftyExpiry.addDays(14));
    MainCycle::ladderPass();
    EXPECT_FALSE(cleared(NF));
    JOL->leg[NF].buyOrder = OrderTrack();

    // Another index's expiry is no change.
    setExpiry(SNX, kSensexExpiry.addDays(7));
    MainCycle::ladderPass();
    EXPECT_FALSE(cleared(NF));
}

TEST_F(MainCycleGrid, SpacingExpiryAndOptionTableCountFromTheNextBatch) {
    // Nothing the ladder is built from may be held over from an earlier batch: each
    // change shows with the first batch (and main pass) after it, and going back works.
    const auto ladder = [] {
        return QStringList{Win->text("C2"), Win->text("C3"), Win->text("C4"),
                           Win->text("E2"), Win->text("E3"), Win->text("E4")};
    };
    feed();
    MainCycle::ladderPass();
    EXPECT_EQ(ladder(), (QStringList{"24450", "24500", "24550", "24450", "24500", "24550"}));

    // A wider NIFTY spacing: the ATM is a multiple of 100, so 200 points either side.
    JOL->JOL_SD_option[NF] = 200;
    feed();
    MainCycle::ladderPass();
    EXPECT_EQ(ladder(), (QStringList{"24300", "24500", "24700", "24300", "24500", "24700"}));
    EXPECT_EQ(Win->text("B2"), "130.00");
    JOL->JOL_SD_option[NF] = 50;
    feed();
    MainCycle::ladderPass();
    EXPECT_EQ(Win->text("C2"), "24450");

    // Another expiry: its own quotes, not the old expiry's at the same strikes.
    const QDate later = kNiftyExpiry.addDays(7);
    setExpiry(NF, later);
    MainCycle::ladderPass();
    EXPECT_EQ(Win->text("C3"), "0");
    feed();
    process({optionTick(optionToken(NF, later, 24500, "CE"), 210, 211.25)});
    MainCycle::ladderPass();
    EXPECT_EQ(Win->text("C3"), "24500");
    EXPECT_EQ(Win->text("B3"), "211.25");
    setExpiry(NF, kNiftyExpiry);
    feed();
    MainCycle::ladderPass();
    EXPECT_EQ(Win->text("B3"), "150.00");

    // A new option table (NIFTY listed 100 apart only): the strike list is drawn from it.
    InstrumentTable hundreds;
    for (const Instrument &i : optionTable())
        if (QString(i.name.toString()) != "NIFTY" || static_cast<int>(i.strike) % 100 == 0)
            hundreds.push_back(i);
    JOL->df_opt = hundreds;
    feed();
    MainCycle::ladderPass();
    EXPECT_EQ(ladder(), (QStringList{"24400", "24500", "24600", "24400", "24500", "24600"}));
    JOL->df_opt = optionTable();
    feed();
    MainCycle::ladderPass();
    EXPECT_EQ(Win->text("C2"), "24450");
}

TEST_F(MainCycleGrid, ReschedulesWithZDelayAndTheRestartMargin) {
    GUI->I0Status = "Logout";  // no supervision here
    JOL->ZDelay = 2000;
    QEL_MAIN();
    EXPECT_TRUE(schedule_active("QEL_MAIN"));
    EXPECT_EQ(schedule_interval("QEL_MAIN"), 2000);
    JOL->Delay_KWS_Restart = true;
    QEL_MAIN();
    EXPECT_EQ(JOL->qel_main_interval, 3000);
    EXPECT_EQ(schedule_interval("QEL_MAIN"), 3000);
}

TEST_F(MainCycleGrid, ReconnectionAttemptsThenTheForcedLogout) {
    // The client is down (never connected): attempt 1 on the second pass.
    MainCycle::supervise();
    EXPECT_EQ(JOL->Kws_DelayCounter, 1);
    EXPECT_FALSE(console().contains("Attempting"));
    MainCycle::supervise();
    EXPECT_TRUE(console().contains("10:00:00, Attempting to Re-Store Zerodha Connection (Attempt 1)..."));
    EXPECT_EQ(JOL->Kws_ReconnAttempt, 1);
    EXPECT_TRUE(JOL->KWS_Resterted);

    // Attempts spent: the server line, then the round trip measured on the broker
    // worker; when that is in, the failed measurement, the logout line, and "Logout"
    // selected in I0, whose handler asks the question.
    int asked = 0;
    Handlers::set("I0Pressed", [&] {
        GUI->I0Status = Win->text("I0");
        if (GUI->I0Status == "Logout")
            ++asked;
    });
    JOL->Kws_ReconnAttempt = 5;
    qputenv("JOL_OMS_HOST", "http://127.0.0.1:9");  // no broker to measure against
    MainCycle::supervise();
    EXPECT_TRUE(console().contains("10:00:00, Zerodha Server Not Responding."));
    EXPECT_EQ(asked, 0) << "the pass does not wait for the measurement";
    // Passes while the measurement is out start no second one.
    MainCycle::supervise();
    MainCycle::supervise();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 10000));
    EXPECT_EQ(GUI->I0Status, "Logout");
    const QString c = console();
    EXPECT_EQ(c.count("Zerodha Server Not Responding."), 1);
    EXPECT_TRUE(c.contains("          Failed to measure Zerodha RTT & SD-RTT"));
    EXPECT_TRUE(c.contains("          Maximum Reconnection Attempts Reached (KWS-UND). Logging Out."));
    EXPECT_LT(c.indexOf("Failed to measure"), c.indexOf("Maximum Reconnection Attempts"));
    EXPECT_EQ(JOL->ZDelay, 5000);
    QTest::qWait(300);
    EXPECT_EQ(asked, 1);

    // At "Logout" nothing happens and the counters keep their values.
    JOL->Kws_DelayCounter = 7;
    MainCycle::supervise();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(JOL->Kws_DelayCounter, 7);
}

} // namespace
