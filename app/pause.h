#pragma once
// Every wait between polls (motion waits, site and refresh loops) sleeps through here, so
// tests can run the loops fast and see the pauses they ask for.
#include <functional>

using PauseFn = std::function<void(int ms)>;

void pause_ms(int ms);
// Replaces the sleep (an empty function restores the real one). Set it before the threads
// that pause are started.
void set_pause(PauseFn fn);
