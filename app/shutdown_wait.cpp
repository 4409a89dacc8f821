/*
 * Turns a request to close into a wait with a bound, and ends it with a single quitNow(). The
 * first request() calls begin, then step; if step reports something to wait for, a timer hands
 * over to check(), which calls step again on each tick until nothing is left or the bound has
 * passed. Both paths end in quit(), and the early one first reports the sites whose results are
 * lost. The poll timer doubles as the state: while it is active, a close is already waiting.
 */
#include "app/shutdown_wait.h"

#include "app/raise_message.h"

#include <QDebug>
#include <QEvent>

namespace {
const int poll_ms = 100;

QString seconds(qint64 ms)
{
    // Rounds up, so a bound that is no whole number of seconds is not shown as shorter than it is:
    // 1500 ms gives 2499 / 1000 = 2, and 60000 ms stays 60.
    return QString::number((ms + 999) / 1000);
}
}

ShutdownWait::ShutdownWait(std::function<void()> begin, std::function<CloseWaits()> step, qint64 boundMs,
                           QObject *parent)
    : QObject(parent), begin(std::move(begin)), step(std::move(step)), boundMs(boundMs)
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
        quit_early(step());
        return true;
    }
    // No service run starts from here on; the running cycles end as after a Stop.
    begin();
    // Asked only after begin(), so that the answer already reflects the Stop.
    const CloseWaits waits = step();
    if (!waits.any()) {
        quit();
        return true;
    }
    // The bound counts from here and is not restarted when the waits change.
    since.start();
    poll.start();
    show(waits);
    return false;
}

bool ShutdownWait::eventFilter(QObject *watched, QEvent *event)
{
    // An ignored and filtered Close leaves the window open. Once request() returns true the event
    // goes on, and later closes pass too, since done stays set.
    if (event->type() == QEvent::Close && !request()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ShutdownWait::check()
{
    const CloseWaits waits = step();
    if (!waits.any()) {
        qInfo().noquote() << QStringLiteral("Closing: the site loops have ended; quitting.");
        quit();
    } else if (since.elapsed() >= boundMs) {
        // Tested after the finished case, so loops that end on the very tick that reaches the
        // bound still count as ended.
        qWarning().noquote() << QStringLiteral("Closing: the site loops did not end within %1 s; quitting.")
                                    .arg(seconds(boundMs));
        quit_early(waits);
    } else if (waits != waitingFor) {
        // Without this comparison the same text would be logged and emitted ten times a second.
        show(waits);
    }
}

void ShutdownWait::show(const CloseWaits &waits)
{
    waitingFor = waits;
    QStringList clauses;
    if (!waits.cycles.isEmpty())
        clauses << QStringLiteral("waiting for the cycles of %1 to end and write their status words")
                       .arg(waits.cycles.join(QStringLiteral(", ")));
    if (!waits.kept.isEmpty())
        clauses << QStringLiteral("%1 still %2 a result the PLC has not taken%3")
                       .arg(waits.kept.join(QStringLiteral(", ")),
                            waits.kept.size() == 1 ? QStringLiteral("holds") : QStringLiteral("hold"),
                            waits.port_open ? QString() : QStringLiteral("; the port must be open to write it"));
    // Left out while the port is closed, because the clause on kept results already names the port
    // as the cause.
    if (waits.port_open && waits.line_fails && (!waits.cycles.isEmpty() || !waits.kept.isEmpty()))
        clauses << QStringLiteral("the line to the PLC answers nothing understood%1%2")
                       .arg(waits.line_kinds.isEmpty() ? QString() : QStringLiteral(" to ") + waits.line_kinds,
                            waits.line_brings.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(waits.line_brings));
    if (clauses.isEmpty())
        clauses << QStringLiteral("waiting for the site loops to end");
    const QString text = QStringLiteral("Closing: %1 (at most %2 s). Close again to quit at once.")
                             .arg(clauses.join(QStringLiteral("; ")), seconds(boundMs));
    qInfo().noquote() << text;
    emit shown(text);
}

void ShutdownWait::quit_early(const CloseWaits &waits)
{
    // A site can be in both lists and is named once: cycles B1, A1 and kept A1 give "A1, B1".
    QStringList lost = waits.cycles;
    for (const QString &site : waits.kept)
        if (!lost.contains(site))
            lost << site;
    lost.sort();
    if (!lost.isEmpty()) {
        const QString text = QStringLiteral("Closing: the results of %1 were not written; their devices will be "
                                            "programmed again at the next start.")
                                 .arg(lost.join(QStringLiteral(", ")));
        qWarning().noquote() << text;
        raise_message(this, text, Severity::Error, Logged::Yes);
    }
    quit();
}

void ShutdownWait::quit()
{
    // Set before the signal goes out, so a Close caused by a directly connected slot passes
    // instead of starting another wait.
    done = true;
    poll.stop();
    emit quitNow();
}
