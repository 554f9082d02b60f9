#pragma once
// The tag each real placement carries, so that its order is known as its own in the
// day's orders whatever became of the placement's answer: "J", the second of the day
// the session started at in base 36 (4 characters), and a base-36 counter of the
// session's placements (3 characters). Eight letters and digits, unique in the trading
// day unless two sessions start in the same second.
#include <QDateTime>
#include <QString>

namespace OrderTags {

// The tag of the session started at `startSecond` (of the day, 0 .. 86399) for its
// placement number `counter` (taken modulo 36^3).
QString make(int startSecond, int counter);

// Window thread: the session starts now (start-up); a session never started starts at
// its first tag.
void startSession(const QDateTime &at);
// The next placement's tag.
QString next();

} // namespace OrderTags
