// QxPlc's side of the PLC link: set-up, the transaction hand-off and the port state.
#include "app/disk_after.h"
#include "app/pause.h"
#include "app/profile_hold.h"
#include "app/raise_message.h"
#include "app/shutdown.h"
#include "plc/link_failures.h"
#include "plc/frames.h"
#include "plc/last_word.h"
#include "plc/link_handoff.h"
#include "plc/link_priority.h"
#include "plc/plc.h"
#include "plc/qxplc.h"
#include "plc/reads_ahead.h"
#include "plc/rw_thread.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QScopeGuard>

#include <chrono>

// Never destroyed, like the hand-off: workers may still call rw while statics go away.
RequestHook &rw_caller_hook = *new RequestHook;
RequestHook &rw_answered_hook = *new RequestHook;
RequestHook &rw_kept_hook = *new RequestHook;
RequestHook &rw_judged_hook = *new RequestHook;

namespace {
constexpr int kTransactionBoundMs = QxPlc::transaction_bound_ms;
// A transaction gives way to what stops the machine for this long at most: a press whose frames
// never go out must not stop the link for good.
constexpr int kGiveWayBoundMs = 2000;

// How often a wait for the link's turn looks whether the program quits.
constexpr std::chrono::milliseconds kQuitLookPeriod{50};

// The link's turn for one transaction: in line, next when what stops the machine asks, or
// ahead of the line for the header's words; none of its own inside a round that holds the link.
// A wait in line is left when the program quits.
class LinkTurn
{
public:
    LinkTurn() : own(!LinkRound::here())
    {
        if (!own)
            return;
        const auto leave = [] { return quitting(); };
        if (LinkPriority::here())
            rw_mutex.lock_first();
        else if (ReadsAhead::here())
            taken = rw_mutex.lock_soon(leave, kQuitLookPeriod);
        else
            taken = rw_mutex.lock_unless(leave, kQuitLookPeriod);
    }
    ~LinkTurn()
    {
        if (own && taken)
            rw_mutex.unlock();
    }
    LinkTurn(const LinkTurn &) = delete;
    LinkTurn &operator=(const LinkTurn &) = delete;

    // False when the wait was left.
    bool is_taken() const { return taken; }

private:
    const bool own;
    bool taken = true;
};
}

void QxPlc::setup_link()
{
    if (rw_thread)
        return;
    // Registered before the link's thread, so that shutdown ends it after that one: the last
    // Stop's log lines and saves are written.
    DiskAfterFrame::start_writer();
    rw_thread = new RwThread();
    plc = new Plc();
    connect(this, &QxPlc::Rw, plc, &Plc::Rw);
    connect(this, &QxPlc::O, plc, &Plc::O);
    connect(this, &QxPlc::C, plc, &Plc::C);
    // The name first, so that whoever hears portChanged reads the port it is about.
    connect(plc, &Plc::portChanged, this, [this](bool open, const QString &name, bool by_close) {
        named_port = name;
        closed_by_close = by_close;
        pChanged(open);
    });
    connect(plc, &Plc::errorFound, this, &QxPlc::errorFound);
    qRegisterMetaType<PortReopen>();
    connect(plc, &Plc::reopenUnheard, this, &QxPlc::say_reopen);
    // On the thread that says it: a command that failed then knows its failure has been said.
    connect(this, &QxPlc::errorFound, this, [] { note_said(); }, Qt::DirectConnection);
    // Direct: the motion wait may block this object's thread, so pChanged would come too late.
    // The read stamps restart here too, before any exchange can run on the newly opened port.
    connect(plc, &Plc::portChanged, this, [this](bool open) {
        link_open = open;
        line.restart();
        if (open) {
            stamps.restart();
            // Whatever was on the line meanwhile may have changed what the PLC holds.
            profile_hold().plc_differs();
        }
    }, Qt::DirectConnection);
    plc->moveToThread(rw_thread);
    // The quit closes the port as Close does, on the link thread as it ends: a port left open
    // stays locked for others (the simulator's terminal outlives the program).
    connect(rw_thread, &QThread::finished, plc, [p = plc] { p->C(); }, Qt::DirectConnection);
    rw_thread->start();
    // Shutdown ends the link's event loop (with a bound) before the process exits.
    register_worker_thread(rw_thread);
}

bool QxPlc::rw(const QByteArray &request, QByteArray &reply)
{
    reply.clear();
    if (!rw_thread) {
        qWarning() << "rw before the link is set up: " << request;
        return false;
    }
    if (QThread::currentThread() == rw_thread) {
        qWarning() << "rw on the link thread would wait for itself: " << request;
        return false;
    }
    rw_caller_hook(request);
    const auto answered = qScopeGuard([&request] { rw_answered_hook(request); });
    const LineWatch::Asking asking(line, request);
    ExchangeTerms terms = LinkPriority::terms();
    const QDeadlineTimer patience(kGiveWayBoundMs, Qt::PreciseTimer);
    // Round again each time it gives way to what stops the machine: its caller sees none of that.
    for (;;) {
        if (terms.kind == ExchangeTerms::Kind::Other && quitting()) {
            note_fault(LinkFault::Closing, request);
            return false;
        }
        if (terms.kind == ExchangeTerms::Kind::Other) {
            if (!patience.hasExpired())
                HaltPress::wait_none_pending(patience);
            terms.patient = !patience.hasExpired();
        }
        // A halt's read-back gives way to a newer press for good: that one reads back itself.
        if (terms.kind == ExchangeTerms::Kind::ReadBack && terms.gives_way()) {
            note_fault(LinkFault::GaveWay, request);
            return false;
        }
        if (const std::optional<bool> ok = transaction(request, reply, terms))
            return *ok;
    }
}

std::optional<bool> QxPlc::transaction(const QByteArray &request, QByteArray &reply, const ExchangeTerms &terms)
{
    const LinkTurn turn;
    // Pressed while it waited for its turn, or the program quits.
    if (!turn.is_taken() || terms.gives_way())
        return std::nullopt;
    // Looked at in the link's turn: a Stop pressed before it goes out ahead of this write, and
    // one pressed after it comes behind it on the wire.
    // The command says it; no log line here, which would hold the Stop's turn. A command said
    // as not run at the press sends nothing at all.
    if ((last_word::overtaken() && is_write_frame(request)) || last_word::said()) {
        note_fault(LinkFault::Overtaken, request);
        return false;
    }
    qDebug() << ".................. rw .................. ";
    std::unique_lock<std::mutex> handoff(io_mutex);
    qDebug() << "locked.";
    const quint64 ticket = ++io_asked;
    io_terms = terms;
    io_terms_for = ticket;
    const bool was_open = link_open;
    emit Rw(request);
    const auto ended = [ticket] { return io_served >= ticket; };
    if (!io_done.wait_for(handoff, std::chrono::milliseconds(kTransactionBoundMs), ended)) {
        io_abandoned = ticket;
        // Its frame not yet on its way: now it never goes out.
        if (io_taken_up < ticket) {
            qWarning() << "link busy past " << kTransactionBoundMs << " ms, not sent: " << request;
            note_fault(LinkFault::NoTurn, request);
            return false;
        }
        // The link thread may be sending it right now: Stuck counts as sent.
        if (link_open)
            line.exchanged(request, LineAnswer::None);
        qWarning() << "no end of exchange within " << kTransactionBoundMs << " ms, given up: "
                   << request;
        note_fault(LinkFault::Stuck, request);
        return false;
    }
    // Given up unsent to what stops the machine.
    if (io_yielded)
        return std::nullopt;
    reply = io_reply;
    const bool ok = io_ok;
    const bool sent = io_sent;
    const Unanswered unanswered = io_unanswered;
    const PortReopen reopen = io_reopen;
    if (link_open)
        line.exchanged(request, line_answer(request, reply));
    qDebug() << "unlocked.";
    // A frame that went out may have been carried out, whatever became of its answer: never
    // "not sent" then. A port closed after the Stop's frame, as a Close asked, was not lost.
    if (!ok)
        note_fault(!(was_open || reopen.again) ? LinkFault::NotOpen
                   : !sent ? LinkFault::NotSent
                   : unanswered == Unanswered::Unsure ? LinkFault::Unsure
                   : unanswered == Unanswered::Silent ? LinkFault::Silent
                   : !link_open && !reopen.closed_after ? LinkFault::Lost
                   : LinkFault::Cut,
                   request);
    // Said with the hand-off let go: nothing that hears it can hold the link's next exchange.
    handoff.unlock();
    if (reopen.judged)
        say_reopen(reopen);
    return ok;
}

void QxPlc::say_reopen(const PortReopen &reopen)
{
    if (!reopen.why.isEmpty()) {
        emit errorFound(reopen.name.isEmpty()
                            ? QStringLiteral("Stop machine not sent: the PLC port is closed, and %1.").arg(reopen.why)
                            : QStringLiteral("Stop machine not sent: the PLC port %1 was closed and could not be "
                                             "opened again: %2.").arg(reopen.name, reopen.why));
        return;
    }
    if (reopen.again)
        emit messageRaised(QStringLiteral("The PLC port %1 was opened again for Stop machine.").arg(reopen.name),
                           severity_name(Severity::Warning), false, QString());
}

void QxPlc::openPort(const QString &name)
{
    emit O(name);
}

void QxPlc::closePort()
{
    // A Stop pressed before it still goes out: the port closes after its frame.
    emit C(HaltPress::latest());
}

void QxPlc::pChanged(bool ready)
{
    port_ready = ready;
    emit portChanged();
}

bool QxPlc::is_port_ready()
{
    return port_ready;
}

QString QxPlc::port_name() const
{
    return named_port;
}

bool QxPlc::port_closed_by_close() const
{
    return closed_by_close;
}

bool QxPlc::link_is_open() const
{
    return link_open;
}

qint64 QxPlc::read_age_ms(const QString &name) const
{
    const int i = registers::index_of(name);
    return i < 0 ? -1 : stamps.age_ms(i);
}

qint64 QxPlc::age_of_read(qint64 at) const
{
    return stamps.age_of(at);
}

bool QxPlc::read_dropped(const QString &name) const
{
    const int i = registers::index_of(name);
    const std::optional<DroppedReads::Drop> drop = i < 0 ? std::nullopt : dropped.last(i);
    if (!drop)
        return false;
    const qint64 age = stamps.age_of(drop->at);
    const qint64 kept = stamps.age_ms(i);
    return age >= 0 && (kept < 0 || kept > age) && same_hold(drop->asked, profile_hold().asked());
}

qint64 QxPlc::line_failing_ms() const
{
    return link_open ? line.failing_ms() : 0;
}

QString QxPlc::line_answers() const
{
    return link_open ? line.answers() : QString();
}
