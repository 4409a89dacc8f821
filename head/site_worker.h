#pragma once
// D: the programming cycle of one site. Polls the site's command word on the PLC; when the
// PLC asks for programming, runs the sockets of the mask on the programming service, waits
// until the site is idle, fetches the results and writes the site's status word back.
// It reaches the PLC and the busy flag only through the callables it is given.
#include "head/start_gate.h"
#include "head/status_word.h"
#include "plc/write_fate.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// Once stopped, a cycle goes on asking whether the site is still busy for this long, so that a
// cycle that ends still writes its status word; after it the PLC's request stays pending for
// the next start. The wait counts from the latest stop: a Start and Stop meanwhile begin it anew.
inline constexpr qint64 stopped_cycle_wait_ms = 60000;

class D : public QObject
{
    Q_OBJECT
public:
    // The site's command word as the PLC holds it now; none when the PLC did not answer.
    using ReadCommand = std::function<std::optional<short>()>;
    // Counter j of the site from the PLC (0 to 7: S1 pass, S1 fail ... S4 fail); none when the
    // PLC did not answer.
    using ReadCounter = std::function<std::optional<qint16>(int j)>;

    // Both reads give the value of the read itself, never a cache another thread may write;
    // `get_status` gives the status word as the program last wrote it (or as saved before the start).
    D(const QString &name, std::function<void(bool)> set_busy, ReadCommand read_cmd,
      std::function<short()> get_status, std::function<WriteFate(short)> set_status,
      ReadCounter read_counter = {});
    ~D() override;

    StartGate gate;

    // Whether the loop runs now, or a start for it waits (any thread).
    bool loop_running() const;
    // Whether the site holds a result the PLC has not taken (any thread).
    bool holds_result() const;

signals:
    void rChanged();
    void wChanged();
    void errorFound(QString text);
    // The same text with its kind, for the screen: its severity, whether it is in the daily log
    // already, and what happened in plain words when known.
    void messageRaised(QString text, QString severity, bool logged, QString plain);
    // The loop has returned (emitted on the worker's thread).
    void loopEnded();

public slots:
    void f();

private:
    // A result the PLC has not taken, with the sockets it programmed: its request stays pending
    // until it is written, in this loop run or the next. `in_doubt`: its frame went out and its
    // answer was lost, so the PLC may have taken it; `before` then tells from its counters.
    struct Result
    {
        short status;
        int mask;
        std::optional<SiteCounters> before;
        bool in_doubt;
    };

    void _f();
    // Whether the loop returns now: the program quits, or it was stopped, unless a close waits
    // for the result the site holds.
    bool loop_ends() const;
    // One cycle on the sockets of mask; false when it was abandoned (no status word written).
    bool cycle(int mask, int interval_s);
    // Writes a status word; one the PLC did not take, or may have taken without its answer
    // coming back, is kept for settle_kept(). `before`: the PLC's counters of its sockets just
    // before the write, which tell later whether it was taken; without them (when the site reads
    // counters) it is kept unsent. True when the PLC took it.
    bool write_result(short status, int mask, const std::optional<SiteCounters> &before);
    // The PLC's counters of the sockets a status word programmed; none when one was not read.
    std::optional<SiteCounters> read_counters(short status);
    enum class Kept {
        Nothing,     // nothing kept
        Written,     // written now: the PLC took it
        NotTaken,    // still kept: the PLC did not take it, or could not be asked
        Withdrawn,   // dropped with a warning: the PLC no longer asks for its sockets
        Resolved,    // dropped: its answer was lost, and the PLC's counters say that it was taken,
                     // or cannot tell (then the message list says which devices to check)
    };
    // The kept status word against the command word just read: a lost answer is first settled
    // from the PLC's counters; then it is written while its own request is pending.
    Kept settle_kept(short command);
    // Changes what is kept, under kept_lock.
    void keep(const std::optional<Result> &result);
    // "Failed to contact TQ8R5M", with what the service did (`why`).
    void contact_failed(const QString &why);
    // The pauses of the loop: a close cuts them short, and a site that holds a result for a
    // close asks the PLC every second.
    void pause_between_polls();
    void pause_after_no_reply();

    QString name;
    std::function<void(bool)> set_busy;
    ReadCommand read_cmd;
    std::function<short()> get_status;
    std::function<WriteFate(short)> set_status;
    ReadCounter read_counter;
    std::optional<Result> kept;   // changed on the worker's thread only, under kept_lock
    mutable std::mutex kept_lock;
    std::atomic<bool> running{false};
};
