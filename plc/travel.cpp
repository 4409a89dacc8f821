/*
 * Words the refusal of a target outside the travel; neither overload tests the target itself. The
 * one in counts adds the travel's ends and leaves the sentence to the other.
 */
#include "plc/travel.h"

QString outside_travel(const QString &command, const QString &axis, const QString &target,
                       const QString &first, const QString &last)
{
    return QStringLiteral("%1: %2 would go to %3, outside %4 to %5.").arg(command, axis, target, first, last);
}

QString outside_travel(const char *command, const char *axis, long long target)
{
    return outside_travel(QString::fromUtf8(command), QString::fromUtf8(axis), QString::number(target),
                          QString::number(travel_first), QString::number(travel_last));
}
