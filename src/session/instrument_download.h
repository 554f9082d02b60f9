#pragma once
// The run's instrument download, as the sign-in flow uses it: start-up sets it going,
// the login dialog waits for it (and starts it again when it ended without both
// tables), Cancel and the end of the run stop it. The download itself, a worker with a
// broker client of its own, is the broker's (broker/exchange_download.h).
#include "broker/exchange_download.h"

// Starts the download and records it in JOL->Exchange_Data_Process; false when it
// could not be started. A download that is still recorded is stopped first.
bool startExchangeDownload();
// The recorded download (nullptr when none).
ExchangeDownloadWorker *exchangeDownload();
// Waits for the recorded download, forgets it and clears JOL->Exchange_Data_Process.
void finishExchangeDownload();
// Stops the recorded download at once and forgets it.
void stopExchangeDownload();
