#pragma once
// A started shell standing as if signed in: exchange clock frozen in market hours,
// expiry combos filled, a synthetic option table for the three indices, the spot and
// futures subscriptions, and an unconnected market-data client. Ticks are built here
// and handed to the tick handler directly.
#include "feed/deferred_calls.h"
#include "feed/kite_ticker.h"
#include "feed/tick_handler.h"
#include "shell/clock.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/tick.h"
#include "support/shell_fixture.h"

#include <QCoreApplication>
#include <QTest>
#include <QStringList>

namespace feedtest {

inline const QDate kToday(2026, 12, 17);
inline const QDate kNiftyExpiry(2026, 12, 24);
inline const QDate kBankExpiry(2026, 12, 29);
inline const QDate kSensexExpiry(2026, 12, 22);

// Spot and futures tokens by leg.
inline qint64 spotToken(Leg l) { return 256265 + 1000 * l; }
inline qint64 futToken(Leg l) { return 13000000 + 1000 * l; }
inline QString futSymbol(Leg l) { return QString(indexInfo(l).name) + "26DECFUT"; }
// An option's token and symbol in the synthetic table.
qint64 optionToken(Leg l, const QDate &expiry, int strike, const QString &type);
QString optionSymbol(Leg l, const QDate &expiry, int strike, const QString &type);

Tick indexTick(qint64 token, double ltp, double open, double high, double low);
Tick optionTick(qint64 token, double bid, double ask);

// Calls and puts of the three indices for the given expiries, strikes 50 (NIFTY) or
// 100 apart around typical levels.
InstrumentTable optionTable();

class FeedGrid : public StartedShell {
protected:
    void beforeStartup() override;
    void SetUp() override;
    void TearDown() override;

    void setExpiry(Leg l, const QDate &expiry);
    void useFuture(bool future);
    // One batch with every underlying at the given levels (futures 20 points above).
    TickBatch underlyings(double nifty = 24510, double bank = 51230, double sensex = 82040) const;
    // Quotes for every option subscribed so far: ask = 100 + (strike % 1000) / 10.
    TickBatch optionQuotes() const;
    void process(const TickBatch &batch) { Process_KWS_Ticks(batch); }
    // Runs the zero-delay single shots the cycles posted.
    // Lets the 0 ms single shots posted by a pass run.
    void settle() { QTest::qWait(50); }
    QString style(const QString &cell) const;
    QString console() const;

    QStringList heard;  // DeferredCalls observer
};

} // namespace feedtest
