/*
 * Resolves index, expiry and strike choices to instrument symbols and tokens by scanning the
 * instrument tables from the top, the first match winning. Results go into JOL, which must exist
 * with its tables filled before either lookup runs; the futures lookup also reads its expiries
 * from GUI.
 */
#include "broker/symbol_lookup.h"

#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/print.h"

QString futuresSymbol(const QString &index, const QDate &expiry) {
    static const char *const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    if (!expiry.isValid())
        return {};
    // The month table counts from 0 and month() from 1, so July reads months[6]; the year keeps
    // two digits, 2023 giving "23".
    return index + QString("%1").arg(expiry.year() % 100, 2, 10, QChar('0')) + months[expiry.month() - 1] + "FUT";
}

void NF_BNF_SNX_FUT_SYMBOL() {
    const bool future = JOL->JOL_OTU_option.value(1) == "FUTURE";
    for (Leg l : ALL_LEGS) {
        const IndexInfo &s = indexInfo(l);
        IndexMarket &m = JOL->mkt[l];
        m.FUT_TF_Symbol = futuresSymbol(s.name, QDate::fromString(GUI->leg[l].FUT_EXP, "yyyy-MM-dd"));
        // Cleared before the scan, so a failed search leaves 0 and not the token of an earlier
        // run.
        m.SPT_Token = 0;
        for (const Instrument &r : JOL->instrument_nsebse)
            if (r.tradingsymbol == QLatin1String(s.feedSymbol)) {
                m.SPT_Token = r.instrument_token;
                break;
            }
        // Without the FUTURE underlying, FUT_Token keeps whatever it held.
        if (!future)
            continue;
        m.FUT_Token = 0;
        if (m.FUT_TF_Symbol.isEmpty())
            continue;
        for (const Instrument &r : JOL->instrument_nfobfo)
            if (r.tradingsymbol == m.FUT_TF_Symbol) {
                m.FUT_Token = r.instrument_token;
                break;
            }
    }
}

void SYMBOL_TO_TRADE(const QString &oc_symbol) {
    const int li = legOf(oc_symbol);
    if (li < 0)
        return;
    const Leg l = static_cast<Leg>(li);
    const IndexInfo &s = indexInfo(l);
    const LegChoice &choice = JOL->leg[l].SharedPVar;
    // Without a window the date is invalid, so no contract with a valid expiry can match.
    const QDate expiry = QDate::fromString(Win ? Win->text(s.expiryCombo) : QString(), "yyyy-MM-dd");
    const QString shown = QString::number(choice.strike) + "  " + choice.type;
    for (const Instrument &r : JOL->instrument_nfobfo) {
        if (r.name == QLatin1String(s.name) && r.expiry && *r.expiry == expiry &&
            r.strike == static_cast<double>(choice.strike) && r.instrument_type == choice.type) {
            JOL->leg[l].OPT_Trade_Symbol = r.tradingsymbol.toString();
            if (Win)
                Win->setText(cellOf('C', l, Row::Input), shown);
            return;
        }
    }
    Print(QString("Not found matching SYMBOL_TO_TRADE (%1)").arg(s.name));
}
