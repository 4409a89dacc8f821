#pragma once
// Orderly shutdown: worker threads stopped with a bound, the log detached, libcurl released.
#include <QFile>
#include <QThread>

class QQmlApplicationEngine;

// Threads that run an event loop for the life of the process register here, so that
// shutdown can end them before the things they use go away.
void register_worker_thread(QThread *thread);

// The thread that sends the machine's Stop, registered as the others are: the screen may take a
// Stop while the threads registered after it end.
void register_stop_thread(QThread *thread);

// Ends the registered threads, the last registered first, all within one bound; returns how
// many did not end. With `serve`, on the GUI thread, that thread's events are taken while the
// threads registered after the Stop's end, so that a Stop pressed then still goes out; not from
// the Stop's thread's own end on, when a press would have nothing left to run it. The settings
// writer ends after them all, with a bound of its own (app/disk_after.h).
int stop_worker_threads(unsigned long boundMs = 3000, bool serve = false);

// The screen of `engine` (null for none) takes the machine's Stop, and nothing else, until the
// Stop's thread has ended; the screen goes after every thread. Returns how many threads did not
// end: the caller must not return from main then, since they would run on while the process
// destroys what they use.
int shutdown_app(QQmlApplicationEngine *engine, QFile &logFile);

// The process's exit code when threads did not end at shutdown and the event loop's own code
// was 0: the close did not end cleanly.
inline constexpr int threads_left_exit_code = 3;
