#pragma once
// One calibration run over a job list: for each socket the camera goes to the stored position,
// the vision service says where the socket lies, the head corrects by 40 % of that until it is
// within 3 counts, and the head's position is stored as the socket's, X and Y in one write that
// the PLC takes whole or not at all. A Stop or Reset ends it wherever it is. The calibration worker
// owns one and forwards its callbacks to its signals; the machine and the vision client are
// reached through replaceable functions so that tests can script them.
#include "head/fl.h"

#include <QString>
#include <QVariantList>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

class CalibrationRun
{
public:
    CalibrationRun();

    // Runs l now, or, when called during a run on its own thread (a request delivered inside the
    // vision request's wait), after the current run has returned, as a run of its own. Dropped
    // when a stop given after it is on its way (see stop_sent).
    void request(const FL &l);
    // The operator's stop the moment it is given (any thread), before stop() is sent to the
    // run's thread behind the requests given earlier: the run in progress ends at its next step
    // even when it is not dispatching queued calls, and every request that reaches the run before
    // that stop() is dropped.
    void stop_sent();
    // A stop as it reaches the run's thread, in order with the requests: the run in progress
    // ends at its next iteration and the requests waiting behind it are dropped; a request that
    // comes after it runs as usual. A stop while idle does nothing to the next run.
    void stop();

    // Progress: each socket's label as it starts, the early end's text, each stored socket.
    std::function<void(const QString &label)> with;
    std::function<void(const QString &text)> error_at;
    // The same early end with its kind: the operator's own stop, or a fault.
    std::function<void(const QString &text, bool by_operator)> early_end;
    std::function<void()> done;
    // Once for every request, when it has run or been dropped.
    std::function<void()> ended;

    // The machine and the vision client (the_plc, the_vision by default).
    std::function<bool(short x, short y)> camerato;
    std::function<bool(short p)> moveright;
    std::function<bool(short p)> moverear;
    // The head's position read from the PLC now; nothing when the read failed.
    std::function<std::optional<short>()> head_x;
    std::function<std::optional<short>()> head_y;
    std::function<QVariantList()> locate;
    std::function<bool()> link_up;

    static constexpr int kMaxIterations = 30;
    static constexpr int kSettleMs = 500;

private:
    enum class Outcome {
        Stored, Stopped, NotLocated, NotConverged, LinkDown, TargetRefused, PositionUnread, NotStored,
        StoreUnconfirmed
    };

    void run(const FL &l, uint64_t stops);
    // Says the run's early end, with its kind.
    void end(const QString &text, bool by_operator);
    Outcome calibrate(const FlEntry &entry);
    Outcome settle();
    // The end of a socket whose position the PLC may not have got whole (see `reason`).
    Outcome unstored(const PairWrite &store);
    // A Stop or Reset, as the operator's own stop, the machine's, or a press that overtook
    // the run (its writes are not sent any more).
    bool stopped() const;
    // The end of a socket whose step did not reach the PLC, when that ends it: a stop, or the
    // port closed (every further move would fail too).
    std::optional<Outcome> unmoved() const;
    void drop(size_t requests);

    // Stops given so far, and how many of them have reached the run's thread: while they
    // differ, whatever reaches the run was given before the last stop.
    std::atomic<uint64_t> stops_given{0};
    uint64_t stops_arrived = 0;
    uint64_t stops_at_start = 0;   // stops given when the current run began
    bool halted = false;           // a stop reached the current run without being given first
    QString reason;                // why the socket ended (TargetRefused, NotStored, StoreUnconfirmed)
    std::deque<FL> pending;        // requests that came during a run, on the run's thread
    bool running = false;
};
