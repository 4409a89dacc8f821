#include "app/pause.h"

#include <QThread>

namespace {
PauseFn &replacement()
{
    static PauseFn fn;
    return fn;
}
}

void pause_ms(int ms)
{
    if (replacement())
        replacement()(ms);
    else
        QThread::msleep(static_cast<unsigned long>(ms));
}

void set_pause(PauseFn fn)
{
    replacement() = std::move(fn);
}
