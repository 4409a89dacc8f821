/*
 * Carries a signal from its handler, which may interrupt any code, to the event loop, where
 * logging and closing are allowed. The handler and the object share one pipe for the whole
 * process, so only one instance may live at a time. Without a pipe no handler is set.
 */
#include "app/quit_signals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
int pipeEnds[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void on_quit_signal(int number)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing to do if the pipe is full: a signal is already waiting to be read.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

void set_action(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals)
        if (::sigaction(number, &action, nullptr) != 0)
            qWarning().noquote() << QStringLiteral("Signal %1 cannot be caught: %2.")
                                        .arg(number)
                                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

QString signal_name(int number)
{
    switch (number) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    }
    return QStringLiteral("signal %1").arg(number);
}
}

QuitSignals::QuitSignals(std::function<void()> closing, QObject *parent)
    : QObject(parent), closing(std::move(closing))
{
    // Non-blocking at both ends: a full pipe must not stall the handler, and the loop in
    // received() ends when a read finds the pipe empty.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning().noquote() << QStringLiteral("SIGTERM, SIGINT and SIGHUP end the program at once: no pipe for them (%1).")
                                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &QuitSignals::received);
    // Set last, once the pipe that the handler writes to is open.
    set_action(on_quit_signal);
}

QuitSignals::~QuitSignals()
{
    if (!notifier)
        return;
    // The default action returns before the pipe closes, so a later signal finds no handler
    // writing to a closed descriptor.
    set_action(SIG_DFL);
    delete notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void QuitSignals::received()
{
    unsigned char number = 0;
    while (::read(pipeEnds[0], &number, 1) == 1) {
        qInfo().noquote() << signal_name(number) + QStringLiteral(" received: shutting down.");
        closing();
    }
}
