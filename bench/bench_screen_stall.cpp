// The screen's thread on a noisy line: the operator screen against the simulated PLC at 9600
// baud, 30 s of continuous babble, once with the header keeping its own words (after Stop) and
// once with production running; then the operator's own commands, each pressed with the mouse
// about 1 s into 12 s of babble: Start, a jog, Read positions, the I/O tab's Poll, and Contact
// with the programming service answering after 8 s. A 10-ms timer on the screen's thread records
// how late each of its ticks comes; the longest lateness is the longest stall (target: at most
// 300 ms). Then, on a quiet line, the header's Stop pressed behind Contact (the service
// answering after 8 s) and 1 s into Start's profile push (every data-register write answered
// 50 ms late): the time from the press until the PLC had the Stop (target: at most 1 s each);
// the same for ten presses 3 s apart while production runs on a line whose data-register reads
// are all answered with garbage, each failure holding the link for a late answer (median and
// slowest; target: slowest at most 1.1 s); the same for ten presses on a disk that takes 1.5 s
// for each write of the log, the line babbling until 100 ms after each press (the link says what
// its wait for a quiet line dropped), and with the debug lines on and 300-ms log writes; then
// what was asked before a Stop and reached the PLC
// after it, and the pushes of Start pressed twice or while production stops (targets 0, 1 and
// 0); how long Start on a babbling line takes to say that it did not start; on a disk whose
// every sync takes 1 s longer (a slow flash card), ten presses each of the Machine bar's Start
// (the time until the PLC has it; target 0.3 s), of production's Start (until the PLC has the
// push's first frame, the partial-profile mark on disk before it; target 1.2 s), of Open after a Close with the machine changed
// meanwhile (until "Port ... open." is said; target 0.6 s; and until the machine's state has been
// read after it) and of Start with the Stop pressed
// 50 ms after it (until the Start's drop is said, counted from the Stop's press; target: at the
// press, 0.3 s); last, the Stop's round on a line that garbles every answer while production
// runs (its three frames within 5 s of the press, its outcome said within 6.5 s), and a Stop
// pressed right behind a garbled read of one word (one frame).
#include "bench/bench_start.h"
#include "app/disk_after.h"
#include "app/globals.h"
#include "app/qxmeat.h"
#include "app/settings_store.h"
#include "fixtures/curl_handle.h"
#include "fixtures/head_watch.h"
#include "fixtures/plc_sim.h"
#include "fixtures/prog_service.h"
#include "fixtures/screen_app.h"
#include "fixtures/screen_mouse.h"
#include "fixtures/screen_state.h"
#include "fixtures/slow_log.h"
#include "fixtures/slow_sync.h"
#include "fixtures/test_env.h"
#include "head/qxhead.h"
#include "plc/qxplc.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

namespace {
constexpr int kTickMs = 10;
constexpr int kBabbleMs = 30000;
constexpr int kPressBabbleMs = 12000;
constexpr int kPressAtMs = 1000;
constexpr int kConfDelayMs = 8000;
constexpr qint64 kTargetMs = 300;
constexpr qint64 kStopTargetMs = 1000;
constexpr qint64 kGarbledStopTargetMs = 1100;
constexpr int kGarbledPresses = 10;
constexpr int kPressEveryMs = 3000;
constexpr int kSlowLogPresses = 10;
const QString kStopFrame = QStringLiteral("%01#WCSR02000");
constexpr qint64 kRoundFramesTargetMs = 5000;
constexpr qint64 kRoundOutcomeTargetMs = 6500;
constexpr int kRoundPresses = 3;
const QString kStartFrame = QStringLiteral("%01#WCSR02001");
constexpr int kSlowSyncMs = 1000;
constexpr int kSlowSyncPresses = 10;
constexpr qint64 kStartTargetMs = 300;
const QString kPushFrame = QStringLiteral("%01#WCCR00210021");   // the push's first write
constexpr qint64 kPushTargetMs = 1200;
constexpr qint64 kOpenTargetMs = 600;
constexpr qint64 kDropTargetMs = 300;

struct Stalls
{
    qint64 longest = 0;
    qint64 total = 0;   // lateness of the ticks more than 50 ms late, summed
    int over = 0;       // ticks later than the target
};

// Runs the event loop for ms milliseconds with the ticking timer, and says how late it ticked.
Stalls watch(int ms)
{
    Stalls s;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const qint64 late = now - last - kTickMs;
        last = now;
        s.longest = qMax(s.longest, late);
        if (late > 50)
            s.total += late;
        if (late > kTargetMs)
            ++s.over;
    });
    tick.start();
    QTest::qWait(ms);
    return s;
}

bool babble(PlcSim &sim, const char *what, Stalls &out)
{
    if (sim.command(QStringLiteral("babble on")) != QLatin1String("ok"))
        return false;
    out = watch(kBabbleMs);
    sim.command(QStringLiteral("babble off"));
    std::printf("%-28s longest stall %lld ms, %d over %lld ms, %lld ms stalled in all (ticks > 50 ms late)\n",
                what, static_cast<long long>(out.longest), out.over, static_cast<long long>(kTargetMs),
                static_cast<long long>(out.total));
    QTest::qWait(5000);   // the line answers again before the next round
    return true;
}

// The tab shown, chosen with the mouse as the operator does.
bool showTab(QQuickWindow *window, int index)
{
    QQuickItem *button = nullptr;
    QMetaObject::invokeMethod(namedItem(window, QStringLiteral("tabs")), "itemAt",
                              Q_RETURN_ARG(QQuickItem *, button), Q_ARG(int, index));
    if (!clickOn(window, button))
        return false;
    QTest::qWait(500);
    return true;
}

// One of the operator's commands pressed with the mouse into babble; the stalls of the whole
// babble, and the command's end waited for.
bool pressDuringBabble(PlcSim &sim, QQuickWindow *window, int tab, const char *button, const char *what, Stalls &out)
{
    if (!showTab(window, tab))
        return false;
    if (sim.command(QStringLiteral("babble on")) != QLatin1String("ok"))
        return false;
    bool pressed = false;
    QTimer::singleShot(kPressAtMs, [&] { pressed = clickOn(window, QString::fromLatin1(button)); });
    out = watch(kPressBabbleMs);
    sim.command(QStringLiteral("babble off"));
    const bool ended = commandsEnded(120000);
    std::printf("%-28s longest stall %lld ms, %d over %lld ms, %lld ms stalled in all (ticks > 50 ms late)%s\n",
                what, static_cast<long long>(out.longest), out.over, static_cast<long long>(kTargetMs),
                static_cast<long long>(out.total), ended ? "" : "; the command did not end");
    if (!pressed)
        std::fprintf(stderr, "bench_screen_stall: %s could not be pressed\n", button);
    QTest::qWait(5000);   // the line answers again before the next round
    return pressed && ended;
}

// The machine's Stop in the header, pressed with the mouse now: ms from the press until the PLC
// had its frame; -1 when it never came.
qint64 stopReachesThePlc(PlcSim &sim, QQuickWindow *window)
{
    QElapsedTimer sinceClear;
    sim.clearRequests();
    sinceClear.start();
    const qint64 pressedAt = sinceClear.elapsed();
    if (!clickOn(window, QStringLiteral("stopButton")))
        return -1;
    qint64 at = -1;
    const bool had = QTest::qWaitFor([&] {
        for (const auto &r : sim.timedRequests())
            if (r.second.startsWith(kStopFrame)) {
                at = r.first;
                return true;
            }
        return false;
    }, 20000);
    return had ? qMax<qint64>(0, at - pressedAt) : -1;
}

bool reportStop(const char *what, qint64 ms)
{
    const bool met = ms >= 0 && ms <= kStopTargetMs;
    if (ms < 0)
        std::printf("%-44s the PLC never had it\n", what);
    else
        std::printf("%-44s %lld ms from the press until the PLC had it%s\n", what, static_cast<long long>(ms),
                    met ? "" : " (over the target)");
    return met;
}

// Start takes a press only once production stands: every site loop has returned.
bool productionStands()
{
    return QTest::qWaitFor([] { return !the_head->loops_running(); }, 120000);
}

// Median and slowest of the presses' times from the press until the PLC had the Stop, against
// the target of a garbling line.
bool reportPresses(std::vector<qint64> times)
{
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const qint64 median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    const qint64 slowest = times.back();
    const bool met = slowest <= kGarbledStopTargetMs;
    if (slowest == std::numeric_limits<qint64>::max())
        std::printf("%-44s the PLC never had one of them\n", "press to PLC:");
    else
        std::printf("%-44s median %lld ms, slowest %lld ms\n", "press to PLC:", static_cast<long long>(median),
                    static_cast<long long>(slowest));
    std::printf("target:                      the PLC has each Stop within %lld ms: %s\n",
                static_cast<long long>(kGarbledStopTargetMs), met ? "met" : "missed");
    return met;
}

// The header's Stop while production runs on a line whose data-register reads are all answered
// with garbage: its refresh reads them all the time, and after each failure the link holds the
// next request for a late answer. Ten presses, 3 s apart.
bool garbledReadsRound(PlcSim &sim, QQuickWindow *window)
{
    std::printf("the header's Stop, %d presses %d s apart, data-register reads all answered with garbage, "
                "production running:\n",
                kGarbledPresses, kPressEveryMs / 1000);
    showTab(window, 0);
    productionStands();
    QMetaObject::invokeMethod(the_head, "start_srv");
    QTest::qWait(3000);
    sim.command(QStringLiteral("mode RDD garbage"));
    QTest::qWait(kPressEveryMs);
    std::vector<qint64> times;
    for (int k = 0; k < kGarbledPresses; ++k) {
        const qint64 ms = stopReachesThePlc(sim, window);
        times.push_back(ms < 0 ? std::numeric_limits<qint64>::max() : ms);
        QTest::qWait(kPressEveryMs);
    }
    sim.command(QStringLiteral("mode RDD none"));
    the_head->stop_srv();
    loop_ended(the_head, 4);
    commandsEnded(120000);
    return reportPresses(times);
}

// The header's Stop while the log is written to a disk that takes `write_ms` for each write,
// under the log filter given; with noise, the line babbles from 500 ms before each press until
// 100 ms after it, so that the link drops bytes in its wait for a quiet line and says so.
bool slowLogRound(PlcSim &sim, QQuickWindow *window, const QString &logPath, const char *what, const char *filter,
                  int write_ms, bool noise)
{
    std::printf("the header's Stop, %d presses %d s apart, %s, log writes of %d ms:\n", kSlowLogPresses,
                kPressEveryMs / 1000, what, write_ms);
    showTab(window, 1);
    SlowLog log(logPath, write_ms);
    QLoggingCategory::setFilterRules(QString::fromLatin1(filter));
    std::vector<qint64> times;
    for (int k = 0; k < kSlowLogPresses; ++k) {
        if (noise) {
            sim.command(QStringLiteral("babble on"));
            QTest::qWait(500);
            QTimer::singleShot(100, [&sim] { sim.command(QStringLiteral("babble off")); });
        }
        const qint64 ms = stopReachesThePlc(sim, window);
        times.push_back(ms < 0 ? std::numeric_limits<qint64>::max() : ms);
        QTest::qWait(kPressEveryMs);
    }
    commandsEnded(120000);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    if (noise) {
        int said = 0;
        for (const QByteArray &line : log.lines())
            said += line.contains("line not quiet before the request, dropped") ? 1 : 0;
        std::printf("%-44s %d\n", "the link's \"line not quiet\" warnings:", said);
    }
    return reportPresses(times);
}

// Frames the PLC got that start with `prefix`, from the `from`-th on.
int framesFrom(PlcSim &sim, const QString &prefix, int from = 0)
{
    int n = 0;
    const QStringList frames = sim.requests();
    for (int i = from; i < frames.size(); ++i)
        n += frames.at(i).startsWith(prefix) ? 1 : 0;
    return n;
}

// The index of the first frame that starts with `prefix`; the count of frames when none does.
int firstFrame(PlcSim &sim, const QString &prefix)
{
    const QStringList frames = sim.requests();
    for (int i = 0; i < frames.size(); ++i)
        if (frames.at(i).startsWith(prefix))
            return i;
    return frames.size();
}

bool reportCount(const char *what, int count, int target)
{
    std::printf("%-44s %d (target %d)\n", what, count, target);
    return count == target;
}

// Nothing asked before a Stop reaches the PLC after it, and Start is one operation at a time:
// a jog pressed behind a slow Contact and then Stop; Start pressed twice during a slow push; and
// Start pressed while production stops with a cycle under way. Each counted at the PLC.
bool lastWordRounds(PlcSim &sim, ProgService &service, QQuickWindow *window)
{
    std::printf("what was asked before a Stop, and Start once at a time, counted at the PLC:\n");
    sim.command(QStringLiteral("set DD00500 1000"));
    showTab(window, 1);
    clickOn(window, QStringLiteral("readPositions"));
    commandsEnded(120000);
    showTab(window, 4);
    clickOn(window, QStringLiteral("contactButton"));
    QTest::qWait(300);
    showTab(window, 1);
    sim.clearRequests();
    clickOn(window, QStringLiteral("machineLeft"));
    QTest::qWait(200);
    clickOn(window, QStringLiteral("stopButton"));
    commandsEnded(120000);
    const int jogAfterStop = framesFrom(sim, QStringLiteral("%01#WDD0050000500"), firstFrame(sim, kStopFrame));
    bool met = reportCount("jog behind Contact, then Stop: its writes after the Stop:", jogAfterStop, 0);

    const QString push = QStringLiteral("%01#WDD1205912059");   // the push's last write
    sim.command(QStringLiteral("mode WDD late 50"));
    showTab(window, 0);
    productionStands();
    sim.clearRequests();
    clickOn(window, QStringLiteral("startService"));
    QTest::qWait(1000);
    clickOn(window, QStringLiteral("startService"));
    commandsEnded(120000);
    sim.command(QStringLiteral("mode WDD none"));
    met = reportCount("Start twice during a slow push: pushes:", framesFrom(sim, push), 1) && met;

    // A cycle under way at the Stop: the service keeps A1 busy for 4 s.
    service.setSite(QStringLiteral("A1"), QStringLiteral("run_ms=4000"));
    sim.command(QStringLiteral("set RW0025 17"));
    (void)QTest::qWaitFor([] { return the_head->a1_busy(); }, 30000);
    QSignalSpy ended(the_head, &QxHead::loops_ended);
    clickOn(window, QStringLiteral("stopService"));
    sim.clearRequests();
    QTest::qWait(500);
    clickOn(window, QStringLiteral("startService"));
    ended.wait(120000);
    const int pushesWhileStopping = framesFrom(sim, push);
    sim.command(QStringLiteral("set RW0025 0"));
    commandsEnded(120000);
    met = reportCount("Start while stopping: pushes before the end:", pushesWhileStopping, 0) && met;
    service.setSite(QStringLiteral("A1"), QStringLiteral("run_ms=0"));
    std::printf("target:                      %s\n", met ? "met" : "missed");
    return met;
}
// Median and slowest of the times against a target; a time of -1 is one that never came (a
// line lost on a loaded machine, say: the others are still given).
bool reportSlowSync(const char *what, std::vector<qint64> times, qint64 target)
{
    const std::size_t n = times.size();
    times.erase(std::remove(times.begin(), times.end(), qint64(-1)), times.end());
    const std::size_t never = n - times.size();
    std::sort(times.begin(), times.end());
    const qint64 median = times.empty() ? -1 : times[times.size() / 2];
    const qint64 slowest = times.empty() ? -1 : times.back();
    const bool met = never == 0 && slowest <= target;
    if (never == n)
        std::printf("%-44s %zu of %zu never came\n", what, never, n);
    else if (never > 0)
        std::printf("%-44s %zu of %zu never came; the others median %lld ms, slowest %lld ms (target %lld ms)\n",
                    what, never, n, static_cast<long long>(median), static_cast<long long>(slowest),
                    static_cast<long long>(target));
    else
        std::printf("%-44s median %lld ms, slowest %lld ms (target %lld ms): %s\n", what,
                    static_cast<long long>(median), static_cast<long long>(slowest), static_cast<long long>(target),
                    met ? "met" : "missed");
    return met;
}

// Ms from now until `done` holds, polled on the screen's thread; -1 after `bound_ms`.
qint64 msUntil(const std::function<bool()> &done, int bound_ms = 30000)
{
    QElapsedTimer since;
    since.start();
    return QTest::qWaitFor(done, bound_ms) ? since.elapsed() : -1;
}

// Every sync of the data folder's files 1 s slower: the Machine bar's Start, Open after a Close,
// and a Start that a Stop pressed right after it drops, each pressed with the mouse.
bool slowSyncRounds(PlcSim &sim, QQuickWindow *window, const QString &dataFolder)
{
    std::printf("every sync of the settings' disk %d ms slower, %d presses each:\n", kSlowSyncMs, kSlowSyncPresses);
    productionStands();
    commandsEnded(120000);
    DiskAfterFrame::written(60000);
    set_slow_sync_ms(kSlowSyncMs, QDir(dataFolder).canonicalPath().toStdString());
    showTab(window, 1);
    std::vector<qint64> starts, opens, drops, stateRead;
    for (int k = 0; k < kSlowSyncPresses; ++k) {
        sim.clearRequests();
        QElapsedTimer sinceClear;
        sinceClear.start();
        const qint64 pressedAt = sinceClear.elapsed();
        clickOn(window, QStringLiteral("startButton"));
        qint64 at = -1;
        (void)QTest::qWaitFor([&] {
            for (const auto &r : sim.timedRequests())
                if (r.second.startsWith(kStartFrame)) {
                    at = r.first;
                    return true;
                }
            return false;
        }, 30000);
        starts.push_back(at < 0 ? -1 : qMax<qint64>(0, at - pressedAt));
        commandsEnded(120000);
        clickOn(window, QStringLiteral("stopButton"));
        commandsEnded(120000);
        QTest::qWait(1000);
    }
    // Production's Start: the partial-profile mark is on disk before the push's first frame.
    showTab(window, 0);
    std::vector<qint64> pushes;
    QQuickItem *startService = namedItem(window, QStringLiteral("startService"));
    for (int k = 0; k < kSlowSyncPresses; ++k) {
        productionStands();
        commandsEnded(120000);
        (void)QTest::qWaitFor([&] { return startService->isEnabled(); }, 30000);   // as the operator sees it
        sim.clearRequests();
        QElapsedTimer sinceClear;
        sinceClear.start();
        const qint64 pressedAt = sinceClear.elapsed();
        clickOn(window, QStringLiteral("startService"));
        qint64 at = -1;
        (void)QTest::qWaitFor([&] {
            for (const auto &r : sim.timedRequests())
                if (r.second.startsWith(kPushFrame)) {
                    at = r.first;
                    return true;
                }
            return false;
        }, 30000);
        pushes.push_back(at < 0 ? -1 : qMax<qint64>(0, at - pressedAt));
        commandsEnded(120000);
        clickOn(window, QStringLiteral("stopService"));
        loop_ended(the_head, 4);
        commandsEnded(120000);
        QTest::qWait(1000);
    }
    showTab(window, 1);
    // Close, the machine changed meanwhile (the reads after Open have new values to save), Open.
    const auto openOnce = [&](int k) {
        clickOn(window, QStringLiteral("openButton"));   // Close
        (void)QTest::qWaitFor([] { return !the_plc->is_port_ready(); }, 30000);
        QTest::qWait(500);
        for (int r = 12070; r <= 12101; ++r)
            sim.set(QStringLiteral("DD%1").arg(r), 100 * k + r - 12070);
        const QString said = QStringLiteral("Port %1 open.").arg(sim.port());
        const int before = messageTexts(window).count(said);
        QElapsedTimer sincePress;
        clickOn(window, QStringLiteral("openButton"));
        sincePress.start();
        const qint64 ms = msUntil([&] { return messageTexts(window).count(said) > before; });
        // And until the machine's state has been read: the header and the tabs show it.
        QQuickItem *link = namedItem(window, QStringLiteral("machineLink"));
        const bool read = QTest::qWaitFor([&] { return !link->property("openBatch").toBool(); }, 30000);
        stateRead.push_back(read ? sincePress.elapsed() : -1);
        QTest::qWait(2000);
        return ms;
    };
    for (int k = 0; k < kSlowSyncPresses; ++k)
        opens.push_back(openOnce(k));
    std::vector<qint64> readAfterSlow;
    readAfterSlow.swap(stateRead);
    // What a Start dropped by the Stop says, from the PLC object or, not begun, from the head.
    QSignalSpy plcSaid(the_plc, &QxPlc::errorFound);
    QSignalSpy headSaid(the_head, &QxHead::messageRaised);
    const auto dropSaid = [&] {
        for (const QSignalSpy *spy : {&plcSaid, &headSaid})
            for (const QList<QVariant> &m : *spy)
                if (m.at(0).toString().contains(QLatin1String("Stop machine was pressed")))
                    return true;
        return false;
    };
    for (int k = 0; k < kSlowSyncPresses; ++k) {
        plcSaid.clear();
        headSaid.clear();
        sim.clearRequests();
        clickOn(window, QStringLiteral("startButton"));
        QTest::qWait(50);
        clickOn(window, QStringLiteral("stopButton"));
        const qint64 ms = msUntil(dropSaid, 5000);
        // A Start that reached the PLC before the Stop was not dropped: nothing to say.
        if (ms >= 0 || sim.requests().filter(kStartFrame).isEmpty())
            drops.push_back(ms);
        commandsEnded(120000);
        QTest::qWait(1000);
    }
    bool met = reportSlowSync("Machine bar's Start, press to PLC:", starts, kStartTargetMs);
    met = reportSlowSync("production's Start, press to first push frame:", pushes, kPushTargetMs) && met;
    met = reportSlowSync("Open, press to \"Port ... open.\":", opens, kOpenTargetMs) && met;
    std::sort(readAfterSlow.begin(), readAfterSlow.end());
    std::printf("%-44s median %lld ms, slowest %lld ms (at the line's pace)\n", "Open, press to the machine's state read:",
                static_cast<long long>(readAfterSlow[readAfterSlow.size() / 2]), static_cast<long long>(readAfterSlow.back()));
    if (drops.empty())
        std::printf("%-44s none: each Start reached the PLC before its Stop\n", "Start dropped by a Stop, said:");
    else
        met = reportSlowSync("Start dropped by a Stop, Stop's press to said:", drops, kDropTargetMs) && met;
    set_slow_sync_ms(0, std::string());
    // The same Open with the disk as it is: what the line itself takes.
    std::vector<qint64> plain;
    for (int k = 0; k < 3; ++k)
        plain.push_back(openOnce(kSlowSyncPresses + k));
    std::sort(plain.begin(), plain.end());
    std::sort(stateRead.begin(), stateRead.end());
    std::printf("%-44s median %lld ms, the state read %lld ms (3 presses; at 9600 baud the reads after Open take that)\n",
                "Open with syncs not slowed, said:", static_cast<long long>(plain[1]), static_cast<long long>(stateRead[1]));
    std::printf("target:                      %s\n", met ? "met" : "missed");
    return met;
}

}

// The header's Stop pressed on a line that garbles every answer while production runs, the
// machine running: ms from the press to each Stop frame at the PLC, and to the outcome said.
bool garbledRoundRound(PlcSim &sim, QQuickWindow *window)
{
    std::printf("the header's Stop, every answer garbled, production running, %d presses:\n", kRoundPresses);
    showTab(window, 0);
    productionStands();
    QMetaObject::invokeMethod(the_head, "start_srv");
    QTest::qWait(3000);
    bool met = true;
    for (int k = 0; k < kRoundPresses; ++k) {
        sim.set(QStringLiteral("RS020_0"), 1);
        sim.command(QStringLiteral("mode * garbage"));
        QTest::qWait(2000);
        QSignalSpy said(the_head, &QxHead::messageRaised);
        QElapsedTimer sincePress;
        sim.clearRequests();
        sincePress.start();
        if (!clickOn(window, QStringLiteral("stopButton")))
            return false;
        const auto outcome = [&] {
            for (const auto &m : said)
                if (m.at(0).toString().startsWith(QLatin1String("Stop sent")))
                    return true;
            return false;
        };
        const bool came = QTest::qWaitFor(outcome, 30000);
        const qint64 saidMs = sincePress.elapsed();
        sim.command(QStringLiteral("mode * none"));
        QList<qint64> frames;
        for (const auto &r : sim.timedRequests())
            if (r.second.startsWith(kStopFrame))
                frames << r.first;
        const qint64 last = frames.isEmpty() ? -1 : frames.last();
        const bool ok = came && frames.size() == 3 && last <= kRoundFramesTargetMs && saidMs <= kRoundOutcomeTargetMs;
        QStringList at;
        for (const qint64 f : frames)
            at << QString::number(f);
        std::printf("  press %d: Stop frames at %s ms, outcome said at %lld ms%s\n", k + 1,
                    qPrintable(at.join(QStringLiteral(", "))), static_cast<long long>(came ? saidMs : -1),
                    ok ? "" : " (over the target)");
        met = met && ok;
        commandsEnded(120000);
    }
    the_head->stop_srv();
    loop_ended(the_head, 4);
    commandsEnded(120000);
    std::printf("target:                      three frames within %lld ms, the outcome within %lld ms: %s\n",
                static_cast<long long>(kRoundFramesTargetMs), static_cast<long long>(kRoundOutcomeTargetMs),
                met ? "met" : "missed");
    return met;
}

// The header's Stop pressed right after a read of one word (RW0011, alike the run state's) was
// garbled: the Stop's own answer and its read-back are clean, and one frame does.
bool behindAGarbledReadRound(PlcSim &sim, QQuickWindow *window)
{
    std::printf("the header's Stop right behind a garbled read of RW0011, clean answers after it:\n");
    productionStands();
    bool met = true;
    for (int k = 0; k < kRoundPresses; ++k) {
        sim.set(QStringLiteral("RS020_0"), 1);
        sim.command(QStringLiteral("mode RW0011 garbage"));
        sim.clearRequests();
        QMetaObject::invokeMethod(the_head, "read_for_screen", Q_ARG(QStringList, QStringList{"RW0011"}),
                                  Q_ARG(int, 0));
        if (!QTest::qWaitFor([&] { return !sim.requests().filter(QStringLiteral("RCCR00110011")).isEmpty(); }, 10000))
            return false;
        QTest::qWait(20);
        sim.command(QStringLiteral("mode RW0011 none"));
        if (!clickOn(window, QStringLiteral("stopButton")))
            return false;
        commandsEnded(120000);
        const int stops = framesFrom(sim, kStopFrame);
        std::printf("  press %d: %d Stop frame(s), the PLC reads %s\n", k + 1, stops,
                    sim.get(QStringLiteral("RS020_0")) ? "running" : "stopped");
        met = met && stops == 1 && sim.get(QStringLiteral("RS020_0")) == 0;
        QTest::qWait(1500);
    }
    std::printf("target:                      one frame each: %s\n", met ? "met" : "missed");
    return met;
}

int main(int argc, char **argv)
{
    bench_start(argc, argv);
    qputenv("QT_QUICK_BACKEND", QByteArrayLiteral("software"));
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    TestDirs dirs;
    CurlHandle curl;
    PlcSim sim({QStringLiteral("--pace")});
    if (!sim.isReady()) {
        std::fprintf(stderr, "bench_screen_stall: the simulator did not start\n");
        return 2;
    }
    ProgService service;
    if (!service.start()
        || !service.setReply(QStringLiteral("/api/v1/json/device/conf"), 200, R"({"mode": "S4"})", kConfDelayMs)) {
        std::fprintf(stderr, "bench_screen_stall: the programming service did not start\n");
        return 2;
    }
    db_set_g(QStringLiteral("CONF"), QStringLiteral("serial_port"), sim.port());
    ScreenApp screen;
    QQuickWindow *window = screen.window();
    if (!window) {
        std::fprintf(stderr, "bench_screen_stall: the screen did not load\n");
        return 2;
    }
    QObject::connect(window, SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
    QQuickItem *link = namedItem(window, QStringLiteral("machineLink"));
    QMetaObject::invokeMethod(link, "openPort");
    if (!QTest::qWaitFor([] { return the_plc->is_port_ready(); }, 10000)) {
        std::fprintf(stderr, "bench_screen_stall: cannot open %s\n", qPrintable(sim.port()));
        return 2;
    }
    QTest::qWait(5000);   // the reads after Open

    // "--stops": only the Stop and Start rounds at the end; "--slow-sync": only those on a slow disk.
    const bool stopsOnly = app.arguments().contains(QStringLiteral("--stops"));
    if (app.arguments().contains(QStringLiteral("--slow-sync")))
        return slowSyncRounds(sim, window, dirs.path()) ? 0 : 1;
    qint64 longest = 0;
    bool allEnded = true;
    if (!stopsOnly) {
    std::printf("screen's thread, %d s of continuous babble at 9600 baud, a %d-ms timer:\n", kBabbleMs / 1000,
                kTickMs);
    Stalls header, production;
    the_head->stop_srv();
    loop_ended(the_head, 4);
    QTest::qWait(6000);   // the header's own poll takes over
    if (!babble(sim, "after Stop (header's poll):", header))
        return 2;
    QMetaObject::invokeMethod(the_head, "start_srv");
    QTest::qWait(3000);
    if (!babble(sim, "production running:", production))
        return 2;
    the_head->stop_srv();
    loop_ended(the_head, 4);
    productionStands();

    std::printf("the operator's commands, each pressed %d s into %d s of babble (Contact: the service "
                "answers after %d s):\n",
                kPressAtMs / 1000, kPressBabbleMs / 1000, kConfDelayMs / 1000);
    struct Press
    {
        int tab;
        const char *button;
        const char *what;
    };
    const Press presses[] = {{0, "startService", "Start:"},
                             {1, "machineLeft", "jog Left (+X), counts:"},
                             {1, "readPositions", "Read positions:"},
                             {3, "bitsPoll", "I/O tab's Poll:"},
                             {4, "contactButton", "Contact:"}};
    longest = qMax(header.longest, production.longest);
    for (const Press &p : presses) {
        Stalls s;
        allEnded = pressDuringBabble(sim, window, p.tab, p.button, p.what, s) && allEnded;
        longest = qMax(longest, s.longest);
        if (p.tab == 0) {   // Start began production: stopped again for the next press
            the_head->stop_srv();
            loop_ended(the_head, 4);
        }
    }
    }
    const bool met = longest <= kTargetMs && allEnded;
    if (!stopsOnly)
        std::printf("target:                      no stall over %lld ms: %s\n", static_cast<long long>(kTargetMs),
                    met ? "met" : "missed");

    std::printf("the header's Stop behind another command, quiet line at 9600 baud:\n");
    showTab(window, 4);
    clickOn(window, QStringLiteral("contactButton"));
    QTest::qWait(500);
    showTab(window, 1);
    bool stopsMet = reportStop("behind Contact (service answers after 8 s):", stopReachesThePlc(sim, window));
    commandsEnded(120000);

    sim.command(QStringLiteral("mode WDD late 50"));
    showTab(window, 0);
    productionStands();
    QElapsedTimer sinceStart;
    sinceStart.start();
    clickOn(window, QStringLiteral("startService"));
    showTab(window, 1);
    QTest::qWait(int(qMax<qint64>(0, 1000 - sinceStart.elapsed())));
    stopsMet = reportStop("1 s into Start's push (writes 50 ms late):", stopReachesThePlc(sim, window)) && stopsMet;
    commandsEnded(120000);
    sim.command(QStringLiteral("mode WDD none"));
    the_head->stop_srv();
    loop_ended(the_head, 4);
    std::printf("target:                      the PLC has the Stop within %lld ms: %s\n",
                static_cast<long long>(kStopTargetMs), stopsMet ? "met" : "missed");
    QTest::qWait(3000);
    stopsMet = garbledReadsRound(sim, window) && stopsMet;
    QTest::qWait(3000);
    const QString logPath = dirs.path() + QStringLiteral("/slow.log");
    stopsMet = slowLogRound(sim, window, logPath, "line noise until 100 ms after each press", "*.debug=false", 1500,
                            true)
               && stopsMet;
    QTest::qWait(3000);
    stopsMet = slowLogRound(sim, window, logPath, "debug lines on, quiet line", "", 300, false) && stopsMet;
    QTest::qWait(3000);
    const bool lastWordMet = lastWordRounds(sim, service, window);
    QTest::qWait(3000);
    const bool roundMet = garbledRoundRound(sim, window) && behindAGarbledReadRound(sim, window);
    // Before Start on a babbling line, which may leave the PLC with part of the profile (and the
    // Machine bar's Start refused).
    QTest::qWait(3000);
    const bool slowSyncMet = slowSyncRounds(sim, window, dirs.path());

    // Start on a line that never goes quiet: how long until the screen says it did not start.
    QTest::qWait(3000);
    showTab(window, 0);
    sim.command(QStringLiteral("babble on"));
    QSignalSpy said(the_head, &QxHead::messageRaised);
    productionStands();
    QElapsedTimer untilSaid;
    untilSaid.start();
    clickOn(window, QStringLiteral("startService"));
    const bool notStarted = QTest::qWaitFor([&] {
        for (const auto &m : said)
            if (m.at(0).toString().startsWith(QLatin1String("Not started")))
                return true;
        return false;
    }, 300000);
    sim.command(QStringLiteral("babble off"));
    std::printf("Start on a babbling line: %s %.1f s after the press\n",
                notStarted ? "\"Not started\" said" : "nothing said", untilSaid.elapsed() / 1000.0);
    commandsEnded(120000);
    return met && stopsMet && lastWordMet && roundMet && slowSyncMet ? 0 : 1;
}
