#pragma once
// Orderly shutdown: worker threads stopped with a bound, the log detached, libcurl released.
#include <QFile>
#include <QThread>
#include <functional>

class QQmlApplicationEngine;
class StopOnlyInput;

// Threads that run an event loop for the life of the process register here, so that
// shutdown can end them before the things they use go away.
void register_worker_thread(QThread *thread);

// The thread that sends the machine's Stop, registered as the others are: the screen may take a
// Stop until that thread has ended, and a Stop under way is waited for until `ownBoundMs` (its
// own bound), before the threads registered earlier (the link's) end. What is asked of it once
// it has ended runs where it is asked (head/command_runner.h). `giveUp`, on the GUI thread, when
// that thread has not ended within its bound: what is queued there, and what is asked of it from
// then on, is said as not sent rather than left unrun.
void register_stop_thread(QThread *thread, unsigned long ownBoundMs = 0, std::function<void()> giveUp = {});

// Ends the registered threads, the last registered first, all within one bound but for the
// Stop's (its own, and the threads before it get at least kAfterStopMs after it); returns how
// many did not end. With `serve`, on the GUI thread, that thread's events are taken until the
// Stop's thread has ended, and then the input that `serve` lets through, until a look at it
// takes no press or release of the Stop, before the threads registered before it (the link's, which
// closes the port) end: every Stop pressed until then goes out, and a press that waits for its
// release waits kStopReleaseMs at most. The settings writer ends after them all, with a bound
// of its own (app/disk_after.h); then what the disk refused is tried once more and each file
// that keeps changes not on disk is said (app/settings_image.h). A click that came meanwhile, the
// window still up, is taken then and says that its Stop was not sent.
int stop_worker_threads(unsigned long boundMs = 3000, StopOnlyInput *serve = nullptr);

// The screen of `engine` (null for none) takes the machine's Stop, and nothing else, until the
// Stop's thread has ended; the screen goes after every thread. Returns how many threads did not
// end: the caller must not return from main then, since they would run on while the process
// destroys what they use.
int shutdown_app(QQmlApplicationEngine *engine, QFile &logFile);

// The process's exit code when threads did not end at shutdown and the event loop's own code
// was 0: the close did not end cleanly.
inline constexpr int threads_left_exit_code = 3;
