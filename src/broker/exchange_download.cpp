#include "broker/exchange_download.h"

// The download itself arrives with the broker gateway; until then there is nothing to start.
bool startExchangeDownload() { return true; }
