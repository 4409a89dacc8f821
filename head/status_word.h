#pragma once
// The site command and status words as the site cycle reads and writes them. Pure functions.
#include <QList>
#include <QString>
#include <array>
#include <optional>

// The socket mask of a command word: the word as a signed 16-bit value shifted right by four
// with sign extension (bits 4-7 are S1-S4; bits 8-15 come along, bit 15 makes it negative).
int site_mask(short command);

// The part of a status word that outlives a cycle: bits 0-3, the sockets in use. A result
// (bits 8-15) belongs to the request it answered and must never complete another one.
short sockets_in_use(short status);

// Whether the command word still asks for programming exactly the sockets of mask: a kept result
// completes only the request it belongs to.
bool asks_for(short command, int mask);

// The sockets of a mask's bits 0-3 as the operator names them: "S1, S3".
QString socket_names(int mask);

// Bit k set when socket k + 1 passed (its result is 0); only the first four results count.
int pass_mask(const std::optional<QList<int>> &results);

// The status word after a cycle, with the intermediate values the cycle logs.
struct StatusSteps
{
    short raw;     // the old word
    short done;    // old & 0xFF0F
    short marked;  // (mask << 8) | (old & 0xF00F)
    short result;  // (marked & 0x0FFF) | (pass << 12)
};
StatusSteps compose_status(short old, int mask, int pass);

// The PLC's pass and fail counters of one site: S1 pass, S1 fail, S2 pass ... S4 fail
// (DD12070 + 8 * site onwards). The PLC moves them when it takes a status word.
using SiteCounters = std::array<qint16, 8>;

// The sockets a status word programmed (bits 8-11) as a mask of bits 0-3.
int programmed_sockets(short status);

enum class Took { Yes, No, CannotTell };

// Whether the PLC took a status word, from its counters of the sockets the word programmed,
// read before the write and again now. Each such socket counted once, as a pass where its bit
// 12-15 is set and as a fail where not: Yes. No counter of theirs moved: No. Anything else, or
// no socket programmed: CannotTell.
Took took_status(short status, const SiteCounters &before, const SiteCounters &now);
