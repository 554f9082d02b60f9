// Balances, positions, the latency probe and the instrument download, against the sandbox.
#include "broker/account.h"
#include "broker/kite_app.h"
#include "broker/latency.h"
#include "session/instrument_download.h"
#include "session/login_dialog.h"
#include "shell/clock.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "support/sandbox_env.h"
#include "support/shell_fixture.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using Kind = SandboxFault::Kind;

namespace {

QStringList consoleLines() { return Print_Console->plainText().split('\n'); }

} // namespace

// A started shell whose broker is the sandbox, with the pauses recorded instead of waited.
class BrokerShell : public StartedShell {
protected:
    void SetUp() override {
        StartedShell::SetUp();
        env = std::make_unique<SandboxEnv>();
        ASSERT_TRUE(env->started());
        kite = std::make_unique<KiteApp>(SandboxBroker::demoToken(), SandboxBroker::demoUserId());
        Clock::setPauseHook([this](int ms) { pauses << ms; });
        recordPause = [this](int ms) { pauses << ms; };
        // Forgets the requests made during start-up, so that the counts in a test begin at zero.
        env->sb().clearRequests();
    }
    void TearDown() override {
        // The hook captures this fixture, so it is taken out before the fixture goes. The client
        // and the shell then close before the sandbox they talk to.
        Clock::setPauseHook({});
        kite.reset();
        StartedShell::TearDown();
        env.reset();
    }
    int count(const QString &endpoint) const {
        int n = 0;
        for (const SandboxRequest &r : env->sb().requests())
            n += r.endpoint == endpoint;
        return n;
    }
    std::unique_ptr<SandboxEnv> env;
    // Milliseconds of the pauses asked for, in order. Get_OB_LB pauses through Clock's hook, while
    // the probe is handed recordPause; both write here, so no test sits through the real waits.
    QVector<int> pauses;
    std::function<void(int)> recordPause;
};

TEST_F(BrokerShell, BalancesWithoutCollateral) {
    SandboxMargins m;
    m.opening_balance = 100000.5;
    m.intraday_payin = 2000.25;
    m.collateral = 50000;
    m.live_balance = 95000.125;
    env->sb().setMargins(m);
    JOL->Collateral = false;
    // Set beforehand so that the last check can see a successful read clear it.
    JOL->TT_OB_LB_Flag = true;
    ASSERT_TRUE(Get_OB_LB());
    // Opening balance plus the day's pay-in, 100000.5 + 2000.25; the collateral of 50000 stays out
    // while the Collateral flag is off.
    EXPECT_DOUBLE_EQ(GUI->F17_Value, 102000.75);
    EXPECT_DOUBLE_EQ(GUI->G17_Value, 95000.125);
    EXPECT_DOUBLE_EQ(GUI->F17_Value_Prv, 102000.75);
    EXPECT_EQ(Win->text("F17"), "102000.75");
    // The value keeps its three places and only the text is cut to two. 95000.125 is an exact tie
    // in binary, and the text shows it going to the even digit, 95000.12.
    EXPECT_EQ(Win->text("G17"), "95000.12");
    EXPECT_FALSE(JOL->TT_OB_LB_Flag);
}

TEST_F(BrokerShell, BalancesWithCollateralTakeTheEquityNet) {
    SandboxMargins m;
    m.opening_balance = 100000;
    m.intraday_payin = 0;
    m.collateral = 50000;
    m.live_balance = 90000;
    env->sb().setMargins(m);
    // Taken from the sandbox's own answer instead of being written out, so the test does not
    // depend on how the sandbox derives its net.
    const double net = kite->margins()->value("equity").toObject().value("net").toDouble();
    JOL->Collateral = true;
    ASSERT_TRUE(Get_OB_LB());
    // With the flag on the collateral is added: 100000 + 0 + 50000.
    EXPECT_DOUBLE_EQ(GUI->F17_Value, 150000);
    EXPECT_DOUBLE_EQ(GUI->G17_Value, net);
    EXPECT_NE(GUI->G17_Value, 90000) << "not the available live balance";
}

TEST_F(BrokerShell, FailedBalanceReadsAreRetriedEveryFiveSecondsAndReportedEveryThirdTime) {
    env->sb().failNext("margins", Kind::Transport, 2);
    // Queued behind the two transport errors, so four reads fail in two different ways and the
    // fifth succeeds: five requests with four pauses between them. A refusal without data has to
    // be retried just like a lost connection.
    env->sb().thenFail("margins", Kind::NullData, 2);
    JOL->NO_Response = 2;
    ASSERT_TRUE(Get_OB_LB());
    EXPECT_EQ(pauses, QVector<int>(4, 5000));
    EXPECT_EQ(consoleLines().filter("Zerodha Not Responding / Check Internet Connection(D)").size(), 1);
    EXPECT_EQ(count("margins"), 5);
}

TEST_F(BrokerShell, BalanceReadsGiveUpAfterTwelveTries) {
    // More faults than tries, so that the limit of twelve ends the loop and not a good answer.
    env->sb().failNext("margins", Kind::Transport, 100);
    JOL->NO_Response = 2;
    EXPECT_FALSE(Get_OB_LB());
    EXPECT_EQ(count("margins"), 12);
    // One fewer than the tries: nothing is waited for after the last one.
    EXPECT_EQ(pauses.size(), 11);
    // Every third failure is reported, so twelve failures give four lines.
    EXPECT_EQ(consoleLines().filter("Zerodha Not Responding / Check Internet Connection(D)").size(), 4);
    // Every failed try has its own line, with what went wrong.
    const QStringList tries = consoleLines().filter(QRegularExpression(", Balance read failed \\(try \\d+ of 12\\): .+"));
    ASSERT_EQ(tries.size(), 12);
    EXPECT_TRUE(tries.first().contains("(try 1 of 12)"));
    EXPECT_TRUE(tries.last().contains("(try 12 of 12)"));
    // The flag stands after giving up, where a successful read clears it.
    EXPECT_TRUE(JOL->TT_OB_LB_Flag);
}

TEST_F(BrokerShell, PositionsGiveTheLotsThatMayBeSold) {
    const QString sym = env->sb().optionSymbol("NIFTY", env->sb().optionExpiries("NIFTY").first(), 24000, "CE");
    struct Case {
        int quantity;
        const char *product;
        int wanted;
        qint64 units;  // the lots that may be sold, as units
        QStringList lines;
    };
    const QString qty = QString("Quantity in 'day' for %1 (MIS): ").arg(sym);
    const QString mismatch = "Qty Mismatch due to Partial Order booking (Zerodha Qty < JOL Qty)";
    // With lots of 65, three wanted lots are 195 units, so a position of 130 lowers the count to
    // 130 and prints 130 / 65 = 2.0. A position of 97 is not rounded to whole lots, and a short
    // one of -65 gives nothing to sell. Holding 260 does not raise the two lots asked for,
    // although the line prints 4.0. A position under another product does not match at all.
    const Case cases[] = {
        {130, "MIS", 3, 130, {mismatch, qty + "2.0"}},
        {97, "MIS", 3, 97, {mismatch, qty + "1.4923076923076923"}},
        {0, "MIS", 1, 0, {mismatch, qty + "0"}},
        {-65, "MIS", 1, 0, {mismatch, qty + "0"}},
        {260, "MIS", 2, 130, {qty + "4.0"}},
        {130, "NRML", 2, 0, {"Matching Trade Entry not found in Day Positions."}},
    };
    for (const Case &c : cases) {
        env->sb().clearPositionOverrides();
        env->sb().overridePosition(sym, c.quantity, c.product);
        // Emptied for each case, because the whole console text is compared with that case's
        // lines.
        Print_Console->text_widget->clear();
        const LotQty got = Get_Positions(LotQty::whole(c.wanted, 65), sym, "MIS", 65);
        EXPECT_EQ(got.units, c.units) << c.quantity << c.product;
        EXPECT_EQ(Print_Console->plainText().trimmed().split('\n'), c.lines) << c.quantity << c.product;
    }
    env->sb().failNext("positions", Kind::NullData);
    EXPECT_THROW(Get_Positions(LotQty::whole(1, 65), sym, "MIS", 65), KiteException)
        << "a failed read reaches the caller";
    // The count a check lowered prints as read back; one it kept as the whole count.
    env->sb().clearPositionOverrides();
    env->sb().overridePosition(sym, 130, "MIS");
    EXPECT_EQ(Get_Positions(LotQty::whole(3, 65), sym, "MIS", 65).text(), "2.0");
    EXPECT_EQ(Get_Positions(LotQty::whole(2, 65), sym, "MIS", 65).text(), "2");
}

TEST_F(BrokerShell, APassesPositionsCheckStopsShortTwiceInARowThenWaitsTheStandardBound) {
    // Two bounds far enough apart to tell by the clock: 1500 ms is the standard one, 300 ms the
    // short one of a pass. Both are set for the whole process, so they are removed again at the
    // end of the test.
    qputenv("JOL_REQUEST_TIMEOUT_MS", "1500");
    qputenv("JOL_PASS_READ_TIMEOUT_MS", "300");
    const QString sym = env->sb().optionSymbol("NIFTY", env->sb().optionExpiries("NIFTY").first(), 24000, "CE");
    env->sb().overridePosition(sym, 65, "MIS");
    int timeouts = 0;
    // One check: how long it took, whether it failed, and the leg's count after it.
    struct Seen {
        qint64 ms;
        bool failed;
        int timeoutsAfter;
    };
    const auto check = [&] {
        QElapsedTimer t;
        t.start();
        bool failed = false;
        try {
            // The count of time-outs is handed in and changed by the call. It belongs to the
            // caller, so it has to outlive the single check for the next one to choose its bound
            // from it.
            passPositionsCheck(LotQty::whole(1, 65), sym, "MIS", 65, timeouts);
        } catch (const KiteException &) {
            failed = true;
        }
        return Seen{t.elapsed(), failed, timeouts};
    };
    // A hung positions endpoint: short, short, standard, and short again.
    env->sb().hang("positions");
    // The short limit lies well above 300 ms but below the standard bound, which leaves a slow
    // machine some room; the standard limit allows the timer to end slightly early.
    const qint64 shortMax = 1200, standardMin = 1450;
    // The first two checks time out at the short bound and raise the count to 2. That count gives
    // the third the standard bound, and it goes back to 0 even though this check fails too, so the
    // fourth is short again.
    const int expectedCounts[] = {1, 2, 0, 1, 2};
    for (int i = 0; i < 5; ++i) {
        const Seen s = check();
        EXPECT_TRUE(s.failed) << i;
        EXPECT_EQ(s.timeoutsAfter, expectedCounts[i]) << i;
        if (i == 2)
            EXPECT_GE(s.ms, standardMin) << "the third check waits the standard bound";
        else
            EXPECT_LT(s.ms, shortMax) << i;
    }
    env->sb().hang("positions", false);
    // A broker that answers slowly but surely: the third check gets the answer.
    timeouts = 0;
    // 700 ms lies between the two bounds: it is too slow for the short checks and quick enough for
    // the standard one.
    env->sb().setDelay("positions", 700);
    EXPECT_TRUE(check().failed);
    EXPECT_TRUE(check().failed);
    const Seen answered = check();
    EXPECT_FALSE(answered.failed);
    EXPECT_EQ(answered.timeoutsAfter, 0);
    env->sb().setDelay("positions", 0);
    // A failure that is no time-out starts the count again.
    timeouts = 1;
    // The count stands for time-outs in a row, so an answer that is an error breaks the row: from
    // 1 it goes to 0, not to 2.
    env->sb().failNext("positions", Kind::ServerError);
    EXPECT_TRUE(check().failed);
    EXPECT_EQ(timeouts, 0);
    qunsetenv("JOL_REQUEST_TIMEOUT_MS");
    qunsetenv("JOL_PASS_READ_TIMEOUT_MS");
}

TEST_F(BrokerShell, APositionWhoseQuantityDoesNotReadIsAFailedCheckNotNoLots) {
    // A word, a null, a fraction and an object. Read as 0, such a quantity would look like a
    // position with nothing left to sell, so the caller must get an exception instead.
    for (const char *quantity : {R"("many")", "null", "1.5", R"({"n":65})"}) {
        TinyHttp broker(QString(R"({"status":"success","data":{"day":[{"tradingsymbol":"NIFTY26DEC22000CE",)"
                                R"("product":"MIS","quantity":%1}],"net":[]}})")
                            .arg(quantity));
        qputenv("JOL_OMS_HOST", broker.url().toUtf8());
        // Made anew after the host is changed, so that the client talks to the small server of
        // this round, which lives no longer than the round.
        kite = std::make_unique<KiteApp>(SandboxBroker::demoToken(), SandboxBroker::demoUserId());
        EXPECT_THROW(Get_Positions(LotQty::whole(1, 65), "NIFTY26DEC22000CE", "MIS", 65), KiteException) << quantity;
        // Points the setting back at the sandbox before the small server goes away at the end of
        // the round.
        qputenv("JOL_OMS_HOST", env->sb().restUrl().toUtf8());
    }
    kite = std::make_unique<KiteApp>(SandboxBroker::demoToken(), SandboxBroker::demoUserId());
    // A quantity given as text of a whole number reads.
    TinyHttp text(R"({"status":"success","data":{"day":[{"tradingsymbol":"NIFTY26DEC22000CE","product":"MIS",)"
                  R"("quantity":"65"}],"net":[]}})");
    qputenv("JOL_OMS_HOST", text.url().toUtf8());
    kite = std::make_unique<KiteApp>(SandboxBroker::demoToken(), SandboxBroker::demoUserId());
    EXPECT_EQ(Get_Positions(LotQty::whole(1, 65), "NIFTY26DEC22000CE", "MIS", 65).units, 65);
    qputenv("JOL_OMS_HOST", env->sb().restUrl().toUtf8());
}

TEST_F(BrokerShell, ProbeOfAQuickBrokerGivesTheFastestClass) {
    const LatencyProbe p = measure_kite_api_latency_and_jitter(*kite, 5, {}, recordPause);
    ASSERT_TRUE(p.latency_ms && p.jitter_ms);
    EXPECT_TRUE(p.lastAnswer.has_value());
    EXPECT_EQ(p.answered, 5);
    // 1000 is the delay for a quick and steady broker; the slow one in the next test gets 5000.
    EXPECT_EQ(get_api_delay(p.latency_ms, p.jitter_ms), 1000);
    EXPECT_EQ(count("margins"), 5);
    EXPECT_EQ(pauses, QVector<int>(5, 200)) << "0.2 s after every request, the last included";
}

TEST_F(BrokerShell, ProbeOfASlowBrokerGivesTheSlowestClass) {
    env->sb().setDelay("margins", 900);
    const LatencyProbe p = measure_kite_api_latency_and_jitter(*kite, 5, {}, recordPause);
    // Checked before the delay class, because a probe that measured nothing gets 5000 as well and
    // would pass that check for the wrong reason.
    ASSERT_TRUE(p.latency_ms);
    EXPECT_GE(*p.latency_ms, 850);
    EXPECT_EQ(get_api_delay(p.latency_ms, p.jitter_ms), 5000);
}

TEST_F(BrokerShell, ProbeWithoutAnyAnswerMeasuresNothingAndSaysSo) {
    env->sb().failNext("margins", Kind::Transport, 5);
    int failed = 0;
    // The callback runs once for each failed request, so the caller hears of failures while the
    // probe is still going.
    const LatencyProbe p = measure_kite_api_latency_and_jitter(*kite, 5, [&] { ++failed; }, recordPause);
    EXPECT_FALSE(p.latency_ms || p.jitter_ms || p.lastAnswer);
    EXPECT_EQ(failed, 5);
    // The missing latency is passed on as empty and not as 0, which would read as a very quick
    // broker; the slowest class is the result.
    EXPECT_EQ(get_api_delay(p.latency_ms, p.jitter_ms), 5000);
    printProbeNotes(p);
    const QStringList lines = consoleLines();
    EXPECT_TRUE(lines.contains("All API calls failed."));
    // An index outside the list gives an empty text here, so this check proves something only
    // together with the one before it, which makes sure the line is there.
    EXPECT_EQ(lines.value(lines.indexOf("All API calls failed.") - 1), "") << "a blank line first";
}

TEST_F(BrokerShell, ProbeWithOneAnswerHasNoJitter) {
    // The first four requests fail and the fifth answers, so the single sample is also the last
    // answer.
    env->sb().failNext("margins", Kind::Transport, 4);
    const LatencyProbe p = measure_kite_api_latency_and_jitter(*kite, 5, {}, recordPause);
    ASSERT_TRUE(p.latency_ms && p.jitter_ms);
    // One sample has no spread, so the jitter is 0 but present; without any sample it is empty.
    EXPECT_EQ(*p.jitter_ms, 0.0);
    EXPECT_TRUE(p.lastAnswer.has_value());
    printProbeNotes(p);
    EXPECT_EQ(consoleLines().filter(QRegularExpression("^Only one successful request\\. Latency: [0-9.]+ ms$")).size(),
              1);
}

TEST_F(BrokerShell, ProbeWhoseLastAnswerCameBackEmptyHasNoLastAnswer) {
    // Answers 2 to 4 with data, the fifth a refusal without data.
    env->sb().failNext("margins", Kind::Transport, 1);
    // The closing 3 lets three requests through before this fault. The latency still comes from
    // those three, while lastAnswer speaks of the fifth request alone and does not fall back to
    // the fourth.
    env->sb().thenFail("margins", Kind::NullData, 1, {}, 3);
    const LatencyProbe p = measure_kite_api_latency_and_jitter(*kite, 5, {}, recordPause);
    EXPECT_TRUE(p.latency_ms.has_value());
    EXPECT_FALSE(p.lastAnswer.has_value());
    EXPECT_EQ(count("margins"), 5);
}

TEST_F(BrokerShell, TheDownloadFillsBothTablesAsTheLoginDialogNeedsThem) {
    // Ends a download that may already be there, so that the worker looked at below is the one
    // started here.
    stopExchangeDownload();
    ASSERT_TRUE(startExchangeDownload());
    ExchangeDownloadWorker *w = exchangeDownload();
    // qWaitFor keeps handling events while it waits, which a plain sleep would not do.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isRunning(); }, 10000));
    EXPECT_TRUE(w->succeeded());
    EXPECT_EQ(w->attempts(), 1);
    EXPECT_EQ(count("instruments"), 4) << "one download per exchange";
    // The worker and this thread share the tables, so they are read under their lock until the
    // test ends.
    QMutexLocker g(&ns->lock);
    ASSERT_FALSE(ns->df1.isEmpty());
    ASSERT_FALSE(ns->df2.isEmpty());
    bool nifty = false;
    for (const Instrument &r : ns->df1) {
        EXPECT_TRUE(r.exchange == "NSE" || r.tradingsymbol == "SENSEX" || r.tradingsymbol == "BANKEX");
        EXPECT_FALSE(r.tradingsymbol.toString().at(0).isDigit()) << r.tradingsymbol;
        nifty |= r.tradingsymbol == "NIFTY 50";
    }
    EXPECT_TRUE(nifty);
    for (const Instrument &r : ns->df2)
        EXPECT_TRUE(r.exchange == "NFO" || r.name == "SENSEX" || r.name == "BANKEX");

    // Each list is read as it arrives, yet the tables are row for row those of the four
    // lists read together.
    const QByteArray text = kite->instrumentListText();
    // One text serves as all four lists, since the reader takes from each just the rows of the
    // exchange it is asked for. Today's date applies the same expiry window as the download.
    const ExchangeTables together = buildExchangeTables(text, text, text, text, Clock::today());
    const auto tokens = [](const InstrumentTable &t) {
        QVector<qint64> out;
        for (const Instrument &r : t)
            out << r.instrument_token;
        return out;
    };
    // Comparing the tokens in order catches a changed row order as well as a lost or doubled row.
    EXPECT_EQ(tokens(ns->df1), tokens(together.cash));
    EXPECT_EQ(tokens(ns->df2), tokens(together.derivatives));
    EXPECT_EQ(ns->skipped, together.skipped);
}

TEST_F(BrokerShell, OddRowsAreReadOrSkippedAndTheLoginDialogCountsTheSkippedOnes) {
    // A list with a quoted comma and doubled quotes, empty number fields, two rows that
    // cannot be read and a last row without its line feed.
    env->sb().setOddInstrumentRows(true);
    stopExchangeDownload();
    ASSERT_TRUE(startExchangeDownload());
    ExchangeDownloadWorker *w = exchangeDownload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isRunning(); }, 10000));
    EXPECT_TRUE(w->succeeded()) << "odd rows do not fail the download";
    EXPECT_EQ(w->attempts(), 1);

    // Opening the dialog moves the tables from ns to JOL, so the rows are looked up in JOL from
    // here on.
    std::unique_ptr<LoginDialog> dialog(LoginSettingPopup(nullptr));
    ASSERT_TRUE(dialog->login->isEnabled());
    // Gives a pointer into the table itself, valid while that table is left unchanged, or null
    // when the symbol is not there.
    const auto find = [](const InstrumentTable &t, const char *symbol) -> const Instrument * {
        for (const Instrument &r : t)
            if (r.tradingsymbol == symbol)
                return &r;
        return nullptr;
    };
    const Instrument *comma = find(JOL->instrument_nsebse, "ODDCOMMA");
    ASSERT_TRUE(comma);
    EXPECT_EQ(comma->name, "ODD, \"QUOTED\" LTD");
    EXPECT_EQ(comma->tick_size, 0.05);
    const Instrument *empty = find(JOL->instrument_nfobfo, "ODDEMPTY26FUT");
    ASSERT_TRUE(empty);
    // Empty number fields read as 0 and do not make the row unreadable; the lot size, which is
    // given, still comes through.
    EXPECT_EQ(empty->last_price, 0.0);
    EXPECT_EQ(empty->strike, 0.0);
    EXPECT_EQ(empty->tick_size, 0.0);
    EXPECT_EQ(empty->lot_size, 75);
    const Instrument *last = find(JOL->instrument_nfobfo, "BANKEXODDFUT");
    ASSERT_TRUE(last) << "the last row counts without a final line feed";
    EXPECT_EQ(last->exchange, "BFO");
    // These are the two unreadable rows, one in the NSE list and one in the NFO list, as the
    // console line below counts them.
    EXPECT_FALSE(find(JOL->instrument_nsebse, "ODDTOKEN"));
    EXPECT_FALSE(find(JOL->instrument_nfobfo, "ODDSHORT"));
    EXPECT_TRUE(find(JOL->instrument_nsebse, "NIFTY 50")) << "the ordinary rows are all there";

    const QStringList lines = consoleLines();
    EXPECT_EQ(lines.filter("unreadable instrument rows").size(), 1);
    EXPECT_TRUE(lines.contains("Exchange Data: 2 unreadable instrument rows skipped (NSE 1, NFO 1, BSE 0, BFO 0)"))
        << Print_Console->plainText().toStdString();
    QMutexLocker g(&ns->lock);
    EXPECT_TRUE(ns->df1.isEmpty() && ns->df2.isEmpty()) << "the tables moved over, not copied";
}

TEST_F(BrokerShell, AFailedAttemptIsRetriedAfterTheIntervalWithALineOnStandardError) {
    stopExchangeDownload();
    env->sb().failNext("instruments", Kind::Transport, 1);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(startExchangeDownload());
    ExchangeDownloadWorker *w = exchangeDownload();
    QTest::qWait(200);
    EXPECT_TRUE(w->isRunning()) << "waiting its 10 s";
    // Has to reach a wait that has already begun: the 10 s in progress would outlast the 5 s
    // allowed below.
    w->setRetryIntervalMs(100);
    // Kept in a variable and checked after the capture has ended, so that a time-out does not
    // leave standard error captured for the tests that follow.
    const bool ended = QTest::qWaitFor([&] { return !w->isRunning(); }, 5000);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(w->succeeded());
    EXPECT_EQ(w->attempts(), 2);
    EXPECT_NE(err.find("Downloading Exchange Data, Please wait . . . ."), std::string::npos);
}

TEST_F(BrokerShell, AListCutInsideARowIsRetriedAsABrokenTransfer) {
    // The same tables a whole list gives on the download's day.
    const QByteArray whole = env->sb().instrumentCsv();
    // Built from the uncut text before the download starts, as the measure for what the third
    // attempt must deliver.
    const ExchangeTables expected = buildExchangeTables(whole, whole, whole, whole, Clock::today());
    stopExchangeDownload();
    // Two downloads end in the middle of a BANKNIFTY option row, their length announced
    // as sent: read as they stand they would lose the rest of BANKNIFTY and every
    // SENSEX and BANKEX row.
    env->sb().cutInstrumentLists(2);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(startExchangeDownload());
    ExchangeDownloadWorker *w = exchangeDownload();
    // Shortened at once, so that the two waits between three attempts fit into the 10 s below.
    w->setRetryIntervalMs(50);
    const bool ended = QTest::qWaitFor([&] { return !w->isRunning(); }, 10000);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(w->succeeded());
    EXPECT_EQ(w->attempts(), 3) << "each cut list fails its attempt";
    EXPECT_NE(err.find("Downloading Exchange Data, Please wait . . . ."), std::string::npos);
    // An attempt stops at its cut list: one download each, then the four of the third.
    EXPECT_EQ(count("instruments"), 6);
    int cut = 0;
    for (const SandboxRequest &r : env->sb().requests())
        cut += r.fault == "cut";
    EXPECT_EQ(cut, 2);
    QMutexLocker g(&ns->lock);
    ASSERT_EQ(ns->df1.size(), expected.cash.size());
    ASSERT_EQ(ns->df2.size(), expected.derivatives.size());
    EXPECT_EQ(ns->df2.last().tradingsymbol, expected.derivatives.last().tradingsymbol);
    int bankex = 0;
    // The BANKEX rows come after the cut, so finding options among them shows that the table was
    // filled from a whole list.
    for (const Instrument &r : ns->df2)
        bankex += r.name == "BANKEX" && r.instrument_type != "FUT";
    EXPECT_GT(bankex, 0);
}

TEST_F(BrokerShell, StoppingTheDownloadInterruptsItsWaitAndItsTransfer) {
    stopExchangeDownload();
    for (bool slowTransfer : {false, true}) {
        // Removes the transport errors left over from the first round, which would otherwise keep
        // the slow transfer from being reached.
        env->sb().clearFaults();
        if (slowTransfer)
            env->sb().setDelay("instruments", 1500);
        else
            env->sb().failNext("instruments", Kind::Transport, 100);
        ASSERT_TRUE(startExchangeDownload());
        ExchangeDownloadWorker *w = exchangeDownload();
        // After 300 ms the worker is either in its wait between attempts or still inside the 1500
        // ms transfer, depending on the round.
        QTest::qWait(300);
        ASSERT_TRUE(w->isRunning());
        QElapsedTimer t;
        t.start();
        JOL->Exchange_Data_Process->stopAndWait();
        // About 1200 ms of the transfer, or nearly 10 s of the wait, are still to come, so ending
        // in under 1000 ms proves that the stop cut it short.
        EXPECT_LT(t.elapsed(), 1000) << (slowTransfer ? "transfer" : "wait");
        EXPECT_FALSE(w->isRunning());
        // A stopped download must not pass for a finished one.
        EXPECT_FALSE(w->succeeded());
        stopExchangeDownload();
    }
}
