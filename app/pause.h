#pragma once
// Every wait between polls (motion waits, site and refresh loops) sleeps through here, so
// tests can run the loops fast and see the pauses they ask for.
#include <functional>

class QThread;

using PauseFn = std::function<void(int ms)>;

// Sleeps ms milliseconds; returns at once when the program quits (see set_quitting). On the GUI
// thread and on the thread of the operator's commands the sleep is a local event loop, so that
// thread takes its events meanwhile: whatever it runs then must not start another such pause
// (QxPlc refuses its commands that wait). There an end of the thread's event loops from outside
// (the window closed, the thread stopped) ends the pause too and counts as set_quitting(true).
void pause_ms(int ms);
// The same, and it also ends once `woken` holds, which it looks at again whenever wake_pauses()
// is called (a Stop). On the GUI thread it sleeps as pause_ms does.
void pause_ms_until(int ms, const std::function<bool()> &woken);
// Makes every pause_ms_until in progress look at its condition again.
void wake_pauses();
// Replaces the sleep (an empty function restores the real one). Set it before the threads
// that pause are started.
void set_pause(PauseFn fn);

// Program end: from set_quitting(true) on, every real pause returns at once (sleeping ones
// wake up) and the head's loops leave at their next step. Tests may set it back to false.
void set_quitting(bool on);
bool quitting();

// Whether the caller runs on the GUI thread (the application object's thread).
bool on_gui_thread();

// The thread that runs the operator's commands (the head's, head/command_runner.h); null for none.
void set_command_thread(QThread *thread);
// Whether a pause of the calling thread takes the thread's events: the GUI thread's and the
// command thread's do.
bool pauses_take_events();
