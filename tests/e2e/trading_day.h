#pragma once
// A trader's day against the in-process sandbox broker, driven through the real main
// window: sign-in with the saved token through the login dialog, the candles loaded,
// the ladder filled, the stop level of the last 3-minute candle, the risk typed, a
// strike click, the limit buy and its fill, the trailing passes through the targets of
// a scripted price path (sandbox price steps: index and option quote together), the
// exit, the final result and the logout that exports the console to PDF.
//
// What happened is read from witnesses outside the program's state: the sandbox's
// request log, order book, positions and margins; the console text; the exported PDF
// read back with pdftotext; Settings.txt.
#ifdef JOL_HAVE_SANDBOX
#include "support/signed_in_sandbox.h"

#include <QString>
#include <QStringList>
#include <QVector>

// One order as the broker received it (a POST to /orders in the request log).
struct Placement {
    QString side;    // BUY or SELL
    int quantity = 0;  // units
    QString symbol, exchange, product, price;
};

// One step of a price path: the underlying `offset` points from the entry reference
// and the option's bid moved with it by the leg's delta; the program has acted on the
// step once the console holds `needle` (`count` times in all).
struct PathStep {
    double offset = 0;
    QString needle;
    int count = 1;
};

class TradingDay : public SignedInSandbox {
protected:
    void beforeSignIn() override;
    void SetUp() override;
    void TearDown() override;

    // --- the trader's actions
    // I16 answered Yes: Refresh reads the broker's balances and trading goes REAL.
    void switchToReal();
    // H0: "3" puts the last closed 3-minute candle's low and high into G9 and I9.
    void chooseTimeFrame(const QString &frame);
    // G12 pressed until it shows `plan`.
    void chooseBookingPlan(const QString &plan);
    // H16 to rupees if needed, then the amount typed into H17.
    void typeRiskInRupees(double rupees);
    // Sets up and clicks the ATM call of NIFTY so that the entry cycle sizes `lots`:
    // the underlying held 40 to 90 points above the chart stop (on a strike plus 10),
    // the option held at 149.50 / 150.00, the risk typed for `lots` and a half; then
    // waits for the fill's trailing banner.
    void buyAtmCall(int lots);
    // Holds the underlying and the option's quote in one sandbox step and waits until
    // a batch after it has reached the program.
    void move(double underlying, double bid, double ask);
    // Walks the path from the entry reference, waiting for each step's needle.
    void walk(const QVector<PathStep> &path);
    // I0 "Logout", the confirmation answered Yes; returns the exported PDF's text.
    QString logout();

    // --- waits and readings of the witnesses
    static bool waitConsole(const QString &needle, int count = 1, int ms = 20000);
    QVector<Placement> placements() const;
    // The final results of the session's legs, as the console's SQ-PO lines give them.
    static QVector<double> finalResults();
    // The low of the newest 3-minute candle of an index that has closed by now, from
    // the sandbox's own history.
    double lastClosedCandleLow(const QString &spotSymbol) const;
    static QString settingsText();
    // Every modal box's title, in the order they came.
    QStringList boxes;

    // What the entry set up.
    double reference = 0;  // the underlying held at the click (the entry reference)
    double chartStop = 0;  // G9 at the click
    double delta = 0;      // the ATM call's delta on the ladder
    QString symbol;        // the option bought
    int strike = 0;
    double balanceAtStart = 0;  // G17 before the buy
};

// What the broker paid and took for the orders: their sales less their purchases, at
// their average prices.
double brokerCash(const QVector<SandboxOrder> &orders);

// The standard checks of a REAL day: the orders at the broker are exactly `expected`
// (side and lots, in order, whole lots of `lotSize`), each was sent once and ended
// COMPLETE, the position is flat, and the margins moved by the console's final result.
void expectBrokerDay(SandboxBroker &sb, const QVector<Placement> &placed, const QVector<QPair<QString, int>> &expected,
                     int lotSize, double finalResult, double liveBalanceBefore);
#endif
