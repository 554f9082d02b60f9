#pragma once
// The checks the fuzz targets run on each input, shared with the replay test
// (tests/fuzz/test_reader_replays.cpp) so that the two cannot drift. Each reads the
// input as the program reads that kind of outside input, holds what it got to what a
// second way of reading the same input gives, and returns the first disagreement (an
// empty text when there is none). A crash, an exception other than the reader's own or
// a sanitizer finding is the other way a check fails.
#include <QByteArray>
#include <string>

namespace ReaderCheck {

// The broker's instrument list (CSV).
std::string instrumentList(const QByteArray &input);
// The day's orders answer.
std::string dayOrders(const QByteArray &input);
// A placement's (or cancellation's) answer.
std::string orderAnswer(const QByteArray &input);
// The positions answer, as the positions check reads it.
std::string positions(const QByteArray &input);
// The balance (margins) answer.
std::string margins(const QByteArray &input);
// The historical candles answer.
std::string candles(const QByteArray &input);
// The browser login's cookies.txt.
std::string cookies(const QByteArray &input);
// Etoken.txt.
std::string tokenFile(const QByteArray &input);
// Settings.txt.
std::string settingsFile(const QByteArray &input);
// A market-data websocket frame.
std::string wireFrame(const QByteArray &input);

} // namespace ReaderCheck
