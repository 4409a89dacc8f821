// QxHead: construction, the workers and their threads, the start and stop slots, the busy
// flags and the relays of register changes.
#include "head/qxhead.h"

#include "app/globals.h"
#include "app/pause.h"
#include "app/profile_hold.h"
#include "app/raise_message.h"
#include "app/shutdown.h"
#include "head/command_runner.h"
#include "head/mthread.h"
#include "head/refresh_worker.h"
#include "head/screen_reader.h"
#include "head/site_counters.h"
#include "head/site_worker.h"
#include "head/stop_flag.h"
#include "head/vision_worker.h"
#include "plc/last_word.h"
#include "plc/link_failures.h"
#include "plc/qxplc.h"
#include "plc/reads_ahead.h"
#include "plc/request_kind.h"
#include "plc/registers/register_table.h"

#include <QDebug>

namespace {
const char *const site_names[4] = {"A1", "A2", "B1", "B2"};
enum Thread { A1, A2, B1, B2, Refresh, Calibration, Screen, Command, Stop, Header };

using Write = bool (QxPlc::*)(short);
// The sites' command words RW0025 to RW0028, as cache indexes.
const int command_words[4] = {registers::rw(25), registers::rw(26), registers::rw(27), registers::rw(28)};
const Write status_writes[4] = {&QxPlc::set_RW0021, &QxPlc::set_RW0022, &QxPlc::set_RW0023,
                                &QxPlc::set_RW0024};
}

QxHead::QxHead(QObject *parent)
    : QObject(parent), scale_x(25.0), scale_y(25.0), clamp_scale(318.0), nozzle_scale(11.111111111)
{
    qDebug() << "in head constructor";
}

QxHead::~QxHead() = default;

void QxHead::init_workers()
{
    stop_flag = 0;
    for (MThread *&thread : threads)
        thread = new MThread();
    // Shutdown stops the last registered first: the refresh and site threads, then the
    // calibration thread, the screen's reads and the operator's commands, all before the link
    // thread that QxPlc registered earlier. Until the Stop's own thread ends, the screen still
    // takes the machine's Stop.
    register_stop_thread(threads[Stop], QxPlc::stop_bound_ms, [this] { give_up_stops(); });
    register_worker_thread(threads[Command]);
    register_worker_thread(threads[Screen]);
    register_worker_thread(threads[Header]);
    register_worker_thread(threads[Calibration]);

    runner = new CommandRunner();
    runner->moveToThread(threads[Command]);
    connect(runner, &CommandRunner::ended, this, &QxHead::command_ended);
    set_command_thread(threads[Command]);
    threads[Command]->start();

    stop_runner = new CommandRunner();
    stop_runner->moveToThread(threads[Stop]);
    // Queued: a Stop pressed once its thread has ended runs within the press, before the screen
    // has its number.
    connect(stop_runner, &CommandRunner::ended, this, &QxHead::command_ended, Qt::QueuedConnection);
    // Its thread ends after the others and before the link's: a Stop pressed as the program
    // closes, and every one after it until the port closes, runs where it was pressed.
    connect(threads[Stop], &QThread::finished, stop_runner, [r = stop_runner] { r->thread_ends(); },
            Qt::DirectConnection);
    threads[Stop]->start();

    reader = new ScreenReader();
    reader->moveToThread(threads[Screen]);
    connect(reader, &ScreenReader::done, this, &QxHead::screen_read);
    threads[Screen]->start();

    // The header's words, on a lane of their own: never behind the screen's other reads.
    header_reader = new ScreenReader();
    header_reader->moveToThread(threads[Header]);
    connect(header_reader, &ScreenReader::done, this, &QxHead::header_read);
    threads[Header]->start();

    vision = new Vision();
    vision->moveToThread(threads[Calibration]);
    connect(this, &QxHead::calc_with, vision, &Vision::calc);
    connect(this, &QxHead::vision_cancel, vision, &Vision::stop);
    connect(vision, &Vision::with, this, &QxHead::vision_with);
    connect(vision, &Vision::error_at, this, &QxHead::vision_error);
    connect(vision, &Vision::messageRaised, this, &QxHead::messageRaised);
    connect(vision, &Vision::done, this, &QxHead::vision_done);
    connect(vision, &Vision::ended, this, [this] {
        if (calibrations > 0 && --calibrations == 0)
            emit calibratingChanged();
    });
    threads[Calibration]->start();

    QxPlc *plc = the_plc;
    void (QxHead::*const busy_setters[4])(bool) = {&QxHead::set_a1_busy, &QxHead::set_a2_busy,
                                                   &QxHead::set_b1_busy, &QxHead::set_b2_busy};
    void (QxHead::*const needs[4])() = {&QxHead::need_a1, &QxHead::need_a2, &QxHead::need_b1,
                                        &QxHead::need_b2};
    for (int i = 0; i < 4; ++i) {
        const auto set_busy = busy_setters[i];
        const int command = command_words[i];
        const Write write = status_writes[i];
        D *d = new D(QString::fromLatin1(site_names[i]), [this, set_busy](bool b) { (this->*set_busy)(b); },
                     [plc, command] { return plc->read_now(command); }, [plc, i] { return plc->site_status(i); },
                     [plc, write](short v) { return QxPlc::fate_of([plc, write, v] { return (plc->*write)(v); }); },
                     [plc, i](int j) { return plc->read_now(site_counters::index(i, j)); });
        sites[i] = d;
        connect(this, needs[i], d, &D::f);
        connect(d, &D::rChanged, this, &QxHead::rChanged);
        connect(d, &D::errorFound, this, &QxHead::errorFound);
        connect(d, &D::messageRaised, this, &QxHead::messageRaised);
        connect(d, &D::loopEnded, this, &QxHead::site_loop_ended);
        d->moveToThread(threads[i]);
        register_worker_thread(threads[i]);
        threads[i]->start();
    }

    fresher = new Fresh([this] {
        refresh_registers(the_plc, [this](const CounterReads &read) { set_tally(read); });
    });
    connect(this, &QxHead::need_refresh, fresher, &Fresh::fresh);
    connect(fresher, &Fresh::indexChanged, this, &QxHead::iChanged);
    connect(fresher, &Fresh::errorFound, this, &QxHead::errorFound);
    connect(fresher, &Fresh::messageRaised, this, &QxHead::messageRaised);
    fresher->moveToThread(threads[Refresh]);
    register_worker_thread(threads[Refresh]);
    threads[Refresh]->start();

    connect(plc, &QxPlc::RW0010_changed, this, &QxHead::errorChanged);
    connect(plc, &QxPlc::errorFound, this, &QxHead::errorFound);
    // The PLC's errors and refusals are logged by no one before the screen.
    connect(plc, &QxPlc::errorFound, this,
            [this](const QString &text) { emit messageRaised(text, severity_name(Severity::Error), false, QString()); });
    connect(plc, &QxPlc::messageRaised, this, &QxHead::messageRaised);
    connect_relays();
}

void QxHead::connect_relays()
{
    QxPlc *plc = the_plc;
    connect(plc, &QxPlc::DD00500_changed, this, &QxHead::xChanged);
    connect(plc, &QxPlc::DD00502_changed, this, &QxHead::yChanged);
    connect(plc, &QxPlc::DD00504_changed, this, &QxHead::cChanged);
    connect(plc, &QxPlc::DD00506_changed, this, &QxHead::nChanged);
    connect(plc, &QxPlc::DD12028_changed, this, &QxHead::refxChanged);
    connect(plc, &QxPlc::DD12029_changed, this, &QxHead::refyChanged);
    connect(plc, &QxPlc::DD12000_changed, this, &QxHead::offxChanged);
    connect(plc, &QxPlc::DD12001_changed, this, &QxHead::offyChanged);
    connect(plc, &QxPlc::DD12002_changed, this, &QxHead::ulxChanged);
    connect(plc, &QxPlc::DD12003_changed, this, &QxHead::ulyChanged);
    connect(plc, &QxPlc::DD12004_changed, this, &QxHead::urxChanged);
    connect(plc, &QxPlc::DD12005_changed, this, &QxHead::uryChanged);
    connect(plc, &QxPlc::DD12006_changed, this, &QxHead::lrxChanged);
    connect(plc, &QxPlc::DD12007_changed, this, &QxHead::lryChanged);
    connect(plc, &QxPlc::DD12008_changed, this, &QxHead::tray_rowChanged);
    connect(plc, &QxPlc::DD12009_changed, this, &QxHead::tray_colChanged);
#define KR71_HEAD_POSITION_RELAY(t, k, xr, yr, pr, fr) \
    connect(plc, &QxPlc::DD##xr##_changed, this, &QxHead::t##k##xChanged); \
    connect(plc, &QxPlc::DD##yr##_changed, this, &QxHead::t##k##yChanged);
    KR71_HEAD_SOCKETS(KR71_HEAD_POSITION_RELAY)
#undef KR71_HEAD_POSITION_RELAY
    connect(plc, &QxPlc::DD12066_changed, this, &QxHead::job_qtyChanged);
    connect(plc, &QxPlc::DD12067_changed, this, &QxHead::job_cntChanged);
#define KR71_HEAD_COUNTER_RELAY(t, k, xr, yr, pr, fr) \
    connect(plc, &QxPlc::DD##pr##_changed, this, &QxHead::t##k##passChanged); \
    connect(plc, &QxPlc::DD##fr##_changed, this, &QxHead::t##k##failChanged);
    KR71_HEAD_SOCKETS(KR71_HEAD_COUNTER_RELAY)
#undef KR71_HEAD_COUNTER_RELAY
}

void QxHead::start_site(int i)
{
    if (closing_flag.load()) {
        qWarning() << "not started, the program is closing: site" << site_names[i];
        return;
    }
    // A site's cycle never runs while Start writes the profile and the sites' status words.
    const std::lock_guard<std::mutex> lock(start_lock);
    if (pushing) {
        qWarning() << "not started, Start writes the profile to the PLC: site" << site_names[i];
        return;
    }
    launch_site(i);
}

void QxHead::launch_site(int i)
{
    static void (QxHead::*const needs[4])() = {&QxHead::need_a1, &QxHead::need_a2, &QxHead::need_b1,
                                               &QxHead::need_b2};
    // Without workers (before init_workers) the request goes nowhere either way.
    if (!sites[i] || sites[i]->gate.claim()) {
        ++launches;   // after the claim: one who sees it sees the loop running
        emit(this->*needs[i])();
    }
}

void QxHead::site_loop_ended()
{
    // The launches counted before the loops are looked at: a start meanwhile is either seen
    // running or counted anew, so its end is said too.
    const int seen = launches.load();
    if (seen == ended_for || loops_running())
        return;
    ended_for = seen;
    emit loops_ended();
}

bool QxHead::loops_running() const
{
    for (const D *d : sites)
        if (d && d->loop_running())
            return true;
    return false;
}

QString QxHead::start_refusal() const
{
    if (pushing)
        return QStringLiteral("Not started: the Start pressed before is still writing the profile to the PLC.");
    if (!loops_running())
        return QString();
    return stop_pressed() ? QStringLiteral("Not started: production is stopping; press Start once the cycles under way "
                                           "have ended.")
                          : QStringLiteral("Not started: production is running already.");
}

bool QxHead::start_srv()
{
    if (closing_flag.load()) {
        qWarning() << "not started, the program is closing";
        return false;
    }
    // One Start at a time: from its press until production stands again nothing else writes the
    // profile or the sites' status words, and no site's cycle runs while it is written.
    for (;;) {
        // A switch of the profile under way ends first: the push sends the profile it leaves.
        // The wait holds no lock; a switch claimed after it is waited for in turn.
        profile_hold().wait_for_switches();
        const std::lock_guard<std::mutex> lock(start_lock);
        const QString refusal = start_refusal();
        if (!refusal.isEmpty()) {
            qInfo().noquote() << refusal;
            raise_message(this, refusal, Severity::Warning, Logged::Yes);
            return false;
        }
        if (profile_hold().begin_write_now()) {
            pushing = true;
            break;
        }
    }
    // The profile is held from its load into the cache to the push's last write.
    struct Pushed
    {
        std::atomic<bool> &flag;
        ~Pushed()
        {
            flag = false;
            profile_hold().end_write();
        }
    } pushed{pushing};
    const int stops = stops_seen_when_asked();
    // A Stop of either kind pressed since this Start was asked for, a Reset, or a close, ends the
    // push at its next write.
    const auto stopped = [this, stops] {
        return stop_presses.load() != stops || last_word::overtaken() || closing_flag.load() || quitting();
    };
    the_plc->build();
    const FailureMark mark;
    // Not started on a profile the PLC did not take whole: it would run the job with the socket
    // positions and teach points it held before. The push ends at its first write that did not
    // reach the PLC: the ones after it would wait for the same line. The stop stays as it was.
    const QxPlc::ProfilePush push
        = the_plc->push_profile([&](const QxPlc::ProfilePush &so_far) { return so_far.failed == 0 && !stopped(); });
    if (const QString why = push.why_not(); !why.isEmpty()) {
        const QString text = QStringLiteral("Not started: %1.").arg(why)
                             + (push.refused.isEmpty() ? QString() : QStringLiteral(" Correct them and press Start again."));
        qCritical().noquote() << text;
        raise_message(this, text, Severity::Error, Logged::Yes);
        return false;
    }
    // A write that failed because a Stop or Reset came first is said as that press.
    if (push.failed > 0 && !stopped()) {
        // An answer lost on its way says nothing of whether the PLC took the write.
        const bool in_doubt = fate_of_fault(last_fault()) == WriteFate::InDoubt;
        raise_message(this,
                      QStringLiteral("Not started: write %1 of the profile's %2 %3: %4. Press Start again once the PLC "
                                     "answers.")
                          .arg(push.tried).arg(QxPlc::profile_writes)
                          .arg(in_doubt ? QStringLiteral("was not confirmed by the PLC")
                                        : QStringLiteral("did not reach the PLC"),
                               mark.why()),
                      Severity::Error, Logged::No);
        return false;
    }
    // A Stop pressed since this Start was asked for, even during the push, wins: the flag is
    // cleared only if no Stop has stored a new value meanwhile.
    int flag = stop_flag.load();
    if (stopped() || push.tried < QxPlc::profile_writes || !stop_flag.compare_exchange_strong(flag, 0)) {
        // Said at the press when none of its frames had gone out.
        if (last_word::said())
            return false;
        // The machine's Stop or Reset by its kind; production's Stop by its button.
        const QString text = closing_flag.load()
                                 ? QStringLiteral("Not started: the program is closing.")
                                 : QStringLiteral("Not started: %1 was pressed while the profile was written to the PLC.")
                                       .arg(last_word::overtaken() ? last_word::latest()
                                                                   : QStringLiteral("Stop production"));
        qInfo().noquote() << text;
        raise_message(this, text, Severity::Info, Logged::Yes);
        return false;
    }
    // Started under the push's mark: a Start pressed meanwhile finds it still under way or the
    // loops running.
    for (int i = 0; i < 4; ++i)
        launch_site(i);
    start_refresh();
    return true;
}

void QxHead::stop_srv()
{
    // Counted before the flag changes: a Start that sees the new flag sees the press too.
    ++stop_presses;
    stop_flag = next_stop();
    // A cycle's status pause ends now: a stopped cycle asks every second.
    wake_pauses();
}

void QxHead::begin_close()
{
    closing_flag = true;
    stop_srv();
}

QStringList QxHead::kept_sites() const
{
    QStringList out;
    for (int i = 0; i < 4; ++i)
        if (sites[i] && sites[i]->holds_result())
            out << QString::fromLatin1(site_names[i]);
    return out;
}

CloseWaits QxHead::close_step()
{
    {
        // One Start at a time here too: while Start writes the profile no loop begins; the next
        // step starts it.
        const std::lock_guard<std::mutex> lock(start_lock);
        for (int i = 0; i < 4 && !pushing; ++i)
            if (sites[i] && sites[i]->holds_result() && !sites[i]->loop_running())
                launch_site(i);
    }
    CloseWaits waits;
    waits.loops = loops_running();
    waits.cycles = busy_sites();
    for (const QString &site : kept_sites())
        if (!waits.cycles.contains(site))
            waits.kept << site;
    waits.port_open = the_plc->link_is_open();
    waits.line_fails = the_plc->line_failing_ms() >= QxPlc::line_fails_after_ms;
    waits.line_brings = the_plc->line_answers();
    // The line answers others, but not these (the status words' writes, say): they hold it too,
    // however few of them a waiting close sends, and however far apart.
    if (!waits.line_fails) {
        QStringList kinds;
        QStringList brings;
        for (const LineWatch::FailingKind &k : the_plc->line_failing_kinds()) {
            if (!k.alone)
                continue;
            kinds << request_kind::words(k.kind);
            if (!k.answers.isEmpty() && !brings.contains(k.answers))
                brings << k.answers;
        }
        waits.line_fails = !kinds.isEmpty();
        waits.line_kinds = kinds.join(QStringLiteral(" and "));
        waits.line_brings = brings.join(QStringLiteral("; "));
    }
    return waits;
}

bool QxHead::result_kept(int site) const
{
    return site >= 0 && site < 4 && sites[site] && sites[site]->holds_result();
}

bool QxHead::stop_pressed() const
{
    return stop_flag.load() != 0;
}

void QxHead::start_a1() { start_site(0); }
void QxHead::start_a2() { start_site(1); }
void QxHead::start_b1() { start_site(2); }
void QxHead::start_b2() { start_site(3); }

void QxHead::start_refresh()
{
    if (!fresher || fresher->gate.claim())
        emit need_refresh();
}

bool QxHead::a1_busy() { return busy[0]; }
bool QxHead::a2_busy() { return busy[1]; }
bool QxHead::b1_busy() { return busy[2]; }
bool QxHead::b2_busy() { return busy[3]; }
void QxHead::set_a1_busy(bool b) { busy[0] = b; }
void QxHead::set_a2_busy(bool b) { busy[1] = b; }
void QxHead::set_b1_busy(bool b) { busy[2] = b; }
void QxHead::set_b2_busy(bool b) { busy[3] = b; }

QStringList QxHead::busy_sites() const
{
    QStringList out;
    for (int i = 0; i < 4; ++i)
        if (busy[i])
            out << QString::fromLatin1(site_names[i]);
    return out;
}

QObject *QxHead::worker(int i) const
{
    if (i >= 0 && i < 4)
        return sites[i];
    switch (i) {
    case Refresh: return fresher;
    case Calibration: return vision;
    case Screen: return reader;
    case Header: return header_reader;
    case Command: return runner;
    case Stop: return stop_runner;
    default: return nullptr;
    }
}

void QxHead::read_for_screen(const QStringList &names, int boundMs)
{
    if (reader)
        QMetaObject::invokeMethod(reader, [r = reader, names, boundMs] { r->read(names, boundMs); },
                                  Qt::QueuedConnection);
}

void QxHead::read_header(const QStringList &names)
{
    if (header_reader)
        QMetaObject::invokeMethod(header_reader, [r = header_reader, names] {
            const ReadsAhead ahead;
            r->read(names, 0);
        }, Qt::QueuedConnection);
}

double QxHead::read_age(const QString &name)
{
    return the_plc ? double(the_plc->read_age_ms(name)) : -1.0;
}

bool QxHead::read_dropped(const QString &name)
{
    return the_plc && the_plc->read_dropped(name);
}

double QxHead::line_failing()
{
    return the_plc ? double(the_plc->line_failing_ms()) : 0.0;
}

QString QxHead::line_answers()
{
    return the_plc ? the_plc->line_answers() : QString();
}

QVariantList QxHead::line_failing_kinds()
{
    QVariantList kinds;
    if (the_plc)
        for (const LineWatch::FailingKind &k : the_plc->line_failing_kinds())
            kinds << QVariantMap{{"kind", request_kind::command(k.kind)},
                                 {"words", request_kind::words(k.kind)},
                                 {"span", double(k.span_ms)},
                                 {"answers", k.answers}};
    return kinds;
}

bool QxHead::calibrating() const
{
    return calibrations > 0;
}

void QxHead::vision_stop()
{
    // The queued stop reaches the worker only while its run waits for a vision reply, or after
    // the run: tell the run now, so that a run busy moving the head stops at its next step and
    // the runs queued behind it are dropped rather than started.
    if (vision)
        vision->stop_sent();
    emit vision_cancel();
}

QVariantList QxHead::tally() const
{
    const std::lock_guard<std::mutex> lock(tally_mutex);
    if (!last_tally)
        return {};
    return {last_tally->passed, last_tally->failed, last_tally->count};
}

QString QxHead::tally_why() const
{
    const std::lock_guard<std::mutex> lock(tally_mutex);
    return tally_failed;
}

double QxHead::tally_age() const
{
    qint64 at = 0;
    {
        const std::lock_guard<std::mutex> lock(tally_mutex);
        if (!last_tally)
            return -1.0;
        at = tally_read_at;
    }
    return the_plc ? double(the_plc->age_of_read(at)) : -1.0;
}

void QxHead::set_tally(const CounterReads &read)
{
    {
        // A failed read leaves no totals: what an older one gave is not current. A read asked
        // before the one shown says nothing newer.
        const std::lock_guard<std::mutex> lock(tally_mutex);
        if (read.asked < tally_read_at)
            return;
        last_tally = read.tally;
        tally_read_at = read.asked;
        tally_failed = read.tally ? QString() : read.why;
    }
    // By name: nothing of the call is built here on the reading thread (the event's hand-over is
    // Qt's own, out of the race checker's sight).
    QMetaObject::invokeMethod(this, "tallyChanged", Qt::QueuedConnection);
}

void QxHead::iChanged()
{
    emit errorChanged();
    emit indexChanged();
    emit passChanged();
    emit failChanged();
}

void QxHead::rChanged() {}

void QxHead::wChanged() {}
