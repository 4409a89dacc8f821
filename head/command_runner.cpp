#include "head/command_runner.h"

#include "head/caught.h"

CommandRunner::CommandRunner() : QObject(nullptr)
{
    connect(this, &CommandRunner::queued, this, &CommandRunner::run_next, Qt::QueuedConnection);
}

CommandRunner::~CommandRunner() = default;

int CommandRunner::submit(std::function<void()> job)
{
    int number;
    {
        std::lock_guard<std::mutex> lock(mutex);
        number = ++last_job;
        jobs.emplace_back(number, std::move(job));
    }
    emit queued();
    return number;
}

// One job per call: a job that waits runs the thread's events, and so the next job, inside it.
void CommandRunner::run_next()
{
    std::pair<int, std::function<void()>> next;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (jobs.empty())
            return;
        next = std::move(jobs.front());
        jobs.pop_front();
    }
    const QString failure = caught(next.second);
    emit ended(next.first, failure);
}
