#pragma once
// A mutex that hands over in the order of asking (a ticket lock). With four site loops and
// the refresh polling back to back, a plain mutex lets one thread take the link again and
// again while the operator's command waits; here every caller waits at most one turn of each.
// What stops the machine waits for no turn: lock_first() is served next, ahead of the line.
#include <condition_variable>
#include <cstdint>
#include <mutex>

class FairMutex
{
public:
    void lock()
    {
        std::unique_lock<std::mutex> guard(m);
        const std::uint64_t ticket = next++;
        turn.wait(guard, [&] { return !held && first_waiting == 0 && serving == ticket; });
        held = true;
    }

    // Next after the holder, before everyone in line.
    void lock_first()
    {
        std::unique_lock<std::mutex> guard(m);
        ++first_waiting;
        turn.wait(guard, [&] { return !held; });
        --first_waiting;
        held = true;
        first_holds = true;
    }

    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(m);
            held = false;
            // A turn taken ahead of the line uses no ticket.
            if (first_holds)
                first_holds = false;
            else
                ++serving;
        }
        turn.notify_all();
    }

private:
    std::mutex m;
    std::condition_variable turn;
    std::uint64_t next = 0;
    std::uint64_t serving = 0;
    int first_waiting = 0;
    bool held = false;
    bool first_holds = false;
};
