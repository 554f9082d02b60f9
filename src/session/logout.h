#pragma once
// The logout, from the profile menu's "Logout" (or the main cycle's forced logout,
// which picks that item): the question, the balances stored, the closing lines, the
// PDF and the end of the run. Also the profile menu's refill, which the sign-in and
// the logout share.

// Empties the profile menu I0 and fills it again from I0options; its change handler
// runs for both steps and leaves I0Status at the first item.
void refillI0();

// The logout question and, on Yes, the end of the run. While its question is open a
// second call does nothing: one answer decides. A paper-only session's new opening
// balance still waiting for Refresh is dropped on Yes, with a console line, before
// the balances are stored.
void confirm_logout();
// The logout question is open (the cycles go on under it).
bool logoutQuestionOpen();
