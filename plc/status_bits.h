#pragma once
// The bits of the machine's words that commands decide from, taken from a word as it was read.
#include <QtGlobal>

namespace status_bits {
// RW0010, the machine's status word.
constexpr int in_action = 0;
constexpr int failed = 1;
constexpr int door_open = 5;
constexpr int ended_early = 6;
// RW0020, the run state.
constexpr int running = 0;

constexpr bool has(qint16 word, int bit)
{
    return (word >> bit) & 1;
}
}
