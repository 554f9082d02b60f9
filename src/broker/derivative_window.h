#pragma once
// Which derivatives the program can trade: those expiring from today to today + 120
// days (both included), less the SENSEX futures whose symbol has digits right before
// "FUT" (the weekly ones). The download applies it while it scans the lists, so the
// rows beyond it are never converted; the sign-in applies it again to the table, which
// drops only what expired since the download.
#include "broker/instrument_csv.h"
#include "shell/records.h"

#include <QDate>
#include <string_view>

namespace DerivativeWindow {

constexpr int kDays = 120;

// A SENSEX future whose symbol has digits right before "FUT".
bool droppedSensexFuture(std::string_view symbol, std::string_view instrumentType);

// The row is one the program can trade on `today`.
bool keeps(const Instrument &row, const QDate &today);
// The same with the window's last day (today + kDays) worked out once.
bool keeps(const Instrument &row, const QDate &today, const QDate &last);

// The same rule for the list reader (InstrumentCsv::findRows).
InstrumentCsv::ExpiryWindow forScan(const QDate &today);

} // namespace DerivativeWindow
