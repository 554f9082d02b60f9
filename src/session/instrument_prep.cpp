#include "session/instrument_prep.h"

#include "broker/derivative_window.h"
#include "broker/kite_app.h"
#include "broker/symbol_lookup.h"
#include "feed/kite_ticker.h"
#include "feed/kws_callbacks.h"
#include "feed/option_window.h"
#include "feed/tick_handler.h"
#include "shell/clock.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/print.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QMutexLocker>
#include <algorithm>

namespace {

// The codes the tables are split by, made once: comparing two codes is comparing a word.
const InstrumentCode kNfoFut("NFO-FUT"), kBfoFut("BFO-FUT"), kNfoOpt("NFO-OPT"), kBfoOpt("BFO-OPT");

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
    const QDate last = today.addDays(DerivativeWindow::kDays);
    const auto dropped = [&](const Instrument &r) { return !DerivativeWindow::keeps(r, today, last); };
    const auto first = std::find_if(table.cbegin(), table.cend(), dropped) - table.cbegin();
    if (first == table.size())
        return;  // nothing to drop: the table is not touched (nor copied)
    table.erase(std::remove_if(table.begin() + first, table.end(), dropped), table.end());
    // Giving the room back means a copy of the whole table: only worth it for much room.
    if (table.capacity() - table.size() > table.size() / 4)
        table.squeeze();
}

void prepareInstrumentTables() {
    // The download kept only the rows tradable on its day: this drops what expired since.
    narrowDerivativesInPlace(JOL->instrument_nfobfo, Clock::today());
    const InstrumentTable &all = JOL->instrument_nfobfo;
    QVector<int> fut, opt;
    opt.reserve(all.size());
    // The option rows' names and expiries, read while each row is at hand: the tick
    // handler finds an index's rows by them instead of walking the whole table again.
    std::vector<quint64> optKeys;
    optKeys.reserve(static_cast<size_t>(all.size()));
    for (int i = 0; i < all.size(); ++i) {
        const Instrument &row = all[i];
        if (row.segment == kNfoFut || row.segment == kBfoFut) {
            fut.push_back(i);
        } else if (row.segment == kNfoOpt || row.segment == kBfoOpt) {
            opt.push_back(i);
            optKeys.push_back(OptionChains::keyOf(row));
        }
    }
    opt.squeeze();
    JOL->fut_exchange_nfobfo = InstrumentRows(all, fut);
    JOL->opt_exchange_nfobfo = InstrumentRows(all, opt);
    // df_opt is the option table less five columns nobody reads from it: the same rows.
    JOL->df_opt = *JOL->opt_exchange_nfobfo;
    adoptOptionTable(optKeys);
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
