#pragma once
// The main cycle's patience with a lost market-data connection: attempt n + 1 comes
// 3^n down passes after the previous one (the first after one pass), at most
// `maxAttempts` attempts, and the pass after the last attempt gives up.
enum class DownStep { Wait, Attempt, GiveUp };

// One down pass. On Attempt the attempt count has been raised and the pass counter
// reset; on Wait the pass counter has been raised; GiveUp changes nothing.
DownStep reconnectStep(int &attempts, int &delayCounter, int maxAttempts);

// 3^n, the passes to wait before attempt n + 1.
int reconnectWait(int attemptsMade);
