#pragma once
// Vision: the calibration worker. It lives on the calibration thread, receives job lists from
// the head and runs each through its CalibrationRun, whose progress it emits as its signals.
#include "head/calibration_run.h"
#include "head/fl.h"

#include <QObject>

class Vision : public QObject
{
    Q_OBJECT
public:
    Vision();
    ~Vision() override;

    // The run's machine and vision calls, for tests that script them; set them while idle.
    CalibrationRun &calibration_run() { return run; }

signals:
    void error_at(QString text);
    // The early end with its kind, for the screen (never in the daily log already).
    void messageRaised(QString text, QString severity, bool logged, QString plain);
    void with(QString text);
    void done();
    // A run request has ended: run to its end, or dropped by a stop.
    void ended();

public slots:
    void calc(FL l);
    void stop();

public:
    // Called by the head, on its own thread, just before it sends stop: the run in progress ends
    // even while it is not dispatching queued calls (busy moving the head), and the requests
    // sent before the stop are dropped however their delivery falls.
    void stop_sent();

private:
    CalibrationRun run;
};
