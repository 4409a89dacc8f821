#pragma once
// A mutex that hands over in the order of asking. With four site loops and the refresh polling
// back to back, a plain mutex lets one thread take the link (or the service's handle) again and
// again while another waits; here every caller waits at most one turn of each.
// What stops the machine waits for no turn: lock_first() is served next, ahead of the line.
// lock_soon() is served ahead of the line too, but behind lock_first(), in the order of asking.
// A wait that may be given up (a request a close cuts short) leaves the line when it is.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class FairMutex
{
public:
    void lock()
    {
        std::unique_lock<std::mutex> guard(m);
        const std::uint64_t ticket = join();
        turn.wait(guard, [&] { return served(ticket); });
        take();
    }

    // As lock(), but gives up (false, not held) once give_up() says so; asked every `period`.
    bool lock_unless(const std::function<bool()> &give_up, std::chrono::milliseconds period)
    {
        std::unique_lock<std::mutex> guard(m);
        const std::uint64_t ticket = join();
        while (!turn.wait_for(guard, period, [&] { return served(ticket); })) {
            if (give_up()) {
                line.erase(std::find(line.begin(), line.end(), ticket));
                guard.unlock();
                // The one behind may be next now.
                turn.notify_all();
                return false;
            }
        }
        take();
        return true;
    }

    // Before everyone in line, after whoever asks with lock_first(). With `give_up`, as
    // lock_unless().
    bool lock_soon(const std::function<bool()> &give_up = {},
                   std::chrono::milliseconds period = std::chrono::milliseconds(50))
    {
        std::unique_lock<std::mutex> guard(m);
        const std::uint64_t ticket = next++;
        soon.push_back(ticket);
        const auto mine = [&] { return !held && first_waiting == 0 && soon.front() == ticket; };
        while (!turn.wait_for(guard, period, mine)) {
            if (give_up && give_up()) {
                soon.erase(std::find(soon.begin(), soon.end(), ticket));
                guard.unlock();
                turn.notify_all();
                return false;
            }
        }
        soon.pop_front();
        held = true;
        return true;
    }

    // Next after the holder, before everyone in line.
    void lock_first()
    {
        std::unique_lock<std::mutex> guard(m);
        ++first_waiting;
        turn.wait(guard, [&] { return !held; });
        --first_waiting;
        held = true;
    }

    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(m);
            held = false;
        }
        turn.notify_all();
    }

private:
    std::uint64_t join()
    {
        line.push_back(next);
        return next++;
    }

    bool served(std::uint64_t ticket) const
    {
        return !held && first_waiting == 0 && soon.empty() && line.front() == ticket;
    }

    void take()
    {
        line.pop_front();
        held = true;
    }

    std::mutex m;
    std::condition_variable turn;
    std::deque<std::uint64_t> line;   // the tickets waiting, in the order asked
    std::deque<std::uint64_t> soon;   // those of lock_soon(), served before the line
    std::uint64_t next = 0;
    int first_waiting = 0;
    bool held = false;
};
