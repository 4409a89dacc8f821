#pragma once
// What stops the machine (the machine's Stop and Reset) is the operator's last word: no
// command asked before it reaches the machine after it. A press is counted before its frame is
// asked for; each command carries the count it was asked with, and the link sends no write of a
// command that a press has overtaken.
#include <QString>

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

}
