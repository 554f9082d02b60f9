#pragma once
// The trading symbol of the option a leg's request chose: looked up among the
// derivative instruments by the index, the expiry in the index's expiry combo, the
// strike and the option type of the leg choice.
#include <QString>

// Stores the symbol in the leg's OPT_Trade_Symbol and shows "strike  type" in the
// leg's strike cell (C9 ..); when no option matches it prints
// "Not found matching SYMBOL_TO_TRADE (NIFTY)" and changes nothing.
void SYMBOL_TO_TRADE(const QString &indexName);
