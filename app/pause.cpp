#include "app/pause.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
PauseFn &replacement()
{
    static PauseFn fn;
    return fn;
}

std::atomic<bool> quit_flag{false};
std::mutex wake_mutex;
std::condition_variable wake;
}

void pause_ms(int ms)
{
    if (replacement()) {
        replacement()(ms);
        return;
    }
    std::unique_lock<std::mutex> lock(wake_mutex);
    wake.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [] { return quit_flag.load(); });
}

void set_pause(PauseFn fn)
{
    replacement() = std::move(fn);
}

void set_quitting(bool on)
{
    {
        std::lock_guard<std::mutex> lock(wake_mutex);
        quit_flag = on;
    }
    wake.notify_all();
}

bool quitting()
{
    return quit_flag.load();
}
