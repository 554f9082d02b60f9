#include "session/instrument_prep.h"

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
#include <algorithm>
#include <cstring>

namespace {

// The codes the tables are split by, made once: comparing two codes is comparing a word.
const InstrumentCode kFut("FUT"), kNfoFut("NFO-FUT"), kBfoFut("BFO-FUT"), kNfoOpt("NFO-OPT"), kBfoOpt("BFO-OPT");

// A SENSEX future whose symbol has digits right before "FUT" (the weekly ones).
bool isDroppedSensexFuture(const Instrument &r) {
    if (r.instrument_type != kFut || !r.tradingsymbol.startsWith(QLatin1String("SENSEX")))
        return false;
    const char *s = r.tradingsymbol.data();
    const int n = r.tradingsymbol.size();
    return n >= 4 && std::memcmp(s + n - 3, "FUT", 3) == 0 && s[n - 4] >= '0' && s[n - 4] <= '9';
}

bool keptAt(const Instrument &r, const QDate &today, const QDate &last) {
    return r.expiry && *r.expiry >= today && *r.expiry <= last && !isDroppedSensexFuture(r);
}

QVector<QDate> expiriesOf(const InstrumentRows &rows, const QString &name) {
    const InstrumentName wanted(name);
    QVector<QDate> out;
    for (const Instrument &r : rows)
        if (r.name == wanted && r.expiry && !out.contains(*r.expiry))
            out.push_back(*r.expiry);
    std::sort(out.begin(), out.end());
    return out;
}


} // namespace

InstrumentTable narrowDerivatives(const InstrumentTable &table, const QDate &today) {
    InstrumentTable out = table;
    narrowDerivativesInPlace(out, today);
    return out;
}

void narrowDerivativesInPlace(InstrumentTable &table, const QDate &today) {
    const QDate last = today.addDays(120);
    const auto dropped = [&](const Instrument &r) { return !keptAt(r, today, last); };
    const auto first = std::find_if(table.cbegin(), table.cend(), dropped) - table.cbegin();
    if (first == table.size())
        return;  // nothing to drop: the table is not touched (nor copied)
    table.erase(std::remove_if(table.begin() + first, table.end(), dropped), table.end());
    // Giving the room back means a copy of the whole table: only worth it for much room.
    if (table.capacity() - table.size() > table.size() / 4)
        table.squeeze();
}

void prepareInstrumentTables() {
    narrowDerivativesInPlace(JOL->instrument_nfobfo, Clock::today());
    const InstrumentTable &all = JOL->instrument_nfobfo;
    QVector<int> fut, opt;
    opt.reserve(all.size());
    for (int i = 0; i < all.size(); ++i) {
        const InstrumentCode &segment = all[i].segment;
        if (segment == kNfoFut || segment == kBfoFut)
            fut.push_back(i);
        else if (segment == kNfoOpt || segment == kBfoOpt)
            opt.push_back(i);
    }
    opt.squeeze();
    JOL->fut_exchange_nfobfo = InstrumentRows(all, fut);
    JOL->opt_exchange_nfobfo = InstrumentRows(all, opt);
    // df_opt is the option table less five columns nobody reads from it: the same rows.
    JOL->df_opt = *JOL->opt_exchange_nfobfo;
}

void stopMarketFeed() {
    KiteTicker *ws = kws_nse;
    kws_nse = nullptr;
    delete ws;  // closes the connection and ends its thread
}

void prepareFeed() {
    if (!JOL->Ready_Once)
        return;
    for (Leg l : {SNX, BNF, NF}) {
        const QString name = indexInfo(l).name;
        JOL->fut_expiries_list = expiriesOf(JOL->fut_exchange_nfobfo.value_or(InstrumentRows()), name);
        GUI->leg[l].FUT_EXP =
            JOL->fut_expiries_list.isEmpty() ? QString() : JOL->fut_expiries_list.first().toString("yyyy-MM-dd");
        if (JOL->fut_expiries_list.isEmpty())
            Print(red(QString("No %1 future expires within 120 days").arg(name)));
        JOL->opt_expiries_list = expiriesOf(JOL->opt_exchange_nfobfo.value_or(InstrumentRows()), name);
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
        JOL->KWS_Subscribe_Tokens = std::move(map);
    }

    stopMarketFeed();
    kws_nse = marketFeedFor(*kite).release();
    connectFeed(kws_nse);
    static bool hooked = false;
    if (!hooked && QCoreApplication::instance()) {
        hooked = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { stopMarketFeed(); });
    }
    Clock::pause(1000);
    JOL->Ready_Once = false;
}
