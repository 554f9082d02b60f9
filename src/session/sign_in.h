#pragma once
// The sign-in: from the profile menu's "Manual Login" / "Browser Login" to a running
// session (or, when the token or the user id does not check out, the end of the run).
#include <QJsonObject>
#include <QString>
#include <optional>

// Run by the profile menu; runs itself again every 1000 ms until the login dialog's
// Login, then carries out the sign-in once. The sign-in goes on in steps: its broker
// reads (token checks, latency probe, profile, balances) run on the broker worker and
// their waits on the event loop, so the window keeps repainting and the console shows
// each failed try; signInDone() tells when it has got through.
void TT_Login();

// How the check of the broker's profile against the user id entered ends. A profile
// that could not be read, or that names no user id, is a failure that blames the token
// or the user id; another user id, or a latency probe whose last answer had no data, is
// one without that line.
enum class ProfileCheck { Passed, Failed, FailedTokenOrUserId };
ProfileCheck checkProfile(const std::optional<QJsonObject> &profile, const QString &enteredUserId,
                          bool probeAnswered);

// True once the sign-in has been carried out (successfully) in this run.
bool signInDone();

// The end of a failed sign-in: the clip, the closing banner, every window closed and
// the event loop ended with a non-zero status.
void failSignIn();

// Tears down what the sign-in and the download started (tests, shutdown).
void brokerShutdown();
