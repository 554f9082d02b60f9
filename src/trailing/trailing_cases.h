#pragma once
// The trailing cycles that manage an open leg, started by the entry cycle 1000 ms
// after the fill: case 1 to 6 of each index.
#include <QString>

// Starts the named case ("NIFTY_C1Tr" .. "SENSEX_C6Tr") for a leg; one engine serves
// all eighteen names.
void startTrailingCase(int leg, int caseNumber);
QString trailingCaseName(int leg, int caseNumber);
