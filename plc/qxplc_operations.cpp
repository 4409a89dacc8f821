// Machine operations: the PLC's own sequences (pick, place, probe, home), the run state and
// the outputs. Each is one bit write; the sequences then wait and look at the failure bit.
#include "app/profile_write.h"
#include "app/raise_message.h"
#include "plc/last_word.h"
#include "plc/command_scope.h"
#include "plc/link_failures.h"
#include "plc/link_priority.h"
#include "plc/registers/register_table.h"
#include "plc/rw_thread.h"
#include "plc/status_bits.h"

namespace {
const char *const busy_home = "System is busy!";
const char *const busy_reset = "System is busy.";
// Clearing the run bit once more does no harm.
constexpr int kStopSends = QxPlc::stop_sends;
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
bool QxPlc::probe(bool (QxPlc::*request)(bool), int measured, const char *name, const char *failure)
{
    const FailureMark mark;
    const CommandScope command(*this);
    if (!command.granted())
        return false;
    const bool sent = (this->*request)(true);
    const std::optional<qint16> ended = sent ? wait_for_end_status() : std::nullopt;
    if (ended) {
        // The height the probe measured is the profile's value: kept in the profile the probe
        // was asked in. The other one, and any after a failed sequence (which measured none),
        // is the PLC's, which may be another profile's: read as any poll is.
        const ProfileWrite held;
        const bool took = !status_bits::has(*ended, status_bits::failed);
        const auto read = [&](int i) { return read_word(i, took && i == measured).has_value(); };
        if (!held.refusal().isEmpty())
            refuse_profile_write(held.refusal(), measured);
        else if (!(read(registers::dd(12010)) && read(registers::dd(12011))))
            not_reached(mark, QString::fromLatin1(name));
    } else if (!sent) {
        not_reached(mark, QString::fromLatin1(name));
    }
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
    return probe(&QxPlc::set_RS001_0, registers::dd(12010), "Probe tray", "Failed to probe tray height.");
}

bool QxPlc::probe_socket_height()
{
    return probe(&QxPlc::set_RS001_1, registers::dd(12011), "Probe socket", "Failed to probe socket height.");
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
    // Its read of the run state and its frame follow each other on the link.
    HaltRound round;
    // It sends no Stop, so nothing is gained by capping its hold: its read waits a running hold
    // out in full (as a read-back behind a Stop's frame does), or an earlier request's late
    // answer could pass for the run state and refuse it.
    LinkPriority::first_frame_out();
    if (!check_not_running(mark, name, busy_reset))
        return false;
    const bool sent = set_RS020_2(true);
    round.end();
    return sent || not_reached(mark, name);
}

bool QxPlc::start()
{
    // It would run the job on a tray geometry that does not fit its socket positions, say.
    if (profile_partial)
        return refuse("The machine was not started: the PLC holds only part of the profile, as its last push ended "
                      "early. Start on the Production tab writes it whole.");
    const FailureMark mark;
    // Counted before its frame waits for a Stop's: that Stop then no longer repeats itself.
    ++machine_starts;
    return set_RS020_0(true) || not_reached(mark, QStringLiteral("Start the machine"));
}

bool QxPlc::stop()
{
    const FailureMark mark;
    // From here to its outcome the Stop is the link's only traffic: no other request comes
    // between its frames and read-backs, nor takes the hold a failed one leaves.
    HaltRound halt;
    // The link's thread ended with the program's close: nothing opens the port again.
    if (rw_thread && rw_thread->isFinished()) {
        emit errorFound(QStringLiteral("Stop machine not sent: the PLC port was closed as the program closed."));
        return false;
    }
    const int press = LinkPriority::press_here();
    const int starts = machine_starts.load();
    StopRound round;
    // Its frame opens a closed port again in its own turn on the link. A repeat does only when
    // the frame before it never went out (given up at the bound): once a frame of the Stop's is
    // out, a port closed since was closed after it (a Close, a lost line) and stays closed.
    bool reopens = true;
    for (int sent = 0; sent < kStopSends; ++sent) {
        // The operator's newer word (a Reset, another Stop, the machine's Start) ends the repeats.
        const bool newer_press = sent > 0 && press > 0 && HaltPress::pressed_after(press);
        if (newer_press || (sent > 0 && machine_starts.load() != starts)) {
            // Not one of its frames went out: a newer press is why it stops trying, not the link's
            // bound. A Start is not a press of its own: the bound stays why.
            if (newer_press && !round.sent && last_fault() == LinkFault::NoTurn)
                note_fault(LinkFault::GaveWay, last_fault_frame());
            break;
        }
        const quint64 faults = faults_noted();
        const bool answered = [this, reopens] {
            const StopFrame frame(reopens);
            return set_RS020_0(false);
        }();
        // Given up before it went out: asked again, as nothing of it reached the PLC.
        if (!answered && faults_noted() != faults && last_fault() == LinkFault::NoTurn)
            continue;
        if (!answered && !went_out(faults))
            break;
        reopens = false;
        // On a link without request numbers any answer may be an earlier request's: only the
        // run state read back says whether the Stop was carried out. Read on the Stop's own
        // turn, ahead of every other request, right behind its frame.
        round.sent = true;
        LinkPriority::first_frame_out();
        // An error answer too: the program never makes a malformed Stop, so it may be another's.
        round.doubt = answered ? QString() : last_fault() == LinkFault::Refused ? mark.why() : doubt_text(last_fault());
        round.run_state = read_now(registers::rw(20));
        round.unread_why = round.run_state ? QString() : mark.why();
        if (round.run_state && !status_bits::has(*round.run_state, status_bits::running))
            break;
    }
    halt.end();
    if (!round.sent)
        return not_reached(mark, QStringLiteral("Stop the machine"));
    return say_stop(round, press, starts);
}

bool QxPlc::went_out(quint64 faults_before)
{
    if (faults_noted() == faults_before)
        return false;
    switch (last_fault()) {
    case LinkFault::NotOpen:
    case LinkFault::NotSent:
    case LinkFault::NoTurn:
    case LinkFault::Overtaken:
    case LinkFault::GaveWay:
    case LinkFault::Closing:
        return false;
    default:
        return true;
    }
}

bool QxPlc::say_stop(const StopRound &round, int press, int starts)
{
    const QString sent = QStringLiteral("Stop sent; %1; ")
                             .arg(round.doubt.isEmpty() ? QStringLiteral("the PLC answered") : round.doubt);
    if (round.run_state && !status_bits::has(*round.run_state, status_bits::running)) {
        if (!round.doubt.isEmpty())
            emit messageRaised(sent + QStringLiteral("the machine reads stopped."), severity_name(Severity::Info), false,
                               QString());
        return true;
    }
    // A newer Stop says what it knows itself; a Reset reads no run state back.
    if (press > 0 && HaltPress::pressed_after(press)) {
        if (last_word::latest_kind() == Halt::Reset)
            emit errorFound(sent + (round.run_state ? QStringLiteral("the machine reads running; it was not sent again, "
                                                                     "as Reset was pressed after it.")
                                                    : QStringLiteral("Reset was pressed before the machine's run state "
                                                                     "was read.")));
        return false;
    }
    // The operator's newer word: not a Stop that failed.
    if (machine_starts.load() != starts) {
        emit messageRaised(sent + (round.run_state ? QStringLiteral("Start was pressed after it; the machine reads running.")
                                                   : QStringLiteral("Start was pressed before the machine's run state was read.")),
                           severity_name(Severity::Warning), false, QString());
        return false;
    }
    if (!round.run_state) {
        const QString unread = QStringLiteral("the machine's run state could not be read");
        emit errorFound(sent + (round.unread_why.isEmpty() ? unread + QLatin1Char('.')
                                                           : QStringLiteral("%1: %2.").arg(unread, round.unread_why)));
        return false;
    }
    emit errorFound(sent + QStringLiteral("the machine reads running."));
    return false;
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
