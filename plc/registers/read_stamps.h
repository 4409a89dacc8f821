#pragma once
// When each register was last read from the PLC, counted from the port's last opening: what the
// screen shows counts as the machine's own only when it was read since then, and recently.
// Lock-free: marked by whichever thread read the register, looked at by the GUI thread.
#include "plc/registers/register_cache.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <atomic>

class ReadStamps
{
public:
    ReadStamps();

    // The register has just been read from the PLC.
    void mark(int i);
    // The register holds a value not read from the PLC: it was not read, as far as the screen goes.
    // Whether it counted as read on the open port until now.
    bool forget(int i);
    // The port has just opened: nothing has been read on it yet.
    void restart();
    // Milliseconds since the register was last read on the open port; -1 when it was not.
    qint64 age_ms(int i) const;
    // The same for a read made at `at` (steady_ms()) of something kept elsewhere.
    qint64 age_of(qint64 at) const;

private:
    std::array<std::atomic<qint64>, RegisterCache::size> at;
    std::atomic<qint64> since;
};

// Milliseconds on a clock that never goes back.
qint64 steady_ms();

namespace registers {
// The cache index of a register named as QML names it ("DD12070", "RW0010", "YW0002"); -1 for
// any other name.
int index_of(const QString &name);
}
