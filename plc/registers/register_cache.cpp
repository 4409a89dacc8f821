/*
 * Bit 16 marks an entry as loaded, so a stored 0 (0x10000) is not taken for an empty entry (0).
 */
#include "plc/registers/register_cache.h"

RegisterCache::RegisterCache()
{
    for (auto &e : entries)
        e.store(0, std::memory_order_relaxed);
}

std::optional<qint16> RegisterCache::value(int i) const
{
    const quint32 e = entries[i].load(std::memory_order_acquire);
    if (!(e & loaded))
        return std::nullopt;
    return unpack(e);
}

std::optional<qint16> RegisterCache::exchange(int i, qint16 v)
{
    const quint32 old = entries[i].exchange(pack(v), std::memory_order_acq_rel);
    if (!(old & loaded))
        return std::nullopt;
    return unpack(old);
}

bool RegisterCache::fill(int i, qint16 v, qint16 &now)
{
    // When another thread filled the entry first, the failed exchange leaves its value in
    // `expected`, and `now` gets that.
    quint32 expected = 0;
    const bool filled = entries[i].compare_exchange_strong(expected, pack(v), std::memory_order_acq_rel);
    now = filled ? v : unpack(expected);
    return filled;
}

bool RegisterCache::put_back(int i, qint16 ours, const std::optional<qint16> &before)
{
    // Compares against the packed `ours`, mark included; without a `before` the entry becomes 0,
    // empty again.
    quint32 expected = pack(ours);
    return entries[i].compare_exchange_strong(expected, before ? pack(*before) : 0, std::memory_order_acq_rel);
}
