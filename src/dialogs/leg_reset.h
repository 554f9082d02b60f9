#pragma once
// Ending a leg or its entry request inside the system, shared by the entry cycle, the
// Order Problem box and the trailing cycles.
#include <functional>

// Ends the leg's entry request: no buy order (its slot released, no limit tried), no
// leg choice, the expiry combo open again, the strike buttons plain, nothing armed.
// A slot released while its placement's outcome was unknown reads the day's orders
// before its next placement. The rows keep what they show for the trader.
void clearEntryRequest(int leg);

// Set by the wiring (the strike buttons are the commands', above this folder): paints
// every strike button plain, as clearEntryRequest() does. Until set, nothing is painted.
void setStrikeButtonsPlainPainter(std::function<void()> paint);

// The fields every end of an open leg resets: the leg flag off and its trail
// stopped, delta back to 0.6, no trading symbol, no exit order, no manual exit
// request, no pending target booking; and the index's Order Problem box closed. The
// trailing cycles call it when the exit order completes or is rejected, or when the
// broker holds no position (a rejected booking order clears TROrder_id instead and
// keeps the exit request, so it does not use this).
void endLegInSystem(int leg);

// The Order Problem box's YES: drops the index's trade inside the system without any
// broker request, whatever is pending there is left to the trader. An open leg (leg
// flag set, trail running) ends as "CANCELLED" with the manual-control line; otherwise
// the entry request is dropped (clearEntryRequest).
// Balances, costs, quantities, prices, targets and the booking-order id stay.
void dropLegInSystem(int leg);
