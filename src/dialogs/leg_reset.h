#pragma once
// Ending a leg inside the system, shared by the Order Problem box and the trailing
// cycles.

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
// the entry request is dropped: its buy-order fields, the leg choice and the entry
// flag are cleared, the expiry combo enabled and the strike buttons repainted.
// Balances, costs, quantities, prices, targets and the booking-order id stay.
void dropLegInSystem(int leg);
