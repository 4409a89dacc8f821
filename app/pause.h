#pragma once
// Every wait between polls (motion waits, site and refresh loops) sleeps through here, so
// tests can run the loops fast and see the pauses they ask for.
#include <functional>

using PauseFn = std::function<void(int ms)>;

// Sleeps ms milliseconds; returns at once when the program quits (see set_quitting).
void pause_ms(int ms);
// Replaces the sleep (an empty function restores the real one). Set it before the threads
// that pause are started.
void set_pause(PauseFn fn);

// Program end: from set_quitting(true) on, every real pause returns at once (sleeping ones
// wake up) and the head's loops leave at their next step. Tests may set it back to false.
void set_quitting(bool on);
bool quitting();
