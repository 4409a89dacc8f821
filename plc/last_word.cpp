/*
 * Counts presses of Stop and Reset and compares that count with the one each command was asked
 * with. Thread-local pointers give a thread its own innermost command, while a mutex-guarded list
 * lets a pressing thread reach the commands of all threads. A command's frame state leaves None by
 * compare-and-swap, to Out or Said, so the link and a press cannot both win it.
 */
#include "plc/last_word.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace last_word {
struct Running::Entry
{
    QString name;
    int asked;
    std::shared_ptr<Frames> frames = std::make_shared<Frames>();
};
}

namespace {
std::atomic<int> count{0};
std::atomic<Halt> last{Halt::Stop};
// -1: no command runs on this thread.
thread_local int asked = -1;
thread_local last_word::Running *innermost = nullptr;
thread_local std::shared_ptr<last_word::Frames> here;

// The operator's commands running now, on any thread, in the order they began.
std::mutex running_mutex;
std::vector<std::shared_ptr<last_word::Running::Entry>> running;

// None out to Said: true for the one that made the move.
bool claim(last_word::Frames &frames)
{
    int none = last_word::Frames::None;
    return frames.state.compare_exchange_strong(none, last_word::Frames::Said);
}
}

namespace last_word {

void press(Halt kind)
{
    // Stored before the count goes up, so a thread that sees the new count never reads an older
    // press's kind.
    last = kind;
    ++count;
}

int presses()
{
    return count.load();
}

Halt latest_kind()
{
    return last.load();
}

QString latest()
{
    return latest_kind() == Halt::Reset ? QStringLiteral("Reset") : QStringLiteral("Stop machine");
}

AskedAt::AskedAt(int presses) : outer(asked)
{
    asked = presses;
}

AskedAt::~AskedAt()
{
    asked = outer;
}

bool overtaken()
{
    return asked >= 0 && asked != count.load();
}

QString overtaken_text()
{
    return QStringLiteral("%1 was pressed after it was asked").arg(latest());
}

Running::Running(const QString &name, int presses) : entry(std::make_shared<Entry>(Entry{name, presses})), outer(innermost)
{
    innermost = this;
    here = entry->frames;
    std::lock_guard<std::mutex> lock(running_mutex);
    running.push_back(entry);
}

Running::~Running()
{
    {
        std::lock_guard<std::mutex> lock(running_mutex);
        running.erase(std::find(running.begin(), running.end(), entry));
    }
    innermost = outer;
    // Without an outer command this becomes null, which frame_goes_out() lets through.
    here = outer ? outer->entry->frames : nullptr;
}

std::shared_ptr<Frames> frames_here()
{
    return here;
}

bool frame_goes_out(const std::shared_ptr<Frames> &frames)
{
    if (!frames)
        return true;
    int none = Frames::None;
    // A failed swap writes the current state into none, so later frames of a command already Out
    // still pass and only Said refuses.
    return frames->state.compare_exchange_strong(none, Frames::Out) || none == Frames::Out;
}

QStringList take_frameless()
{
    QStringList names;
    const int now = count.load();
    std::lock_guard<std::mutex> lock(running_mutex);
    // The count is compared first, so claim() never marks a command asked at the current count.
    for (const auto &command : running)
        if (command->asked != now && claim(*command->frames))
            names << command->name;
    return names;
}

bool said()
{
    return here && here->state.load() == Frames::Said;
}

bool says_its_end()
{
    // claim() fails for Out as well as Said; the second read tells them apart.
    return !here || claim(*here) || here->state.load() == Frames::Out;
}

}
