// The counting rules of the main and status cycles: reconnection schedule, tick
// watchdog, round-trip batches, the status text, the ladder and D3's colours.
#include "feed/ladder.h"
#include "feed/status_rules.h"
#include "feed/ws_supervision.h"

#include <gtest/gtest.h>

namespace {

// reconnectStep changes both counters through its arguments, so the loop only has to replay the
// passes of a lost connection and note what each returns. The limit of 200 ends the loop should
// the step never give up.
TEST(Supervision, AttemptsAfterThreeToTheNPassesThenGivesUp) {
    int attempts = 0, counter = 0;
    QVector<int> attemptPasses;
    int gaveUpAt = 0;
    for (int p = 1; p <= 200 && !gaveUpAt; ++p) {
        switch (reconnectStep(attempts, counter, 5)) {
        case DownStep::Attempt:
            attemptPasses.push_back(p);
            break;
        case DownStep::GiveUp:
            gaveUpAt = p;
            break;
        case DownStep::Wait:
            break;
        }
    }
    // Attempt n, counted from 0, comes 3^n + 1 passes after the previous one: gaps of 2, 4, 10, 28
    // and 82 add up to 2, 6, 16, 44 and 126. The pass after the fifth attempt gives up.
    EXPECT_EQ(attemptPasses, (QVector<int>{2, 6, 16, 44, 126}));
    EXPECT_EQ(gaveUpAt, 127);
    EXPECT_EQ(attempts, 5);
    // Given up, it stays given up and the counters keep their values.
    EXPECT_EQ(reconnectStep(attempts, counter, 5), DownStep::GiveUp);
    EXPECT_EQ(attempts, 5);
    EXPECT_EQ(counter, 0);
}

// The functional flag tells the step that a batch has arrived; the step clears it, so the loop
// below counts tickless passes without touching it.
TEST(Watchdog, RestartOnThe121stTicklessPass) {
    bool functional = true;
    int check = 0;
    EXPECT_FALSE(watchdogStep(functional, check, false));  // the batch seen: count 0
    int firstRestart = 0;
    for (int p = 1; p <= 125; ++p)
        if (watchdogStep(functional, check, false) && !firstRestart)
            firstRestart = p;
    EXPECT_EQ(firstRestart, 121);
    EXPECT_TRUE(watchdogStep(functional, check, false));  // and on every further pass
    // An offline pass resets the count; a batch does too.
    EXPECT_FALSE(watchdogStep(functional, check, true));
    EXPECT_EQ(check, 0);
    check = 77;
    functional = true;
    EXPECT_FALSE(watchdogStep(functional, check, false));
    EXPECT_EQ(check, 0);
    EXPECT_FALSE(functional);
}

TEST(LatencyBatch, CompletesAtFifteenSamples) {
    QVector<double> samples;
    int counter = 0;
    for (int i = 0; i < 14; ++i) {
        // Samples are in seconds, results in milliseconds. Even i gives 0.250 and odd i 0.150,
        // seven of each.
        samples.push_back(i % 2 ? 0.150 : 0.250);
        EXPECT_FALSE(latencyBatchStep(samples, counter).complete);
    }
    samples.push_back(0.200);
    const LatencyBatchStep s = latencyBatchStep(samples, counter);
    ASSERT_TRUE(s.complete);
    EXPECT_DOUBLE_EQ(s.latency_ms, 200.0);  // 7 x 150 + 7 x 250 + 200, over 15
    // sample standard deviation with divisor 14: sqrt(14 x 50^2 / 14) = 50
    EXPECT_DOUBLE_EQ(s.jitter_ms, 50.0);
    EXPECT_TRUE(samples.isEmpty());
    EXPECT_EQ(counter, 0);
}

// The counter counts sampling passes, not samples: a failed query is played by calling the step
// without adding a sample. At 15 passes with 14 samples the batch still waits; the 16th pass
// discards it.
TEST(LatencyBatch, FourteenGoodThenTwoFailedDropsTheBatch) {
    QVector<double> samples;
    int counter = 0;
    for (int i = 0; i < 14; ++i) {
        samples.push_back(0.1);
        latencyBatchStep(samples, counter);
    }
    EXPECT_FALSE(latencyBatchStep(samples, counter).dropped);  // 15th sampling pass, failed query
    EXPECT_EQ(counter, 15);
    const LatencyBatchStep s = latencyBatchStep(samples, counter);  // 16th, failed too
    EXPECT_TRUE(s.dropped);
    EXPECT_FALSE(s.complete);
    EXPECT_TRUE(samples.isEmpty());
    EXPECT_EQ(counter, 0);
}

// The month comes from the expiry date and appears only for a future; an empty expiry drops the
// bracketed part.
TEST(StatusText, SpotAndFuture) {
    EXPECT_EQ(statusText(NF, false, "2027-01-28"), "NF\nUnderlaying\nSPOT");
    EXPECT_EQ(statusText(BNF, true, "2027-01-28"), "BNF\nUnderlaying\nFUTURE (Jan)");
    EXPECT_EQ(statusText(SNX, true, "2026-12-24"), "SNX\nUnderlaying\nFUTURE (Dec)");
    EXPECT_EQ(statusText(SNX, true, ""), "SNX\nUnderlaying\nFUTURE");
}

OptQuote quote(double strike, const char *type, double ask, const QDate &expiry) {
    OptQuote q;
    q.strike = strike;
    q.instrumentType = type;
    q.bid = ask - 0.5;
    q.ask = ask;
    q.expiry = expiry;
    return q;
}

TEST(Ladder, SideFillsOnlyWithAllThreeQuotes) {
    const QDate exp(2026, 12, 24);
    // Each row is strike, call delta, put delta.
    const QVector<LadderRow> table{{24450, 0.55, 0.45}, {24500, 0.5, 0.5}, {24550, 0.45, 0.55}};
    QMap<QString, OptQuote> q;
    q["NIFTY2612424450CE"] = quote(24450, "CE", 120.5, exp);
    q["NIFTY2612424500CE"] = quote(24500, "CE", 90.25, exp);
    q["NIFTY2612424450PE"] = quote(24450, "PE", 60, exp);
    q["NIFTY2612424500PE"] = quote(24500, "PE", 80, exp);
    q["NIFTY2612424550PE"] = quote(24550, "PE", 110, exp);
    q["NIFTY2613124550CE"] = quote(24550, "CE", 150, exp.addDays(7));  // another expiry
    // BANKNIFTY contains NIFTY without starting with it, so matching the index name anywhere in
    // the key would wrongly fill the missing 24550 call.
    q["BANKNIFTY26D2424550CE"] = quote(24550, "CE", 5, exp);          // another index

    LadderSide calls;
    // Marker values that show a failed fill leaves the caller's side untouched.
    calls.strike = {1, 2, 3};
    EXPECT_FALSE(fillLadderSide(q, "NIFTY", exp, table, "CE", calls));
    EXPECT_EQ(calls.strike, (std::array<int, 3>{1, 2, 3}));  // kept

    LadderSide puts;
    ASSERT_TRUE(fillLadderSide(q, "NIFTY", exp, table, "PE", puts));
    EXPECT_EQ(puts.strike, (std::array<int, 3>{24450, 24500, 24550}));
    EXPECT_EQ(puts.ask, (std::array<double, 3>{60, 80, 110}));
    EXPECT_EQ(puts.delta, (std::array<double, 3>{0.45, 0.5, 0.55}));

    // Supplies the one call missing for this index and expiry, after which the same side fills and
    // its marker values are replaced.
    q["NIFTY2612424550CE"] = quote(24550, "CE", 70, exp);
    ASSERT_TRUE(fillLadderSide(q, "NIFTY", exp, table, "CE", calls));
    EXPECT_EQ(calls.ask, (std::array<double, 3>{120.5, 90.25, 70}));
    EXPECT_EQ(calls.delta, (std::array<double, 3>{0.55, 0.5, 0.45}));

    // A strike table of two rows fills nothing.
    EXPECT_FALSE(fillLadderSide(q, "NIFTY", exp, table.mid(0, 2), "CE", calls));
}

// The background compares the value with its open. The border is black for spot and, for a future,
// compares the value with the spot: above green, equal yellow, below red. A future at 101 with
// open 100 and spot 101 is thus green with a yellow border.
TEST(Ladder, UnderlyingCellColours) {
    auto style = [](double u, double open, double spot, bool fut) {
        return underlyingCellStyle(underlyingColors(u, open, spot, fut));
    };
    EXPECT_EQ(style(101, 100, 0, false), "background-color:green; color:white; border: 3px solid black;");
    EXPECT_EQ(style(99, 100, 0, false), "background-color:red; color:white; border: 3px solid black;");
    EXPECT_EQ(style(100, 100, 0, false), "background-color:yellow; color:black; border: 3px solid black;");
    EXPECT_EQ(style(101, 100, 101, true), "background-color:green; color:white; border: 3px solid yellow;");
    EXPECT_EQ(style(101, 100, 100, true), "background-color:green; color:white; border: 3px solid green;");
    EXPECT_EQ(style(99, 100, 100, true), "background-color:red; color:white; border: 3px solid red;");
}

} // namespace
