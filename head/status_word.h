#pragma once
// The site command and status words as the site cycle reads and writes them. Pure functions.
#include <QList>
#include <QString>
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
