/*
 * Keeps the four words as atomics with bit 16 as a written mark, so a written 0 (0x10000) differs
 * from an empty entry (0). An index outside the four changes nothing.
 */
#include "plc/registers/own_words.h"

#include "plc/registers/register_table.h"

namespace {
constexpr int first = registers::rw(21);
constexpr quint32 written = 0x10000u;

quint32 pack(qint16 v)
{
    return written | quint16(v);
}

quint32 pack(const std::optional<qint16> &v)
{
    return v ? pack(*v) : 0;
}
}

OwnWords::OwnWords()
{
    for (auto &w : words)
        w.store(0, std::memory_order_relaxed);
}

bool OwnWords::kept(int index)
{
    return index >= first && index < first + count;
}

void OwnWords::start_from(int index, qint16 saved)
{
    if (!kept(index))
        return;
    // Only an empty entry matches, so a word written earlier wins over the saved one.
    quint32 none = 0;
    words[index - first].compare_exchange_strong(none, pack(saved), std::memory_order_acq_rel);
}

void OwnWords::wrote(int index, qint16 v)
{
    if (kept(index))
        words[index - first].store(pack(v), std::memory_order_release);
}

qint16 OwnWords::wrote_bit(int index, int b, bool on, qint16 base)
{
    if (!kept(index))
        return base;
    std::atomic<quint32> &w = words[index - first];
    quint32 e = w.load(std::memory_order_acquire);
    quint32 next;
    // A failed exchange reloads `e`, so the bit is folded again into the newer word and no other
    // thread's write is lost: 0x10005 with bit 1 on becomes 0x10007.
    do {
        const quint16 v = (e & written) ? quint16(e) : quint16(base);
        next = pack(qint16(on ? v | (1u << b) : v & ~(1u << b)));
    } while (!w.compare_exchange_weak(e, next, std::memory_order_acq_rel));
    return qint16(quint16(next));
}

void OwnWords::put_back(int index, qint16 ours, const std::optional<qint16> &before)
{
    if (!kept(index))
        return;
    // Matches only while the entry holds `ours`; an empty `before` packs to 0, which clears the
    // mark.
    quint32 e = pack(ours);
    words[index - first].compare_exchange_strong(e, pack(before), std::memory_order_acq_rel);
}

std::optional<qint16> OwnWords::last(int index) const
{
    if (!kept(index))
        return std::nullopt;
    const quint32 e = words[index - first].load(std::memory_order_acquire);
    if (!(e & written))
        return std::nullopt;
    return qint16(quint16(e));
}
