#pragma once
// The PLC's pass and fail counters of the four sites A1 to B2: S1 pass, S1 fail ... S4 fail of
// each, in register order (DD12070 + 8 * site + 2 * socket, the fail counter the next one), and
// the job count DD12067 that counts every result with them.
#include "plc/registers/register_table.h"

#include <QtGlobal>
#include <vector>

namespace site_counters {
// The cache index of counter j (0 to 7) of the site (0 to 3).
constexpr int index(int site, int j)
{
    return registers::dd(12070) + 8 * site + j;
}

// The job count to the last counter, DD12067 to DD12101, read in one request: the PLC counts a
// result into a counter and the count in one scan, so one read shows them agreeing.
constexpr int block_first = registers::dd(12067);
constexpr int block_size = index(3, 7) - block_first + 1;

// The totals and the count as one read of the block gave them.
struct Tally
{
    int passed = 0;
    int failed = 0;
    int count = 0;
};

inline Tally tally_of(const std::vector<qint16> &block)
{
    Tally t;
    t.count = block.at(0);
    for (int site = 0; site < 4; ++site)
        for (int j = 0; j < 8; ++j)
            (j % 2 ? t.failed : t.passed) += block.at(index(site, j) - block_first);
    return t;
}
}
