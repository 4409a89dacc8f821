#pragma once
// A mutex that hands over in the order of asking (a ticket lock). With four site loops and
// the refresh polling back to back, a plain mutex lets one thread take the link again and
// again while the operator's command waits; here every caller waits at most one turn of each.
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
        turn.wait(guard, [&] { return serving == ticket; });
    }

    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(m);
            ++serving;
        }
        turn.notify_all();
    }

private:
    std::mutex m;
    std::condition_variable turn;
    std::uint64_t next = 0;
    std::uint64_t serving = 0;
};
