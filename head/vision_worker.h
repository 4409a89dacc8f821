#pragma once
// Vision: the calibration worker. It lives on the calibration thread and receives job lists
// from the head. The run itself comes with the vision client; today a list is taken and
// nothing is emitted.
#include "head/fl.h"

#include <QObject>
#include <atomic>

class Vision : public QObject
{
    Q_OBJECT
public:
    Vision();
    ~Vision() override;

signals:
    void error_at(QString text);
    void with(QString text);
    void done();

public slots:
    void calc(FL l);
    void stop();

private:
    std::atomic<bool> stop_requested{false};
};
