// The instrument tables: what the download keeps, what the sign-in narrows, and the
// symbol lookups on them.
#include "broker/exchange_download.h"
#include "broker/kite_app.h"
#include "broker/symbol_lookup.h"
#include "session/instrument_prep.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "support/shell_fixture.h"

#include <gtest/gtest.h>

namespace {

// Builds small instrument lists in memory and checks what is made of them: the merge of exchange
// downloads into a cash and a derivatives table, the narrowing of derivatives by expiry, and the
// lookups that fill trade symbols and tokens. The merge takes CSV text from list(), the later
// steps take Instrument rows made by row(). symbols() reduces a table to its trading symbols, so
// that one comparison covers both the rows kept and their order. The lookup tests work on the
// shared JOL, GUI and Win objects, so their fixture lays down its rows before each test.
Instrument row(const QString &symbol, const QString &name, std::optional<QDate> expiry = std::nullopt,
               const QString &type = "EQ", const QString &segment = "NSE", double strike = 0, qint64 token = 1) {
    Instrument r;
    r.instrument_token = token;
    r.tradingsymbol = symbol;
    r.name = name;
    r.expiry = expiry;
    r.instrument_type = type;
    r.segment = segment;
    r.strike = strike;
    return r;
}

template <typename Rows>
QStringList symbols(const Rows &t) {
    QStringList s;
    for (const Instrument &r : t)
        s << r.tradingsymbol.toString();
    return s;
}

// An instrument list of the given rows ("symbol/name/exchange"), after its header.
QByteArray list(const QStringList &rows) {
    QByteArray csv = "instrument_token,exchange_token,tradingsymbol,name,last_price,expiry,strike,tick_size,lot_size,"
                     "instrument_type,segment,exchange\n";
    int token = 1;
    for (const QString &r : rows) {
        // Each entry needs its three parts, because f[2] is read below. A slash inside a symbol or
        // name would shift the parts after it.
        const QStringList f = r.split('/');
        // One counter fills both token columns and the exchange fills both segment and exchange:
        // "TCS/TCS/NSE" as second entry gives 2,2,TCS,"TCS",0.0,,0.0,0.05,1,EQ,NSE,NSE. The three
        // texts go in by a single arg() call, so a percent sign in one of them is not taken for a
        // place marker.
        csv += QString("%1,%1,%2,\"%3\",0.0,,0.0,0.05,1,EQ,%4,%4\n").arg(token++).arg(f[0], f[1], f[2]).toUtf8();
    }
    return csv;
}

} // namespace

TEST(ExchangeTables, CashAndDerivativesAreFilteredAsTheDownloadKeepsThem) {
    // The four downloads of one list: each keeps its exchange's rows by its own rule.
    const QByteArray csv = list({"RELIANCE/RELIANCE/NSE", "3MINDIA/3M INDIA/NSE", "NIFTY 50/NIFTY 50/NSE",
                                 "ABC-N1/1ST ABC/NSE", "TCS/TCS/NSE", "NIFTY26DECFUT/NIFTY/NFO", "1NFO/1NFO/NFO",
                                 "SENSEX/SENSEX/BSE", "BSE500/BSE500/BSE", "BANKEX/BANKEX/BSE",
                                 "SENSEX26DECFUT/SENSEX/BFO", "BANKEX26DECFUT/BANKEX/BFO", "SOMETHING/OTHER/BFO",
                                 "USDINR/USDINR/CDS"});
    // All four arguments get the same mixed list, so a row let through by another exchange's rule
    // would show up as an extra or doubled symbol.
    const ExchangeTables t = buildExchangeTables(csv, csv, csv, csv);
    // Of the NSE rows, the two whose names begin with a digit are gone. Of the BSE rows, SENSEX
    // and BANKEX stay and BSE500 goes. NSE rows come before BSE rows.
    EXPECT_EQ(symbols(t.cash), (QStringList{"RELIANCE", "NIFTY 50", "TCS", "SENSEX", "BANKEX"}));
    // 1NFO stays although its name begins with a digit, so that rule is for cash only. The BFO row
    // named OTHER is left out, and the CDS row reaches neither table.
    EXPECT_EQ(symbols(t.derivatives), (QStringList{"NIFTY26DECFUT", "1NFO", "SENSEX26DECFUT", "BANKEX26DECFUT"}));
    // Five of the fourteen rows were left out by rule, yet none counts as skipped: leaving a row
    // out is not a failure to read it.
    EXPECT_EQ(t.skippedRows(), 0);
}

TEST(ExchangeTables, OnlyAnEmptyTableFailsTheAttempt) {
    const QByteArray cash = list({"NIFTY 50/NIFTY 50/NSE"});
    const QByteArray nfo = list({"NIFTY26DECFUT/NIFTY/NFO"});
    const QByteArray none = list({});
    // The sign-in needs both tables; a list that adds nothing to a table that has rows
    // from another list is no failure.
    EXPECT_THROW(buildExchangeTables(none, nfo, none, none), KiteException);
    // Cash rows from two lists do not make up for a derivatives table without rows.
    EXPECT_THROW(buildExchangeTables(cash, none, cash, none), KiteException);
    EXPECT_NO_THROW(buildExchangeTables(cash, nfo, none, none));
    EXPECT_NO_THROW(buildExchangeTables(none, nfo, list({"SENSEX/SENSEX/BSE"}), none));
    // Rows that cannot be read do not make a table.
    EXPECT_THROW(buildExchangeTables(cash, nfo.left(nfo.indexOf('\n') + 1) + "1,2,X,NFO\n", cash, cash), KiteException);
}

TEST(Narrowing, KeepsTodayToTodayPlus120DaysLessSensexFuturesWithDigitsBeforeFUT) {
    // Both ends of the window count. With today at 2026-12-14, the last day kept is 2027-04-13;
    // the day before today, the day after the end and a row without expiry all go.
    const QDate today(2026, 12, 14);
    const InstrumentTable t{
        row("NIFTY26DEC24500CE", "NIFTY", today, "CE", "NFO-OPT"),
        row("NIFTY_OLD", "NIFTY", today.addDays(-1), "CE", "NFO-OPT"),
        row("NIFTY_EDGE", "NIFTY", today.addDays(120), "PE", "NFO-OPT"),
        row("NIFTY_LATE", "NIFTY", today.addDays(121), "PE", "NFO-OPT"),
        row("NO_EXPIRY", "NIFTY", std::nullopt, "FUT", "NFO-FUT"),
        row("SENSEX26DECFUT", "SENSEX", today.addDays(3), "FUT", "BFO-FUT"),
        row("SENSEX2612FUT", "SENSEX", today.addDays(3), "FUT", "BFO-FUT"),
        row("SENSEX50260101FUT", "SENSEX", today.addDays(3), "FUT", "BFO-FUT"),
        row("SENSEX2612FUTX", "SENSEX", today.addDays(3), "FUT", "BFO-FUT"),
        row("SENSEX26D1280000CE", "SENSEX", today.addDays(3), "CE", "BFO-OPT"),
        row("BANKEX2612FUT", "BANKEX", today.addDays(3), "FUT", "BFO-FUT"),
    };
    // SENSEX2612FUT and SENSEX50260101FUT go for the digits right before the closing FUT.
    // SENSEX26DECFUT has letters there, SENSEX2612FUTX does not end in FUT, and BANKEX2612FUT is
    // of another underlying, so these stay.
    EXPECT_EQ(symbols(narrowDerivatives(t, today)),
              (QStringList{"NIFTY26DEC24500CE", "NIFTY_EDGE", "SENSEX26DECFUT", "SENSEX2612FUTX", "SENSEX26D1280000CE",
                           "BANKEX2612FUT"}));
}

TEST(FuturesSymbol, YearInTwoDigitsAndTheMonthInCapitals) {
    EXPECT_EQ(futuresSymbol("NIFTY", QDate(2023, 7, 27)), "NIFTY23JULFUT");
    EXPECT_EQ(futuresSymbol("BANKNIFTY", QDate(2023, 12, 28)), "BANKNIFTY23DECFUT");
    // The year is cut to its last two digits and keeps its leading zero: 2105 gives 05.
    EXPECT_EQ(futuresSymbol("SENSEX", QDate(2105, 1, 2)), "SENSEX05JANFUT");
    // An invalid date gives an empty symbol, not a half-built one such as NIFTYFUT.
    EXPECT_EQ(futuresSymbol("NIFTY", QDate()), "");
}

class LookupShell : public StartedShell {
protected:
    void SetUp() override {
        StartedShell::SetUp();
        JOL->instrument_nsebse = {row("NIFTY 50", "NIFTY 50", {}, "EQ", "INDICES", 0, 256265),
                                  row("NIFTY BANK", "NIFTY BANK", {}, "EQ", "INDICES", 0, 260105),
                                  row("NIFTY BANK", "NIFTY BANK", {}, "EQ", "INDICES", 0, 999)};
        const QDate exp(2026, 12, 17);
        // The _DUP row agrees with the one before it in name, expiry, type and strike, so only the
        // order of the table decides between them. BANKNIFTY has an option row but no future.
        JOL->instrument_nfobfo = {
            row("NIFTY26DECFUT", "NIFTY", QDate(2026, 12, 29), "FUT", "NFO-FUT", 0, 111),
            row("NIFTY26D1724500CE", "NIFTY", exp, "CE", "NFO-OPT", 24500.0, 1001),
            row("NIFTY26D1724500CE_DUP", "NIFTY", exp, "CE", "NFO-OPT", 24500.0, 1002),
            row("NIFTY26D1724500PE", "NIFTY", exp, "PE", "NFO-OPT", 24500.0, 1003),
            row("BANKNIFTY26D1724500CE", "BANKNIFTY", exp, "CE", "NFO-OPT", 24500.0, 1004),
        };
        GUI->leg[NF].FUT_EXP = "2026-12-29";
        GUI->leg[BNF].FUT_EXP = "2026-12-30";
        GUI->leg[SNX].FUT_EXP = "";
    }
};

TEST_F(LookupShell, SpotTokensAlwaysFuturesTokensOnlyWithTheFutureUnderlying) {
    JOL->JOL_OTU_option[1] = "SPOT";
    // No row has token 77, so an untouched value can be told from one looked up (111) and from one
    // not found (0).
    JOL->mkt[NF].FUT_Token = 77;
    NF_BNF_SNX_FUT_SYMBOL();
    EXPECT_EQ(JOL->mkt[NF].FUT_TF_Symbol, "NIFTY26DECFUT");
    EXPECT_EQ(JOL->mkt[BNF].FUT_TF_Symbol, "BANKNIFTY26DECFUT");
    EXPECT_EQ(JOL->mkt[NF].SPT_Token, 256265);
    EXPECT_EQ(JOL->mkt[BNF].SPT_Token, 260105) << "the first matching row wins";
    EXPECT_EQ(JOL->mkt[SNX].SPT_Token, 0) << "no SENSEX row: token 0";
    EXPECT_EQ(JOL->mkt[NF].FUT_Token, 77) << "SPOT leaves the futures tokens alone";

    // NIFTY26DECFUT is now looked up and gives 111. BANKNIFTY26DECFUT has no row and SENSEX has no
    // expiry set, so both get 0.
    JOL->JOL_OTU_option[1] = "FUTURE";
    NF_BNF_SNX_FUT_SYMBOL();
    EXPECT_EQ(JOL->mkt[NF].FUT_Token, 111);
    EXPECT_EQ(JOL->mkt[BNF].FUT_Token, 0);
    EXPECT_EQ(JOL->mkt[SNX].FUT_Token, 0);
}

TEST_F(LookupShell, OptionSymbolComesFromTheLegsOwnExpiryAndChoice) {
    // The item is added first because setCurrentText() on a combo that cannot be edited selects
    // only an entry it already has.
    Win->combo("B17")->addItem("2026-12-17");
    Win->combo("B17")->setCurrentText("2026-12-17");
    JOL->leg[NF].SharedPVar.type = "CE";
    JOL->leg[NF].SharedPVar.strike = 24500;
    SYMBOL_TO_TRADE("NIFTY");
    EXPECT_EQ(JOL->leg[NF].OPT_Trade_Symbol, "NIFTY26D1724500CE") << "the first of two matching rows";
    EXPECT_EQ(Win->text("C9"), "24500  CE");

    JOL->leg[NF].SharedPVar.type = "PE";
    // There is a put at 24500 but none at 24600, so a lookup that ignored the strike would wrongly
    // change the symbol here.
    JOL->leg[NF].SharedPVar.strike = 24600;
    SYMBOL_TO_TRADE("NIFTY");
    EXPECT_EQ(JOL->leg[NF].OPT_Trade_Symbol, "NIFTY26D1724500CE") << "not found: unchanged";
    EXPECT_EQ(Win->text("C9"), "24500  CE");
    EXPECT_TRUE(Print_Console->plainText().trimmed().endsWith("Not found matching SYMBOL_TO_TRADE (NIFTY)"));

    // BANKNIFTY's combo still shows its placeholder expiry: no match there.
    JOL->leg[BNF].SharedPVar.type = "CE";
    // The table has a BANKNIFTY call at this strike, so the expiry alone keeps it from being
    // found.
    JOL->leg[BNF].SharedPVar.strike = 24500;
    SYMBOL_TO_TRADE("BANKNIFTY");
    EXPECT_TRUE(JOL->leg[BNF].OPT_Trade_Symbol.isEmpty());
    EXPECT_TRUE(Print_Console->plainText().trimmed().endsWith("Not found matching SYMBOL_TO_TRADE (BANKNIFTY)"));
}
