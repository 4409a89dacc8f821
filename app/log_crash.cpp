/*
 * Hooks the fatal signals and std::terminate so that queued log lines are written before the
 * process ends. The handlers found at installation are kept in file-wide storage, which serves
 * both to finish a crash and to undo the hooks.
 */
#include "app/log_crash.h"

#include "app/log_writer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iterator>

namespace {
const int kSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previous[std::size(kSignals)];
std::terminate_handler previousTerminate = nullptr;
bool caught = false;

extern "C" void on_crash_signal(int number)
{
    const int saved = errno;
    log_write_at_crash();
    // Put back before the raise below, otherwise the signal would enter this handler again.
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (kSignals[i] == number)
            ::sigaction(number, &previous[i], nullptr);
    errno = saved;
    // Blocked until this handler returns; then the action put back ends the process with this
    // signal as its cause (a fault that is not raised comes again by itself).
    ::raise(number);
}

[[noreturn]] void on_terminate()
{
    log_write_at_crash();
    if (previousTerminate)
        previousTerminate();
    // Reached when there was no earlier handler or it returned; the SIGABRT raised here can still
    // pass through on_crash_signal.
    std::abort();
}
}

void log_crash_catch()
{
    // A second installation would save on_crash_signal as its own predecessor, and a crash would
    // then never reach the original action.
    if (caught)
        return;
    struct sigaction action = {};
    action.sa_handler = on_crash_signal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &previous[i]);
    previousTerminate = std::set_terminate(on_terminate);
    caught = true;
}

void log_crash_release()
{
    if (!caught)
        return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction current = {};
        if (::sigaction(kSignals[i], nullptr, &current) == 0 && current.sa_handler == on_crash_signal)
            ::sigaction(kSignals[i], &previous[i], nullptr);
    }
    if (std::get_terminate() == on_terminate)
        std::set_terminate(previousTerminate);
    caught = false;
}
