#include "app/profile_hold.h"

namespace {
// The calling thread's own: its switches claimed and pushes and value writes begun, not ended.
thread_local int own_switches = 0;
thread_local int own_pushes = 0;
thread_local int own_values = 0;
thread_local int own_keeps = 0;
}

void ProfileHold::count_push()
{
    ++pushes;
    ++own_pushes;
    ++begun;
    // From its first write on, the PLC holds part of a profile.
    held = 0;
}

void ProfileHold::count_value()
{
    ++values;
    ++own_values;
    ++value_edges;
}

bool ProfileHold::claim_switch()
{
    std::unique_lock<std::mutex> lock(m);
    if (writes > 0)
        return false;
    ++switches;
    ++own_switches;
    ++switched;
    // A read let into its store before the claim stores into the profile left, before the switch
    // loads the next one. A keep is a store into the cache and a queued save, never a wait for
    // this thread or the disk, and no keep of a profile's word begins from here on: a short wait.
    keeps_ended.wait(lock, [this] { return keeps == own_keeps; });
    return true;
}

void ProfileHold::end_switch()
{
    {
        const std::lock_guard<std::mutex> lock(m);
        --switches;
        --own_switches;
        // A read asked during the switch may have judged its word by the profile left.
        ++switched;
    }
    switches_ended.notify_all();
}

void ProfileHold::begin_write(Writer writer)
{
    std::unique_lock<std::mutex> lock(m);
    switches_ended.wait(lock, [this] { return switches == own_switches; });
    keeps_ended.wait(lock, [this] { return keeps == own_keeps; });
    if (writer == Writer::Push)
        count_push();
    else
        count_value();
    ++writes;
}

bool ProfileHold::begin_write_now(Writer writer)
{
    std::unique_lock<std::mutex> lock(m);
    if (switches != 0)
        return false;
    // A keep is a store into the cache, never a wait: this one is short.
    keeps_ended.wait(lock, [this] { return keeps == own_keeps; });
    if (switches != 0)
        return false;
    if (writer == Writer::Push)
        count_push();
    else
        count_value();
    ++writes;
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
    } else {
        --values;
        --own_values;
        ++value_edges;
    }
}

bool ProfileHold::pushed()
{
    const std::lock_guard<std::mutex> lock(m);
    return pushes > 0;
}

void ProfileHold::pushed_whole()
{
    const std::lock_guard<std::mutex> lock(m);
    held = ++holds;
}

void ProfileHold::plc_differs()
{
    const std::lock_guard<std::mutex> lock(m);
    held = 0;
}

ProfileHold::Asked ProfileHold::asked()
{
    const std::lock_guard<std::mutex> lock(m);
    return Asked{begun, held, value_edges, switched};
}

bool ProfileHold::begin_keep(const Asked &asked, bool block_word, bool owned, bool made)
{
    const std::lock_guard<std::mutex> lock(m);
    if (pushes > own_pushes || begun != asked.begun)
        return false;
    if (block_word && !owned && !made && own_values > 0)
        return false;
    // The profile may be another by the store's end, or was another when the word was judged. A
    // command's write of the block that began or ended meanwhile shows as an edge counted since:
    // the answer may be older than the value written, whoever owns the word.
    if (block_word
        && (switches > own_switches || switched != asked.switched || values > own_values
            || value_edges != asked.value_edges))
        return false;
    // A push that ran and ended meanwhile shows as a hold begun since.
    if (owned && (held == 0 || held != asked.held))
        return false;
    ++keeps;
    ++own_keeps;
    return true;
}

void ProfileHold::end_keep()
{
    {
        const std::lock_guard<std::mutex> lock(m);
        --keeps;
        --own_keeps;
    }
    keeps_ended.notify_all();
}

ProfileHold &profile_hold()
{
    static ProfileHold hold;
    return hold;
}
