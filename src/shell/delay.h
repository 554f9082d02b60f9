#pragma once
// The shared pause before a retry: the caller's next step comes `seconds` later. It
// holds the window thread (no nested event loop), like every broker request does.
void QEL_Delay(int seconds);
