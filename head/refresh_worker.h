#pragma once
// Fresh: re-reads the registers the operator watches, one iteration about every two seconds,
// until the stop flag is set.
#include "head/counter_reads.h"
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

// One refresh: the job count and the counters in one read (head/counter_reads.h), cached for
// the count and each site whose cached command word does not ask for programming, what it gave
// of the totals handed to `counted`; then the pick and place points and the job quantity, RW0012, RW0011,
// RW0010 and RW0020, one PLC read each; results ignored.
void refresh_registers(QxPlc *plc, const std::function<void(const CounterReads &)> &counted = {});
