#pragma once
// The composition root: start-up wires the subsystems together (timer functions,
// cell handlers, the tick bridge) and brings the program from launch to the idle
// main window waiting for sign-in; shutdown takes it apart again.

// The program's main(): makes the application object, runs start-up and the event
// loop, and returns the process's exit status.
int run_jolvane(int argc, char **argv);

// The settings Qt takes only before the application object exists, as the program
// makes them: the libraries' warnings left out, high-DPI pixmaps, and the windows
// drawn by the raster engine alone. The benchmarks that measure the program's window
// make them too, so that they measure what the trader runs.
void setApplicationAttributes();

// Start-up on an existing application object, up to (not including) the event loop.
// False after a failed start (its lines already written to standard output); the
// process must then end with a non-zero status and no window is shown.
bool startup();

// Tears down what start-up made (the windows, the records, the broker client), so a
// test can start again in the same process.
void shutdown();
