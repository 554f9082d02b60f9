#pragma once
// Session tokens the program has taken in (from Etoken.txt, the token dialog or the
// cookie file), so that no console line, PDF copy or standard-error line shows one.
// Every text that leaves the program through those sinks is masked here.
#include <QString>
#include <QStringList>

// The token start-up puts in place when there is none; it is no secret.
constexpr const char *PLACEHOLDER_TOKEN = "Zelkin";

namespace Secrets {

// Remembers a token for the rest of the run (any thread). Empty texts and the
// placeholder are ignored.
void remember(const QString &token);

// The text with every remembered token, and each of `extra`, replaced by "********".
// A token of 16 characters or more is replaced wherever it stands; a shorter one
// only where it stands whole (no letter or digit right before or after it), so a
// short token cannot blank out ordinary words and numbers.
QString mask(const QString &text, const QStringList &extra = {});

// Forgets every remembered token (tests that start again).
void forget();

} // namespace Secrets
