#pragma once
// The PLC's pass and fail counters of the four sites A1 to B2: S1 pass, S1 fail ... S4 fail of
// each, in register order (DD12070 + 8 * site + 2 * socket, the fail counter the next one).
#include "plc/qxplc.h"

namespace site_counters {
using Poll = bool (QxPlc::*)();
using Cached = short (QxPlc::*)();

inline const Poll polls[4][8] = {
    {&QxPlc::update_DD12070, &QxPlc::update_DD12071, &QxPlc::update_DD12072, &QxPlc::update_DD12073,
     &QxPlc::update_DD12074, &QxPlc::update_DD12075, &QxPlc::update_DD12076, &QxPlc::update_DD12077},
    {&QxPlc::update_DD12078, &QxPlc::update_DD12079, &QxPlc::update_DD12080, &QxPlc::update_DD12081,
     &QxPlc::update_DD12082, &QxPlc::update_DD12083, &QxPlc::update_DD12084, &QxPlc::update_DD12085},
    {&QxPlc::update_DD12086, &QxPlc::update_DD12087, &QxPlc::update_DD12088, &QxPlc::update_DD12089,
     &QxPlc::update_DD12090, &QxPlc::update_DD12091, &QxPlc::update_DD12092, &QxPlc::update_DD12093},
    {&QxPlc::update_DD12094, &QxPlc::update_DD12095, &QxPlc::update_DD12096, &QxPlc::update_DD12097,
     &QxPlc::update_DD12098, &QxPlc::update_DD12099, &QxPlc::update_DD12100, &QxPlc::update_DD12101},
};

inline const Cached values[4][8] = {
    {&QxPlc::get_DD12070, &QxPlc::get_DD12071, &QxPlc::get_DD12072, &QxPlc::get_DD12073,
     &QxPlc::get_DD12074, &QxPlc::get_DD12075, &QxPlc::get_DD12076, &QxPlc::get_DD12077},
    {&QxPlc::get_DD12078, &QxPlc::get_DD12079, &QxPlc::get_DD12080, &QxPlc::get_DD12081,
     &QxPlc::get_DD12082, &QxPlc::get_DD12083, &QxPlc::get_DD12084, &QxPlc::get_DD12085},
    {&QxPlc::get_DD12086, &QxPlc::get_DD12087, &QxPlc::get_DD12088, &QxPlc::get_DD12089,
     &QxPlc::get_DD12090, &QxPlc::get_DD12091, &QxPlc::get_DD12092, &QxPlc::get_DD12093},
    {&QxPlc::get_DD12094, &QxPlc::get_DD12095, &QxPlc::get_DD12096, &QxPlc::get_DD12097,
     &QxPlc::get_DD12098, &QxPlc::get_DD12099, &QxPlc::get_DD12100, &QxPlc::get_DD12101},
};
}
