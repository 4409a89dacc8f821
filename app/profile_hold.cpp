#include "app/profile_hold.h"

bool ProfileHold::claim_switch()
{
    const std::lock_guard<std::mutex> lock(m);
    if (writes > 0)
        return false;
    ++switches;
    return true;
}

void ProfileHold::end_switch()
{
    {
        const std::lock_guard<std::mutex> lock(m);
        --switches;
    }
    switches_ended.notify_all();
}

void ProfileHold::begin_write()
{
    std::unique_lock<std::mutex> lock(m);
    switches_ended.wait(lock, [this] { return switches == 0; });
    ++writes;
}

bool ProfileHold::begin_write_now()
{
    const std::lock_guard<std::mutex> lock(m);
    if (switches != 0)
        return false;
    ++writes;
    return true;
}

void ProfileHold::wait_for_switches()
{
    std::unique_lock<std::mutex> lock(m);
    switches_ended.wait(lock, [this] { return switches == 0; });
}

void ProfileHold::end_write()
{
    const std::lock_guard<std::mutex> lock(m);
    --writes;
}

ProfileHold &profile_hold()
{
    static ProfileHold hold;
    return hold;
}
