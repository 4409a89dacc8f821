#pragma once
// The register cache: one entry per word register, each a single atomic holding the 16-bit
// value and its loaded mark, so a reader on any thread sees either "empty" or a whole value.
// No lock: nothing here may block a PLC transaction, a settings access or a signal.
#include <QtGlobal>
#include <array>
#include <atomic>
#include <optional>

class RegisterCache
{
public:
    static constexpr int size = 410;

    RegisterCache();

    std::optional<qint16> value(int i) const;
    // Replaces the entry and hands back what it held.
    std::optional<qint16> exchange(int i, qint16 v);
    // Fills an empty entry and returns true; an entry that another thread filled first keeps
    // its value. `now` receives the value the entry holds afterwards.
    bool fill(int i, qint16 v, qint16 &now);
    // Replaces the entry with f(its value) in one step, retrying when another thread got in
    // between; returns the value stored, and gives the one replaced in `before` when asked.
    template <typename F>
    qint16 update(int i, F f, qint16 *before = nullptr)
    {
        quint32 e = entries[i].load(std::memory_order_acquire);
        quint32 next;
        do {
            next = pack(f(unpack(e)));
        } while (!entries[i].compare_exchange_weak(e, next, std::memory_order_acq_rel));
        if (before)
            *before = unpack(e);
        return unpack(next);
    }
    // Puts `before` (nothing: empty) back in place of `ours`; false, changing nothing, when
    // another value was stored since.
    bool put_back(int i, qint16 ours, const std::optional<qint16> &before);

private:
    static constexpr quint32 loaded = 0x10000u;
    static quint32 pack(qint16 v) { return loaded | quint16(v); }
    static qint16 unpack(quint32 e) { return qint16(quint16(e & 0xFFFFu)); }

    std::array<std::atomic<quint32>, size> entries;
};
