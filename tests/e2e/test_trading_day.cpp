// A trading day per booking plan and trading mode, from sign-in to logout, checked
// through the broker's request log and book, the console and the exported PDF.
#ifdef JOL_HAVE_SANDBOX
#include "e2e/trading_day.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"

#include <QTest>
#include <iostream>
#include <gtest/gtest.h>

namespace {

struct Day {
    const char *name;
    QString plan;                               // G12
    int lots;                                   // lots the risk is typed for
    int caseNumber;                             // the trailing case the plan and lots give
    QVector<PathStep> path;                     // after the fill
    QVector<QPair<QString, int>> orders;        // side and lots, in order
    QStringList lines;                          // console lines (without their time) the day shows
    QString exitCell;                           // I13 at the end
};

// Target hits at +16 and +31 points trail the one lot to +15; back at +10 the
// underlying stop sells it.
Day oneLotTrails() {
    return {"OneLotTrailsTwoStepsToItsUnderlyingStop",
            "F ( P / L )",
            1,
            1,
            {{16, "SL is 1-Time Modified"}, {31, "SL is 2-Time Modified"}, {10, "Final P/L:"}},
            {{"BUY", 1}, {"SELL", 1}},
            {"U_SL Exit (Qty-1), Tried at:", "U_SL Taken (Qty-1), at:"},
            "SL HIT (U)"};
}

// Every lot goes at the first target that stands.
Day allLotsAtTheFirstTarget() {
    return {"AllLotsGoAtTheFirstTarget",
            "F ( P / L )-100%",
            3,
            6,
            {{16, "Final P/L:"}},
            {{"BUY", 3}, {"SELL", 3}},
            {"Target Hit in Underlaying:",
             "Book 100% (Qty-3), Tried at:", "Book 100% (Qty-3), Booked at:"},
            "EXITED (T)"};
}

// Half the lots held at each target until one is left, which trails to its stop:
// 4 lots book 2, then 1; the third target trails; back at +25 the last lot goes.
Day halfAtEachTarget() {
    return {"HalfTheLotsAtEachTarget",
            "F ( P / L )",
            4,
            2,
            {{16, "Half Profit (Qty-2), Booked at:"},
             {31, "Half Profit (Qty-1), Booked at:"},
             {46, "SL is 3-Time Modified"},
             {25, "Final P/L:"}},
            {{"BUY", 4}, {"SELL", 2}, {"SELL", 1}, {"SELL", 1}},
            {"U_SL Taken (Qty-1"},
            "SL HIT (U)"};
}

// A fifth of the lots bought at each of four targets: 5 lots book one lot four times;
// the last lot trails to its stop.
Day aFifthAtFourTargets() {
    return {"AFifthOfTheLotsAtFourTargets",
            "F ( P / L )-20%",
            5,
            3,
            {{16, "First 20% Profit (Qty-1), Booked at:"},
             {31, "Second 20% Profit (Qty-1), Booked at:"},
             {46, "Third 20% Profit (Qty-1), Booked at:"},
             {61, "Fourth 20% Profit (Qty-1), Booked at:"},
             {40, "Final P/L:"}},
            {{"BUY", 5}, {"SELL", 1}, {"SELL", 1}, {"SELL", 1}, {"SELL", 1}, {"SELL", 1}},
            {"U_SL Taken (Qty-1"},
            "SL HIT (U)"};
}

// A third of the lots bought at each of two targets: 5 lots book 2 and 2; the last
// lot trails to its stop.
Day aThirdAtTwoTargets() {
    return {"AThirdOfTheLotsAtTwoTargets",
            "F ( P / L )-33%",
            5,
            4,
            {{16, "(Qty-2), Booked at:", 1}, {31, "(Qty-2), Booked at:", 2}, {10, "Final P/L:"}},
            {{"BUY", 5}, {"SELL", 2}, {"SELL", 2}, {"SELL", 1}},
            {"U_SL Taken (Qty-1"},
            "SL HIT (U)"};
}

// Half the lots, then three tenths of the lots bought: 6 lots book 3, then 2; the
// last lot trails to its stop.
Day halfThenThreeTenths() {
    return {"HalfThenThreeTenthsOfTheLots",
            "F ( P / L )-50%",
            6,
            5,
            {{16, "(Qty-3), Booked at:"}, {31, "(Qty-2), Booked at:"}, {10, "Final P/L:"}},
            {{"BUY", 6}, {"SELL", 3}, {"SELL", 2}, {"SELL", 1}},
            {"U_SL Taken (Qty-1"},
            "SL HIT (U)"};
}

struct DayCase {
    Day day;
    bool real;
    bool expiryDay = false;  // NIFTY's nearest expiry is today: sign-in sets the 100 % plan
};

void PrintTo(const DayCase &c, std::ostream *os) {
    *os << c.day.name << (c.expiryDay ? " on expiry day" : "") << (c.real ? ", REAL" : ", PAPER");
}

class TradingDayPlan : public TradingDay, public ::testing::WithParamInterface<DayCase> {
protected:
    void beforeStartup() override {
        if (GetParam().expiryDay)
            env->sb().setExpiryToday("NIFTY");
    }
    void beforeSignIn() override {
        TradingDay::beforeSignIn();
        paperAndReal = GetParam().real;
    }
};

} // namespace

TEST_P(TradingDayPlan, FromSignInToLogout) {
    const Day &day = GetParam().day;
    const bool real = GetParam().real;
    if (GetParam().expiryDay) {
        EXPECT_TRUE(boxes.contains("Expiry Day (NIFTY)")) << boxes.join(", ").toStdString();
        EXPECT_EQ(Win->text("G12"), "F ( P / L )-100%");
    }
    if (real)
        switchToReal();
    chooseTimeFrame("3");
    // The stop level is the low of the last closed 3-minute candle the sandbox served.
    EXPECT_EQ(Win->text("G9"), Num::fixed2(lastClosedCandleLow("NIFTY 50")));
    chooseBookingPlan(day.plan);
    env->sb().clearRequests();
    const double liveBefore = env->sb().margins().live_balance;
    buyAtmCall(day.lots);
    walk(day.path);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Win->text("I13"), day.exitCell);

    // The console: the buy, the plan's own lines, one final result.
    const QString text = console();
    EXPECT_TRUE(text.contains(QString("NW-PO %1 Order (Qty-%2)").arg(symbol).arg(day.lots))) << text.toStdString();
    QStringList lines = day.lines;
    lines << QString("********  Started NIFTY Trailing Position ( C%1 )  ********").arg(day.caseNumber)
          << "********  Stopped NIFTY Trailing Position  ********";
    for (const QString &l : lines)
        EXPECT_TRUE(text.contains(l)) << l.toStdString();
    const QVector<double> results = finalResults();
    ASSERT_EQ(results.size(), 1) << text.toStdString();
    const double result = results[0];

    double balanceAtEnd = Num::round2(balanceAtStart + result);
    if (real) {
        const QVector<Placement> placed = placements();
        ASSERT_FALSE(placed.isEmpty());
        // The limit buy: the ask of 150 raised by the limit factor's 3 %, floored to the tick.
        EXPECT_EQ(placed[0].symbol, symbol);
        EXPECT_EQ(placed[0].exchange, "NFO");
        EXPECT_EQ(placed[0].product, "MIS");
        EXPECT_EQ(placed[0].price, "154.5");
        expectBrokerDay(env->sb(), placed, day.orders, indexInfo(NF).lotSize, result, liveBefore);
        // The status cycle's next balance read shows the broker's balance after the sale.
        balanceAtEnd = env->sb().margins().live_balance;
        EXPECT_TRUE(QTest::qWaitFor([&] { return Win->text("G17") == Num::fixed2(balanceAtEnd); }, 10000))
            << Win->text("G17").toStdString();
    } else {
        EXPECT_TRUE(placements().isEmpty()) << "paper trading sends no order";
        EXPECT_EQ(Win->text("G17"), Num::fixed2(balanceAtEnd));
    }

    // pdftotext gives the PDF's words with its own spacing and line breaks.
    const QString pdf = logout().simplified();
    // The PDF holds the day as the console showed it.
    EXPECT_TRUE(pdf.contains(QString("SQ-PO %1 Final P/L: %2").arg(symbol, Num::shortest(result)))) << pdf.toStdString();
    for (const QString &l : lines)
        EXPECT_TRUE(pdf.contains(l.simplified())) << l.toStdString();
    if (qEnvironmentVariableIsSet("JOL_E2E_DUMP"))
        std::cerr << console().toStdString() << "\n----- PDF\n" << pdf.toStdString() << std::endl;
    EXPECT_TRUE(pdf.contains("Live Balance: " + Num::shortest(balanceAtEnd) + " ***")) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains("End of Current Session Logs"));
    if (!real) {
        // A paper-only session keeps its balance: the start plus the day's result.
        const QStringList settings = settingsText().split('\n');
        ASSERT_GE(settings.size(), 2);
        EXPECT_EQ(settings[1], Num::fixed2(Num::round2(balanceAtStart + result)));
    }
}

INSTANTIATE_TEST_SUITE_P(Plans, TradingDayPlan,
                         ::testing::Values(DayCase{oneLotTrails(), false}, DayCase{oneLotTrails(), true},
                                           DayCase{halfAtEachTarget(), false}, DayCase{halfAtEachTarget(), true},
                                           DayCase{aFifthAtFourTargets(), false},
                                           DayCase{aFifthAtFourTargets(), true},
                                           DayCase{aThirdAtTwoTargets(), false}, DayCase{aThirdAtTwoTargets(), true},
                                           DayCase{halfThenThreeTenths(), false},
                                           DayCase{halfThenThreeTenths(), true},
                                           DayCase{allLotsAtTheFirstTarget(), false},
                                           DayCase{allLotsAtTheFirstTarget(), true},
                                           DayCase{allLotsAtTheFirstTarget(), false, true},
                                           DayCase{allLotsAtTheFirstTarget(), true, true}),
                         [](const ::testing::TestParamInfo<DayCase> &i) {
                             return std::string(i.param.day.name) + (i.param.expiryDay ? "OnExpiryDay" : "") +
                                    (i.param.real ? "_Real" : "_Paper");
                         });
#endif
