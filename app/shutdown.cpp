#include "app/shutdown.h"

#include "app/globals.h"
#include "app/log_handler.h"

#include <QDebug>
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
    int left = 0;
    for (const QPointer<QThread> &thread : threads) {
        if (!thread || !thread->isRunning())
            continue;
        thread->quit();
        if (!thread->wait(boundMs)) {
            qWarning() << "a worker thread did not end within" << boundMs << "ms at shutdown";
            ++left;
        }
    }
    return left;
}

void shutdown_app(QQmlApplicationEngine *engine, QFile &logFile)
{
    delete engine;
    stop_worker_threads();
    log_detach();
    logFile.close();
    std::lock_guard<std::mutex> lock(curl_mutex);
    if (the_curl) {
        curl_easy_cleanup(the_curl);
        the_curl = nullptr;
    }
}
