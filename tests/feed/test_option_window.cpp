// The option window and the strike ladder rows: which three strikes an index offers
// at each spacing, their deltas, and where the step gives up.
#include "feed/option_window.h"
#include "shell/clock.h"
#include "shell/numbers.h"
#include "shell/qel_jol.h"

#include <gtest/gtest.h>

namespace {

const QDate kExpiry(2026, 12, 24);

// Calls and puts of `name` from `from` to `to` in steps of `step`, tokens unique.
InstrumentTable chain(const QString &name, const QDate &expiry, int from, int to, int step, qint64 tokenBase) {
    InstrumentTable t;
    qint64 token = tokenBase;
    for (int k = from; k <= to; k += step) {
        for (const char *type : {"CE", "PE"}) {
            Instrument i;
            i.instrument_token = token++;
            i.tradingsymbol = QString("%1X%2%3").arg(name).arg(k).arg(type);
            i.name = name;
            i.expiry = expiry;
            i.strike = k;
            i.instrument_type = type;
            t.push_back(i);
        }
    }
    return t;
}

InstrumentTable bigTable() {
    InstrumentTable t = chain("NIFTY", kExpiry, 22000, 27000, 50, 1000);
    t += chain("BANKNIFTY", kExpiry, 45000, 58000, 100, 100000);
    t += chain("SENSEX", kExpiry, 75000, 90000, 100, 200000);
    return t;
}

QVector<double> strikesOf(const QVector<OptionRow> &rows) {
    QVector<double> out;
    for (const OptionRow &r : rows)
        out.push_back(r.strike);
    return out;
}

const std::map<int, int> &offsets() {
    static const QEL_JOL jol(nullptr);
    return jol.index_offsets;
}

QVector<double> ladder(Leg leg, int spacing, double underlying, int doe = 5) {
    const InstrumentTable t = bigTable();
    const QVector<OptionRow> list = strikeList(t, indexInfo(leg).name, kExpiry);
    return strikesOf(ladderRows(optionWindow(list, underlying, doe), leg, spacing, offsets()));
}

struct LadderCase {
    Leg leg;
    int spacing;
    double underlying;
    QVector<double> strikes;
};

class LadderStrikes : public ::testing::TestWithParam<LadderCase> {};

TEST_P(LadderStrikes, PicksItmAtmOtm) {
    const LadderCase &c = GetParam();
    EXPECT_EQ(ladder(c.leg, c.spacing, c.underlying), c.strikes)
        << indexInfo(c.leg).name << " spacing " << c.spacing << " at " << c.underlying;
}

INSTANTIATE_TEST_SUITE_P(
    EverySpacing, LadderStrikes,
    ::testing::Values(
        // NIFTY 50: the neighbours of the ATM; exactly between two strikes the lower is the ATM.
        LadderCase{NF, 50, 24510, {24450, 24500, 24550}}, LadderCase{NF, 50, 24525, {24450, 24500, 24550}},
        LadderCase{NF, 50, 24526, {24500, 24550, 24600}},
        // NIFTY above 50: the outer strikes land on multiples of 100 either way.
        LadderCase{NF, 100, 24550, {24500, 24550, 24600}}, LadderCase{NF, 100, 24600, {24500, 24600, 24700}},
        LadderCase{NF, 100, 24575, {24500, 24550, 24600}},
        LadderCase{NF, 200, 24600, {24400, 24600, 24800}}, LadderCase{NF, 200, 24650, {24500, 24650, 24800}},
        LadderCase{NF, 300, 24600, {24300, 24600, 24900}}, LadderCase{NF, 300, 24550, {24300, 24550, 24800}},
        LadderCase{NF, 400, 24600, {24200, 24600, 25000}}, LadderCase{NF, 400, 24650, {24300, 24650, 25000}},
        LadderCase{NF, 500, 24550, {24100, 24550, 25000}}, LadderCase{NF, 500, 24600, {24100, 24600, 25100}},
        LadderCase{NF, 500, 24625, {24100, 24600, 25100}},
        // BANKNIFTY and SENSEX: s / 100 rows either side.
        LadderCase{BNF, 100, 51200, {51100, 51200, 51300}}, LadderCase{BNF, 100, 51250, {51100, 51200, 51300}},
        LadderCase{BNF, 200, 51200, {51000, 51200, 51400}}, LadderCase{BNF, 300, 51200, {50900, 51200, 51500}},
        LadderCase{BNF, 400, 51249, {50800, 51200, 51600}}, LadderCase{BNF, 500, 51200, {50700, 51200, 51700}},
        LadderCase{SNX, 100, 82050, {81900, 82000, 82100}}, LadderCase{SNX, 200, 82000, {81800, 82000, 82200}},
        LadderCase{SNX, 500, 82051, {81600, 82100, 82600}}));

TEST(OptionWindow, DeltasFollowRowAndDaysToExpiry) {
    const InstrumentTable t = bigTable();
    const QVector<OptionRow> list = strikeList(t, "NIFTY", kExpiry);
    // Full window: the ATM stands at row 11 with 0.5 on both sides; the lowest row has
    // the table's row 0 (0.72 with four or more days), its put 0.28.
    const OptionWindow full = optionWindow(list, 24500, 6);
    ASSERT_EQ(full.rows.size(), 23);
    EXPECT_EQ(full.atm, 11);
    EXPECT_EQ(full.rows[11].strike, 24500);
    EXPECT_DOUBLE_EQ(full.rows[11].CE_Delta, 0.5);
    EXPECT_DOUBLE_EQ(full.rows[11].PE_Delta, 0.5);
    EXPECT_DOUBLE_EQ(full.rows[0].CE_Delta, 0.72);
    EXPECT_DOUBLE_EQ(full.rows[0].PE_Delta, 0.28);
    // Row 10 (the ITM call at spacing 50) by days to expiry; a past expiry counts as DX.
    const std::pair<int, double> byDays[] = {{0, 0.6}, {1, 0.58}, {2, 0.57}, {3, 0.56}, {4, 0.55}, {30, 0.55}, {-1, 0.55}};
    for (const auto &[doe, delta] : byDays) {
        const OptionWindow w = optionWindow(list, 24500, doe);
        EXPECT_DOUBLE_EQ(w.rows[10].CE_Delta, delta) << doe << " days";
        EXPECT_DOUBLE_EQ(w.rows[10].PE_Delta, Num::round2(1 - delta)) << doe << " days";
    }
    // The ladder rows carry the window's deltas: ITM call 0.55 / OTM put 0.45 at row 10.
    const QVector<OptionRow> rows = ladderRows(full, NF, 50, offsets());
    ASSERT_EQ(rows.size(), 3);
    EXPECT_DOUBLE_EQ(rows[0].CE_Delta, 0.55);
    EXPECT_DOUBLE_EQ(rows[0].PE_Delta, 0.45);
    EXPECT_DOUBLE_EQ(rows[2].CE_Delta, 0.45);
    EXPECT_DOUBLE_EQ(rows[2].PE_Delta, 0.55);
}

TEST(OptionWindow, ShortWindowAtTheEndOfTheList) {
    const InstrumentTable t = bigTable();
    const QVector<OptionRow> list = strikeList(t, "NIFTY", kExpiry);
    // Five strikes below the ATM: the window starts at the lowest strike and its rows
    // take the delta table from row 0, so the ATM does not get 0.5.
    const OptionWindow w = optionWindow(list, 22250, 6);
    EXPECT_EQ(w.rows.first().strike, 22000);
    EXPECT_EQ(w.atm, 5);
    EXPECT_EQ(w.rows.size(), 17);
    EXPECT_DOUBLE_EQ(w.rows[5].CE_Delta, 0.62);
    // Spacing 50 at the very end of the list gives two rows, not a failure.
    EXPECT_EQ(strikesOf(ladderRows(optionWindow(list, 21000, 6), NF, 50, offsets())), (QVector<double>{22000, 22050}));
    EXPECT_EQ(strikesOf(ladderRows(optionWindow(list, 27100, 6), NF, 50, offsets())), (QVector<double>{26950, 27000}));
    // Spacing 500 there: the positions count from the trimmed window's lowest row, and
    // the last lies beyond its end.
    EXPECT_THROW(ladderRows(optionWindow(list, 22000, 6), NF, 500, offsets()), FeedStepError);
    EXPECT_THROW(ladderRows(optionWindow(list, 27000, 6), NF, 500, offsets()), FeedStepError);
    // A spacing the index does not offer.
    EXPECT_THROW(ladderRows(optionWindow(list, 24500, 6), NF, 150, offsets()), FeedStepError);
    EXPECT_THROW(ladderRows(optionWindow(list, 24500, 6), BNF, 50, offsets()), FeedStepError);
}

TEST(OptionWindow, StrikeListNeedsExactlyACallAndAPut) {
    InstrumentTable t = chain("NIFTY", kExpiry, 24000, 24200, 50, 1);
    t += chain("NIFTY", kExpiry.addDays(7), 24000, 24500, 50, 500);  // another expiry
    t += chain("NIFTYNXT50", kExpiry, 24000, 24500, 50, 900);        // another name
    // 24100 loses its put; 24150 gets a stray row of another type.
    t.erase(std::remove_if(t.begin(), t.end(),
                           [](const Instrument &i) { return i.strike == 24100 && i.instrument_type == "PE" && i.name == "NIFTY" && i.expiry == kExpiry; }),
            t.end());
    Instrument odd = t[0];
    odd.strike = 24150;
    odd.instrument_type = "FUT";
    t.push_back(odd);
    const QVector<OptionRow> list = strikeList(t, "NIFTY", kExpiry);
    EXPECT_EQ(strikesOf(list), (QVector<double>{24000, 24050, 24200}));
    for (const OptionRow &r : list) {
        EXPECT_TRUE(r.ce_symbol.toString().endsWith("CE"));
        EXPECT_TRUE(r.pe_symbol.toString().endsWith("PE"));
        EXPECT_TRUE(r.ce_symbol.toString().contains(QString::number(r.strike)));
        EXPECT_NE(r.ce_token, r.pe_token);
    }
    EXPECT_THROW(optionWindow(strikeList(t, "NIFTY", kExpiry.addDays(1)), 24000, 3), FeedStepError);
}

TEST(OptionWindow, ChainsCacheFollowsTheTable) {
    InstrumentTable t = bigTable();
    OptionChains chains;
    EXPECT_EQ(strikesOf(chains.strikes(t, "BANKNIFTY", kExpiry)), strikesOf(strikeList(t, "BANKNIFTY", kExpiry)));
    EXPECT_TRUE(chains.strikes(t, "BANKNIFTY", kExpiry.addDays(1)).isEmpty());
    // Changing the table in place: the next lookup sees the change.
    t.erase(std::remove_if(t.begin(), t.end(), [](const Instrument &i) { return i.name == "BANKNIFTY" && i.strike == 51200; }),
            t.end());
    EXPECT_FALSE(strikesOf(chains.strikes(t, "BANKNIFTY", kExpiry)).contains(51200));
    // A whole new table too.
    t = chain("BANKNIFTY", kExpiry, 50000, 50200, 100, 7);
    EXPECT_EQ(strikesOf(chains.strikes(t, "BANKNIFTY", kExpiry)), (QVector<double>{50000, 50100, 50200}));
}

TEST(OptionWindow, AnAdoptedTableChangedAfterwardsIsGroupedAgain) {
    InstrumentTable t = bigTable();
    OptionChains chains;
    std::vector<quint64> keys;
    for (const Instrument &r : t)
        keys.push_back(OptionChains::keyOf(r));
    chains.adopt(t, keys);
    const QVector<double> before = strikesOf(chains.strikes(t, "BANKNIFTY", kExpiry));
    EXPECT_EQ(before, strikesOf(strikeList(t, "BANKNIFTY", kExpiry)));
    ASSERT_TRUE(before.contains(51200));
    // The rows move in place: the handed-over keys no longer fit them.
    t.erase(std::remove_if(t.begin(), t.end(), [](const Instrument &i) { return i.name == "BANKNIFTY" && i.strike == 51200; }),
            t.end());
    EXPECT_EQ(strikesOf(chains.strikes(t, "BANKNIFTY", kExpiry)), strikesOf(strikeList(t, "BANKNIFTY", kExpiry)));
    // Keys that are not the table's (one short) are not used.
    keys.pop_back();
    chains.adopt(t, keys);
    EXPECT_EQ(strikesOf(chains.strikes(t, "BANKNIFTY", kExpiry)), strikesOf(strikeList(t, "BANKNIFTY", kExpiry)));
}

TEST(OptionWindow, ChainsOfAMixedTableAreTheStrikeListsOfEachNameAndExpiry) {
    // Names and expiries interleaved, as a table that is not sorted; and a selection of
    // its rows, as the sign-in hands the options on.
    InstrumentTable t;
    for (int week = 0; week < 3; ++week) {
        t += chain("SENSEX", kExpiry.addDays(7 * week), 80000, 81000, 100, 300000 + 1000 * week);
        t += chain("NIFTY", kExpiry.addDays(7 * week), 24000, 24500, 50, 1000 * week + 1);
        t += chain("BANKNIFTY", kExpiry.addDays(7 * week), 52000, 52500, 100, 100000 + 1000 * week);
    }
    Instrument future = t[0];
    future.instrument_type = "FUT";
    future.expiry.reset();
    t.push_back(future);
    QVector<int> everyOther;
    for (int i = 0; i < t.size(); i += 2)
        everyOther.push_back(i);
    for (const bool adopted : {false, true})
    for (const InstrumentRows &rows : {InstrumentRows(t), InstrumentRows(t, everyOther)}) {
        SCOPED_TRACE(adopted ? "keys handed over" : "keys read off the rows");
        OptionChains chains;
        if (adopted) {
            std::vector<quint64> keys;
            for (const Instrument &r : rows)
                keys.push_back(OptionChains::keyOf(r));
            chains.adopt(rows, keys);
        }
        for (const char *name : {"NIFTY", "BANKNIFTY", "SENSEX", "MIDCPNIFTY"})
            for (int week = -1; week < 4; ++week) {
                const QDate e = kExpiry.addDays(7 * week);
                const QVector<OptionRow> expected = strikeList(rows, name, e);
                const QVector<OptionRow> &got = chains.strikes(rows, name, e);
                ASSERT_EQ(got.size(), expected.size()) << name << " " << week;
                for (int i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(got[i].strike, expected[i].strike);
                    EXPECT_EQ(got[i].ce_token, expected[i].ce_token);
                    EXPECT_EQ(got[i].pe_symbol, expected[i].pe_symbol);
                }
            }
    }
    EXPECT_EQ(strikeList(t, "NIFTY", kExpiry.addDays(7)).size(), 11);
    EXPECT_TRUE(strikeList(InstrumentRows(t, everyOther), "NIFTY", kExpiry).isEmpty())
        << "every other row: calls only, no strike has both";
}

TEST(OptionWindow, DaysToExpiry) {
    const QDateTime now(QDate(2026, 12, 17), QTime(10, 0), Clock::zone());
    EXPECT_EQ(daysToExpiry(now, QDate(2026, 12, 17)), 0);
    EXPECT_EQ(daysToExpiry(now, QDate(2026, 12, 18)), 1);
    EXPECT_EQ(daysToExpiry(now, QDate(2026, 12, 19)), 2);
    EXPECT_EQ(daysToExpiry(now, QDate(2026, 12, 24)), 7);
    EXPECT_EQ(daysToExpiry(now, QDate(2026, 12, 16)), -1);
    EXPECT_EQ(daysToExpiry(QDateTime(QDate(2026, 12, 17), QTime(23, 59, 59), Clock::zone()), QDate(2026, 12, 18)), 1);
}

} // namespace
