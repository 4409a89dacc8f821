#pragma once
// The reads of the profile's own words whose answer was not kept because the PLC was not known
// to hold the profile (plc/registers/register_ops.cpp, store_read): asked again, such a read is
// dropped again for as long as the profile's hold stands as it was when it was asked. It is worth
// asking again once the hold changed (a push, a switch, a command's write of the profile), the
// port opened again, or the word was read and kept since.
#include "app/profile_hold.h"
#include "plc/registers/register_cache.h"

#include <QtGlobal>
#include <array>
#include <mutex>
#include <optional>

class DroppedReads
{
public:
    struct Drop
    {
        qint64 at;                  // steady_ms() when its answer was dropped
        ProfileHold::Asked asked;   // the hold as its request went out
    };

    // The read of register i asked with `asked` was answered and not kept.
    void dropped(int i, const ProfileHold::Asked &asked);
    // The last read of register i that was dropped so, if any was.
    std::optional<Drop> last(int i) const;

private:
    mutable std::mutex m;
    std::array<std::optional<Drop>, RegisterCache::size> drops;
};

// Whether the profile's hold is the same at `a` and `b`.
bool same_hold(const ProfileHold::Asked &a, const ProfileHold::Asked &b);
