// Motion commands: jogs, clamp and nozzle moves, moves to a point, the position refresh and
// the wait for the end of a motion. Distances and points are PLC counts.
#include "plc/qxplc.h"

#include "plc/command_names.h"
#include "plc/command_scope.h"
#include "plc/frames.h"
#include "plc/head_hold.h"
#include "plc/last_word.h"
#include "plc/link_failures.h"
#include "plc/registers/register_table.h"
#include "plc/status_bits.h"
#include "plc/travel.h"
#include "app/pause.h"

#include <QDebug>
#include <mutex>

namespace {
const int long_jog = 125;        // longer jogs need the clamp, nozzle and door interlocks
const short in_position = 10;    // clamp and nozzle at or below this are out of the way
const int wait_period_ms = 200;
// One refused or garbled status reply says nothing about the axis: poll again. This many in a
// row, with the port still open, and the PLC is not answering usefully.
const int wait_failed_polls = 5;
// A motion or sequence that has not ended after two minutes is not going to: give up rather
// than freeze the caller.
const int wait_bound_polls = 600;
const int wait_bound_s = wait_bound_polls * wait_period_ms / 1000;

// The machine has one head: one motion at a time, whichever thread asks for it.
std::mutex motion_mutex;

short negated(short p)
{
    return static_cast<short>(-static_cast<int>(p));
}

// A jog's target is the position read just before it plus the distance: never one from the cache.
const char *const position_unread = "the head's position";
const char *const status_unread = "the machine's status word";

const char *axis_name(int axis)
{
    static const char *const names[] = {"X", "Y", "the clamp", "the nozzle"};
    return names[axis];
}

// The status word as read says that the motion or sequence is over, or ended early.
bool at_end(qint16 status)
{
    return !status_bits::has(status, status_bits::in_action) || status_bits::has(status, status_bits::ended_early);
}

QString point_refusal(const char *name, int x, int y)
{
    if (!in_travel(x))
        return outside_travel(name, "X", x);
    if (!in_travel(y))
        return outside_travel(name, "Y", y);
    return {};
}
}

QString QxPlc::outside_travel(const QString &command, const QString &axis, const QString &target,
                              const QString &first, const QString &last) const
{
    return ::outside_travel(command, axis, target, first, last);
}

int QxPlc::travel_min() const
{
    return travel_first;
}

int QxPlc::travel_max() const
{
    return travel_last;
}

QString QxPlc::camera_refusal(int x, int y)
{
    return point_refusal(command_name::camera_to, x, y);
}

bool QxPlc::refuse(const char *text)
{
    emit errorFound(QString::fromLatin1(text));
    return false;
}

bool QxPlc::unread(const FailureMark &mark, const QString &command, const char *what)
{
    if (last_word::said())
        return false;
    const QString why = mark.why();
    const QString head = QStringLiteral("%1 not sent: %2 could not be read").arg(command, QString::fromLatin1(what));
    emit errorFound(why.isEmpty() ? head + QLatin1Char('.') : QStringLiteral("%1: %2.").arg(head, why));
    return false;
}

bool QxPlc::check_axis(const FailureMark &mark, const char *name)
{
    const std::optional<qint16> status = read_now(registers::rw(10));
    if (!status)
        return unread(mark, name, status_unread);
    return status_bits::has(*status, status_bits::in_action) ? refuse("axis is in action.") : true;
}

std::optional<QxPlc::ClampNozzle> QxPlc::read_clamp_nozzle(const FailureMark &mark, const QString &command)
{
    // Fresh values: the PLC's own sequences move the clamp and the nozzle too.
    const std::optional<qint16> clamp = read_now(registers::dd(504));
    if (!clamp) {
        unread(mark, command, "the clamp's position");
        return std::nullopt;
    }
    const std::optional<qint16> nozzle = read_now(registers::dd(506));
    if (!nozzle) {
        unread(mark, command, "the nozzle's position");
        return std::nullopt;
    }
    return ClampNozzle{*clamp, *nozzle};
}

bool QxPlc::clamp_nozzle_clear(const ClampNozzle &read)
{
    if (read.clamp > in_position)
        return refuse("Clamp is not in position.");
    if (read.nozzle > in_position)
        return refuse("Nozzle is not in position.");
    return true;
}

bool QxPlc::check_clamp_nozzle(const FailureMark &mark, const char *name)
{
    const std::optional<ClampNozzle> read = read_clamp_nozzle(mark, name);
    return read && clamp_nozzle_clear(*read);
}

bool QxPlc::check_door(const FailureMark &mark, const QString &command)
{
    const std::optional<qint16> status = read_now(registers::rw(10));
    if (!status)
        return unread(mark, command, status_unread);
    return status_bits::has(*status, status_bits::door_open) ? refuse("Door is not in position.") : true;
}

std::optional<short> QxPlc::read_position(Axis axis, const FailureMark &mark, const QString &command)
{
    static const int reg[] = {registers::dd(500), registers::dd(502), registers::dd(504), registers::dd(506)};
    const std::optional<qint16> position = read_now(reg[int(axis)]);
    if (!position)
        unread(mark, command, position_unread);
    return position;
}

bool QxPlc::not_reached(const FailureMark &mark, const QString &command)
{
    if (mark.said() || last_word::said() || head_held_here())
        return false;
    const QString why = mark.why();
    emit errorFound(why.isEmpty() ? QStringLiteral("%1 failed.").arg(command)
                                  : QStringLiteral("%1 failed: %2.").arg(command, why));
    return false;
}

bool QxPlc::move_axis(Axis axis, short distance, const char *name)
{
    const FailureMark mark;
    // The scope first: on the command thread a second command comes from inside the first one's
    // wait, where the motion lock is already this thread's.
    const CommandScope command(*this);
    if (!command.granted())
        return false;
    std::unique_lock<std::mutex> motion(motion_mutex, std::try_to_lock);
    if (!motion.owns_lock())
        return refuse("axis is in action.");
    if (!check_axis(mark, name))
        return false;
    const bool head = axis == Axis::X || axis == Axis::Y;
    if (head && qAbs(int(distance)) > long_jog && !(check_clamp_nozzle(mark, name) && check_door(mark, name)))
        return false;

    // The position just read, not the one the screen saw: the PLC moves the head by itself too.
    static bool (QxPlc::*const set[])(short) = {&QxPlc::set_DD00500, &QxPlc::set_DD00502, &QxPlc::set_DD00504,
                                                &QxPlc::set_DD00506};
    const std::optional<short> now = read_position(axis, mark, QString::fromUtf8(name));
    if (!now)
        return false;
    const int target = int(*now) + int(distance);
    if (!in_travel(target)) {
        emit errorFound(::outside_travel(name, axis_name(int(axis)), target));
        return false;
    }
    if (!(this->*set[int(axis)])(short(target)))
        return not_reached(mark, QString::fromUtf8(name));
    return wait_for_end();
}

bool QxPlc::moveleft(short p)
{
    return move_axis(Axis::X, p, command_name::left);
}

bool QxPlc::moveright(short p)
{
    return move_axis(Axis::X, negated(p), command_name::right);
}

bool QxPlc::movefront(short p)
{
    return move_axis(Axis::Y, p, command_name::front);
}

bool QxPlc::moverear(short p)
{
    return move_axis(Axis::Y, negated(p), command_name::rear);
}

bool QxPlc::clamp_ascend(short p)
{
    return move_axis(Axis::Clamp, negated(p), u8"Clamp up (\u2212)");
}

bool QxPlc::clamp_descend(short p)
{
    return move_axis(Axis::Clamp, p, u8"Clamp down (+)");
}

bool QxPlc::nozzle_ascend(short p)
{
    return move_axis(Axis::Nozzle, negated(p), u8"Nozzle up (\u2212)");
}

bool QxPlc::nozzle_descend(short p)
{
    return move_axis(Axis::Nozzle, p, u8"Nozzle down (+)");
}

bool QxPlc::camerato(short target_x, short target_y)
{
    return point_move(target_x, target_y, command_name::camera_to);
}

bool QxPlc::nozzleto(short target_x, short target_y)
{
    const std::optional<NozzleOffset> offset = nozzle_offset();
    if (!offset)
        return false;
    // Summed in full: a point near one end plus the offset must not wrap to the other end.
    return point_move(int(target_x) + offset->x, int(target_y) + offset->y, command_name::nozzle_to);
}

std::optional<QxPlc::NozzleOffset> QxPlc::nozzle_offset()
{
    QString refusal;
    const std::optional<qint16> x = target_word(registers::dd(12000), command_name::nozzle_to, refusal);
    const std::optional<qint16> y = x ? target_word(registers::dd(12001), command_name::nozzle_to, refusal) : std::nullopt;
    if (!y) {
        emit errorFound(refusal);
        return std::nullopt;
    }
    return NozzleOffset{*x, *y};
}

bool QxPlc::point_move(int x, int y, const char *name)
{
    const FailureMark mark;
    // The scope first: on the command thread a second command comes from inside the first one's
    // wait, where the motion lock is already this thread's.
    const CommandScope command(*this);
    if (!command.granted())
        return false;
    std::unique_lock<std::mutex> motion(motion_mutex, std::try_to_lock);
    if (!motion.owns_lock())
        return refuse("axis is in action.");
    const QString outside = point_refusal(name, x, y);
    if (!outside.isEmpty()) {
        emit errorFound(outside);
        return false;
    }
    if (!(check_axis(mark, name) && check_clamp_nozzle(mark, name) && check_door(mark, name)))
        return false;
    // X, 0, Y, 0 into DD00500..DD00503 in one write; the cache learns the new position from
    // the polls at the end of the wait.
    const QByteArray data = u162word(short(x)) + u162word(0) + u162word(short(y)) + u162word(0);
    if (!wdd("00500", "00503", data))
        return not_reached(mark, QString::fromUtf8(name));
    return wait_for_end();
}

bool QxPlc::pos()
{
    const FailureMark mark;
    return (update_DD00500() && update_DD00501() && update_DD00502() && update_DD00503() && update_DD00504()
            && update_DD00505())
           || not_reached(mark, QStringLiteral("Read positions"));
}

bool QxPlc::read_positions()
{
    const FailureMark mark;
    // A failure of pos() has been said by pos().
    return pos() && ((update_DD00506() && update_DD00507()) || not_reached(mark, QStringLiteral("Read positions")));
}

bool QxPlc::wait()
{
    const CommandScope command(*this);
    return command.granted() && wait_for_end();
}

bool QxPlc::wait_for_end()
{
    return wait_for_end_status().has_value();
}

std::optional<qint16> QxPlc::wait_for_end_status()
{
    int failed = 0;
    std::optional<qint16> status;
    for (int polls = 0;; ++polls) {
        if (polls == wait_bound_polls) {
            qWarning("wait: the axis is still in action after %d s; giving up.", wait_bound_s);
            emit errorFound(QStringLiteral("The axis did not stop within %1 s.").arg(wait_bound_s));
            return std::nullopt;
        }
        pause_ms(wait_period_ms);
        if (quitting()) {
            qWarning("wait: the program is quitting; giving up.");
            return std::nullopt;
        }
        status = read_now(registers::rw(10));
        if (status) {
            failed = 0;
            if (at_end(*status))
                break;
        } else if (!link_open) {
            // A closed port stays closed until the operator opens it again.
            qWarning("wait: the link is down; giving up.");
            emit errorFound(QStringLiteral("The link to the PLC is down; the move was given up."));
            return std::nullopt;
        } else if (++failed == wait_failed_polls) {
            qWarning("wait: the status word could not be read %d times in a row; giving up.",
                     wait_failed_polls);
            emit errorFound(QStringLiteral("The status word could not be read; the move was given up."));
            return std::nullopt;
        }
    }
    update_DD00500();
    update_DD00502();
    update_DD00504();
    update_DD00506();
    return status;
}
