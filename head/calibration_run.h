#pragma once
// One calibration run over a job list: for each socket the camera goes to the stored position,
// the vision service says where the socket lies, the head corrects by 40 % of that until it is
// within 3 counts, and the head's position is stored as the socket's. The calibration worker
// owns one and forwards its callbacks to its signals; the machine and the vision client are
// reached through replaceable functions so that tests can script them.
#include "head/fl.h"

#include <QString>
#include <QVariantList>
#include <atomic>
#include <deque>
#include <functional>

// Whether a calibration run holds the head (motion and teach commands refuse meanwhile).
bool calibration_active();

class CalibrationRun
{
public:
    CalibrationRun();

    // Runs l now, or, when called during a run on its own thread (a request delivered inside the
    // vision request's wait), after the current run has returned, as a run of its own.
    void request(const FL &l);
    // Ends the current run at its next iteration; a stop while idle does nothing to the next run.
    // Safe from any thread.
    void stop();

    // Progress: each socket's label as it starts, the early end's text, each stored socket.
    std::function<void(const QString &label)> with;
    std::function<void(const QString &text)> error_at;
    std::function<void()> done;

    // The machine and the vision client (the_plc, the_vision by default).
    std::function<bool(short x, short y)> camerato;
    std::function<bool(short p)> moveright;
    std::function<bool(short p)> moverear;
    std::function<short()> head_x;
    std::function<short()> head_y;
    std::function<QVariantList()> locate;

    static constexpr int kMaxIterations = 30;
    static constexpr int kSettleMs = 500;

private:
    enum class Outcome { Stored, Stopped, NotLocated, NotConverged };

    void run(const FL &l);
    Outcome calibrate(const FlEntry &entry);
    Outcome settle();

    std::atomic<bool> stop_requested{false};
    std::deque<FL> pending;   // requests that came during a run, on the run's thread
    bool running = false;
};
