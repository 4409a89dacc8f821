#pragma once
// The operator's commands, off the screen's thread: each runs on the head's command thread, in
// the order asked, and its end is said back to the asker. While one waits for the machine the
// thread takes the next ones meanwhile (its pauses take its events, app/pause.h), as the screen's
// thread did when it ran them: Stop, Reset and the outputs reach the PLC during a move, and a
// second command that moves or waits is refused by the PLC object.
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

class CommandRunner : public QObject
{
    Q_OBJECT
public:
    CommandRunner();
    ~CommandRunner() override;

    // Any thread: queues the job for the command thread; ended() then carries its number.
    int submit(std::function<void()> job);

signals:
    // The job has run; `failure` holds the text of an exception that left it, else empty.
    void ended(int job, QString failure);
    void queued();   // to itself, queued: one more job waits

private slots:
    void run_next();

private:
    std::mutex mutex;   // guards the two below
    std::deque<std::pair<int, std::function<void()>>> jobs;
    int last_job = 0;
};

// A value made by a command on its thread and taken on the asker's after the command's end.
template <typename T>
class Handed
{
public:
    void put(T v)
    {
        std::lock_guard<std::mutex> lock(mutex);
        value = std::move(v);
    }
    T take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(value);
    }

private:
    std::mutex mutex;
    T value{};
};
