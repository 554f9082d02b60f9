#pragma once
// The instrument list the sandbox serves, generated for its "today": the indices,
// some equities, the futures and the weekly options of NIFTY, BANKNIFTY and SENSEX,
// a few rows that the program must filter out, and (with the full-size switch) about
// 115,000 rows like the real list, with index contracts expiring years out (about a
// fifth of the derivative rows beyond 120 days).
#include "market.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

namespace sandbox {

struct Instrument {
    quint32 token = 0;
    QString tradingsymbol;
    QString name;
    QDate expiry;        // invalid: none
    double strike = 0.0;
    double tickSize = 0.05;
    int lotSize = 0;
    QString type;        // EQ, FUT, CE, PE
    QString segment;     // INDICES, NSE, NFO-FUT, NFO-OPT, BSE, BFO-FUT, BFO-OPT, CDS-FUT ...
    QString exchange;    // NSE, BSE, NFO, BFO, CDS, MCX
    int underlying = -1; // Market underlying whose walk prices it
    bool isIndex() const { return (token & 0xFF) == 9; }
};

struct InstrumentList {
    QDate date;
    bool full = false;
    QString expiryToday;   // index given an expiry on `date`
    QStringList omitted;   // exchanges left out of the list
    bool oddRows = false;  // the odd rows below are in the text
    QVector<Instrument> rows;
    QHash<quint32, int> byToken;
    QHash<QString, int> bySymbol;  // exchange-independent; the generated symbols are unique
    QByteArray csv;

    const Instrument *token(quint32 t) const;
    const Instrument *symbol(const QString &s) const;
};

// The index underlyings the generator and the feed know, in Market order:
// 0 NIFTY, 1 BANKNIFTY, 2 SENSEX, 3 BANKEX; stocks follow.
void registerUnderlyings(Market &m);
int underlyingOfIndexName(const QString &name);  // "NIFTY", "NIFTY 50", "BANKNIFTY" ... -1 if none

struct IndexDef {
    const char *key;         // NIFTY
    const char *spotSymbol;  // NIFTY 50
    quint32 spotToken;
    const char *spotExchange;
    const char *derivExchange;  // NFO / BFO
    int lotSize;
    int expiryWeekday;       // 1 Monday .. 7 Sunday
    bool weeklyOptions;
};
const QVector<IndexDef> &indexDefs();

// Weekly expiries of an index from `today` on: every expiry weekday up to 120 days
// after today and the first one beyond.
QVector<QDate> weeklyExpiries(const IndexDef &def, const QDate &today);
QDate monthlyExpiry(int year, int month, int weekday);  // last such weekday of the month

InstrumentList generateInstruments(Market &market, const QDate &today, bool full, const QString &expiryToday,
                                   const QStringList &omitExchanges = QStringList(), bool oddRows = false);

// Rows that a CSV reader must take care with, appended to the list's text (not to its
// rows: the market never quotes them): an NSE row whose quoted name holds a comma and a
// doubled quote, an NFO future with empty price and tick fields, an NSE row whose token
// is not a number, an NFO row of eleven fields, and last a BFO BANKEX future without the
// final line feed. Two of them cannot be read (one NSE, one NFO); the symbols are
// ODDCOMMA, ODDEMPTY26FUT, ODDTOKEN, ODDSHORT and BANKEXODDFUT.
QByteArray oddInstrumentRows(const QDate &today);

// Symbol of an option the way the broker writes it: monthly "NIFTY26DEC24500CE",
// weekly "NIFTY2612924500CE" (month 1-9, O, N, D).
QString optionSymbol(const QString &name, const QDate &expiry, bool monthly, double strike, const QString &type);
QString futureSymbol(const QString &name, const QDate &expiry);

} // namespace sandbox
