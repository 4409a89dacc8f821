#pragma once
// D: the programming cycle of one site. Polls the site's command word on the PLC; when the
// PLC asks for programming, runs the sockets of the mask on the programming service, waits
// until the site is idle, fetches the results and writes the site's status word back.
// It reaches the PLC and the busy flag only through the callables it is given.
#include "head/start_gate.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

// Once stopped, a cycle waits this long for a busy site to finish, so that a cycle that ends
// still writes its status word; closing the program waits as long for the cycles in progress.
inline constexpr qint64 stopped_wait_ms = 60000;

class D : public QObject
{
    Q_OBJECT
public:
    D(const QString &name, std::function<void(bool)> set_busy, std::function<bool()> refresh_cmd,
      std::function<short()> get_cmd, std::function<short()> get_status,
      std::function<bool(short)> set_status);
    ~D() override;

    StartGate gate;

    // Whether the loop runs now, or a start for it waits (any thread).
    bool loop_running() const;

signals:
    void rChanged();
    void wChanged();
    void errorFound(QString text);
    // The same text with its kind, for the screen: its severity, and whether it is in the
    // daily log already.
    void messageRaised(QString text, QString severity, bool logged);
    // The loop has returned (emitted on the worker's thread).
    void loopEnded();

public slots:
    void f();

private:
    void _f();
    // One cycle on the sockets of mask; false when it was abandoned (no status word written).
    bool cycle(int mask, int interval_s);
    // Writes a cycle's status word; one the PLC did not take is kept for settle_kept().
    void write_result(short status, int mask);
    enum class Kept { None, Written, NotTaken };
    // The kept status word against the command word just read: written while its own request
    // is pending (Written, or NotTaken while the PLC does not take it), otherwise dropped with a
    // warning (None, as when nothing was kept).
    Kept settle_kept(short command);
    void contact_failed();

    QString name;
    std::function<void(bool)> set_busy;
    std::function<bool()> refresh_cmd;
    std::function<short()> get_cmd;
    std::function<short()> get_status;
    std::function<bool(short)> set_status;
    // A result the PLC has not taken, with the sockets it programmed: its request stays pending
    // until it is written, in this loop run or the next.
    struct Result
    {
        short status;
        int mask;
    };
    std::optional<Result> kept;
    std::atomic<bool> running{false};
};
