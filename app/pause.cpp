#include "app/pause.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
PauseFn &replacement()
{
    static PauseFn fn;
    return fn;
}

std::atomic<bool> quit_flag{false};
std::atomic<QThread *> command_thread{nullptr};
std::mutex wake_mutex;               // guards the wake-ups below
std::condition_variable wake;
QVector<QEventLoop *> live_loops;    // the pauses in progress that take their thread's events

void pause_in_local_loop(int ms)
{
    QEventLoop loop;
    QTimer period;
    period.setSingleShot(true);
    QObject::connect(&period, &QTimer::timeout, &loop, &QEventLoop::quit);
    {
        std::lock_guard<std::mutex> lock(wake_mutex);
        if (quit_flag)
            return;
        live_loops.append(&loop);
    }
    period.start(ms < 0 ? 0 : ms);
    loop.exec();
    {
        std::lock_guard<std::mutex> lock(wake_mutex);
        live_loops.removeOne(&loop);
    }
    // Ended early and not by set_quitting: the application quits, or the thread is stopped,
    // which ends every event loop of its thread (and any later one at once).
    if (period.isActive() && !quit_flag)
        set_quitting(true);
}
}

void pause_ms(int ms)
{
    if (replacement()) {
        replacement()(ms);
        return;
    }
    if (pauses_take_events()) {
        pause_in_local_loop(ms);
        return;
    }
    std::unique_lock<std::mutex> lock(wake_mutex);
    wake.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [] { return quit_flag.load(); });
}

void pause_ms_until(int ms, const std::function<bool()> &woken)
{
    if (replacement() || on_gui_thread()) {
        pause_ms(ms);
        return;
    }
    std::unique_lock<std::mutex> lock(wake_mutex);
    wake.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [&] { return quit_flag.load() || woken(); });
}

void wake_pauses()
{
    // Under the lock: a pause that has just found its condition false is waiting by now.
    { std::lock_guard<std::mutex> lock(wake_mutex); }
    wake.notify_all();
}

void set_pause(PauseFn fn)
{
    replacement() = std::move(fn);
}

void set_quitting(bool on)
{
    {
        std::lock_guard<std::mutex> lock(wake_mutex);
        quit_flag = on;
        // Queued: this may run on any thread, each loop lives on its own.
        if (on)
            for (QEventLoop *loop : qAsConst(live_loops))
                QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
    wake.notify_all();
}

bool quitting()
{
    return quit_flag.load();
}

bool on_gui_thread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void set_command_thread(QThread *thread)
{
    command_thread = thread;
}

bool pauses_take_events()
{
    QThread *const commands = command_thread.load();
    return on_gui_thread() || (commands && QThread::currentThread() == commands);
}
