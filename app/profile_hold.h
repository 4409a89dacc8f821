#pragma once
// The profile held still: a switch of the profile or its mode and a write of the profile to
// the PLC never overlap, so that the PLC gets one profile's words. A write waits for the
// switches under way; a switch asked during a write is refused, never made to wait (it comes
// from the screen's thread). Any thread; each granted claim is ended once. Its lock is the
// innermost: taken under others (Start's), nothing is taken under it.
#include <condition_variable>
#include <mutex>

class ProfileHold
{
public:
    // What holds the profile: a push of the whole profile (Start's, from the load of its words
    // into the cache to its last write), or a write of one of its values (a teach, a typed value,
    // a probe's heights).
    enum class Writer { Push, Value };

    // A switch: refused (false) while the profile is written.
    bool claim_switch();
    void end_switch();

    // A write of the profile: waits for the switches under way (but those of the calling
    // thread, which would wait for itself), then holds the profile until end_write(). Writes
    // may overlap one another.
    void begin_write(Writer writer = Writer::Push);
    // The same without the wait: false, nothing held, while a switch is under way.
    bool begin_write_now(Writer writer = Writer::Push);
    // Waits until no switch is under way (one may be claimed again at once).
    void wait_for_switches();
    void end_write(Writer writer = Writer::Push);

    // Whether a push holds the profile: on any thread, or on another thread than the caller's.
    bool pushed();
    bool pushed_elsewhere();

private:
    std::mutex m;
    std::condition_variable switches_ended;
    int switches = 0;   // claimed and not ended
    int writes = 0;     // begun and not ended
    int pushes = 0;     // of those, pushes
};

// The one hold of the program's profile.
ProfileHold &profile_hold();
