#include "app/shutdown.h"

#include "app/disk_after.h"
#include "app/globals.h"
#include "app/log_handler.h"
#include "app/pause.h"
#include "app/settings_image.h"
#include "app/stop_only_input.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QVector>
#include <curl/curl.h>

namespace {
// What the settings writer has at the end is written within this: a round of both files on a
// card whose syncs take a second each, behind the round under way.
constexpr int kWriterBoundMs = 10000;
// The last try of what the disk refused: one more round, on a disk that may have come back slow.
constexpr int kLastTryMs = 3000;

QMutex registryMutex;
QVector<QPointer<QThread>> &registry()
{
    static QVector<QPointer<QThread>> threads;
    return threads;
}
QPointer<QThread> stop_thread;   // guarded by registryMutex, and the one below
unsigned long stop_bound_ms = 0;
std::function<void()> stop_give_up;

// The threads registered before the Stop's (the link's) get at least this long after
// it, however long the Stop took.
constexpr qint64 kAfterStopMs = 1000;
// How long a press on the Stop taken as its thread ends waits for its release: a click is a
// tenth of a second, a firm press rarely more than half a second.
constexpr qint64 kStopReleaseMs = 1000;

// Ends the thread within the bound while the calling thread takes its events.
bool end_serving(QThread *thread, const QDeadlineTimer &bound)
{
    QEventLoop loop;
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    thread->quit();
    // Queued: an end after this look still ends the loop.
    if (!thread->isFinished()) {
        limit.start(int(bound.remainingTime()));
        loop.exec();
    }
    return thread->wait(bound);
}

// The window's input until a look at it takes no press or release of the Stop: each Stop
// clicked runs to its outcome within its click (head/command_runner.h), and a click that came
// meanwhile is taken after it. What the last Stop said reaches the screen, which lists and logs
// it; the link's own end, the quit's, does not.
void take_stops(StopOnlyInput &input)
{
    int taken = -1;
    while (taken != input.taken()) {
        taken = input.taken();
        QCoreApplication::processEvents();
        // A press taken by now ends as a click, not as half of one.
        const QDeadlineTimer release(kStopReleaseMs);
        while (input.stop_held() && !release.hasExpired()) {
            QThread::msleep(5);
            QCoreApplication::processEvents();
        }
        if (input.stop_held())
            qWarning().noquote() << QStringLiteral("Closing: Stop machine was pressed but not released within %1 ms, "
                                                   "so its click was not taken.").arg(kStopReleaseMs);
        QCoreApplication::sendPostedEvents();
    }
}

QQuickWindow *window_of(QQmlApplicationEngine *engine)
{
    const QList<QObject *> roots = engine ? engine->rootObjects() : QList<QObject *>();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}
}

void register_worker_thread(QThread *thread)
{
    QMutexLocker lock(&registryMutex);
    registry().append(thread);
}

void register_stop_thread(QThread *thread, unsigned long ownBoundMs, std::function<void()> giveUp)
{
    register_worker_thread(thread);
    QMutexLocker lock(&registryMutex);
    stop_thread = thread;
    stop_bound_ms = ownBoundMs;
    stop_give_up = std::move(giveUp);
}

int stop_worker_threads(unsigned long boundMs, StopOnlyInput *serve)
{
    QVector<QPointer<QThread>> threads;
    QPointer<QThread> stops;
    unsigned long stopBoundMs = 0;
    std::function<void()> giveUp;
    {
        QMutexLocker lock(&registryMutex);
        threads.swap(registry());
        stops.swap(stop_thread);
        stopBoundMs = stop_bound_ms;
        giveUp.swap(stop_give_up);
    }
    const bool served = serve && on_gui_thread() && stops && threads.contains(stops);
    bool serving = served;
    // One bound for all of them: each has been told to end already (set_quitting, a close).
    QDeadlineTimer bound{qint64(boundMs)};
    int left = 0;
    // Last registered, first stopped: the head's workers use the link, which registered first.
    for (auto it = threads.crbegin(); it != threads.crend(); ++it) {
        const QPointer<QThread> &thread = *it;
        const bool stopThread = thread == stops;
        if (!thread || (!thread->isRunning() && !stopThread))
            continue;
        // The Stop under way runs to its outcome within its own bound.
        const QDeadlineTimer ends = stopThread ? QDeadlineTimer(qMax(bound.remainingTime(), qint64(stopBoundMs)))
                                              : bound;
        // What the threads before it have left of the bound.
        const qint64 leftMs = ends.remainingTime();
        const bool ended = !thread->isRunning()
                           || (serving ? end_serving(thread, ends) : (thread->quit(), thread->wait(ends)));
        if (!ended) {
            qWarning().noquote()
                << (stopThread ? QStringLiteral("Closing: Stop machine was not confirmed: its thread did not end "
                                                "within %1 ms at shutdown, so its outcome may not have come.")
                                     .arg(leftMs)
                               : QStringLiteral("a worker thread did not end within %1 ms at shutdown (what was "
                                                "left of the %2 ms that all of them had)")
                                     .arg(leftMs)
                                     .arg(boundMs));
            ++left;
        }
        if (stopThread) {
            // Given up for at its bound: the Stops that wait there are said as not sent, and so is
            // each one clicked from now on.
            if (!ended && giveUp)
                giveUp();
            // Every click that reached the window by now is taken, and the Stop it asks for runs
            // here, its thread gone, before the link's thread ends and closes the port.
            if (served)
                take_stops(*serve);
            serving = false;
            bound = QDeadlineTimer(qMax(bound.remainingTime(), kAfterStopMs));
        }
    }
    // A click that came out of the window's queue while the link's thread ended: its Stop finds
    // the port closed, and says it was not sent.
    if (served)
        take_stops(*serve);
    // The settings writer last, with a bound of its own: what the others saved on their way out
    // is written in one round, on a disk that may take a while for each sync.
    // What the disk refused is tried once more, and what it still owes is said while the window
    // is up.
    if (!DiskAfterFrame::end_writer(kWriterBoundMs)) {
        qWarning().noquote() << QStringLiteral("the settings writer did not end within %1 ms at shutdown: settings "
                                               "saved last may be lost").arg(kWriterBoundMs);
        settings_image::say_owed();
        ++left;
    } else if (!settings_image::write_last(kLastTryMs)) {
        qWarning().noquote() << QStringLiteral("the last write of the settings did not end within %1 ms at shutdown")
                                    .arg(kLastTryMs);
        ++left;
    }
    // The window is still up while the writer ends: a click there finds the port closed too. It
    // goes before the last look, so that no click comes after it.
    if (served) {
        serve->window_goes();
        take_stops(*serve);
    }
    return left;
}

int shutdown_app(QQmlApplicationEngine *engine, QFile &logFile)
{
    // Loops leave at their next step, pauses wake and requests in flight are cut short.
    set_quitting(true);
    int left = 0;
    {
        // A Stop pressed as the program closes goes out before the port closes; nothing else
        // starts from the screen then.
        StopOnlyInput stopOnly(window_of(engine));
        left = stop_worker_threads(3000, engine ? &stopOnly : nullptr);
    }
    delete engine;
    if (left > 0)
        qCritical().noquote() << QStringLiteral("Closing: %1 thread(s) still running; the process ends without "
                                                "its static clean-up.").arg(left);
    log_detach();
    logFile.close();
    std::lock_guard<FairMutex> lock(curl_mutex);
    if (the_curl) {
        curl_easy_cleanup(the_curl);
        the_curl = nullptr;
    }
    return left;
}
