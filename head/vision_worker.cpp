/*
 * Ties a CalibrationRun to Qt: the constructor turns its callbacks into signals, and the slots
 * pass requests and stops on to it.
 */
#include "head/vision_worker.h"

#include "app/raise_message.h"

Vision::Vision() : QObject(nullptr)
{
    // The callbacks capture this; run is a member, so they do not outlive the object they emit
    // from.
    run.with = [this](const QString &label) { emit with(label); };
    run.error_at = [this](const QString &text) { emit error_at(text); };
    // The operator's own stop is information, every other early end an error.
    run.early_end = [this](const QString &text, bool by_operator) {
        emit messageRaised(text, severity_name(by_operator ? Severity::Info : Severity::Error), false, QString());
    };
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
