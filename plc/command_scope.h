#pragma once
// One command that moves or waits, for its whole run, or one register write. On the thread of
// the operator's commands (or the GUI thread) a command's wait lets that thread's events in, so
// while it runs there a second one is refused and the screen sees the program busy; on any other
// thread it grants at once and the motion lock keeps motions apart.
// Only the thread that holds the head (see head_hold.h), if one does, is granted at all.
#include "plc/qxplc.h"

class QxPlc::CommandScope
{
public:
    explicit CommandScope(QxPlc &plc);
    // A register write (register i, `set` as for starts_motion in plc/registers/motion_writes.h)
    // for the whole of it, its cache, settings and announcement included. One that moves the head
    // or starts a sequence is a command until it has ended, checked against the hold in the same
    // step, so that a calibration run cannot take the head between the check and the frame. A
    // command of the calling thread does not refuse it (the write may be its own), and the GUI
    // thread is not marked busy: a write does not wait. Any other write is granted as it is.
    CommandScope(QxPlc &plc, int i, int set);
    ~CommandScope();
    CommandScope(const CommandScope &) = delete;
    CommandScope &operator=(const CommandScope &) = delete;

    // False when refused: the refusal has gone out and nothing may be cached, saved or sent.
    bool granted() const { return ok; }

private:
    QxPlc &plc;
    bool ok = false;
    bool counted = false;  // this scope counts as a running command
    bool marked = false;   // this scope set the busy state
};
