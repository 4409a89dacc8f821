// QxHead's motion in user units and the machine commands it passes on. Values that cannot be
// a 16-bit count are refused before any check or PLC traffic.
#include "head/qxhead.h"

#include "app/globals.h"
#include "app/raise_message.h"
#include "head/user_units.h"
#include "plc/command_names.h"
#include "plc/head_hold.h"
#include "plc/link_failures.h"
#include "plc/qxplc.h"

#include <QDebug>

namespace {
const double jog_threshold = 5.0;   // longer jogs need the clamp, nozzle and door in position
}

bool QxHead::refuse(const char *text)
{
    raise_message(this, QString::fromLatin1(text), Severity::Error, Logged::No);
    return false;
}

bool QxHead::head_free()
{
    // A jog or a teach between a calibration's measurement and its store would store a wrong
    // position (the calibration's own moves go to the PLC object directly), and a teach during
    // a move would store where the head was when the move began.
    if (head_held())
        return refuse(head_held_text);
    return !the_plc->command_running() || refuse(axis_busy_text);
}

bool QxHead::out_of_range()
{
    return refuse("Value out of range.");
}

bool QxHead::head_check(const char *name, bool log_positions)
{
    // Called from inside the screen's own command (its wait): refused before any poll.
    if (!the_plc->may_command())
        return false;
    // The PLC object's reads and texts: a value that could not be read refuses the move, as
    // the cache may hold a clamp, nozzle or door the PLC has left behind.
    const FailureMark mark;
    const QString command = QString::fromUtf8(name);
    const std::optional<QxPlc::ClampNozzle> read = the_plc->read_clamp_nozzle(mark, command);
    if (!read)
        return false;
    if (log_positions)
        qDebug() << "> 5.0, " << read->clamp << ", " << read->nozzle;
    return the_plc->clamp_nozzle_clear(*read) && the_plc->check_door(mark, command);
}

bool QxHead::jog(bool (QxPlc::*command)(short), double d, double factor, const char *name, bool log_front)
{
    if (log_front)
        qDebug() << "move dy: " << d;
    if (!head_free())
        return false;
    const auto count = to_count(d, factor);
    if (!count)
        return out_of_range();
    if (d > jog_threshold && !head_check(name, log_front))
        return false;
    return (the_plc->*command)(*count);
}

bool QxHead::moverear(double dy) { return jog(&QxPlc::moverear, dy, scale_y, command_name::rear, false); }
bool QxHead::movefront(double dy) { return jog(&QxPlc::movefront, dy, scale_y, command_name::front, true); }
bool QxHead::moveleft(double dx) { return jog(&QxPlc::moveleft, dx, scale_x, command_name::left, false); }
bool QxHead::moveright(double dx) { return jog(&QxPlc::moveright, dx, scale_x, command_name::right, false); }

bool QxHead::axis_move(bool (QxPlc::*command)(short), double d, double factor)
{
    if (!head_free())
        return false;
    const auto count = to_count(d, factor);
    return count ? (the_plc->*command)(*count) : out_of_range();
}

bool QxHead::clamp_ascend(double dz) { return axis_move(&QxPlc::clamp_ascend, dz, clamp_scale); }
bool QxHead::clamp_descend(double dz) { return axis_move(&QxPlc::clamp_descend, dz, clamp_scale); }
bool QxHead::nozzle_ascend(double degree) { return axis_move(&QxPlc::nozzle_ascend, degree, nozzle_scale); }
bool QxHead::nozzle_descend(double degree) { return axis_move(&QxPlc::nozzle_descend, degree, nozzle_scale); }

bool QxHead::light(bool b) { return the_plc->light(b); }
bool QxHead::suction(bool b) { return the_plc->suction(b); }
bool QxHead::buzz(bool b) { return the_plc->buzz(b); }

bool QxHead::camerato(double target_x, double target_y)
{
    if (!head_free())
        return false;
    const auto x = to_count(target_x, scale_x);
    const auto y = to_count(target_y, scale_y);
    if (!x || !y)
        return out_of_range();
    if (!head_check(command_name::camera_to))
        return false;
    return the_plc->camerato(*x, *y);
}

bool QxHead::nozzleto(double target_x, double target_y)
{
    if (!head_free())
        return false;
    const auto x = to_count(target_x, scale_x);
    const auto y = to_count(target_y, scale_y);
    if (!x || !y)
        return out_of_range();
    const std::optional<QxPlc::NozzleOffset> offset = the_plc->nozzle_offset();
    if (!offset)
        return false;
    // The nozzle's target is the point plus the offset: that sum must be a count as well.
    if (!to_count(static_cast<long long>(*x) + offset->x) || !to_count(static_cast<long long>(*y) + offset->y))
        return out_of_range();
    if (!head_check(command_name::nozzle_to))
        return false;
    return the_plc->nozzleto(*x, *y);
}

bool QxHead::pos() { return the_plc->pos(); }
// The PLC's own sequences move the head too.
bool QxHead::probe_home() { return head_free() && the_plc->probe_home(); }
bool QxHead::probe_tray_height() { return head_free() && the_plc->probe_tray_height(); }
bool QxHead::probe_socket_height() { return head_free() && the_plc->probe_socket_height(); }
bool QxHead::pick_from_tray() { return head_free() && the_plc->pick_from_tray(); }
bool QxHead::pick_from_socket() { return head_free() && the_plc->pick_from_socket(); }
bool QxHead::place_to_tray() { return head_free() && the_plc->place_to_tray(); }
bool QxHead::place_to_socket() { return head_free() && the_plc->place_to_socket(); }
