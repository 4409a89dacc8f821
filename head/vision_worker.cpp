#include "head/vision_worker.h"

Vision::Vision() : QObject(nullptr) {}

Vision::~Vision() = default;

void Vision::calc(FL l)
{
    Q_UNUSED(l);
    stop_requested = false;
}

void Vision::stop()
{
    stop_requested = true;
}
