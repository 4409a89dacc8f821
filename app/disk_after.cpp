#include "app/disk_after.h"

#include "app/pause.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <set>

namespace {
thread_local DiskAfterFrame *scope = nullptr;
std::atomic<quint64> scopes{0};
// Never destroyed, as what the writer uses: a thread may save while the static destructors run.
std::mutex &held_mutex = *new std::mutex;   // guards held
std::set<quint64> &held = *new std::set<quint64>;  // the scopes whose frames are not out yet

void let_go(quint64 id)
{
    std::lock_guard<std::mutex> lock(held_mutex);
    held.erase(id);
}

// The writer: its jobs in the order handed over, done one after another on its thread.
std::mutex &writer_mutex = *new std::mutex;   // guards the four below
std::deque<std::function<void()>> &jobs = *new std::deque<std::function<void()>>;
QObject *writer = nullptr;   // lives on the writer's thread
bool writing = false;        // its thread runs and takes jobs
bool retry_waiting = false;  // a retry of what the disk refused waits for its pause

// The pause before what the disk refused is tried again: short, as the operator waits to see a
// disk that is back take the change, and long enough that a disk that stays refusing costs
// nothing to speak of.
constexpr int kRetryMs = 700;

void run(const std::function<void()> &job)
{
    // A job that throws must not end the writer, nor the lane that hands it over.
    try {
        job();
    } catch (const std::exception &e) {
        qCritical() << "a settings save after a frame failed:" << e.what();
    } catch (...) {
        qCritical() << "a settings save after a frame failed";
    }
}

void drain()
{
    for (;;) {
        if (DiskAfterFrame::holds_back())
            return;
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> lock(writer_mutex);
            if (jobs.empty())
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        run(job);
    }
}

void hand_over(std::vector<std::function<void()>> batch)
{
    if (batch.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(writer_mutex);
        if (writing) {
            for (auto &job : batch)
                jobs.push_back(std::move(job));
            QMetaObject::invokeMethod(writer, [] { drain(); }, Qt::QueuedConnection);
            return;
        }
    }
    for (const auto &job : batch)
        run(job);
}
}

DiskAfterFrame::DiskAfterFrame() : outer(scope), id(++scopes)
{
    {
        std::lock_guard<std::mutex> lock(held_mutex);
        held.insert(id);
    }
    scope = this;
}

DiskAfterFrame::~DiskAfterFrame()
{
    out = true;
    let_go(id);
    hand_over(std::move(waiting));
    scope = outer;
}

void DiskAfterFrame::frames_out()
{
    if (!scope || scope->out)
        return;
    scope->out = true;
    let_go(scope->id);
    hand_over(std::move(scope->waiting));
}

bool DiskAfterFrame::still_held(quint64 id)
{
    std::lock_guard<std::mutex> lock(held_mutex);
    return held.count(id) > 0;
}

quint64 DiskAfterFrame::holding()
{
    return scope && !scope->out ? scope->id : 0;
}

void DiskAfterFrame::after_frames(std::function<void()> job)
{
    if (holding())
        scope->waiting.push_back(std::move(job));
    else
        hand_over({std::move(job)});
}

void DiskAfterFrame::start_writer()
{
    std::lock_guard<std::mutex> lock(writer_mutex);
    if (writing)
        return;
    // One that ended (a close's, in a process that goes on) is left as it is: a new one takes
    // over, with no retry of the old one's waiting.
    retry_waiting = false;
    auto *thread = new QThread();
    thread->setObjectName(QStringLiteral("disk after frame"));
    writer = new QObject();
    writer->moveToThread(thread);
    // As it ends (at shutdown, after every other thread): what is still queued is written, and
    // what comes later is done where it is handed over.
    QObject::connect(thread, &QThread::finished, writer, [] {
        {
            std::lock_guard<std::mutex> lock(writer_mutex);
            writing = false;
        }
        drain();
    }, Qt::DirectConnection);
    thread->start();
    writing = true;
}

bool DiskAfterFrame::holds_back()
{
    if (!quitting())
        return false;
    std::lock_guard<std::mutex> lock(writer_mutex);
    return writing;
}

bool DiskAfterFrame::end_writer(int bound_ms)
{
    QThread *thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(writer_mutex);
        thread = writer ? writer->thread() : nullptr;
    }
    if (!thread || thread->isFinished())
        return true;
    thread->quit();
    return thread->wait(QDeadlineTimer(qint64(bound_ms)));
}

bool DiskAfterFrame::written(int bound_ms)
{
    // Queued behind every drain asked so far: by the time it runs, their jobs are written.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    {
        std::lock_guard<std::mutex> lock(writer_mutex);
        if (!writing)
            return true;
        QMetaObject::invokeMethod(writer, [done] { drain(); done->set_value(); }, Qt::QueuedConnection);
    }
    return ended.wait_for(std::chrono::milliseconds(bound_ms)) == std::future_status::ready;
}

void DiskAfterFrame::try_again_later(std::function<void()> retry)
{
    std::lock_guard<std::mutex> lock(writer_mutex);
    if (!writing || retry_waiting)
        return;
    retry_waiting = true;
    QObject *const on = writer;
    // The timer is the writer thread's own: a pause, not a thread kept waiting.
    QMetaObject::invokeMethod(on, [on, retry = std::move(retry)] {
        QTimer::singleShot(kRetryMs, on, [retry] {
            {
                std::lock_guard<std::mutex> lock(writer_mutex);
                retry_waiting = false;
            }
            hand_over({retry});
        });
    }, Qt::QueuedConnection);
}
