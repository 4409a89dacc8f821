/*
 * Holds the loops' shared flags and numbers the stops.
 */
#include "head/stop_flag.h"

std::atomic<int> stop_flag{0};
std::atomic<bool> closing_flag{false};

int next_stop()
{
    static std::atomic<unsigned> stops{0};
    // The remainder plus one stays within 1 to 0x7FFFFFFF.
    return static_cast<int>(++stops % 0x7FFFFFFFu) + 1;
}
