#pragma once
// Whether the PLC's line answers: since when the exchanges on the open port have failed (no
// answer, an answer cut short, no quiet to send in), counted from the last answered one. A
// noisy line shows here as a failing run that goes on; the screen says so and marks its
// values as not current.
#include <QtGlobal>
#include <atomic>

class LineWatch
{
public:
    // One exchange on the open port ended, answered or not.
    void exchanged(bool answered);
    // The port opened or closed: no failing run.
    void restart();
    // Milliseconds since the failing run began; 0 while the line answers.
    qint64 failing_ms() const;

private:
    std::atomic<qint64> failing_since{-1};
};
