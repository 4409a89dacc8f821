#include "plc/link_priority.h"

#include <condition_variable>
#include <mutex>

namespace {
// The frames of a press go out this long after it at most, hold or not (its quiet wait comes on
// top): a Stop reaches the PLC within about 1 s of its press.
constexpr qint64 kHoldCapMs = 800;

std::mutex presses_mutex;   // guards the waits below; the counts are read without it
std::condition_variable served_one;
std::atomic<int> made{0};
std::atomic<int> unserved{0};

thread_local LinkPriority *held = nullptr;
}

HaltPress::HaltPress() : n(++made), cap(kHoldCapMs, Qt::PreciseTimer)
{
    ++unserved;
}

HaltPress::~HaltPress()
{
    serve();
}

void HaltPress::serve()
{
    if (served.exchange(true))
        return;
    {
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

void HaltPress::wait_none_pending(const QDeadlineTimer &deadline)
{
    std::unique_lock<std::mutex> lock(presses_mutex);
    served_one.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()),
                        [] { return unserved.load() == 0; });
}

bool ExchangeTerms::gives_way() const
{
    switch (kind) {
    case Kind::Other:
        return patient && HaltPress::pending();
    case Kind::ReadBack:
        return HaltPress::pressed_after(press);
    case Kind::Halt:
        break;
    }
    return false;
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
    if (!held)
        return t;
    const HaltPress *press = held->press.get();
    if (press && press->is_served()) {
        t.kind = ExchangeTerms::Kind::ReadBack;
        t.press = press->number();
        return t;
    }
    t.kind = ExchangeTerms::Kind::Halt;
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
