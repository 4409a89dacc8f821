#pragma once
// Orderly shutdown: worker threads stopped with a bound, the log detached, libcurl released.
#include <QFile>
#include <QThread>

#include <functional>

class QQmlApplicationEngine;

// Threads that run an event loop for the life of the process register here, so that
// shutdown can end them before the things they use go away.
void register_worker_thread(QThread *thread);

// The thread that sends the machine's Stop, registered as the others are: the screen may take a
// Stop until that thread has ended, and a Stop under way is waited for until `ownBoundMs` (its
// own bound), before the threads registered earlier (the link's) end. `runLeft` runs, on the
// calling thread, what was asked of the thread too late for it to run.
void register_stop_thread(QThread *thread, unsigned long ownBoundMs = 0, std::function<void()> runLeft = {});

// Ends the registered threads, the last registered first, all within one bound but for the
// Stop's (its own, and the threads before it get at least kAfterStopMs after it); returns how
// many did not end. With `serve`, on the GUI thread, that thread's events are taken until the
// Stop's thread has ended, and the input queued by then is served before the threads registered
// before it (the link's, which closes the port) end: a Stop pressed until then goes out, and
// while `stopHeld` says its press waits for its release, that is waited for, kStopReleaseMs at
// most. The settings writer ends after them all, with a bound of its own (app/disk_after.h).
int stop_worker_threads(unsigned long boundMs = 3000, bool serve = false, const std::function<bool()> &stopHeld = {});

// The screen of `engine` (null for none) takes the machine's Stop, and nothing else, until the
// Stop's thread has ended; the screen goes after every thread. Returns how many threads did not
// end: the caller must not return from main then, since they would run on while the process
// destroys what they use.
int shutdown_app(QQmlApplicationEngine *engine, QFile &logFile);

// The process's exit code when threads did not end at shutdown and the event loop's own code
// was 0: the close did not end cleanly.
inline constexpr int threads_left_exit_code = 3;
