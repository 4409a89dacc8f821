#include "app/shutdown.h"

#include "app/globals.h"
#include "app/log_handler.h"
#include "app/pause.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QVector>
#include <curl/curl.h>

namespace {
QMutex registryMutex;
QVector<QPointer<QThread>> &registry()
{
    static QVector<QPointer<QThread>> threads;
    return threads;
}
}

void register_worker_thread(QThread *thread)
{
    QMutexLocker lock(&registryMutex);
    registry().append(thread);
}

int stop_worker_threads(unsigned long boundMs)
{
    QVector<QPointer<QThread>> threads;
    {
        QMutexLocker lock(&registryMutex);
        threads.swap(registry());
    }
    // One bound for all of them: each has been told to end already (set_quitting, a close).
    const QDeadlineTimer bound{qint64(boundMs)};
    int left = 0;
    // Last registered, first stopped: the head's workers use the link, which registered first.
    for (auto it = threads.crbegin(); it != threads.crend(); ++it) {
        const QPointer<QThread> &thread = *it;
        if (!thread || !thread->isRunning())
            continue;
        thread->quit();
        // What the threads before it have left of the bound.
        const qint64 leftMs = bound.remainingTime();
        if (!thread->wait(bound)) {
            qWarning().noquote() << QStringLiteral("a worker thread did not end within %1 ms at shutdown (what was "
                                                   "left of the %2 ms that all of them had)")
                                        .arg(leftMs)
                                        .arg(boundMs);
            ++left;
        }
    }
    return left;
}

int shutdown_app(QQmlApplicationEngine *engine, QFile &logFile)
{
    delete engine;
    // Loops leave at their next step, pauses wake and requests in flight are cut short.
    set_quitting(true);
    const int left = stop_worker_threads();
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
