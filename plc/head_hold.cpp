/*
 * Arbitrates between one holding thread and a count of running commands. Taking a hold and
 * beginning a command each check and change that state under one mutex, so neither can slip
 * between the other's check and change. The plain queries skip the mutex, so their answer may be
 * outdated once returned. Each command_begins() that returned null needs exactly one
 * command_ended().
 */
#include "plc/head_hold.h"

#include <QThread>
#include <atomic>
#include <mutex>

const char *const head_held_text = "A calibration run holds the head: stop it or wait for it to end.";
const char *const axis_busy_text = "axis is in action.";

namespace {
std::mutex arbiter;                          // guards the changes of both below together
std::atomic<QThread *> holder{nullptr};
std::atomic<int> commands{0};

const char *refusal_now(bool busy_here)
{
    if (head_held_elsewhere())
        return head_held_text;
    return busy_here ? axis_busy_text : nullptr;
}
}

HeadHold::HeadHold()
{
    std::lock_guard<std::mutex> lock(arbiter);
    if (holder.load())
        why = head_held_text;        // never taken over from its holder
    else if (commands.load() > 0)
        why = axis_busy_text;
    else
        holder = QThread::currentThread();
}

HeadHold::~HeadHold()
{
    // A refused hold must leave the holder alone: a second HeadHold on the holding thread is
    // refused too, and its end must not release the first.
    if (!taken())
        return;
    std::lock_guard<std::mutex> lock(arbiter);
    holder = nullptr;
}

const char *command_refusal(bool busy_here)
{
    return refusal_now(busy_here);
}

const char *command_begins(bool busy_here)
{
    std::lock_guard<std::mutex> lock(arbiter);
    const char *const why = refusal_now(busy_here);
    if (!why)
        ++commands;
    return why;
}

void command_ended()
{
    --commands;
}

bool command_running()
{
    return commands.load() > 0;
}

bool head_held()
{
    return holder.load() != nullptr;
}

bool head_held_elsewhere()
{
    QThread *const h = holder.load();
    return h && h != QThread::currentThread();
}

bool head_held_here()
{
    return holder.load() == QThread::currentThread();
}
