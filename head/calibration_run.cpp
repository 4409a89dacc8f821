#include "head/calibration_run.h"

#include "app/globals.h"
#include "app/pause.h"
#include "head/calibration_math.h"
#include "plc/head_hold.h"
#include "plc/last_word.h"
#include "plc/qxplc.h"
#include "plc/registers/register_table.h"
#include "vision/qxvision.h"

#include <QDebug>
#include <exception>
#include <mutex>

CalibrationRun::CalibrationRun()
    : with([](const QString &) {}),
      error_at([](const QString &) {}),
      early_end([](const QString &, bool) {}),
      done([] {}),
      ended([] {}),
      camerato([](short x, short y) { return the_plc->camerato(x, y); }),
      moveright([](short p) { return the_plc->moveright(p); }),
      moverear([](short p) { return the_plc->moverear(p); }),
      head_x([] { return the_plc->read_now(registers::dd(500)); }),
      head_y([] { return the_plc->read_now(registers::dd(502)); }),
      // A stop given while the vision service is asked cuts the request short.
      locate([this] { return the_vision->calc_until([this] { return stopped(); }); }),
      link_up([] { return the_plc->link_is_open(); })
{
}

void CalibrationRun::request(const FL &l)
{
    if (stops_given != stops_arrived) {
        drop(1);
        return;
    }
    pending.push_back(l);
    // calc_mutex is not recursive: a request arriving inside our own run waits its turn.
    if (running)
        return;
    struct Running
    {
        bool &flag;
        explicit Running(bool &f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } mark(running);
    while (!pending.empty()) {
        // The presses of Stop and Reset before the stops: a press counted after it is given
        // after the stop it gives, which the run sees; the link sends no write of the run after it.
        const last_word::AskedAt asked(last_word::presses());
        // Read once: a stop given from here on must end the run about to begin.
        const uint64_t stops = stops_given;
        if (stops != stops_arrived) {
            drop(pending.size());
            pending.clear();
            return;
        }
        const FL next = pending.front();
        pending.pop_front();
        run(next, stops);
        ended();
    }
}

void CalibrationRun::stop_sent()
{
    ++stops_given;
}

void CalibrationRun::stop()
{
    if (stops_arrived != stops_given)
        ++stops_arrived;
    else
        halted = true;
    drop(pending.size());
    pending.clear();
}

bool CalibrationRun::stopped() const
{
    return halted || stops_given != stops_at_start || last_word::overtaken();
}

std::optional<CalibrationRun::Outcome> CalibrationRun::unmoved() const
{
    if (stopped())
        return Outcome::Stopped;
    if (!link_up())
        return Outcome::LinkDown;
    return std::nullopt;
}

void CalibrationRun::drop(size_t requests)
{
    if (requests)
        qDebug() << "calc: dropped" << requests << "request(s) given before a stop.";
    for (size_t i = 0; i < requests; ++i)
        ended();
}

void CalibrationRun::end(const QString &text, bool by_operator)
{
    error_at(text);
    early_end(text, by_operator);
}

void CalibrationRun::run(const FL &l, uint64_t stops)
{
    std::lock_guard<std::mutex> lock(calc_mutex);
    // Nothing else moves the head while the run measures and stores. A command already under
    // way (the operator's move, in its wait) keeps the head, and the run does not start.
    const HeadHold hold;
    stops_at_start = stops;
    halted = false;
    qDebug() << "calc ...";
    if (!hold.taken()) {
        qWarning() << "calc: not started:" << hold.refusal();
        if (!l.isEmpty())
            end(QStringLiteral("Not started, the head is busy: ") + QString::fromUtf8(l.first().label), false);
        return;
    }
    for (const FlEntry &entry : l) {
        const QString label = QString::fromUtf8(entry.label);
        with(label);
        switch (calibrate(entry)) {
        case Outcome::Stored:
            done();
            continue;
        case Outcome::Stopped:
            end(QStringLiteral("User stopped: ") + label, true);
            return;
        case Outcome::NotLocated:
            end(QStringLiteral("Failed to calculate: ") + label, false);
            return;
        case Outcome::NotConverged:
            end(QStringLiteral("Failed to converge: ") + label, false);
            return;
        case Outcome::LinkDown:
            end(QStringLiteral("Failed to move, the link to the PLC is down: ") + label, false);
            return;
        case Outcome::TargetRefused:
            end(QStringLiteral("Failed to move to %1: %2").arg(label, reason), false);
            return;
        case Outcome::PositionUnread:
            end(QStringLiteral("Failed to read the head's position: ") + label, false);
            return;
        case Outcome::NotStored:
            end(QStringLiteral("Failed to store %1: %2.").arg(label, reason), false);
            return;
        case Outcome::StoreUnconfirmed:
            end(QStringLiteral("Failed to confirm the store of %1: %2.").arg(label, reason), false);
            return;
        }
    }
}

CalibrationRun::Outcome CalibrationRun::calibrate(const FlEntry &entry)
{
    try {
        // A stop since the socket before was stored: the camera does not go to this one.
        if (stopped())
            return Outcome::Stopped;
        // A stored position that is no number, or one the PLC object would refuse to send: its
        // reason ends the socket.
        const std::optional<short> x = entry.get_x(reason);
        const std::optional<short> y = x ? entry.get_y(reason) : std::nullopt;
        if (!y)
            return Outcome::TargetRefused;
        reason = QxPlc::camera_refusal(*x, *y);
        if (!reason.isEmpty())
            return Outcome::TargetRefused;
        // Correction moves skip the head's interlocks: never start them from an unknown place.
        if (!camerato(*x, *y))
            return unmoved().value_or(Outcome::NotLocated);
        const Outcome outcome = settle();
        if (outcome != Outcome::Stored)
            return outcome;
        // Read now: the cache may hold an older read that another thread stored.
        const std::optional<short> at_x = head_x();
        const std::optional<short> at_y = at_x ? head_y() : std::nullopt;
        // A stop during the last correction: the head may not stand where it was measured.
        if (stopped())
            return Outcome::Stopped;
        if (!at_x || !at_y)
            return Outcome::PositionUnread;
        const PairWrite store = entry.set_xy(*at_x, *at_y);
        return store.outcome == PairWrite::Outcome::Stored ? Outcome::Stored : unstored(store);
    } catch (const std::exception &e) {
        qWarning() << "calibration of" << entry.label << "failed:" << e.what();
    } catch (...) {
        qWarning() << "calibration of" << entry.label << "failed with an unknown exception";
    }
    return Outcome::NotLocated;
}

CalibrationRun::Outcome CalibrationRun::unstored(const PairWrite &store)
{
    if (store.outcome == PairWrite::Outcome::Unconfirmed) {
        // Said even when a stop came meanwhile: the PLC may hold what the program does not.
        reason = QStringLiteral("%1; reading it back failed: %2").arg(store.why, store.unread);
        return Outcome::StoreUnconfirmed;
    }
    // A store that a Stop or Reset overtook was not sent: stopped, not failed.
    if (stopped())
        return Outcome::Stopped;
    reason = store.held ? QStringLiteral("%1; read back, the PLC holds X %2, Y %3")
                              .arg(store.why).arg(store.held->first).arg(store.held->second)
                        : store.why;
    return Outcome::NotStored;
}

// Iterates until the head stands over the socket, with the settling iteration's correction done.
CalibrationRun::Outcome CalibrationRun::settle()
{
    int64_t previous = -1;
    for (int iteration = 0;; ++iteration) {
        if (stopped())
            return Outcome::Stopped;
        // A frozen camera or a refused move never grows the distance: bound the loop.
        if (iteration == kMaxIterations)
            return Outcome::NotConverged;
        const CalibrationMeasure m = calibration_measure(locate());
        // A stop during the request cuts it short: no measure, and no failure either. One that
        // came while the request ran is met before the next move.
        if (stopped())
            return Outcome::Stopped;
        if (!m.usable)
            return Outcome::NotLocated;
        const int64_t distance = calibration_distance(m.dx, m.dy);
        if (previous < 0)
            previous = distance;
        if (distance - previous > 1)
            return Outcome::NotConverged;
        previous = distance;
        // A move a stop overtook, or one with the port closed, ends the socket here rather than
        // measure a head that cannot move until the iterations run out.
        const bool movedX = moveright(calibration_step(m.dx));
        const std::optional<Outcome> endX = movedX ? std::nullopt : unmoved();
        if (endX)
            return *endX;
        const bool movedY = moverear(calibration_step(m.dy));
        const std::optional<Outcome> endY = movedY ? std::nullopt : unmoved();
        if (endY)
            return *endY;
        pause_ms(kSettleMs);
        if (calibration_settled(m.dx, m.dy))
            // A failed last correction leaves the head short of where the measure put the socket.
            return movedX && movedY ? Outcome::Stored : Outcome::NotConverged;
    }
}
