#pragma once
// The instrument tables and the feed start at sign-in.
#include "shell/records.h"

// The derivatives that can be traded: expiry from today to today + 120 days (both
// included), less the SENSEX futures whose symbol has digits right before "FUT".
InstrumentTable narrowDerivatives(const InstrumentTable &table, const QDate &today);
// The same in place, keeping the order; a table with nothing to drop is left as it is.
void narrowDerivativesInPlace(InstrumentTable &table, const QDate &today);

// Every sign-in: narrows JOL->instrument_nfobfo and selects its futures and option
// rows (fut_exchange_nfobfo, opt_exchange_nfobfo, df_opt) without copying them.
void prepareInstrumentTables();

// The first sign-in of the run (while JOL->Ready_Once is set): expiry lists and combos,
// futures symbols and tokens, the subscription map, the market-data client connected on
// its own thread (then a 1 s pause).
void prepareFeed();

// Closes and deletes the market-data client (kws_nse).
void stopMarketFeed();
