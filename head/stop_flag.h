#pragma once
// The process-wide stop flag of the four site loops and the refresh loop: 0 lets them go on,
// any other value makes each return at its next check. Written by QxHead (init_workers and
// stop_srv on the GUI thread, start_srv on the command thread), read by the loops' threads.
#include <atomic>

extern std::atomic<int> stop_flag;

// Set once the program has begun to close, and never cleared: from then on no site loop starts
// a service run, and a loop that holds a result the PLC has not taken stays to write it.
extern std::atomic<bool> closing_flag;

// A value for the flag that no earlier stop stored, so that a loop can tell the latest stop
// from one it saw before (never 0).
int next_stop();
