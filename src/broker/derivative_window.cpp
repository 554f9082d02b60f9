/*
 * Decides which derivatives are tradable, by expiry and symbol. The test on finished rows and the
 * window given to the list reader share droppedSensexFuture and kDays, which keeps the two in
 * step.
 */
#include "broker/derivative_window.h"

namespace DerivativeWindow {

bool droppedSensexFuture(std::string_view symbol, std::string_view instrumentType) {
    // "SENSEX24DECFUT" has a letter before "FUT" and stays; "SENSEX24D05FUT" has a digit there and
    // is dropped.
    const size_t n = symbol.size();
    return instrumentType == "FUT" && symbol.substr(0, 6) == "SENSEX" && n >= 4 && symbol.substr(n - 3) == "FUT" &&
           symbol[n - 4] >= '0' && symbol[n - 4] <= '9';
}

bool keeps(const Instrument &row, const QDate &today, const QDate &last) {
    // A row without an expiry is not kept.
    return row.expiry && *row.expiry >= today && *row.expiry <= last &&
           !droppedSensexFuture(row.tradingsymbol.view(), row.instrument_type.view());
}

bool keeps(const Instrument &row, const QDate &today) { return keeps(row, today, today.addDays(kDays)); }

InstrumentCsv::ExpiryWindow forScan(const QDate &today) {
    InstrumentCsv::ExpiryWindow w;
    w.first = today;
    w.last = today.addDays(kDays);
    w.drop = droppedSensexFuture;
    return w;
}

} // namespace DerivativeWindow
