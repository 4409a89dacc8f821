#pragma once
// Who may drive the head. One thread may hold it for a sequence of its own commands (a
// calibration run): meanwhile every command and register write that moves the head or starts
// one of the PLC's sequences is refused on every other thread, so nothing moves it between the
// holder's measurement and its store. Such a write counts as a command until it has ended. A
// hold is taken only while no such command runs and nobody else holds the head, and a command
// begins only while no other thread holds it: both are decided under one lock, so a hold and a
// command never start together.

// The refusal of everything a hold keeps out.
extern const char *const head_held_text;
// The refusal while another command that moves or waits really runs.
extern const char *const axis_busy_text;

class HeadHold
{
public:
    // Taken for the calling thread, unless a command runs or another thread holds the head;
    // released when destroyed.
    HeadHold();
    ~HeadHold();
    HeadHold(const HeadHold &) = delete;
    HeadHold &operator=(const HeadHold &) = delete;

    bool taken() const { return why == nullptr; }
    // Why it was not taken (one of the texts above); null when taken.
    const char *refusal() const { return why; }

private:
    const char *why = nullptr;
};

// Whether a command that moves or waits may begin on the calling thread now: null when it may,
// else its refusal. `busy_here`: the calling thread already runs one (a second one would come
// from inside the first one's wait).
const char *command_refusal(bool busy_here);
// As command_refusal, and when it may, the command is counted as running until command_ended().
const char *command_begins(bool busy_here);
void command_ended();
// Whether a command that moves or waits runs now, on any thread.
bool command_running();

// Whether some thread holds the head now.
bool head_held();
// Whether a thread other than the calling one holds it.
bool head_held_elsewhere();
// Whether the calling thread holds it.
bool head_held_here();
