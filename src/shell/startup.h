#pragma once
// Start-up: from launch to the idle main window waiting for sign-in, then the event
// loop. Returns the process's exit status.
int run_jolvane();
