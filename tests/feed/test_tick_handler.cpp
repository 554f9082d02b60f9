// The tick handler on the grid: feed check and captions, quote stores, underlying
// values, D3, strike tables and subscriptions, day levels and scalp bands, the
// heartbeat and the tick guard.
#include "feed_fixture.h"

#include "feed/option_window.h"
#include "shell/style.h"

#include <gtest/gtest.h>

using namespace feedtest;

namespace {

class TickHandler : public FeedGrid {};

QVector<double> strikes(Leg l) {
    QVector<double> out;
    for (const LadderRow &r : JOL->mkt[l].ITMATMOTM_df)
        out.push_back(r.strike);
    return out;
}

TEST_F(TickHandler, WaitsForEveryFeedThenDerivesTheUnderlyings) {
    // NIFTY and BANKNIFTY arrive, SENSEX does not.
    TickBatch first = underlyings();
    first.erase(std::remove_if(first.begin(), first.end(),
                               [](const Tick &t) { return t.instrument_token == spotToken(SNX); }),
                first.end());
    process(first);
    EXPECT_FALSE(GUI->leg[NF].A_Color);
    EXPECT_TRUE(GUI->leg[SNX].A_Color);
    EXPECT_TRUE(style("A11").contains("color: red"));
    EXPECT_EQ(JOL->KWS_UND_Data.size(), 2);  // stored all the same
    EXPECT_EQ(JOL->mkt[NF].Spt_Value, 24510);
    EXPECT_EQ(JOL->mkt[NF].Und_Value, 0);  // nothing past the feed check
    EXPECT_TRUE(JOL->mkt[NF].ITMATMOTM_df.isEmpty());
    EXPECT_TRUE(JOL->KWS_OPT_Tokens.empty());
    EXPECT_TRUE(Win->text("D3").isEmpty());
    EXPECT_FALSE(JOL->Wait_KWS_Process);

    process(underlyings());
    EXPECT_FALSE(GUI->leg[SNX].A_Color);
    EXPECT_TRUE(style("A11").contains("color: black"));
    for (Leg l : ALL_LEGS) {
        EXPECT_EQ(JOL->mkt[l].Und_Value, JOL->mkt[l].Spt_Value);
        EXPECT_EQ(JOL->mkt[l].Und_Open, JOL->mkt[l].Und_Value - 50);
        EXPECT_EQ(JOL->mkt[l].Und_Low, JOL->mkt[l].Und_Value - 100);
        EXPECT_EQ(JOL->mkt[l].DOE, 7 - (l == SNX ? 2 : 0) + (l == BNF ? 5 : 0));
        EXPECT_TRUE(JOL->mkt[l].Kws_OPTFlag) << indexInfo(l).name;
    }
    EXPECT_EQ(strikes(NF), (QVector<double>{24450, 24500, 24550}));
    EXPECT_EQ(strikes(BNF), (QVector<double>{51100, 51200, 51300}));
    EXPECT_EQ(strikes(SNX), (QVector<double>{81900, 82000, 82100}));
    // Six options per index, in both maps, with the selected expiry.
    EXPECT_EQ(JOL->KWS_OPT_Tokens.size(), 18u);
    EXPECT_EQ(JOL->KWS_Subscribe_Tokens.size(), 21u);
    const SubscribedToken &e = JOL->KWS_OPT_Tokens.at(optionToken(BNF, kBankExpiry, 51300, "PE"));
    EXPECT_EQ(e.symbol, optionSymbol(BNF, kBankExpiry, 51300, "PE"));
    EXPECT_EQ(e.instrumentType, "PE");
    EXPECT_EQ(e.expiry, kBankExpiry);
    EXPECT_EQ(e.strike, 51300);
    // D3 shows the displayed index: above its open, SPOT border.
    EXPECT_EQ(Win->text("D3"), "24510.00");
    EXPECT_EQ(style("D3"), "background-color:green; color:white; border: 3px solid black;");

    // The next batch clears the subscription flags; no new strike, no new subscription.
    process(underlyings(24520));
    for (Leg l : ALL_LEGS)
        EXPECT_FALSE(JOL->mkt[l].Kws_OPTFlag);
    EXPECT_EQ(JOL->KWS_OPT_Tokens.size(), 18u);
    // The underlying moves two strikes: the new strikes are added, the old ones stay.
    process(underlyings(24610));
    EXPECT_EQ(strikes(NF), (QVector<double>{24550, 24600, 24650}));
    EXPECT_TRUE(JOL->mkt[NF].Kws_OPTFlag);
    EXPECT_FALSE(JOL->mkt[BNF].Kws_OPTFlag);
    EXPECT_EQ(JOL->KWS_OPT_Tokens.size(), 22u);
    EXPECT_TRUE(JOL->KWS_OPT_Tokens.count(optionToken(NF, kNiftyExpiry, 24450, "CE")));
}

TEST_F(TickHandler, FutureUnderlyingCaptions) {
    useFuture(true);
    // Index present, future missing: red, and the pass ends.
    TickBatch b = underlyings();
    b.erase(std::remove_if(b.begin(), b.end(), [](const Tick &t) { return t.instrument_token == futToken(BNF); }),
            b.end());
    process(b);
    EXPECT_TRUE(GUI->leg[BNF].A_Color);
    EXPECT_TRUE(style("A10").contains("color: red"));
    EXPECT_EQ(JOL->mkt[NF].Und_Value, 0);
    // All present: the underlyings are the futures, D3's border compares with the spot.
    process(underlyings());
    EXPECT_FALSE(GUI->leg[BNF].A_Color);
    EXPECT_EQ(JOL->mkt[BNF].Und_Value, 51250);
    EXPECT_EQ(JOL->mkt[BNF].Spt_Value, 51230);
    EXPECT_EQ(JOL->mkt[BNF].Und_Open, 51200);
    EXPECT_EQ(style("D3"), "background-color:green; color:white; border: 3px solid green;");
    // Once arrived, a feed stays present: a batch without any tick leaves the captions black.
    process({});
    for (Leg l : ALL_LEGS)
        EXPECT_FALSE(GUI->leg[l].A_Color);

    // A new run where only the futures arrive: the captions end black (the futures'
    // check runs last) but nothing past the feed check happens.
    JOL->KWS_UND_Data.clear();
    JOL->mkt[NF].Und_Value = 0;
    TickBatch futures;
    for (Leg l : ALL_LEGS)
        futures.push_back(indexTick(futToken(l), 100, 90, 110, 80));
    process(futures);
    for (Leg l : ALL_LEGS)
        EXPECT_FALSE(GUI->leg[l].A_Color);
    EXPECT_EQ(JOL->mkt[NF].Und_Value, 0);
}

TEST_F(TickHandler, CaptionPaintedRedElsewhereIsLeftAlone) {
    process(underlyings());
    WidgetStylesUpdate(Win->cell("A9"), std::nullopt, std::nullopt, QString("red"));  // an entry cycle's red
    process(underlyings());
    EXPECT_TRUE(style("A9").contains("color: red"));
}

TEST_F(TickHandler, QuoteStoresSkipWhatCannotBeRead) {
    process(underlyings());
    const qint64 ce = optionToken(NF, kNiftyExpiry, 24500, "CE");
    const qint64 pe = optionToken(NF, kNiftyExpiry, 24500, "PE");
    Tick noDepth = optionTick(pe, 1, 2);
    noDepth.has_depth = false;
    Tick ltpOnly = indexTick(spotToken(BNF), 99999, 0, 0, 0);
    ltpOnly.has_ohlc = false;
    process({optionTick(ce, 80.5, 81), noDepth, optionTick(777, 1, 2), ltpOnly, indexTick(778, 1, 1, 1, 1)});
    const OptQuote q = JOL->KWS_OPT_Data.value(optionSymbol(NF, kNiftyExpiry, 24500, "CE"));
    EXPECT_EQ(q.bid, 80.5);
    EXPECT_EQ(q.ask, 81);
    EXPECT_EQ(q.strike, 24500);
    EXPECT_EQ(q.instrumentType, "CE");
    EXPECT_EQ(q.expiry, kNiftyExpiry);
    EXPECT_EQ(JOL->KWS_OPT_Data.size(), 1);
    EXPECT_EQ(JOL->KWS_UND_Data.value("NIFTY BANK").Ltp, 51230);
    EXPECT_EQ(JOL->KWS_UND_Data.size(), 3);
}

TEST_F(TickHandler, HeartbeatGuardAndAFailedStep) {
    JOL->KWS_Functional = false;
    process({});
    EXPECT_TRUE(JOL->KWS_Functional);  // an empty batch still counts
    EXPECT_EQ(cellBackground(Win->cell("A6")), "#D6D6D2");
    process({});
    EXPECT_EQ(cellBackground(Win->cell("A6")), "white");
    process({});
    EXPECT_EQ(cellBackground(Win->cell("A6")), "#D6D6D2");
    EXPECT_EQ(style("A6"), "color: black; background: none") << "the colour is kept in the palette";

    // BANKNIFTY's combo holds no date: NIFTY's window is built, then the pass ends
    // quietly: no BANKNIFTY or SENSEX table, no scalp band, the guard cleared.
    Win->combo("C17")->addItem("not a date");
    Win->combo("C17")->setCurrentText("not a date");
    GUI->leg[NF].E17flag = "SCALP-15";
    process(underlyings());
    EXPECT_FALSE(JOL->Wait_KWS_Process);
    EXPECT_EQ(JOL->mkt[NF].ITMATMOTM_df.size(), 3);
    EXPECT_TRUE(JOL->mkt[BNF].ITMATMOTM_df.isEmpty());
    EXPECT_TRUE(JOL->mkt[SNX].ITMATMOTM_df.isEmpty());
    EXPECT_EQ(GUI->leg[NF].G_Value, 24410);  // the day low, not the scalp band
    // The next batch after the fix goes through.
    setExpiry(BNF, kBankExpiry);
    process(underlyings());
    EXPECT_EQ(JOL->mkt[SNX].ITMATMOTM_df.size(), 3);
    EXPECT_EQ(GUI->leg[NF].G_Value, 24510 - 15);
}

TEST_F(TickHandler, AnExpiryPickedInTheComboCountsFromTheNextBatch) {
    // The combo's text is read on every batch; what the pass does follows its changes,
    // back and forth.
    process(underlyings());
    EXPECT_EQ(JOL->mkt[NF].DOE, kToday.daysTo(kNiftyExpiry));
    const auto subscribedExpiries = [] {
        QSet<QDate> out;
        for (const auto &kv : JOL->KWS_OPT_Tokens)
            if (kv.second.symbol.startsWith("NIFTY"))
                out << kv.second.expiry;
        return out;
    };
    EXPECT_EQ(subscribedExpiries(), QSet<QDate>{kNiftyExpiry});
    const QDate later = kNiftyExpiry.addDays(7);
    setExpiry(NF, later);
    process(underlyings());
    EXPECT_EQ(JOL->mkt[NF].DOE, kToday.daysTo(later));
    EXPECT_EQ(subscribedExpiries(), (QSet<QDate>{kNiftyExpiry, later}));
    setExpiry(NF, kNiftyExpiry);
    process(underlyings());
    EXPECT_EQ(JOL->mkt[NF].DOE, kToday.daysTo(kNiftyExpiry));
}

TEST_F(TickHandler, SpotZeroSkipsTheIndexAndUnderlyingZeroSubscribesNothing) {
    TickBatch b = underlyings();
    for (Tick &t : b)
        if (t.instrument_token == spotToken(SNX))
            t.last_price = 0;
    process(b);
    EXPECT_TRUE(JOL->mkt[SNX].ITMATMOTM_df.isEmpty());
    EXPECT_EQ(JOL->mkt[BNF].ITMATMOTM_df.size(), 3);

    // FUTURE underlying with a future at 0: the table is written (around the lowest
    // strike, so two rows), nothing subscribed.
    useFuture(true);
    b = underlyings();
    for (Tick &t : b)
        if (t.instrument_token == futToken(SNX))
            t.last_price = 0;
    process(b);
    EXPECT_EQ(strikes(SNX), (QVector<double>{78000, 78100}));
    EXPECT_FALSE(JOL->mkt[SNX].Kws_OPTFlag);
    for (const auto &kv : JOL->KWS_OPT_Tokens)
        EXPECT_NE(kv.second.symbol.left(6), "SENSEX");
}

TEST_F(TickHandler, DayLevelsMarksAndBeeps) {
    process(underlyings());
    EXPECT_EQ(Win->text("G9"), "24410.00");
    EXPECT_EQ(Win->text("I9"), "24610.00");
    EXPECT_EQ(Win->text("G10"), "51130.00");
    EXPECT_EQ(JOL->Audio_Process_ID, nullptr);  // first values: no beep

    // A new NIFTY low at 10:05:07: mark in red on I2, both levels follow, one beep.
    Clock::advance(5 * 60 * 1000 + 7000);
    TickBatch b = underlyings();
    b[0].low = 24380;
    process(b);
    EXPECT_EQ(GUI->leg[NF].DHL_Text, "DL-10:05:07");
    EXPECT_EQ(Win->text("I2"), "DL-10:05:07");
    EXPECT_TRUE(style("I2").contains("color: red"));
    EXPECT_EQ(Win->text("G9"), "24380.00");
    EXPECT_NE(JOL->Audio_Process_ID, nullptr);

    // An armed break-out on BANKNIFTY (risk cell filled) freezes its row.
    GUI->leg[BNF].E7flag = "CHART ( BO )";
    Win->setText("C14", "1500.00");
    b = underlyings();
    b[0].low = 24380;
    b[2].high = 51500;
    process(b);
    EXPECT_EQ(Win->text("I10"), "51330.00");
    EXPECT_EQ(JOL->mkt[BNF].Und_PHigh, 51330);
    Win->setText("C14", "");
    process(b);
    EXPECT_EQ(Win->text("I10"), "51500.00");
    EXPECT_EQ(Win->text("I3").left(3), "DH-");
    EXPECT_TRUE(style("I3").contains("color: green"));
}

TEST_F(TickHandler, ScalpBandOfTheDisplayedIndex) {
    GUI->leg[NF].E17flag = "SCALP-15";
    GUI->leg[BNF].E17flag = "SCALP-30";  // not on display: left alone
    process(underlyings(24512.35));
    EXPECT_EQ(Win->text("G9"), "24497.35");
    EXPECT_EQ(Win->text("I9"), "24527.35");
    EXPECT_TRUE(style("G9").contains("color: red"));
    EXPECT_EQ(Win->text("G10"), "51130.00");
    // With the leg open the band stops.
    JOL->leg[NF].LEG = true;
    process(underlyings(24600));
    EXPECT_EQ(Win->text("G9"), "24497.35");
}

} // namespace
