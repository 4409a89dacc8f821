/*
 * Keeps each register's latest dropped read under one mutex, a newer drop replacing the older.
 */
#include "plc/registers/dropped_reads.h"

#include "plc/registers/read_stamps.h"

void DroppedReads::dropped(int i, const ProfileHold::Asked &asked)
{
    const std::lock_guard<std::mutex> lock(m);
    drops[i] = Drop{steady_ms(), asked};
}

std::optional<DroppedReads::Drop> DroppedReads::last(int i) const
{
    // Copied out under the lock, so time and hold come from the same drop.
    const std::lock_guard<std::mutex> lock(m);
    return drops[i];
}

bool same_hold(const ProfileHold::Asked &a, const ProfileHold::Asked &b)
{
    return a.begun == b.begun && a.held == b.held && a.value_edges == b.value_edges && a.switched == b.switched;
}
