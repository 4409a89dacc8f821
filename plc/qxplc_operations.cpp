// Machine operations: the PLC's own sequences (pick, place, probe, home), the run state and
// the outputs. Each is one bit write; the sequences then wait and look at the failure bit.
#include "app/raise_message.h"
#include "plc/last_word.h"
#include "plc/command_scope.h"
#include "plc/link_failures.h"
#include "plc/link_priority.h"
#include "plc/registers/register_table.h"
#include "plc/status_bits.h"

namespace {
const char *const busy_home = "System is busy!";
const char *const busy_reset = "System is busy.";
// A Stop whose answer came garbled, cut short or not at all is sent again at most this often:
// clearing the run bit once more does no harm, and its answer may come through. One whose
// answer may have been an earlier request's is read back at once: a repeat could take that
// request's answer as well.
constexpr int kStopRepeats = 2;

bool worth_repeating(LinkFault fault)
{
    return fault == LinkFault::Cut || fault == LinkFault::Garbled || fault == LinkFault::Silent;
}
}

// Pick, place and probe report a failed sequence through errorFound only and, unless refused
// before they start, return true. The failure bit is the one of the status word that ended the
// wait; without a successful request there is no wait, and without an end the wait gave up: then
// the failure bit is the last polled.
void QxPlc::say_failed(const std::optional<qint16> &ended, const char *failure)
{
    if (ended ? status_bits::has(*ended, status_bits::failed) : get_RS010_1())
        emit errorFound(QString::fromLatin1(failure));
}

bool QxPlc::sequence(bool (QxPlc::*request)(bool), const char *name, const char *failure)
{
    const FailureMark mark;
    const CommandScope command(*this);
    if (!command.granted())
        return false;
    std::optional<qint16> ended;
    if ((this->*request)(true))
        ended = wait_for_end_status();
    else
        not_reached(mark, QString::fromLatin1(name));
    say_failed(ended, failure);
    return true;
}

// The heights are read only after a finished sequence; the chain stops at its first failure.
bool QxPlc::probe(bool (QxPlc::*request)(bool), const char *name, const char *failure)
{
    const FailureMark mark;
    const CommandScope command(*this);
    if (!command.granted())
        return false;
    const bool sent = (this->*request)(true);
    const std::optional<qint16> ended = sent ? wait_for_end_status() : std::nullopt;
    if (!sent || (ended && !(update_DD12010() && update_DD12011())))
        not_reached(mark, QString::fromLatin1(name));
    say_failed(ended, failure);
    return true;
}

bool QxPlc::pick_from_tray()
{
    return sequence(&QxPlc::set_RS002_0, "Pick from tray", "Failed to pick from tray.");
}

bool QxPlc::pick_from_socket()
{
    return sequence(&QxPlc::set_RS002_1, "Pick from socket", "Failed to pick from socket.");
}

bool QxPlc::place_to_tray()
{
    return sequence(&QxPlc::set_RS003_0, "Place to tray", "Failed to place to tray");
}

bool QxPlc::place_to_socket()
{
    return sequence(&QxPlc::set_RS003_1, "Place to socket", "Failed to place to socket.");
}

bool QxPlc::probe_tray_height()
{
    return probe(&QxPlc::set_RS001_0, "Probe tray", "Failed to probe tray height.");
}

bool QxPlc::probe_socket_height()
{
    return probe(&QxPlc::set_RS001_1, "Probe socket", "Failed to probe socket height.");
}

bool QxPlc::check_not_running(const FailureMark &mark, const QString &command, const char *busy)
{
    // Read just now: a run state the read could not confirm refuses, as the other interlocks do.
    const std::optional<qint16> run_state = read_now(registers::rw(20));
    if (!run_state)
        return unread(mark, command, "the machine's run state");
    return status_bits::has(*run_state, status_bits::running) ? refuse(busy) : true;
}

bool QxPlc::probe_home()
{
    const FailureMark mark;
    const CommandScope command(*this);
    if (!command.granted())
        return false;
    const QString name = QStringLiteral("Home");
    if (!check_not_running(mark, name, busy_home))
        return false;
    if (!set_RS050_0(true))
        return not_reached(mark, name);
    return wait_for_end();
}

bool QxPlc::reset()
{
    const FailureMark mark;
    const QString name = QStringLiteral("Reset");
    if (!check_not_running(mark, name, busy_reset))
        return false;
    return set_RS020_2(true) || not_reached(mark, name);
}

bool QxPlc::start()
{
    // It would run the job on a tray geometry that does not fit its socket positions, say.
    if (profile_partial)
        return refuse("The machine was not started: the PLC holds only part of the profile, as its last push ended "
                      "early. Start on the Production tab writes it whole.");
    const FailureMark mark;
    return set_RS020_0(true) || not_reached(mark, QStringLiteral("Start the machine"));
}

bool QxPlc::stop()
{
    const FailureMark mark;
    const auto stop_bit = [this] { return set_RS020_0(false); };
    WriteFate fate = fate_of(stop_bit);
    // Why the answer to the last Stop that went out did not come through.
    QString doubt;
    for (int again = 0; fate == WriteFate::InDoubt; ++again) {
        doubt = doubt_text(last_fault());
        if (again == kStopRepeats || !worth_repeating(last_fault()))
            break;
        fate = fate_of(stop_bit);
    }
    LinkPriority::frames_out();
    if (fate == WriteFate::Taken)
        return true;
    if (doubt.isEmpty())
        return not_reached(mark, QStringLiteral("Stop the machine"));
    return read_back_stopped(mark, doubt);
}

bool QxPlc::read_back_stopped(const FailureMark &mark, const QString &doubt)
{
    const std::optional<qint16> run_state = read_now(registers::rw(20));
    const QString sent = QStringLiteral("Stop sent; %1; ").arg(doubt);
    // A newer Stop sends its own and says what it knows; a Reset reads no run state back.
    const int press = LinkPriority::press_here();
    if (press > 0 && HaltPress::pressed_after(press)) {
        if (last_word::latest_kind() == Halt::Reset)
            emit errorFound(sent + QStringLiteral("Reset was pressed before the machine's run state was read."));
        return false;
    }
    if (!run_state) {
        const QString why = mark.why();
        const QString unread = QStringLiteral("the machine's run state could not be read");
        emit errorFound(sent + (why.isEmpty() ? unread + QLatin1Char('.') : QStringLiteral("%1: %2.").arg(unread, why)));
        return false;
    }
    if (status_bits::has(*run_state, status_bits::running)) {
        emit errorFound(sent + QStringLiteral("the machine reads running."));
        return false;
    }
    emit messageRaised(sent + QStringLiteral("the machine reads stopped."), severity_name(Severity::Info), false, QString());
    return true;
}

bool QxPlc::clear()
{
    const FailureMark mark;
    return set_RS020_1(true) || not_reached(mark, QStringLiteral("Clear"));
}

bool QxPlc::light(bool b)
{
    return set_YS002_3(b);
}

bool QxPlc::suction(bool b)
{
    return set_YS002_1(b);
}

bool QxPlc::buzz(bool b)
{
    return set_RS091_1(b);
}
