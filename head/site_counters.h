#pragma once
// The PLC's pass and fail counters of the four sites A1 to B2: S1 pass, S1 fail ... S4 fail of
// each, in register order (DD12070 + 8 * site + 2 * socket, the fail counter the next one).
#include "plc/registers/register_table.h"

namespace site_counters {
// The cache index of counter j (0 to 7) of the site (0 to 3).
constexpr int index(int site, int j)
{
    return registers::dd(12070) + 8 * site + j;
}
}
