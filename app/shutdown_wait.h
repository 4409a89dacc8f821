#pragma once
// Closing while the site loops run. The first close of the window, or the first SIGTERM, SIGINT
// or SIGHUP, presses Stop and waits until the site loops have returned: the cycles in progress
// finish and write their status words, and a site that holds a result the PLC has not taken
// (the port closed under it) writes it once the port is open. Meanwhile the window says what it
// waits for. A second close or signal, or the bound, quits at once, and says whose devices the
// next start programs again.
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

// The longest a close waits for the site loops.
inline constexpr qint64 closing_wait_ms = 60000;

// What a close waits for.
struct CloseWaits
{
    bool loops = false;   // a site loop runs, or is asked to start
    QStringList cycles;   // sites in a programming cycle
    QStringList kept;     // sites that hold a result the PLC has not taken
    // What holds them: the port closed, or a line that has answered nothing understood for a
    // while (and what it brings instead, in words: "garbled answers").
    bool port_open = false;
    bool line_fails = false;
    QString line_brings;
    // The kinds of request that get nothing understood while others are answered, in the
    // operator's words; empty when the whole line fails.
    QString line_kinds;

    bool any() const { return loops || !kept.isEmpty(); }
    bool operator==(const CloseWaits &o) const
    {
        return loops == o.loops && cycles == o.cycles && kept == o.kept && port_open == o.port_open
               && line_fails == o.line_fails && line_brings == o.line_brings && line_kinds == o.line_kinds;
    }
    bool operator!=(const CloseWaits &o) const { return !(*this == o); }
};

class ShutdownWait : public QObject
{
    Q_OBJECT

public:
    // `begin` presses Stop for a close; `step` does what a close needs done while it waits and
    // says what it still waits for.
    ShutdownWait(std::function<void()> begin, std::function<CloseWaits()> step, qint64 boundMs,
                 QObject *parent = nullptr);

    // A close or a quit signal. True when the program quits now, false while it waits.
    bool request();

    // Installed on the window: its close waits as request() says.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // What the window shows while the close waits.
    void shown(const QString &text);
    // The program is to quit now.
    void quitNow();
    void errorFound(QString text);
    void messageRaised(QString text, QString severity, bool logged, QString plain);

private:
    void check();
    void show(const CloseWaits &waits);
    void quit();
    // Quits before the loops have returned: says whose results were not written.
    void quit_early(const CloseWaits &waits);

    std::function<void()> begin;
    std::function<CloseWaits()> step;
    const qint64 boundMs;
    QTimer poll;
    QElapsedTimer since;
    CloseWaits waitingFor;
    bool done = false;   // quit() was called
};
