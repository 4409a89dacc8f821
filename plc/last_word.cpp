#include "plc/last_word.h"

#include <atomic>

namespace {
std::atomic<int> count{0};
std::atomic<Halt> last{Halt::Stop};
// -1: no command runs on this thread.
thread_local int asked = -1;
}

namespace last_word {

void press(Halt kind)
{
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

}
