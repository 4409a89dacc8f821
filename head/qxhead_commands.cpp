// QxHead's runner of the operator's commands: the screen names a command, it runs on one of the
// head's command threads, and its end comes back as a signal.
#include "head/qxhead.h"

#include "app/globals.h"
#include "app/pause.h"
#include "app/profile_write.h"
#include "app/qxmeat.h"
#include "app/raise_message.h"
#include "head/command_runner.h"
#include "head/named_call.h"
#include "plc/last_word.h"
#include "plc/link_failures.h"
#include "plc/link_priority.h"
#include "plc/qxplc.h"

#include <QDebug>
#include <algorithm>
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

// What stops or aborts the machine, if the call is that: it never waits for another command, on
// the command thread or on the link, and it is the operator's last word.
std::optional<Halt> halt_of(const NamedCall &call)
{
    if (call.object != the_plc)
        return std::nullopt;
    if (call.method.name() == QByteArrayLiteral("stop"))
        return Halt::Stop;
    if (call.method.name() == QByteArrayLiteral("reset"))
        return Halt::Reset;
    return std::nullopt;
}

// A command that a Stop or Reset overtook before its first step.
QString not_run_text(const QString &name)
{
    return QStringLiteral("%1 not run: %2.").arg(name, last_word::overtaken_text());
}

// What a Stop or Reset did to a command: logged here, and said.
void say_overtaken(QxHead *head, const QString &text)
{
    qInfo().noquote() << text;
    raise_message(head, text, Severity::Warning, Logged::Yes);
}
}

int QxHead::stops_seen_when_asked() const
{
    return stops_asked >= 0 ? stops_asked : stop_presses.load();
}

void QxHead::off_screen(const QString &name, std::function<void()> work, std::function<void()> then, Lane lane,
                        std::function<void()> dropped)
{
    CommandRunner *const runs = lane == Lane::Halts ? stop_runner : runner;
    if (!runs) {
        work();
        QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
        return;
    }
    const bool idle = endings.isEmpty();
    endings.insert(runs->submit(name, std::move(work), std::move(dropped)), std::move(then));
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

void QxHead::press_halt(Halt kind)
{
    // A calibration run first: one asked before the press is dropped, and the run under way ends
    // before its next move; the press counted next makes the link refuse the rest of its writes.
    vision_stop();
    // Counted at the press: a Start whose push runs now ends at its next write.
    if (kind == Halt::Stop)
        ++stop_presses;
    last_word::press(kind);
}

void QxHead::give_up_stops()
{
    if (!stop_runner)
        return;
    for (CommandRunner::Dropped &job : stop_runner->give_up()) {
        job.dropped();
        QMetaObject::invokeMethod(this, [this, number = job.number] { command_ended(number, QString()); });
    }
}

void QxHead::drop_unbegun()
{
    // Begun but with no frame out yet (its first waits for the line): said now, not after the
    // press's own frames; it ends on its thread, sending nothing more.
    for (const QString &name : last_word::take_frameless())
        say_overtaken(this, not_run_text(name));
    if (!runner)
        return;
    // Out of the queue at the press, said and ended now, not once the command they wait behind
    // (a slow Contact) has ended.
    for (CommandRunner::Dropped &job : runner->take_unbegun()) {
        job.dropped();
        command_ended(job.number, QString());
    }
}

int QxHead::run(const QVariantList &steps, const QString &label)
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
    const std::optional<Halt> halt = halt_of(calls.first());
    // Only the stop itself goes first: a read-back behind it would hold the next Stop.
    if (halt && calls.size() > 1) {
        qWarning().noquote() << "the screen asked for steps behind what stops the machine: " + names.join(QStringLiteral(", "));
        return -1;
    }
    const QString name = label.isEmpty() ? names.join(QStringLiteral(", ")) : label;
    // Once the program quits only the machine's Stop goes out, until the port closes.
    if (quitting() && halt != Halt::Stop) {
        qInfo().noquote() << QStringLiteral("%1 not run: the program is closing.").arg(name);
        return -1;
    }
    // From the press until its frames are out, no other transaction takes the link.
    const auto pressed = halt ? std::make_shared<HaltPress>() : nullptr;
    if (halt)
        press_halt(*halt);
    const int ticket = ++tickets;
    auto result = std::make_shared<Handed<QVariant>>();
    const auto then = [this, ticket, result] { emit command_done(ticket, result->take()); };
    if (halt) {
        off_screen(name, [call = calls.first(), result, stops = stop_presses.load(), pressed, kind = *halt] {
            const AskedWith asked(stops);
            const LinkPriority ahead(pressed);
            // Only queued for the log's writer: this lane touches no file before its frames.
            if (kind == Halt::Stop)
                qInfo().noquote() << QStringLiteral("Stop the machine pressed.");
            result->put(invoke_call(call));
        }, then, Lane::Halts, [name, result] {
            // Only at the close that gave up on the thread of the Stops before it (give_up_stops).
            qWarning().noquote() << QStringLiteral("%1 not sent: the program closed before its turn came (the Stop "
                                                   "before it was not confirmed within its %2 s).")
                                        .arg(name)
                                        .arg(QxPlc::stop_bound_ms / 1000);
            result->put(QVariant());
        });
        drop_unbegun();
        return ticket;
    }
    // The profile it was asked in: a value it writes to the profile lands there or nowhere.
    const QString profile = the_meat ? the_meat->getMeat() : QString();
    off_screen(name, [this, calls, name, result, stops = stop_presses.load(), presses = last_word::presses(), profile] {
        const AskedWith asked(stops);
        const last_word::AskedAt asked_at(presses);
        std::optional<ProfileAsked> asked_in;
        if (!profile.isEmpty())
            asked_in.emplace(profile, name);
        // Said as not run at a press while none of its frames is out; not a vision request,
        // which reaches its service before any frame.
        std::optional<last_word::Running> running;
        if (std::none_of(calls.begin(), calls.end(),
                         [](const NamedCall &call) { return call.name.startsWith(QLatin1String("vision.")); }))
            running.emplace(name, presses);
        QVariant last;
        for (int i = 0; i < calls.size(); ++i) {
            // Asked before a Stop or Reset: not begun, or no step more. Said here unless the
            // press has said it, so the screen gets no outcome to say again.
            if (last_word::overtaken()) {
                if (last_word::says_its_end())
                    say_overtaken(this, i == 0 ? not_run_text(name)
                                               : QStringLiteral("%1 ended before %2: %3.")
                                                     .arg(name, calls.at(i).name, last_word::overtaken_text()));
                last = QVariant();
                break;
            }
            const quint64 faults = faults_noted();
            last = invoke_call(calls.at(i));
            if (last.userType() == QMetaType::Bool && !last.toBool()) {
                // Its write refused as overtaken has been said as such, or it was said at the press.
                if ((faults_noted() != faults && last_fault() == LinkFault::Overtaken) || last_word::said())
                    last = QVariant();
                break;
            }
        }
        result->put(last);
    }, then, Lane::Commands, [this, name, result] {
        say_overtaken(this, not_run_text(name));
        result->put(QVariant());
    });
    return ticket;
}
