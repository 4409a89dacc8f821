#include "app/shutdown_wait.h"

#include <QDebug>
#include <QEvent>

namespace {
const int poll_ms = 100;
}

ShutdownWait::ShutdownWait(BusySites busy, std::function<void()> stop, qint64 boundMs, QObject *parent)
    : QObject(parent), busy(std::move(busy)), stop(std::move(stop)), boundMs(boundMs)
{
    poll.setInterval(poll_ms);
    connect(&poll, &QTimer::timeout, this, &ShutdownWait::check);
}

bool ShutdownWait::request()
{
    if (done)
        return true;
    if (poll.isActive()) {
        qInfo().noquote() << QStringLiteral("Closed again: quitting at once.");
        quit();
        return true;
    }
    const QStringList sites = busy();
    if (sites.isEmpty()) {
        quit();
        return true;
    }
    // No new cycle may begin meanwhile; the running ones end as after a Stop.
    stop();
    since.start();
    poll.start();
    show(sites);
    return false;
}

bool ShutdownWait::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && !request()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ShutdownWait::check()
{
    const QStringList sites = busy();
    if (sites.isEmpty()) {
        qInfo().noquote() << QStringLiteral("Closing: the cycles have ended; quitting.");
        quit();
    } else if (since.elapsed() >= boundMs) {
        qWarning().noquote() << QStringLiteral("Closing: %1 still in a cycle after %2 s; quitting without their "
                                               "status words.")
                                    .arg(sites.join(QStringLiteral(", ")))
                                    .arg((boundMs + 999) / 1000);
        quit();
    } else if (sites != waitingFor) {
        show(sites);
    }
}

void ShutdownWait::show(const QStringList &sites)
{
    waitingFor = sites;
    const QString text = QStringLiteral("Closing: waiting for the cycles of %1 to end and write their status words "
                                        "(at most %2 s). Close again to quit at once.")
                             .arg(sites.join(QStringLiteral(", ")))
                             .arg((boundMs + 999) / 1000);
    qInfo().noquote() << text;
    emit shown(text);
}

void ShutdownWait::quit()
{
    done = true;
    poll.stop();
    emit quitNow();
}
