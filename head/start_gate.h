#pragma once
// At most one start request waiting per worker: repeated Start clicks must not queue an
// unbounded number of loop runs behind the running one.
#include <atomic>

class StartGate
{
public:
    // True when no start is waiting yet; the caller then sends its request.
    bool claim() { return !pending.exchange(true); }
    // The worker calls this as its loop begins: the next request may be queued again.
    void begun() { pending = false; }
    // Whether a start was asked for and its loop has not begun yet (any thread).
    bool waiting() const { return pending; }

private:
    std::atomic<bool> pending{false};
};
