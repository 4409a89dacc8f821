/*
 * Reads the counter block in one request for a tally, and falls back to single reads when the PLC
 * refused that request.
 */
#include "head/counter_reads.h"

#include "app/pause.h"
#include "plc/link_failures.h"
#include "plc/qxplc.h"
#include "plc/registers/read_stamps.h"

CounterReads read_counters(QxPlc *plc, const std::function<bool(int)> &wanted)
{
    using namespace site_counters;
    CounterReads done;
    done.asked = steady_ms();
    // Taken before the read: if the count has not moved afterwards, last_fault_text would tell of
    // an older fault, so the answer itself is blamed.
    const quint64 faults = faults_noted();
    if (const auto block = plc->read_block(block_first, block_size, wanted)) {
        done.tally = tally_of(*block);
        return done;
    }
    done.why = faults_noted() != faults ? last_fault_text()
                                        : QStringLiteral("the PLC's answer to the read of %1 to %2 did not hold its %3 registers")
                                              .arg(QLatin1String(registers::descriptor(block_first).name),
                                                   QLatin1String(registers::descriptor(block_first + block_size - 1).name))
                                              .arg(block_size);
    // Single reads help only after a refusal; otherwise the first register wanted is reported
    // unread without asking again.
    if (faults_noted() == faults || last_fault() != LinkFault::Refused) {
        for (int i = block_first; i < block_first + block_size && done.unread < 0; ++i)
            if (wanted(i))
                done.unread = i;
        return done;
    }
    for (int i = block_first; i < block_first + block_size; ++i) {
        if (quitting())
            return done;
        // Later registers are still read after a failure, but unread keeps the first index that
        // failed.
        if (wanted(i) && !plc->read_now(i) && done.unread < 0)
            done.unread = i;
    }
    return done;
}
