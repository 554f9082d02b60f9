/*
 * Builds the synthetic market the feed tests run on and brings the shared JOL, GUI, Win and
 * kws_nse globals into a state where tick batches can be processed. The same token functions serve
 * the subscriptions and the index ticks, so their tokens agree. SetUp fills the globals only after
 * the base fixture has started the shell, and TearDown releases the observer and the client before
 * the base fixture is torn down.
 */
#include "feed_fixture.h"

#include "shell/console.h"

#include <QComboBox>
#include <QMutexLocker>

namespace feedtest {

namespace {

QDate expiryOf(Leg l) { return l == NF ? kNiftyExpiry : l == BNF ? kBankExpiry : kSensexExpiry; }

int stepOf(Leg l) { return l == NF ? 50 : 100; }
int centreOf(Leg l) { return l == NF ? 24500 : l == BNF ? 51200 : 82000; }

} // namespace

qint64 optionToken(Leg l, const QDate &expiry, int strike, const QString &type) {
    // Each leg gets a block of ten million, the last digit of the expiry day picks a million
    // within it, and strike and side fill the rest. Two expiries of one leg therefore need
    // different last digits: 24 and 31 December give 4 and 1.
    return 40000000LL + l * 10000000LL + (expiry.day() % 10) * 1000000LL + strike * 2 + (type == "PE" ? 1 : 0);
}

QString optionSymbol(Leg l, const QDate &expiry, int strike, const QString &type) {
    return QString("%1%2%3%4").arg(indexInfo(l).name).arg(expiry.toString("yyMMdd")).arg(strike).arg(type);
}

Tick indexTick(qint64 token, double ltp, double open, double high, double low) {
    Tick t;
    t.instrument_token = token;
    t.last_price = ltp;
    t.open = open;
    t.high = high;
    t.low = low;
    t.close = open - 10;
    t.has_ohlc = true;
    return t;
}

Tick optionTick(qint64 token, double bid, double ask) {
    Tick t;
    t.instrument_token = token;
    t.last_price = (bid + ask) / 2;
    t.bid = bid;
    t.ask = ask;
    t.has_ohlc = true;
    t.has_depth = true;
    return t;
}

InstrumentTable optionTable() {
    InstrumentTable t;
    for (Leg l : ALL_LEGS) {
        for (const QDate &expiry : {expiryOf(l), expiryOf(l).addDays(7)}) {
            // Forty steps each side of the centre give 81 strikes, for NIFTY 22500 to 26500.
            for (int k = centreOf(l) - 40 * stepOf(l); k <= centreOf(l) + 40 * stepOf(l); k += stepOf(l)) {
                for (const char *type : {"CE", "PE"}) {
                    Instrument i;
                    i.instrument_token = optionToken(l, expiry, k, type);
                    i.tradingsymbol = optionSymbol(l, expiry, k, type);
                    i.name = indexInfo(l).name;
                    i.expiry = expiry;
                    i.strike = k;
                    i.instrument_type = type;
                    t.push_back(i);
                }
            }
        }
    }
    return t;
}

void FeedGrid::beforeStartup() { qputenv("JOL_AUDIO_PLAYER", "/bin/true"); }

void FeedGrid::SetUp() {
    // Frozen before the base SetUp so that startup already reads the fixed time.
    Clock::freeze(QDateTime(kToday, QTime(10, 0), Clock::zone()));
    StartedShell::SetUp();
    JOL->Ready_Once = false;
    JOL->your_user_id = "AB1234";
    QComboBox *i0 = Win->combo("I0");
    i0->clear();
    i0->addItems({"AB1234", "Settings", "Logout"});
    GUI->I0Status = "AB1234";
    JOL->oc_symbol = "NIFTY";
    JOL->SharedPVar = {{0, "NIFTY"}, {1, "NIFTY"}};
    JOL->MY_TRADE = "PAPER";
    for (Leg l : ALL_LEGS) {
        setExpiry(l, expiryOf(l));
        JOL->mkt[l].FUT_TF_Symbol = futSymbol(l);
        GUI->leg[l].FUT_EXP = "2026-12-29";
    }
    JOL->df_opt = optionTable();
    useFuture(false);
    kws_nse = new KiteTicker("key", "token", "AB1234", "ws://127.0.0.1:9");
    DeferredCalls::setObserver([this](const QString &name) { heard << name; });
}

void FeedGrid::TearDown() {
    // The observer captures this fixture, so it is removed before anything else is taken down.
    DeferredCalls::setObserver({});
    if (kws_nse) {
        kws_nse->close();
        delete kws_nse;
        kws_nse = nullptr;
    }
    StartedShell::TearDown();
}

void FeedGrid::setExpiry(Leg l, const QDate &expiry) {
    QComboBox *c = Win->combo(indexInfo(l).expiryCombo);
    const QString text = expiry.toString("yyyy-MM-dd");
    // In a non-editable combo setCurrentText selects only an existing entry, so a missing date is
    // added first.
    if (c->findText(text) < 0)
        c->addItem(text);
    c->setCurrentText(text);
}

void FeedGrid::useFuture(bool future) {
    JOL->JOL_OTU_option[1] = future ? "FUTURE" : "SPOT";
    // Held across clear and refill, so a reader taking the same lock cannot see a half-built map.
    QMutexLocker lock(&JOL->KWS_Subscribe_Lock);
    JOL->KWS_Subscribe_Tokens.clear();
    for (Leg l : ALL_LEGS) {
        if (future)
            JOL->KWS_Subscribe_Tokens[futToken(l)] = SubscribedToken{futSymbol(l)};
        JOL->KWS_Subscribe_Tokens[spotToken(l)] = SubscribedToken{indexInfo(l).feedSymbol};
    }
}

TickBatch FeedGrid::underlyings(double nifty, double bank, double sensex) const {
    const double level[] = {nifty, bank, sensex};
    TickBatch b;
    for (Leg l : ALL_LEGS) {
        const double v = level[l];
        b.push_back(indexTick(spotToken(l), v, v - 50, v + 100, v - 100));
        // At 24510 the NIFTY future trades at 24530 with open 24480, high 24630 and low 24430.
        b.push_back(indexTick(futToken(l), v + 20, v - 30, v + 120, v - 80));
    }
    return b;
}

TickBatch FeedGrid::optionQuotes() const {
    TickBatch b;
    for (const auto &[token, entry] : JOL->KWS_OPT_Tokens) {
        // The cast is there because % needs integers; strike 24450 gives 450 / 10, so ask 145 and
        // bid 144.5.
        const double ask = 100 + (static_cast<int>(entry.strike) % 1000) / 10.0;
        b.push_back(optionTick(token, ask - 0.5, ask));
    }
    return b;
}

QString FeedGrid::style(const QString &cell) const { return Win->cell(cell)->styleSheet(); }

QString FeedGrid::console() const { return Print_Console ? Print_Console->plainText() : QString(); }

} // namespace feedtest
