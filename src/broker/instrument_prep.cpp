/*
 * Narrows the broker's derivative rows to near expiries, splits them into futures and options
 * tables, then fills each index's expiry choices and replaces the running market feed.
 * prepareInstrumentTables() has to come before prepareFeed(), which reads the tables it leaves in
 * JOL and finds no expiries without them. prepareFeed() does its work while JOL->Ready_Once is set
 * and clears the flag as its last step. The token map is swapped under KWS_Subscribe_Lock, and the
 * old feed is gone before the new one is taken from kite.
 */
#include "broker/instrument_prep.h"

#include "broker/kite_app.h"
#include "broker/symbol_lookup.h"
#include "feed/kite_ticker.h"
#include "feed/kws_callbacks.h"
#include "shell/clock.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/print.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QMutexLocker>
#include <QRegularExpression>
#include <algorithm>

namespace {

// A digit must stand right before the closing FUT: SENSEX25819FUT is dropped, SENSEX25AUGFUT
// stays.
bool isDroppedSensexFuture(const Instrument &r) {
    static const QRegularExpression digitsFut("\\dFUT$");
    return r.tradingsymbol.startsWith("SENSEX") && r.instrument_type == "FUT" &&
           digitsFut.match(r.tradingsymbol).hasMatch();
}

// Distinct dates in ascending order, so the first entry is the nearest expiry.
QVector<QDate> expiriesOf(const InstrumentTable &table, const QString &name) {
    QVector<QDate> out;
    for (const Instrument &r : table)
        if (r.name == name && r.expiry && !out.contains(*r.expiry))
            out.push_back(*r.expiry);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

InstrumentTable narrowDerivatives(const InstrumentTable &table, const QDate &today) {
    // Both ends count: with today 2025-01-01 the last date kept is 2025-05-01, and a row expiring
    // today stays.
    const QDate last = today.addDays(120);
    InstrumentTable out;
    for (const Instrument &r : table) {
        if (!r.expiry || *r.expiry < today || *r.expiry > last)
            continue;
        if (isDroppedSensexFuture(r))
            continue;
        out.push_back(r);
    }
    return out;
}

void prepareInstrumentTables() {
    JOL->instrument_nfobfo = narrowDerivatives(JOL->instrument_nfobfo, Clock::today());
    InstrumentTable fut, opt;
    for (const Instrument &r : JOL->instrument_nfobfo) {
        if (r.segment == "NFO-FUT" || r.segment == "BFO-FUT")
            fut.push_back(r);
        else if (r.segment == "NFO-OPT" || r.segment == "BFO-OPT")
            opt.push_back(r);
    }
    JOL->fut_exchange_nfobfo = fut;
    JOL->opt_exchange_nfobfo = opt;
    JOL->df_opt = opt;
}

void stopMarketFeed() {
    // The global is cleared before the delete, so code that looks at kws_nse meanwhile finds null.
    // With no feed running this does nothing.
    KiteTicker *ws = kws_nse;
    kws_nse = nullptr;
    delete ws;  // closes the connection and ends its thread
}

void prepareFeed() {
    if (!JOL->Ready_Once)
        return;
    for (Leg l : {SNX, BNF, NF}) {
        const QString name = indexInfo(l).name;
        // Both expiry lists in JOL are overwritten for each index; after the loop they hold those
        // of NF, the last one.
        JOL->fut_expiries_list = expiriesOf(JOL->fut_exchange_nfobfo.value_or(InstrumentTable()), name);
        GUI->leg[l].FUT_EXP =
            JOL->fut_expiries_list.isEmpty() ? QString() : JOL->fut_expiries_list.first().toString("yyyy-MM-dd");
        if (JOL->fut_expiries_list.isEmpty())
            Print(red(QString("No %1 future expires within 120 days").arg(name)));
        JOL->opt_expiries_list = expiriesOf(JOL->opt_exchange_nfobfo.value_or(InstrumentTable()), name);
        QStringList options;
        for (int i = 0; i < JOL->opt_expiries_list.size() && i < 5; ++i)
            options << JOL->opt_expiries_list[i].toString("yyyy-MM-dd");
        GUI->leg[l].expiryOptions = options;
        if (QComboBox *c = Win ? Win->combo(indexInfo(l).expiryCombo) : nullptr) {
            c->clear();
            c->addItems(options);
        }
    }

    NF_BNF_SNX_FUT_SYMBOL();

    {
        QMutexLocker lock(&JOL->KWS_Subscribe_Lock);
        // The futures first, then the indices: the order they are subscribed in.
        OrderedMap<qint64, SubscribedToken> map;
        if (JOL->JOL_OTU_option.value(1) == "FUTURE")
            for (Leg l : ALL_LEGS)
                map.emplace(JOL->mkt[l].FUT_Token, SubscribedToken{JOL->mkt[l].FUT_TF_Symbol, false, 0.0, QString(), QDate()});
        for (Leg l : ALL_LEGS)
            map.emplace(JOL->mkt[l].SPT_Token, SubscribedToken{indexInfo(l).feedSymbol, false, 0.0, QString(), QDate()});
        // Built aside and moved in whole, so a reader holding the lock sees the old map or the new
        // one.
        JOL->KWS_Subscribe_Tokens = std::move(map);
    }

    stopMarketFeed();
    kws_nse = kite->kws().release();
    connectFeed(kws_nse);
    static bool hooked = false;
    // Connected once per process, however often the feed is prepared; the handler reads kws_nse at
    // quit time, so it stops whichever feed is current.
    if (!hooked && QCoreApplication::instance()) {
        hooked = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { stopMarketFeed(); });
    }
    Clock::pause(1000);
    JOL->Ready_Once = false;
}
