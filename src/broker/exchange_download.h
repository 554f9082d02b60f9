#pragma once
// The instrument download that start-up sets going: it fills the two tables of `ns`
// while the trader reads the login dialog.

// Starts the download; false when it could not be started.
bool startExchangeDownload();
