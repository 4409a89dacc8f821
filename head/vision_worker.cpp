#include "head/vision_worker.h"

Vision::Vision() : QObject(nullptr)
{
    run.with = [this](const QString &label) { emit with(label); };
    run.error_at = [this](const QString &text) { emit error_at(text); };
    run.done = [this] { emit done(); };
    run.ended = [this] { emit ended(); };
}

Vision::~Vision() = default;

void Vision::calc(FL l)
{
    run.request(l);
}

void Vision::stop()
{
    run.stop();
}

void Vision::stop_sent()
{
    run.stop_sent();
}
