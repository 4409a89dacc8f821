#include "plc/line_watch.h"

#include "plc/registers/read_stamps.h"

void LineWatch::exchanged(bool answered)
{
    if (answered) {
        failing_since = -1;
        return;
    }
    qint64 none = -1;
    failing_since.compare_exchange_strong(none, steady_ms());
}

void LineWatch::restart()
{
    failing_since = -1;
}

qint64 LineWatch::failing_ms() const
{
    const qint64 t = failing_since;
    return t < 0 ? 0 : qMax<qint64>(1, steady_ms() - t);
}
