#pragma once
// SIGTERM, SIGINT and SIGHUP end the program the way closing its window does. The handler only
// writes the signal's number into a pipe; the event loop reads it, logs which signal came and
// calls the closing routine once per signal. While an instance lives the signals are caught; it
// restores their default action, so a signal during the shutdown that follows ends the process
// at once.
#include <QCoreApplication>
#include <QObject>
#include <functional>

class QSocketNotifier;

class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(std::function<void()> closing = [] { QCoreApplication::quit(); }, QObject *parent = nullptr);
    ~QuitSignals() override;

private:
    void received();

    std::function<void()> closing;
    QSocketNotifier *notifier = nullptr;
};
