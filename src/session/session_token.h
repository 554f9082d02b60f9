#pragma once
// The session token: Etoken.txt, the token dialog, the browser cookie file and the two
// sequences that verify the token in force and obtain new ones after refusals.
#include "session/cookie_file.h"

#include <QString>
#include <functional>
#include <optional>

class KiteApp;
class QObject;

// Writes Etoken.txt: the user id and a line feed, then the token without one. Atomic,
// readable and writable by the owner only. False (with a red console line) on failure.
bool writeTokenFile(const QString &path, const QString &user_id, const QString &token);

// Broker worker: a client for the token in force reaches the broker (its first
// request, to the REST root). Empty when it does; why not otherwise (also without a
// client).
std::optional<QString> reachOnce(KiteApp *client);

// A token as it may be used: not empty, and only A-Z a-z 0-9 + / = _ -.
bool isValidToken(const QString &token);
// A user id as it may be used: not empty, letters and digits only.
bool isValidUserId(const QString &user_id);

// The token dialog; the typed text, or an empty text after Cancel or close.
QString get_enctoken();

enum class TokenCheck {
    Accepted,  // a check found the token in force good
    Refused,   // the third refusal: the sequence gave up
    NoAnswer,  // the broker could not be asked (12 failed checks in a row)
};

// Verify the token in force and, after each refusal (at most three in all), obtain a
// new one: typed (manual), or from the cookie file at the first refusal and typed at
// the second (browser). Called by the sign-in after it has built `kite` from
// `enctoken`, set User_Prv_Etoken to it and My_try to 0. The checks run on the broker
// worker and the waits after a failed try (5 s, with a console line each) on the event
// loop; `done` gets the outcome on the window thread. Nothing happens any more once
// `context` is gone.
void Verify_Manual_Enctoken(QObject *context, std::function<void(TokenCheck)> done);
void Verify_Browser_Enctoken(QObject *context, std::function<void(TokenCheck)> done);
