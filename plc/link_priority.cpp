/*
 * Settles who gives the link up when a Stop or Reset is pressed. A HaltPress counts in unserved
 * until serve(), and meanwhile patient ordinary transactions give way. The sending thread holds a
 * LinkPriority, from which terms() tells what its transactions are: halts until the press is
 * served, read-backs after. The held pointer and the round count are per thread, so these objects
 * must end on their own thread, innermost first.
 */
#include "plc/link_priority.h"

#include "app/pause.h"
#include "plc/late_answer_hold.h"
#include "plc/link_handoff.h"

#include <condition_variable>
#include <mutex>

namespace {
std::mutex presses_mutex;   // guards the waits below; the counts are read without it
std::condition_variable served_one;
std::atomic<int> made{0};
std::atomic<int> unserved{0};

thread_local LinkPriority *held = nullptr;
thread_local int rounds = 0;
thread_local bool stop_frame_reopens = false;
}

HaltPress::HaltPress() : n(++made), cap(LateAnswerHold::press_cap())
{
    ++unserved;
}

HaltPress::~HaltPress()
{
    serve();
}

void HaltPress::serve()
{
    // The destructors call serve() again; only the first call may lower the count.
    if (served.exchange(true))
        return;
    {
        // The count falls under the lock: otherwise a waiter that had just seen 1 could miss the
        // notify and sleep until its deadline.
        std::lock_guard<std::mutex> lock(presses_mutex);
        --unserved;
    }
    served_one.notify_all();
}

bool HaltPress::pending()
{
    return unserved.load() > 0;
}

bool HaltPress::pressed_after(int number)
{
    return made.load() > number;
}

int HaltPress::latest()
{
    return made.load();
}

void HaltPress::wait_none_pending(const QDeadlineTimer &deadline)
{
    std::unique_lock<std::mutex> lock(presses_mutex);
    // The deadline must be finite: remainingTime() is -1 for one that never ends, and the wait
    // would return at once.
    served_one.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()),
                        [] { return unserved.load() == 0; });
}

bool ExchangeTerms::gives_way() const
{
    switch (kind) {
    case Kind::Other:
        return (patient && HaltPress::pending()) || quitting();
    case Kind::ReadBack:
        // The read-back of press 3 goes on until a press 4 is made, and then gives way even if 4
        // is already served.
        return HaltPress::pressed_after(press);
    case Kind::Halt:
        break;
    }
    return false;
}

bool ExchangeTerms::gives_way_between_frames() const
{
    return gives_way() || (kind == Kind::Other && HaltPress::pending());
}

LinkPriority::LinkPriority(std::shared_ptr<HaltPress> press) : outer(held), press(std::move(press))
{
    held = this;
}

LinkPriority::~LinkPriority()
{
    if (press)
        press->serve();
    held = outer;
}

bool LinkPriority::here()
{
    return held != nullptr;
}

int LinkPriority::press_here()
{
    return held && held->press ? held->press->number() : 0;
}

ExchangeTerms LinkPriority::terms()
{
    ExchangeTerms t;
    if (!held) {
        t.frames = last_word::frames_here();
        return t;
    }
    const HaltPress *press = held->press.get();
    if (press && press->is_served()) {
        t.kind = ExchangeTerms::Kind::ReadBack;
        t.press = press->number();
        return t;
    }
    t.kind = ExchangeTerms::Kind::Halt;
    t.reopens = stop_frame_reopens;
    if (press) {
        t.press = press->number();
        t.hold_cap = press->hold_cap();
    }
    return t;
}

void LinkPriority::frames_out()
{
    if (!held)
        return;
    if (held->press)
        held->press->serve();
    DiskAfterFrame::frames_out();
}

void LinkPriority::first_frame_out()
{
    if (held && held->press)
        held->press->first_frame_out();
}

StopFrame::StopFrame(bool reopens) : outer(stop_frame_reopens)
{
    stop_frame_reopens = reopens;
}

StopFrame::~StopFrame()
{
    stop_frame_reopens = outer;
}

LinkRound::LinkRound()
{
    if (rounds++ == 0)
        rw_mutex.lock_first();
}

LinkRound::~LinkRound()
{
    if (--rounds == 0)
        rw_mutex.unlock();
}

bool LinkRound::here()
{
    return rounds > 0;
}

HaltRound::HaltRound()
{
    // The press must be pending before the round asks for the lock: that is what makes a patient
    // transaction holding the link give way.
    if (!LinkPriority::here())
        own.emplace(std::make_shared<HaltPress>());
    round.emplace();
}

void HaltRound::end()
{
    LinkPriority::frames_out();
    round.reset();
    own.reset();
}
