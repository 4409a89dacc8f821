#include "plc/command_scope.h"

#include "app/pause.h"
#include "plc/head_hold.h"

QxPlc::CommandScope::CommandScope(QxPlc &plc) : plc(plc)
{
    ok = plc.may_command();
    if (!ok)
        return;
    ++plc.commands_running;
    if (on_gui_thread()) {
        marked = true;
        plc.gui_busy = true;
        emit plc.busyChanged();
    }
}

QxPlc::CommandScope::~CommandScope()
{
    if (marked) {
        plc.gui_busy = false;
        emit plc.busyChanged();
    }
    if (ok)
        --plc.commands_running;
}

bool QxPlc::is_busy() const
{
    return gui_busy;
}

bool QxPlc::command_running() const
{
    return commands_running > 0;
}

bool QxPlc::may_command()
{
    // A thread that holds the head (a calibration run) is the only one that may move it.
    if (head_held_elsewhere() || (gui_busy && on_gui_thread()))
        return refuse("axis is in action.");
    return true;
}
