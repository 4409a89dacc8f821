#pragma once
// Orderly shutdown: worker threads stopped with a bound, the log detached, libcurl released.
#include <QFile>
#include <QThread>

class QQmlApplicationEngine;

// Threads that run an event loop for the life of the process register here, so that
// shutdown can end them before the things they use go away.
void register_worker_thread(QThread *thread);

// Ends the registered threads, the last registered first, all within one bound; returns how
// many did not end.
int stop_worker_threads(unsigned long boundMs = 3000);

// Returns how many threads did not end: the caller must not return from main then, since they
// would run on while the process destroys what they use.
int shutdown_app(QQmlApplicationEngine *engine, QFile &logFile);

// The process's exit code when threads did not end at shutdown and the event loop's own code
// was 0: the close did not end cleanly.
inline constexpr int threads_left_exit_code = 3;
