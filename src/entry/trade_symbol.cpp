/*
 * Resolves the strike and type chosen for a leg to a trading symbol by scanning the instrument
 * records, where the first full match wins and ends the search. Without a leg for the name, a
 * trading state or a window it returns without printing.
 */
#include "entry/trade_symbol.h"

#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/print.h"

#include <QDate>

void SYMBOL_TO_TRADE(const QString &indexName) {
    const int l = legOf(indexName);
    if (l < 0 || !JOL || !Win)
        return;
    const Leg leg = static_cast<Leg>(l);
    LegFields &f = JOL->leg[leg];
    const QDate expiry = QDate::fromString(Win->text(indexInfo(leg).expiryCombo), "yyyy-MM-dd");
    const double strike = f.SharedPVar.strike;
    const QString type = f.SharedPVar.type;
    for (const Instrument &row : JOL->instrument_nfobfo) {
        // The expiry is optional, so it is tested before it is read. The strike is compared
        // exactly, with no tolerance.
        if (row.name == indexName && row.expiry && *row.expiry == expiry && row.strike == strike &&
            row.instrument_type == type) {
            f.OPT_Trade_Symbol = row.tradingsymbol;
            Win->setText(cellOf('C', leg, Row::Input), QString("%1  %2").arg(f.SharedPVar.strike).arg(type));
            return;
        }
    }
    Print(QString("Not found matching SYMBOL_TO_TRADE (%1)").arg(indexName));
}
