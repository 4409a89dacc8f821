#pragma once
// The operator's commands, off the screen's thread: each runs on a thread of the head, and its
// end is said back to the asker. While one waits for the machine the thread takes its next
// events meanwhile (its pauses take its events, app/pause.h): a command asked during that wait
// runs inside it and ends first; a second command that moves or waits is refused by the PLC
// object. What stops the machine has a runner and a thread of its own, so that it never waits
// behind another command.
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class CommandRunner : public QObject
{
    Q_OBJECT
public:
    CommandRunner();
    ~CommandRunner() override;

    // Any thread: queues the job for the runner's thread; ended() then carries its number,
    // unique among all runners. `name` names the command in a failure. A job given `dropped`
    // may be taken out of the queue before it begins (take_unbegun): `dropped` then runs in its
    // place, on the thread that takes it, and no ended() comes for it. Once the runner's thread
    // has ended (thread_ends) the job runs on the calling thread before this returns, or, while
    // the jobs left run on a thread, in turn behind them: no job is left in the queue unrun.
    int submit(const QString &name, std::function<void()> job, std::function<void()> dropped = {});

    struct Dropped
    {
        int number = 0;
        std::function<void()> dropped;
    };
    // Any thread: the queued jobs that may be dropped and have not begun, out of the queue, in
    // the order they were asked; their `dropped` is the caller's to run.
    std::vector<Dropped> take_unbegun();

    // Any thread, once the runner's thread is given up for (it did not end within its bound, and
    // may take no job again): the queued jobs that may be dropped, out of the queue as
    // take_unbegun takes them; from now on such a job is not queued: its `dropped` runs at once in
    // its place, on the submitting thread, and ended() follows it there.
    std::vector<Dropped> give_up();

    // On the runner's thread as it ends: the jobs still queued run now, in turn, rather than go
    // with the thread's events (a Stop pressed just before a close still reaches the PLC); those
    // submitted from then on run as submit says.
    void thread_ends();

signals:
    // The job has run; `failure` says why, naming the command, when an exception left it, else
    // it is empty. Emitted on the thread that ran it: the submitter's own, once the runner's
    // thread has ended, before submit returned (a receiver there connects queued).
    void ended(int job, QString failure);
    void queued();   // to itself, queued: one more job waits

private slots:
    void run_next();

private:
    // The jobs queued, in turn, on the calling thread, until none is left.
    void run_left();

private:
    struct Job
    {
        int number = 0;
        QString name;
        std::function<void()> work;
        std::function<void()> dropped;
    };
    std::mutex mutex;   // guards the four below
    std::deque<Job> jobs;
    bool thread_ended = false;   // the runner's thread has ended: its jobs run where they are asked
    bool draining = false;       // run_left runs on some thread, and takes the jobs queued meanwhile
    bool given_up = false;       // the runner's thread is given up for: what may be dropped is,
                                 // at once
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
