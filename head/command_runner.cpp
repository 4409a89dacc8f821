/*
 * Keeps jobs in a queue under one mutex and runs each through caught, so that an exception leaving
 * a job becomes the failure text ended carries. submit posts a queued signal that brings run_next
 * on the runner's thread, which takes the front job. After thread_ends, run_left empties the queue
 * in a loop instead, and draining lets one thread at a time do that.
 */
#include "head/command_runner.h"

#include "app/disk_after.h"
#include "head/caught.h"

#include <QDebug>

#include <atomic>

namespace {
std::atomic<int> last_job{0};
}

CommandRunner::CommandRunner() : QObject(nullptr)
{
    // A queued connection finds the receiver's thread at each emit, so run_next follows the runner
    // when it is moved to its thread after construction.
    connect(this, &CommandRunner::queued, this, &CommandRunner::run_next, Qt::QueuedConnection);
}

CommandRunner::~CommandRunner() = default;

int CommandRunner::submit(const QString &name, std::function<void()> job, std::function<void()> dropped)
{
    const int number = ++last_job;
    bool here = false;
    bool drop = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        drop = given_up && dropped;
        if (!drop) {
            jobs.push_back(Job{number, name, std::move(job), std::move(dropped)});
            // Claimed under the lock that queued the job, so two submitters cannot both drain: the
            // second finds draining set and leaves its job to the loop already running.
            here = thread_ended && !draining;
            if (here)
                draining = true;
        }
    }
    if (drop) {
        dropped();
        emit ended(number, QString());
    } else if (here) {
        run_left();
    } else {
        emit queued();
    }
    return number;
}

std::vector<CommandRunner::Dropped> CommandRunner::take_unbegun()
{
    std::vector<Dropped> out;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = jobs.begin(); it != jobs.end();) {
        if (it->dropped) {
            out.push_back(Dropped{it->number, std::move(it->dropped)});
            it = jobs.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

std::vector<CommandRunner::Dropped> CommandRunner::give_up()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        given_up = true;
    }
    return take_unbegun();
}

// One job per call: a job that waits runs the thread's events, and so the next job, inside it.
void CommandRunner::run_next()
{
    Job next;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Normal, not an error: take_unbegun may have removed the job whose queued event arrives
        // now.
        if (jobs.empty())
            return;
        next = std::move(jobs.front());
        jobs.pop_front();
    }
    // The lock is released by here, so the job may itself call submit.
    QString failure;
    {
        // Its saves are written after its frames, in one sync.
        const DiskAfterFrame frames;
        failure = caught(next.work);
    }
    if (!failure.isEmpty()) {
        failure = QStringLiteral("%1 failed: %2").arg(next.name, failure);
        qCritical().noquote() << failure;
    }
    emit ended(next.number, failure);
}

void CommandRunner::thread_ends()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        thread_ended = true;
        if (draining)
            return;
        draining = true;
    }
    run_left();
}

void CommandRunner::run_left()
{
    for (;;) {
        {
            // Looked at and given up under one lock: a job submitted after this look runs on its
            // submitter's thread.
            std::lock_guard<std::mutex> lock(mutex);
            if (jobs.empty()) {
                draining = false;
                return;
            }
        }
        run_next();
    }
}
