// Two adjacent data registers written in one request, so that no Stop and no fault of the link
// can leave the PLC with one of them new and the other old. The cache, the settings and the
// change signals follow only what the PLC holds.
#include "app/profile_hold.h"
#include "app/profile_write.h"
#include "plc/command_scope.h"
#include "plc/frames.h"
#include "plc/link_failures.h"
#include "plc/registers/register_table.h"
#include "plc/registers/saved_value.h"

#include <QDebug>

namespace {
// Neighbours on the wire too: DD00599 and DD12000 are neighbours only in the cache.
bool adjacent_data_registers(int first)
{
    return first >= 0 && first + 1 < registers::ddCount && first != registers::dd(599);
}
}

void QxPlc::store_taken(int i, qint16 v)
{
    const RegisterDescriptor &d = registers::descriptor(i);
    const std::optional<qint16> old = cache.exchange(i, v);
    owned(i);
    if (old && *old == v)
        return;
    save_value(d, v);
    announce(i);
    qDebug() << "changed:" << d.name;
}

PairWrite QxPlc::set_pair(int first, qint16 a, qint16 b)
{
    PairWrite result;
    if (!adjacent_data_registers(first)) {
        qWarning() << "set_pair: no pair of adjacent data registers at" << first;
        result.why = QStringLiteral("no such pair of registers");
        return result;
    }
    const int second = first + 1;
    // A pair that begins at an axis register moves the head: a command, as its single write is.
    const CommandScope write(*this, first, a);
    if (!write.granted()) {
        result.why = QStringLiteral("refused while another thread holds the head");
        return result;
    }
    // A word of the profile's block is held as a value is; one of the profile's own values lands
    // in the profile it was asked in, or in none.
    std::optional<ProfileWrite> held;
    if (profile_word(first)) {
        held.emplace(profile_value(first));
        if (!held->refusal().isEmpty()) {
            result.why = held->refusal();
            return result;
        }
    }
    const RegisterDescriptor &d1 = registers::descriptor(first);
    const RegisterDescriptor &d2 = registers::descriptor(second);
    qDebug() << d1.name << "," << d2.name << "=" << a << "," << b;
    const FailureMark mark;
    const WriteFate fate = fate_of([&] { return wdd(d1.wire, d2.wire, u162word(a) + u162word(b)); });
    if (fate == WriteFate::Taken) {
        store_taken(first, a);
        store_taken(second, b);
        result.outcome = PairWrite::Outcome::Stored;
        return result;
    }
    result.why = mark.why().isEmpty() ? QStringLiteral("the write did not reach the PLC") : mark.why();
    if (fate == WriteFate::NotTaken)
        return result;
    if (profile_word(first))
        profile_hold().plc_differs();
    // The PLC may have carried it out: read back, what it holds is kept as any read is, and
    // the pair written when it holds that.
    const std::optional<qint16> x = read_now(first);
    const std::optional<qint16> y = x ? read_now(second) : std::nullopt;
    if (!x || !y) {
        result.outcome = PairWrite::Outcome::Unconfirmed;
        result.unread = mark.why().isEmpty() ? QStringLiteral("the read did not reach the PLC") : mark.why();
        return result;
    }
    result.held = std::make_pair(*x, *y);
    if (*x != a || *y != b) {
        // Not taken: what the read found there stays the PLC's, which may be another profile's.
        result.outcome = PairWrite::Outcome::NotStored;
        return result;
    }
    store_taken(first, a);
    store_taken(second, b);
    result.outcome = PairWrite::Outcome::Stored;
    return result;
}
