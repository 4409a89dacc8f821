#include "plc/command_scope.h"

#include "app/pause.h"

QxPlc::CommandScope::CommandScope(QxPlc &plc) : plc(plc)
{
    ok = plc.may_command();
    if (ok && on_gui_thread()) {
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
}

bool QxPlc::is_busy() const
{
    return gui_busy;
}

bool QxPlc::may_command()
{
    return gui_busy && on_gui_thread() ? refuse("axis is in action.") : true;
}
