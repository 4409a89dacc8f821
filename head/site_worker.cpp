#include "head/site_worker.h"

#include "app/pause.h"
#include "app/raise_message.h"
#include "app/settings_number.h"
#include "head/caught.h"
#include "head/programming_client.h"
#include "head/status_word.h"
#include "head/stop_flag.h"

#include <QDebug>
#include <QElapsedTimer>

namespace {
const QString contact_failure = QStringLiteral("Failed to contact TQ8R5M");
// A mask of 0 with bit 0 set: pace the re-reads so other sites and the operator get the link.
const int empty_mask_pause_ms = 200;
// The status poll's pause in seconds: at least 1, so that the service is never asked without a
// pause, and at most an hour, which keeps the pause in milliseconds within an int.
const qlonglong min_interval_s = 1;
const qlonglong max_interval_s = 3600;
const int default_interval_s = 4;
// How often a stopped cycle asks the service, and a site that holds a result for a close the PLC.
const int stopped_poll_ms = 1000;

bool stopped()
{
    return stop_flag.load() != 0 || closing_flag.load();
}

int status_interval_s()
{
    return conf_number(QStringLiteral("site_status_interval"), default_interval_s, min_interval_s, max_interval_s);
}

QString hex_word(short v)
{
    return QStringLiteral("0x%1").arg(quint16(v), 4, 16, QLatin1Char('0'));
}

// The site is busy for exactly as long as a cycle runs, whichever way it ends.
class Busy
{
public:
    explicit Busy(const std::function<void(bool)> &set) : set(set) { set(true); }
    ~Busy() { set(false); }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

private:
    const std::function<void(bool)> &set;
};
}

D::D(const QString &name, std::function<void(bool)> set_busy, ReadCommand read_cmd,
     std::function<short()> get_status, std::function<WriteFate(short)> set_status,
     ReadCounter read_counter)
    : QObject(nullptr),
      name(name),
      set_busy(std::move(set_busy)),
      read_cmd(std::move(read_cmd)),
      get_status(std::move(get_status)),
      set_status(std::move(set_status)),
      read_counter(std::move(read_counter))
{
}

D::~D() = default;

bool D::loop_running() const
{
    // The gate first: a loop that has begun was marked running before it cleared the gate.
    return gate.waiting() || running;
}

void D::f()
{
    running = true;
    gate.begun();
    const QString error = caught([this] { _f(); });
    if (!error.isEmpty())
        raise_message(this, error, Severity::Error, Logged::Yes);   // logged where caught
    running = false;
    emit loopEnded();
}

void D::contact_failed(const QString &why)
{
    qDebug().noquote() << "Failed to contact TQ8R5M: " + why;
    raise_message(this, contact_failure, Severity::Error, Logged::No, why);
}

void D::pause_between_polls()
{
    // The PLC clears a request only a while after it has taken the status word: the next read
    // waits. A close cuts the pause short, for the loop then ends (or writes what it holds).
    pause_ms_until(2000, [] { return closing_flag.load(); });
    qDebug() << "sleep 2s ";
    pause_ms_until(2000, [] { return closing_flag.load(); });
}

void D::pause_after_no_reply()
{
    // A close waits for the result this site holds: the PLC is asked again every second.
    if (closing_flag.load()) {
        pause_ms(stopped_poll_ms);
        return;
    }
    // The PLC did not answer: give the link time before the next try.
    qDebug() << "sleep 10 s ";
    pause_ms_until(10000, [] { return closing_flag.load(); });
    qDebug() << "sleep 2s ";
    pause_ms_until(2000, [] { return closing_flag.load(); });
}

bool D::loop_ends() const
{
    if (quitting())
        return true;
    if (!stopped())
        return false;
    // A close waits for the result the site holds: the loop stays to write it.
    return !(closing_flag.load() && holds_result());
}

void D::_f()
{
    qDebug() << "f->: " << name;
    // Only a service run changes devices: a close cuts this request short.
    const auto conf = device_conf_(&closing_flag);
    qDebug() << name << ": (";
    for (const auto &entry : conf.second)
        qDebug() << name << ": " << entry.first << " -> " << entry.second;
    qDebug() << name << ": )";

    // The sockets in use only: a request the PLC raised meanwhile waits for its own cycle.
    set_status(sockets_in_use(get_status()));
    const int interval = status_interval_s();

    for (;;) {
        if (loop_ends())
            return;
        const std::optional<short> read = read_cmd();
        if (!read) {
            pause_after_no_reply();
            continue;
        }
        const short command = *read;
        qDebug() << "device: " << name;
        qDebug() << "i16: " << command;
        switch (settle_kept(command)) {
        case Kept::NotTaken:
            pause_after_no_reply();
            continue;
        case Kept::Written:
        case Kept::Resolved:
            pause_between_polls();
            continue;
        case Kept::Nothing:
        case Kept::Withdrawn:
            break;
        }
        // No service run starts once a close has begun: the loop ends at its next check.
        if (closing_flag.load())
            continue;
        if (!(command & 1)) {
            pause_between_polls();
            continue;
        }
        const int mask = site_mask(command);
        qDebug() << "mask: " << mask;
        if (mask == 0) {
            qDebug() << "mask == 0; ignored.";
            pause_ms(empty_mask_pause_ms);
            continue;
        }
        if (cycle(mask, interval))
            pause_between_polls();
    }
}

bool D::cycle(int mask, int interval_s)
{
    Busy busy(set_busy);
    const auto leave = [this](const char *why) {
        qWarning() << name << ": cycle abandoned (" << why << "); no status word written.";
        return false;
    };

    QString why;
    const auto run = device_run_(name, mask, &why);
    if (run.first != 0)
        contact_failed(why);
    const bool accepted = run.first == 0 && run.second;
    if (!accepted)
        qWarning() << name << ": the run was not accepted; no socket counts as passed.";
    if (quitting())
        return leave("quitting");

    pause_ms(1000);
    int counted_stop = 0;
    QElapsedTimer since_stop;
    qint64 paused_since_stop = 0;
    for (;;) {
        if (quitting())
            return leave("quitting");
        const auto status = device_status_(name, &why);
        if (status.first != 0)
            contact_failed(why);
        if (status.second != 1)
            break;
        const int stop = stop_flag.load();
        if (stop == 0) {
            // A Stop (or a close, which presses it) wakes this pause.
            pause_ms_until(interval_s * 1000, [] { return stopped(); });
            continue;
        }
        if (stop != counted_stop) {
            counted_stop = stop;
            since_stop.start();
            paused_since_stop = 0;
        }
        if (paused_since_stop >= stopped_cycle_wait_ms || since_stop.elapsed() >= stopped_cycle_wait_ms)
            return leave("stopped while the site stayed busy for 60 s");
        // Stopped: the run is asked after every second until it ends.
        pause_ms(stopped_poll_ms);
        paused_since_stop += stopped_poll_ms;
    }
    if (quitting())
        return leave("quitting");

    const auto results = device_opinfo_(name, &why);
    if (results.first != 0)
        contact_failed(why);
    // Results of an earlier run must never count for devices this run did not program.
    const int passed = accepted ? pass_mask(results.second) : 0;
    if (quitting())
        return leave("quitting");

    const StatusSteps s = compose_status(get_status(), mask, passed);
    qDebug() << ".raw16: " << s.raw;
    qDebug() << ".done16: " << s.done;
    qDebug() << ".done16: " << s.marked;
    qDebug() << ".pass16: " << s.result;
    write_result(s.result, mask, read_counters(s.result));
    return true;
}

std::optional<SiteCounters> D::read_counters(short status)
{
    if (!read_counter)
        return std::nullopt;
    SiteCounters counters{};
    const int programmed = programmed_sockets(status);
    for (int j = 0; j < 8; ++j) {
        if (!(programmed & (1 << (j / 2))))
            continue;
        const std::optional<qint16> v = read_counter(j);
        if (!v)
            return std::nullopt;
        counters[j] = *v;
    }
    return counters;
}

bool D::write_result(short status, int mask, const std::optional<SiteCounters> &before)
{
    // Not sent without the counters to tell later whether a write whose answer is lost was
    // taken: kept, and sent once they can be read.
    if (read_counter && !before) {
        keep(Result{status, mask, std::nullopt, false});
        qWarning().noquote() << QStringLiteral("%1: the status word %2 for sockets %3 was not sent: the PLC's "
                                               "counters could not be read before it. It is sent once they can be.")
                                    .arg(name, hex_word(status), socket_names(mask));
        return false;
    }
    switch (set_status(status)) {
    case WriteFate::Taken:
        keep(std::nullopt);
        return true;
    case WriteFate::NotTaken:
        keep(Result{status, mask, before, false});
        qWarning() << name << ": the status word was not written; it is written once the PLC answers, "
                              "if its request is still pending.";
        return false;
    case WriteFate::InDoubt:
        break;
    }
    keep(Result{status, mask, before, true});
    qWarning().noquote() << QStringLiteral("%1: the PLC did not confirm the status word %2 for sockets %3 (its answer "
                                           "was missing, late, cut short or garbled), so it may have taken it. Once "
                                           "the PLC answers, its counters tell.")
                                .arg(name, hex_word(status), socket_names(mask));
    return false;
}

D::Kept D::settle_kept(short command)
{
    if (!kept)
        return Kept::Nothing;
    std::optional<SiteCounters> before;
    if (kept->in_doubt) {
        const std::optional<SiteCounters> now = read_counters(kept->status);
        if (!now)
            return Kept::NotTaken;
        const Took took = kept->before ? took_status(kept->status, *kept->before, *now) : Took::CannotTell;
        const QString sockets = socket_names(kept->mask);
        if (took == Took::Yes) {
            qInfo().noquote() << QStringLiteral("%1: the PLC took the status word %2 for sockets %3 (its counters "
                                                "moved) although its answer was lost; it is not written again.")
                                     .arg(name, hex_word(kept->status), sockets);
            keep(std::nullopt);
            return Kept::Resolved;
        }
        if (took == Took::CannotTell) {
            // Never complete a request with it: at worst a device is programmed twice, never
            // passed blank.
            const QString text = QStringLiteral("%1: whether the PLC took the result for sockets %2 cannot be told "
                                                "(its answer was lost); it is not written again, and a request "
                                                "still pending for them runs anew. Check the devices in %1 %2.")
                                     .arg(name, sockets);
            keep(std::nullopt);
            qWarning().noquote() << text;
            raise_message(this, text, Severity::Error, Logged::Yes);
            return Kept::Resolved;
        }
        before = now;   // not taken: these counters stand before the next write
    }
    if (!asks_for(command, kept->mask)) {
        const QString text = QStringLiteral("%1: the result for sockets %2 was not written: the PLC no longer asks "
                                            "for those sockets (command word 0x%3).")
                                 .arg(name, socket_names(kept->mask))
                                 .arg(quint16(command), 4, 16, QLatin1Char('0'));
        keep(std::nullopt);
        qWarning().noquote() << text;
        raise_message(this, text, Severity::Warning, Logged::Yes);
        return Kept::Withdrawn;
    }
    const Result again = *kept;
    if (!before)
        before = read_counters(again.status);
    return write_result(again.status, again.mask, before) ? Kept::Written : Kept::NotTaken;
}

void D::keep(const std::optional<Result> &result)
{
    std::lock_guard<std::mutex> lock(kept_lock);
    kept = result;
}

bool D::holds_result() const
{
    std::lock_guard<std::mutex> lock(kept_lock);
    return kept.has_value();
}
