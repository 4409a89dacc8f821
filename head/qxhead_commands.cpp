// QxHead's runner of the operator's commands: the screen names a command, it runs on the
// head's command thread, and its end comes back as a signal.
#include "head/qxhead.h"

#include "app/raise_message.h"
#include "head/command_runner.h"
#include "head/named_call.h"

#include <QDebug>
#include <memory>

void QxHead::off_screen(std::function<void()> work, std::function<void()> then)
{
    if (!runner) {
        work();
        QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
        return;
    }
    const bool idle = endings.isEmpty();
    endings.insert(runner->submit(std::move(work)), std::move(then));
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
    for (const QVariant &step : steps) {
        NamedCall call;
        QString why;
        if (!resolve_call(step.toList(), call, why)) {
            qWarning().noquote() << "the screen asked for a command it cannot run: " + why;
            return -1;
        }
        calls << call;
    }
    if (calls.isEmpty())
        return -1;
    const int ticket = ++tickets;
    auto result = std::make_shared<Handed<QVariant>>();
    off_screen(
        [this, calls, result, stops = stop_presses.load()] {
            // Kept and put back: a command asked meanwhile runs inside this one's wait.
            const int outer = stops_when_asked;
            stops_when_asked = stops;
            QVariant last;
            for (const NamedCall &call : calls) {
                last = invoke_call(call);
                if (last.userType() == QMetaType::Bool && !last.toBool())
                    break;
            }
            stops_when_asked = outer;
            result->put(last);
        },
        [this, ticket, result] { emit command_done(ticket, result->take()); });
    return ticket;
}
