#pragma once
// The sites' status words RW0021 to RW0024 as the program itself last wrote them, apart from the
// register cache, which every poll stores into too: a poll answered before a write and stored
// after it would put the older word back there. A site's next word and the profile's push are
// built from these. Until the program writes a word it is the one saved before the start.
// Lock-free, as the cache: written by whichever thread wrote the word.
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
    // The word saved before the start, taken unless a word was written already.
    void start_from(int index, qint16 saved);
    // The word written whole, or one bit of it (folded into the word last written, or into
    // `base` when none was); the word it now holds.
    void wrote(int index, qint16 v);
    qint16 wrote_bit(int index, int b, bool on, qint16 base);
    // A write the PLC never got: `before` comes back, unless another word was written since
    // `ours`.
    void put_back(int index, qint16 ours, const std::optional<qint16> &before);
    // The word last written (or taken at the start); nothing when there is none.
    std::optional<qint16> last(int index) const;

private:
    static constexpr int count = 4;
    std::array<std::atomic<quint32>, count> words;
};
