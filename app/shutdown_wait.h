#pragma once
// Closing while sites are in a cycle. The first close of the window, or the first SIGTERM,
// SIGINT or SIGHUP, stops the site loops and lets the cycles in progress finish and write their
// status words, bounded as a Stop's wait is; meanwhile the window says which sites it waits
// for. A second close or signal quits at once, as does a close with no cycle running.
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

class ShutdownWait : public QObject
{
    Q_OBJECT

public:
    using BusySites = std::function<QStringList()>;
    ShutdownWait(BusySites busy, std::function<void()> stop, qint64 boundMs, QObject *parent = nullptr);

    // A close or a quit signal. True when the program quits now, false while it waits.
    bool request();

    // Installed on the window: its close waits as request() says.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // What the window shows while the close waits.
    void shown(const QString &text);
    // The program is to quit now.
    void quitNow();

private:
    void check();
    void show(const QStringList &sites);
    void quit();

    BusySites busy;
    std::function<void()> stop;
    const qint64 boundMs;
    QTimer poll;
    QElapsedTimer since;
    QStringList waitingFor;
    bool done = false;   // quit() was called
};
