#include "plc/head_hold.h"

#include <QThread>
#include <atomic>

namespace {
std::atomic<QThread *> holder{nullptr};
}

HeadHold::HeadHold()
{
    holder = QThread::currentThread();
}

HeadHold::~HeadHold()
{
    holder = nullptr;
}

bool head_held()
{
    return holder.load() != nullptr;
}

bool head_held_elsewhere()
{
    QThread *const h = holder.load();
    return h && h != QThread::currentThread();
}
