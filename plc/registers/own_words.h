#pragma once
// The sites' status words RW0021 to RW0024 as the program itself last wrote them, apart from the
// register cache, which every poll stores into too: a poll answered before a write and stored
// after it would put the older word back there. A site's next word and the profile's push are
// built from these. Lock-free, as the cache: written by whichever thread wrote the word.
#include <QtGlobal>
#include <array>
#include <atomic>
#include <optional>

class OwnWords
{
public:
    OwnWords();

    // Whether the register (a cache index) is one of the four.
    static bool kept(int index);
    // The word written whole, or one bit of it (folded into the word last written, or into
    // `base` when none was).
    void wrote(int index, qint16 v);
    void wrote_bit(int index, int b, bool on, qint16 base);
    // The word last written; nothing when none was since start.
    std::optional<qint16> last(int index) const;

private:
    static constexpr int count = 4;
    std::array<std::atomic<quint32>, count> words;
};
