#pragma once
// SIGTERM and SIGINT end the program the way closing its window does. The handler only writes
// the signal's number into a pipe; the event loop reads it, logs which signal came and quits.
// While an instance lives the two signals are caught; it restores their default action, so a
// signal during the shutdown that follows ends the process at once.
#include <QObject>

class QSocketNotifier;

class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

private:
    void received();

    QSocketNotifier *notifier = nullptr;
};
