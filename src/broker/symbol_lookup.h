#pragma once
// Lookups in the instrument tables that the sign-in prepares.
#include <QDate>
#include <QString>

// The futures symbol of an index and expiry: NIFTY, 2023-07-27 -> "NIFTY23JULFUT".
QString futuresSymbol(const QString &index, const QDate &expiry);

// For NIFTY, BANKNIFTY and SENSEX: the nearest future's symbol (from the futures
// expiries of GUI), the spot token (from the cash table) and, with the FUTURE
// underlying only, the future's token (from the derivatives table). 0 when not found.
void NF_BNF_SNX_FUT_SYMBOL();

// The trading symbol of the option that the leg of `oc_symbol` ("NIFTY", "BANKNIFTY",
// "SENSEX") chose: its expiry combo's date, the strike and type of its leg choice. Sets
// the leg's OPT_Trade_Symbol and strike cell (C9 to C11), or prints
// "Not found matching SYMBOL_TO_TRADE (<index>)" and leaves both.
void SYMBOL_TO_TRADE(const QString &oc_symbol);
