#include "app/whole_number.h"

std::optional<qlonglong> whole_number(const QString &text, qlonglong low, qlonglong high)
{
    const QString t = text.trimmed();
    const bool sign = t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'));
    const int first = sign ? 1 : 0;
    if (t.size() == first)
        return std::nullopt;
    for (int k = first; k < t.size(); ++k)
        if (t.at(k) < QLatin1Char('0') || t.at(k) > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    // The '+' is dropped here: the conversion's own sign rules are not ours to rely on.
    const qlonglong n = (t.startsWith(QLatin1Char('+')) ? t.mid(1) : t).toLongLong(&ok, 10);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}
