#pragma once
// The job count and the sites' counters as the screen shows their totals: read in one request
// (head/site_counters.h), so that Passed + Failed is the count of that very read. When the PLC
// refuses that request (it refuses one of its registers), each register wanted is read on its
// own, so that only the refused one goes unread, and no totals come of it.
#include "head/site_counters.h"

#include <QString>
#include <functional>
#include <optional>

class QxPlc;

struct CounterReads
{
    std::optional<site_counters::Tally> tally;   // of the one request, when it was answered
    QString why;                                 // why it gave no totals, in words, when it did not
    int unread = -1;                             // the first register wanted and not read, or -1
    // When the read was asked (steady_ms()): its age counts from then, a read asked before the
    // one shown says nothing newer, and one asked before the port last opened is not of the open
    // port.
    qint64 asked = 0;
};

// Stores the registers of the block that `wanted` takes (cache indices).
CounterReads read_counters(QxPlc *plc, const std::function<bool(int)> &wanted);
