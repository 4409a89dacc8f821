// QxHead's runner of the operator's commands: the screen names a command, it runs on one of the
// head's command threads, and its end comes back as a signal.
#include "head/qxhead.h"

#include "app/globals.h"
#include "app/raise_message.h"
#include "head/command_runner.h"
#include "head/named_call.h"
#include "plc/link_priority.h"
#include "plc/qxplc.h"

#include <QDebug>
#include <memory>
#include <optional>

namespace {
// The Stop presses seen when the command running on this thread was asked for; -1 outside one.
thread_local int stops_asked = -1;

// For the run of one command, and put back after it however it ends: a command asked during
// another's wait runs inside it on the same thread.
class AskedWith
{
public:
    explicit AskedWith(int stops) : outer(stops_asked) { stops_asked = stops; }
    ~AskedWith() { stops_asked = outer; }
    AskedWith(const AskedWith &) = delete;
    AskedWith &operator=(const AskedWith &) = delete;

private:
    const int outer;
};

// What stops or aborts the machine: it never waits for another command, on the command thread
// or on the link.
bool stops_machine(const NamedCall &call)
{
    return call.object == the_plc
           && (call.method.name() == QByteArrayLiteral("stop") || call.method.name() == QByteArrayLiteral("reset"));
}
}

int QxHead::stops_seen_when_asked() const
{
    return stops_asked >= 0 ? stops_asked : stop_presses.load();
}

void QxHead::off_screen(const QString &name, std::function<void()> work, std::function<void()> then, bool first)
{
    CommandRunner *const lane = first ? stop_runner : runner;
    if (!lane) {
        work();
        QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
        return;
    }
    const bool idle = endings.isEmpty();
    endings.insert(lane->submit(name, std::move(work)), std::move(then));
    if (idle)
        emit commandingChanged();
}

void QxHead::command_ended(int job, const QString &failure)
{
    if (!failure.isEmpty())
        raise_message(this, failure, Severity::Error, Logged::Yes);
    // Taken out first, and the busy state said only afterwards: a command that `then` starts
    // keeps the sign up without a gap.
    const std::function<void()> then = endings.take(job);
    if (then)
        then();
    if (endings.isEmpty())
        emit commandingChanged();
}

bool QxHead::commanding() const
{
    return !endings.isEmpty();
}

int QxHead::run(const QVariantList &steps)
{
    QList<NamedCall> calls;
    QStringList names;
    for (const QVariant &step : steps) {
        NamedCall call;
        QString why;
        if (!resolve_call(step.toList(), call, why)) {
            qWarning().noquote() << "the screen asked for a command it cannot run: " + why;
            return -1;
        }
        calls << call;
        names << call.name;
    }
    if (calls.isEmpty())
        return -1;
    const bool first = stops_machine(calls.first());
    // Counted at the press: a Start whose push runs now ends at its next write.
    if (first && calls.first().method.name() == QByteArrayLiteral("stop")) {
        ++stop_presses;
        qInfo().noquote() << QStringLiteral("Stop the machine pressed.");
    }
    const int ticket = ++tickets;
    auto result = std::make_shared<Handed<QVariant>>();
    off_screen(
        names.join(QStringLiteral(", ")),
        [calls, result, first, stops = stop_presses.load()] {
            const AskedWith asked(stops);
            std::optional<LinkPriority> ahead;
            if (first)
                ahead.emplace();
            QVariant last;
            for (const NamedCall &call : calls) {
                last = invoke_call(call);
                if (last.userType() == QMetaType::Bool && !last.toBool())
                    break;
            }
            result->put(last);
        },
        [this, ticket, result] { emit command_done(ticket, result->take()); }, first);
    return ticket;
}
