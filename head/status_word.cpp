#include "head/status_word.h"

#include <QStringList>

namespace {
short low16(int v)
{
    return static_cast<short>(static_cast<unsigned short>(v & 0xFFFF));
}
}

int site_mask(short command)
{
    return static_cast<int>(command) >> 4;
}

short sockets_in_use(short status)
{
    return low16(status & 0x000F);
}

bool asks_for(short command, int mask)
{
    return (command & 1) != 0 && site_mask(command) == mask;
}

QString socket_names(int mask)
{
    QStringList names;
    for (int k = 0; k < 4; ++k)
        if (mask & (1 << k))
            names << QStringLiteral("S%1").arg(k + 1);
    return names.join(QStringLiteral(", "));
}

int pass_mask(const std::optional<QList<int>> &results)
{
    if (!results)
        return 0;
    int mask = 0;
    for (int k = 0; k < 4 && k < results->size(); ++k)
        if (results->at(k) == 0)
            mask |= 1 << k;
    return mask;
}

StatusSteps compose_status(short old, int mask, int pass)
{
    const int o = static_cast<unsigned short>(old);
    StatusSteps s;
    s.raw = old;
    s.done = low16(o & 0xFF0F);
    // Only bits 8-11 of the shifted mask survive the next step.
    s.marked = low16(static_cast<int>((static_cast<unsigned>(mask) << 8) & 0xFFFFu) | (o & 0xF00F));
    s.result = low16((static_cast<unsigned short>(s.marked) & 0x0FFF) | ((pass & 0xF) << 12));
    return s;
}
