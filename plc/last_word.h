#pragma once
// What stops the machine (the machine's Stop and Reset) is the operator's last word: no
// command asked before it reaches the machine after it. A press is counted before its frame is
// asked for; each command carries the count it was asked with, and the link sends no write of a
// command that a press has overtaken.
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

enum class Halt { Stop, Reset };

namespace last_word {

// Counts a press of Stop or Reset (any thread), before its own frame is asked for.
void press(Halt kind);
// The presses so far.
int presses();
// The latest press, and its name as its button shows it: "Stop machine" or "Reset".
Halt latest_kind();
QString latest();

// For the run of one command on the calling thread: the presses counted when it was asked.
// Nests: a command run inside another's wait has its own, and the outer one's comes back after.
class AskedAt
{
public:
    explicit AskedAt(int presses);
    ~AskedAt();
    AskedAt(const AskedAt &) = delete;
    AskedAt &operator=(const AskedAt &) = delete;

private:
    const int outer;
};

// Whether the command running on the calling thread was asked before the latest press; false
// outside a command (the site and refresh loops, the screen's reads).
bool overtaken();

// "Stop machine was pressed after it was asked" (or Reset): why an overtaken command stops.
QString overtaken_text();

// Whether a frame of one of the operator's commands has gone out: until one has, a press after
// it was asked says it as not run at once, and none of its frames goes out after that.
struct Frames
{
    enum State { None, Out, Said };
    std::atomic<int> state{None};
};

// For the run of one of the operator's commands on the calling thread, named as its button shows
// it, asked with `presses`. Nests as AskedAt does: the innermost is the thread's.
class Running
{
public:
    Running(const QString &name, int presses);
    ~Running();
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

    struct Entry;

private:
    const std::shared_ptr<Entry> entry;
    Running *const outer;
};

// The frames of the command running on the calling thread; none outside one.
std::shared_ptr<Frames> frames_here();
// On the link's thread, as the frame is about to go on the wire: false when a press has said its
// command as not run (the frame stays unsent); from true on, a press leaves the command to say
// its own end.
bool frame_goes_out(const std::shared_ptr<Frames> &frames);
// At a press: the running commands it overtook with no frame out yet, in the order asked, their
// names for the caller to say; none of their frames goes out after this.
QStringList take_frameless();
// The command running on the calling thread has been said as not run or ended (at a press, or by
// itself): nothing more of it is said, and none of its frames goes out.
bool said();
// For the command running on the calling thread, as it finds itself overtaken: whether it says so
// itself (true), or a press has (false). From here none of its frames goes out either way.
bool says_its_end();

}
