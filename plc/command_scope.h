#pragma once
// One command that moves or waits, for its whole run. On the thread of the operator's commands
// (or the GUI thread) its wait lets that thread's events in, so while it runs there a second one
// is refused and the screen sees the program busy; on any other thread it grants at once and the
// motion lock keeps motions apart.
// Only the thread that holds the head (see head_hold.h), if one does, is granted at all.
#include "plc/qxplc.h"

class QxPlc::CommandScope
{
public:
    explicit CommandScope(QxPlc &plc);
    ~CommandScope();
    CommandScope(const CommandScope &) = delete;
    CommandScope &operator=(const CommandScope &) = delete;

    // False when refused: the refusal has gone out and nothing may be sent.
    bool granted() const { return ok; }

private:
    QxPlc &plc;
    bool ok = false;
    bool marked = false;   // this scope set the busy state
};
