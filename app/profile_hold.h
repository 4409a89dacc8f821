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
    // A switch: refused (false) while the profile is written.
    bool claim_switch();
    void end_switch();

    // A write of the profile: waits for the switches under way, then holds the profile until
    // end_write(). Writes may overlap one another.
    void begin_write();
    // The same without the wait: false, nothing held, while a switch is under way.
    bool begin_write_now();
    // Waits until no switch is under way (one may be claimed again at once).
    void wait_for_switches();
    void end_write();

private:
    std::mutex m;
    std::condition_variable switches_ended;
    int switches = 0;   // claimed and not ended
    int writes = 0;     // begun and not ended
};

// The one hold of the program's profile.
ProfileHold &profile_hold();
