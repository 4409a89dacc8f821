/*
 * Keeps one steady-clock time per register and one for the port's opening, and a stamp counts only
 * when it is not earlier than the opening. So restart() voids the older stamps by moving `since`
 * alone, without touching them.
 */
#include "plc/registers/read_stamps.h"

#include "plc/registers/register_table.h"

#include <QHash>
#include <chrono>
#include <limits>

namespace {
constexpr qint64 never = std::numeric_limits<qint64>::min();
}

qint64 steady_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// With `since` at the maximum, no real stamp counts until the first restart().
ReadStamps::ReadStamps() : since(std::numeric_limits<qint64>::max())
{
    for (auto &t : at)
        t.store(never, std::memory_order_relaxed);
}

void ReadStamps::mark(int i)
{
    at[i].store(steady_ms(), std::memory_order_release);
}

bool ReadStamps::forget(int i)
{
    // The exchange hands back the old stamp, so a second call in a row returns false.
    return at[i].exchange(never, std::memory_order_acq_rel) >= since.load(std::memory_order_acquire);
}

void ReadStamps::restart()
{
    since.store(steady_ms(), std::memory_order_release);
}

qint64 ReadStamps::age_ms(int i) const
{
    return age_of(at[i].load(std::memory_order_acquire));
}

qint64 ReadStamps::age_of(qint64 t) const
{
    if (t < since.load(std::memory_order_acquire))
        return -1;
    return qMax<qint64>(0, steady_ms() - t);
}

namespace registers {
// The table is built once, on the first call.
int index_of(const QString &name)
{
    static const QHash<QString, int> indexes = [] {
        QHash<QString, int> h;
        for (int i = 0; i < count; ++i)
            h.insert(QString::fromLatin1(descriptor(i).name), i);
        return h;
    }();
    return indexes.value(name, -1);
}
}
