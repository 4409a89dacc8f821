/*
 * Bit arithmetic between the PLC's words and the socket masks of the site cycle. A command word
 * gives the mask, the service's results give the pass bits, and both are merged into the old
 * status word to form the new one. If the answer to that write is lost, counters read before and
 * after it tell whether it was taken.
 */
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
    // The whole shifted word is compared, so a change in bits 8-15 alone also ends the match.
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
    // Missing results, like a list too short for a socket, leave its bit clear: it counts as
    // failed.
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
    // Old 0x000F, mask 5 and pass 1 give marked 0x050F and result 0x150F: S1 and S3 programmed,
    // only S1 passed.
    s.result = low16((static_cast<unsigned short>(s.marked) & 0x0FFF) | ((pass & 0xF) << 12));
    return s;
}

int programmed_sockets(short status)
{
    return (static_cast<unsigned short>(status) >> 8) & 0xF;
}

Took took_status(short status, const SiteCounters &before, const SiteCounters &now)
{
    const int programmed = programmed_sockets(status);
    if (programmed == 0)
        return Took::CannotTell;
    bool counted = true;
    bool still = true;
    for (int k = 0; k < 4; ++k) {
        if (!(programmed & (1 << k)))
            continue;
        const bool passed = (static_cast<unsigned short>(status) >> (12 + k)) & 1;
        // Counters wrap as 16-bit words do.
        const quint16 pass_moved = quint16(now[2 * k] - before[2 * k]);
        const quint16 fail_moved = quint16(now[2 * k + 1] - before[2 * k + 1]);
        counted = counted && pass_moved == (passed ? 1 : 0) && fail_moved == (passed ? 0 : 1);
        still = still && pass_moved == 0 && fail_moved == 0;
    }
    // For 0x150F, S1 pass and S3 fail must each move by one; if only one of them moved, the answer
    // is CannotTell.
    return counted ? Took::Yes : still ? Took::No : Took::CannotTell;
}
