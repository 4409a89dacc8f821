#pragma once
// Fresh: re-reads the registers the operator watches, one iteration about every two seconds,
// until the stop flag is set.
#include "head/start_gate.h"

#include <QObject>
#include <functional>

class QxPlc;

class Fresh : public QObject
{
    Q_OBJECT
public:
    explicit Fresh(std::function<void()> task);
    ~Fresh() override;

    StartGate gate;

signals:
    void indexChanged();
    void errorFound(QString text);
    // The same text with its kind, for the screen: its severity, and whether it is in the
    // daily log already.
    void messageRaised(QString text, QString severity, bool logged, QString plain);

public slots:
    void fresh();

private:
    std::function<void()> task;
};

// One refresh: the counters of each site whose cached command word does not ask for
// programming, the pick and place points, the job quantity and count, then RW0012, RW0011,
// RW0010 and RW0020; one PLC read each, results ignored.
void refresh_registers(QxPlc *plc);
