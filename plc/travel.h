#pragma once
// Where an axis can be sent, in PLC counts, and the reason a target outside is refused. The PLC
// adds in 16 bits, so a target outside would wrap to the other end of the travel. The PLC object
// refuses such targets where it sends them; the screen reads the travel and the reason from it
// (QxPlc's travel_min, travel_max and outside_travel), so that both say the same.
#include <QString>

constexpr int travel_first = 0;
constexpr int travel_last = 32767;

constexpr bool in_travel(long long count)
{
    return count >= travel_first && count <= travel_last;
}

// "Left (+X): X would go to 32768, outside 0 to 32767.": the command as its button names it, the
// axis, and the target and the travel's ends as the caller shows them.
QString outside_travel(const QString &command, const QString &axis, const QString &target,
                       const QString &first, const QString &last);
// The same in counts.
QString outside_travel(const char *command, const char *axis, long long target);
