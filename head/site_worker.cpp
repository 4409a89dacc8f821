#include "head/site_worker.h"

#include "app/pause.h"
#include "app/raise_message.h"
#include "app/settings_store.h"
#include "head/caught.h"
#include "head/programming_client.h"
#include "head/status_word.h"
#include "head/stop_flag.h"

#include <QDebug>
#include <QElapsedTimer>
#include <algorithm>

namespace {
const QString contact_failure = QStringLiteral("Failed to contact TQ8R5M");
// After the stopped wait (stopped_wait_ms) the PLC's request stays pending for the next start.
// The wait counts from the latest stop: a Start and Stop meanwhile begin it anew.
// A mask of 0 with bit 0 set: pace the re-reads so other sites and the operator get the link.
const int empty_mask_pause_ms = 200;
// The status poll's pause in seconds: at least 1, so that the service is never asked without a
// pause, and at most an hour, which keeps the pause in milliseconds within an int.
const qlonglong min_interval_s = 1;
const qlonglong max_interval_s = 3600;

void pause_then_sleep_2s()
{
    pause_ms(2000);
    qDebug() << "sleep 2s ";
    pause_ms(2000);
}

// The PLC did not answer: give the link time before the next try.
void pause_after_no_reply()
{
    qDebug() << "sleep 10 s ";
    pause_ms(10000);
    qDebug() << "sleep 2s ";
    pause_ms(2000);
}

int status_interval_s()
{
    const QString text = db_get_g(QStringLiteral("CONF"), QStringLiteral("site_status_interval"), QStringLiteral("4"));
    bool ok = false;
    const qlonglong setting = text.toLongLong(&ok);
    // Below 1 s (or not a number) the service would be asked without a pause.
    if (!ok || setting < min_interval_s)
        return int(min_interval_s);
    if (setting > max_interval_s)
        qWarning() << "site_status_interval" << text << "is above" << max_interval_s << "s; the status is asked every"
                   << max_interval_s << "s.";
    return int(std::min(setting, max_interval_s));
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

D::D(const QString &name, std::function<void(bool)> set_busy, std::function<bool()> refresh_cmd,
     std::function<short()> get_cmd, std::function<short()> get_status,
     std::function<bool(short)> set_status)
    : QObject(nullptr),
      name(name),
      set_busy(std::move(set_busy)),
      refresh_cmd(std::move(refresh_cmd)),
      get_cmd(std::move(get_cmd)),
      get_status(std::move(get_status)),
      set_status(std::move(set_status))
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

void D::contact_failed()
{
    qDebug() << "Failed to contact TQ8R5M";
    raise_message(this, contact_failure, Severity::Error, Logged::No);
}

void D::_f()
{
    qDebug() << "f->: " << name;
    const auto conf = device_conf_();
    qDebug() << name << ": (";
    for (const auto &entry : conf.second)
        qDebug() << name << ": " << entry.first << " -> " << entry.second;
    qDebug() << name << ": )";

    // The sockets in use only: a request the PLC raised meanwhile waits for its own cycle.
    set_status(sockets_in_use(get_status()));
    const int interval = status_interval_s();

    for (;;) {
        if (stop_flag.load() != 0 || quitting())
            return;
        if (!refresh_cmd()) {
            pause_after_no_reply();
            continue;
        }
        const short command = get_cmd();
        qDebug() << "device: " << name;
        qDebug() << "i16: " << command;
        // The PLC clears a request only a while after it has taken the status word: the same
        // pause as after a cycle's own write comes before the next read.
        const Kept k = settle_kept(command);
        if (k == Kept::NotTaken) {
            pause_after_no_reply();
            continue;
        }
        if (k == Kept::Written) {
            pause_then_sleep_2s();
            continue;
        }
        if (!(command & 1)) {
            pause_then_sleep_2s();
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
            pause_then_sleep_2s();
    }
}

bool D::cycle(int mask, int interval_s)
{
    Busy busy(set_busy);
    const auto leave = [this](const char *why) {
        qWarning() << name << ": cycle abandoned (" << why << "); no status word written.";
        return false;
    };

    const auto run = device_run_(name, mask);
    if (run.first != 0)
        contact_failed();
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
        const auto status = device_status_(name);
        if (status.first != 0)
            contact_failed();
        if (status.second != 1)
            break;
        const int stop = stop_flag.load();
        if (stop != 0) {
            if (stop != counted_stop) {
                counted_stop = stop;
                since_stop.start();
                paused_since_stop = 0;
            }
            if (paused_since_stop >= stopped_wait_ms || since_stop.elapsed() >= stopped_wait_ms)
                return leave("stopped while the site stayed busy for 60 s");
        }
        pause_ms(interval_s * 1000);
        if (since_stop.isValid())
            paused_since_stop += interval_s * 1000;
    }
    if (quitting())
        return leave("quitting");

    const auto results = device_opinfo_(name);
    if (results.first != 0)
        contact_failed();
    // Results of an earlier run must never count for devices this run did not program.
    const int passed = accepted ? pass_mask(results.second) : 0;
    if (quitting())
        return leave("quitting");

    const StatusSteps s = compose_status(get_status(), mask, passed);
    qDebug() << ".raw16: " << s.raw;
    qDebug() << ".done16: " << s.done;
    qDebug() << ".done16: " << s.marked;
    qDebug() << ".pass16: " << s.result;
    write_result(s.result, mask);
    return true;
}

void D::write_result(short status, int mask)
{
    if (set_status(status))
        return;
    kept = Result{status, mask};
    qWarning() << name << ": the status word was not written; it is written once the PLC answers, "
                          "if its request is still pending.";
}

D::Kept D::settle_kept(short command)
{
    if (!kept)
        return Kept::None;
    if (!asks_for(command, kept->mask)) {
        const QString text = QStringLiteral("%1: the result for sockets %2 was not written: the PLC no longer asks "
                                            "for those sockets (command word 0x%3).")
                                 .arg(name, socket_names(kept->mask))
                                 .arg(quint16(command), 4, 16, QLatin1Char('0'));
        kept.reset();
        qWarning().noquote() << text;
        raise_message(this, text, Severity::Warning, Logged::Yes);
        return Kept::None;
    }
    if (!set_status(kept->status))
        return Kept::NotTaken;
    kept.reset();
    return Kept::Written;
}
