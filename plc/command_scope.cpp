#include "plc/command_scope.h"

#include "app/pause.h"
#include "plc/head_hold.h"
#include "plc/registers/motion_writes.h"

QxPlc::CommandScope::CommandScope(QxPlc &plc) : plc(plc)
{
    // Decided together with the hold: a calibration run cannot take the head in between.
    if (const char *const why = command_begins(plc.busy_here())) {
        plc.refuse(why);
        return;
    }
    ok = counted = true;
    if (pauses_take_events()) {
        marked = true;
        plc.screen_busy = true;
        emit plc.busyChanged();
    }
}

QxPlc::CommandScope::~CommandScope()
{
    if (marked) {
        plc.screen_busy = false;
        emit plc.busyChanged();
    }
    if (counted)
        command_ended();
}

QxPlc::CommandScope::CommandScope(QxPlc &plc, int i, int set) : plc(plc)
{
    if (!starts_motion(i, set)) {
        ok = true;
        return;
    }
    if (const char *const why = command_begins(false)) {
        plc.refuse(why);
        return;
    }
    ok = counted = true;
}

bool QxPlc::is_busy() const
{
    return screen_busy;
}

bool QxPlc::command_running() const
{
    return ::command_running();
}

bool QxPlc::busy_here() const
{
    return screen_busy && pauses_take_events();
}

bool QxPlc::may_command()
{
    // A thread that holds the head (a calibration run) is the only one that may move it.
    const char *const why = command_refusal(busy_here());
    return why ? refuse(why) : true;
}
