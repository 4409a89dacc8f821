#include "app/profile_hold.h"

namespace {
// The calling thread's own: its switches claimed and pushes begun, not ended.
thread_local int own_switches = 0;
thread_local int own_pushes = 0;
}

bool ProfileHold::claim_switch()
{
    const std::lock_guard<std::mutex> lock(m);
    if (writes > 0)
        return false;
    ++switches;
    ++own_switches;
    return true;
}

void ProfileHold::end_switch()
{
    {
        const std::lock_guard<std::mutex> lock(m);
        --switches;
        --own_switches;
    }
    switches_ended.notify_all();
}

void ProfileHold::begin_write(Writer writer)
{
    std::unique_lock<std::mutex> lock(m);
    switches_ended.wait(lock, [this] { return switches == own_switches; });
    ++writes;
    if (writer == Writer::Push) {
        ++pushes;
        ++own_pushes;
    }
}

bool ProfileHold::begin_write_now(Writer writer)
{
    const std::lock_guard<std::mutex> lock(m);
    if (switches != 0)
        return false;
    ++writes;
    if (writer == Writer::Push) {
        ++pushes;
        ++own_pushes;
    }
    return true;
}

void ProfileHold::wait_for_switches()
{
    std::unique_lock<std::mutex> lock(m);
    switches_ended.wait(lock, [this] { return switches == 0; });
}

void ProfileHold::end_write(Writer writer)
{
    const std::lock_guard<std::mutex> lock(m);
    --writes;
    if (writer == Writer::Push) {
        --pushes;
        --own_pushes;
    }
}

bool ProfileHold::pushed()
{
    const std::lock_guard<std::mutex> lock(m);
    return pushes > 0;
}

bool ProfileHold::pushed_elsewhere()
{
    const std::lock_guard<std::mutex> lock(m);
    return pushes > own_pushes;
}

ProfileHold &profile_hold()
{
    static ProfileHold hold;
    return hold;
}
