#pragma once
// The one-second status cycle, started at the end of sign-in.
void StatusJOL_UpdateFUT();
