// The site programming cycle against the simulated PLC and the simulated programming service.
// Pauses are recorded and cut short, so the loops run fast.
#include "app/disk_after.h"
#include "app/globals.h"
#include "app/pause.h"
#include "app/profile_hold.h"
#include "app/qxmeat.h"
#include "app/settings_mark.h"
#include "app/settings_store.h"
#include "fixtures/curl_handle.h"
#include "fixtures/head_watch.h"
#include "fixtures/held_request.h"
#include "fixtures/plc_sim.h"
#include "fixtures/plc_watch.h"
#include "fixtures/prog_service.h"
#include "fixtures/refused_disk.h"
#include "fixtures/stale_read.h"
#include "fixtures/test_env.h"
#include "head/qxhead.h"
#include "head/site_worker.h"
#include "head/stop_flag.h"
#include "plc/plc.h"
#include "plc/qxplc.h"
#include "plc/registers/register_table.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <future>
#include <atomic>
#include <mutex>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {
// A standard mutex, so that ThreadSanitizer sees it (Qt is not instrumented).
std::mutex pauseMutex;
QList<QPair<QThread *, int>> pauses;

// Called on the pausing thread after each pause is recorded (set and cleared under pauseMutex).
std::function<void(int)> onPause;

void record_pause(int ms)
{
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        pauses.append({QThread::currentThread(), ms});
        hook = onPause;
    }
    if (hook)
        hook(ms);
    QThread::msleep(ms >= 1000 ? 3 : 1);
}

void setOnPause(std::function<void(int)> hook)
{
    std::lock_guard<std::mutex> lock(pauseMutex);
    onPause = std::move(hook);
}

QList<int> pausesOf(QThread *thread)
{
    std::lock_guard<std::mutex> lock(pauseMutex);
    QList<int> out;
    for (const auto &p : pauses)
        if (p.first == thread)
            out << p.second;
    return out;
}

void clearPauses()
{
    std::lock_guard<std::mutex> lock(pauseMutex);
    pauses.clear();
}

// The PLC side of a site worker made in the test: the command words it hands out in turn (the
// loop stops after the last), result writes that fail (not taken, or with their answer lost),
// the site's pass and fail counters, and every read, write and pause of the worker, in order.
// The worker runs on the test's thread.
class ScriptedSite
{
public:
    ScriptedSite(QList<short> commands, int failingResults, WriteFate failure = WriteFate::NotTaken)
        : failure(failure)
    {
        script(std::move(commands), failingResults);
    }
    ~ScriptedSite() { setOnPause({}); }
    ScriptedSite(const ScriptedSite &) = delete;
    ScriptedSite &operator=(const ScriptedSite &) = delete;

    void script(QList<short> next, int failingResults)
    {
        commands = std::move(next);
        failing = failingResults;
        events.clear();
        QThread *const here = QThread::currentThread();
        setOnPause([this, here](int ms) {
            if (QThread::currentThread() == here)
                events << QStringLiteral("pause %1").arg(ms);
        });
    }

    std::unique_ptr<D> make(const QString &name)
    {
        return std::make_unique<D>(
            name, [](bool) {},
            [this] {
                command = commands.takeFirst();
                if (commands.isEmpty())
                    stop_flag = 1;   // this turn is the last
                events << QStringLiteral("read %1").arg(hex(command));
                if (afterRead)
                    afterRead();
                return std::optional<short>(command);
            },
            [this] { return status; },
            [this](short v) {
                status = v;   // the register's cache takes the word either way
                const bool ok = (v & 0x0F00) == 0 || failing-- <= 0;
                events << QStringLiteral("write %1 %2").arg(hex(v), ok ? "ok" : failure == WriteFate::InDoubt ? "lost" : "failed");
                if (ok || carriedOut)
                    count(v);
                if (!ok && afterFailedWrite)
                    afterFailedWrite();
                return ok ? WriteFate::Taken : failure;
            },
            [this](int j) -> std::optional<qint16> {
                if (!countersAnswer)
                    return std::nullopt;
                return counters[j];
            });
    }

    QStringList events;
    // The PLC's counters as the site reads them, and whether it answers such a read.
    SiteCounters counters{};
    bool countersAnswer = true;
    // A write whose answer is lost was carried out all the same.
    bool carriedOut = false;
    // Called after each write that fails, as the write returns, and after each read.
    std::function<void()> afterFailedWrite;
    std::function<void()> afterRead;

private:
    static QString hex(short v) { return QStringLiteral("%1").arg(quint16(v), 4, 16, QLatin1Char('0')); }

    // The PLC takes a status word of a pending request: each programmed socket counts a pass or a fail.
    void count(short v)
    {
        if (!(command & 1))
            return;
        for (int k = 0; k < 4; ++k)
            if ((v >> (8 + k)) & 1)
                ++counters[2 * k + (((v >> (12 + k)) & 1) ? 0 : 1)];
    }

    const WriteFate failure;
    QList<short> commands;
    int failing = 0;
    short command = 0;
    short status = 0x0001;
};

const QString device = QStringLiteral("/api/v1/json/device/");
const char *const sites[4] = {"A1", "A2", "B1", "B2"};
}

class TstSiteCycle : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    std::unique_ptr<CurlHandle> curl;
    std::unique_ptr<PlcSim> sim;
    ProgService service;
    QxPlc *plc = nullptr;
    QxHead *head = nullptr;

    QStringList requests()
    {
        QStringList out;
        for (const QString &path : service.requests())
            out << QString(path).remove(device);
        return out;
    }

    // The site's loop has returned once a call queued behind it has run.
    void waitIdle(int site) { QVERIFY(loop_ended(head, site)); }

    void stopSite(int site)
    {
        head->stop_srv();
        waitIdle(site);
    }

    // Production stopped and every loop of the head returned.
    void stopAll()
    {
        head->stop_srv();
        for (int i = 0; i < 5; ++i)
            waitIdle(i);
    }

    void startSite(int site)
    {
        stop_flag = 0;
        QVERIFY(QMetaObject::invokeMethod(head, qPrintable(QStringLiteral("start_%1").arg(QString(sites[site]).toLower()))));
    }

    // Starts the site's loop and raises the PLC's request once the loop has written its status
    // word back, so that the request meets a loop that is polling. A status word given is
    // cached (and written) in between: the word the cycle then composes its result from.
    void startWithRequest(int site, int command, std::optional<short> status = {})
    {
        sim->clearRequests();
        startSite(site);
        const QString word = QString::number(21 + site).rightJustified(4, QLatin1Char('0'));
        const QString write = QStringLiteral("%01#WCCR") + word + word;
        QTRY_VERIFY_WITH_TIMEOUT(!sim->requests().filter(write).isEmpty(), 20000);
        bool written = true;
        if (status)
            QVERIFY(QMetaObject::invokeMethod(plc, qPrintable("set_RW" + word), Q_RETURN_ARG(bool, written),
                                              Q_ARG(short, *status)));
        QVERIFY(written);
        QVERIFY(sim->set(QStringLiteral("RW%1").arg(25 + site, 4, 10, QLatin1Char('0')), command));
    }

    // How many requests the site has completed on the PLC.
    int completed(int site)
    {
        return sim->listing(QStringLiteral("site %1 history").arg(sites[site])).size();
    }

    // The status word of the site's last completion, as the PLC took it.
    int lastCompletion(int site)
    {
        const QStringList h = sim->listing(QStringLiteral("site %1 history").arg(sites[site]));
        return h.isEmpty() ? -1 : h.last().split(' ').value(1).toInt() & 0xFFFF;
    }

    // The PLC's pass and fail counters of the site, S1 pass to S4 fail.
    QList<int> counters(int site)
    {
        QList<int> out;
        for (int r = 12070 + 8 * site; r < 12078 + 8 * site; ++r)
            out << sim->get(QStringLiteral("DD%1").arg(r));
        return out;
    }

    void clearCounters(int site)
    {
        for (int r = 12070 + 8 * site; r < 12078 + 8 * site; ++r)
            QVERIFY(sim->set(QStringLiteral("DD%1").arg(r), 0));
    }

    // A1 with all four sockets asked for and its counters at 0; the pauses after a status word
    // last as long as in production, for the PLC clears a request it took before the site reads
    // again. stopA1() ends it.
    void readyA1()
    {
        QCOMPARE(sim->command("site_ms 300"), QString("ok"));
        QThread *const a1 = head->worker(0)->thread();
        setOnPause([a1](int ms) {
            if (ms == 2000 && QThread::currentThread() == a1)
                QThread::msleep(2000);
        });
        QVERIFY(plc->set_RW0021(0x000F));
        clearCounters(0);
    }

    void stopA1()
    {
        stopSite(0);
        setOnPause({});
    }

    // A1, its requests raised one after another as `asked` says ("15 3": sockets S1 to S4,
    // three times), programs the first and writes its status word, whose answer is lost in the
    // simulator's mode: the port closes. The service's runs take no time from then on.
    void loseA1sFirstAnswer(const QString &asked, const QString &mode, const QString &arg)
    {
        // Busy until told otherwise: the mode is set while the cycle runs.
        QVERIFY(service.setSite("A1", "run_ms=-1&results=0,1,0,0"));
        QCOMPARE(sim->command("site A1 auto " + asked + " 0"), QString("ok"));
        startSite(0);
        QTRY_COMPARE_WITH_TIMEOUT(requests().filter("A1/run/").size(), 1, 20000);
        QVERIFY(sim->mode("RW0021", mode, arg));
        QVERIFY(service.setSite("A1", "run_ms=0"));
        QTRY_VERIFY_WITH_TIMEOUT(!plc->is_port_ready(), 20000);
        QCOMPARE(sim->command("mode RW0021 none"), QString("ok"));
    }

    // Each way the profile is written to the PLC: Start's push, push_profile() and the invokable
    // sync().
    void pushPaths()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("Start") << "Start";
        QTest::newRow("push_profile()") << "push_profile";
        QTest::newRow("sync()") << "sync";
    }

    // The push on a thread of its own; true when it wrote the whole profile (Start: started).
    std::future<bool> pushBy(const QString &path)
    {
        return std::async(std::launch::async, [this, path] {
            if (path == "Start")
                return head->start_srv();
            if (path == "sync") {
                plc->sync();
                return true;
            }
            const QxPlc::ProfilePush push = plc->push_profile();
            return push.tried == QxPlc::profile_writes && push.failed == 0;
        });
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<FL>("FL");
        set_pause(record_pause);
        dirs = std::make_unique<TestDirs>();
        curl = std::make_unique<CurlHandle>();
        QVERIFY(service.start({"--run-ms", "0"}));
        sim = std::make_unique<PlcSim>(QStringList{"--stars", "--move-ms", "0"});
        QVERIFY(sim->isReady());
        QCOMPARE(sim->command("site_ms 0"), QString("ok"));
        plc = the_plc = new QxPlc();
        plc->init();
        QVERIFY(open_sim_port(plc, sim->port()));
        head = the_head = new QxHead();
        head->init_workers();
    }

    void init()
    {
        QVERIFY(service.clear());
        QCOMPARE(sim->command("site_ms 0"), QString("ok"));
        sim->clearRequests();
        clearPauses();
        db_set_g("CONF", "site_status_interval", "4");
    }

    // A test that failed half-way leaves loops running, requests raised and the port as it was:
    // the next test starts from a known state all the same, and its own result stands.
    void cleanup()
    {
        if (!QTest::currentTestFailed())
            return;
        head->stop_srv();
        for (int i = 0; i < 5; ++i)
            waitIdle(i);
        setOnPause({});
        for (int i = 0; i < 4; ++i) {
            sim->command(QStringLiteral("site %1 auto 0 0 0").arg(sites[i]));
            sim->set(QStringLiteral("RW%1").arg(25 + i, 4, 10, QLatin1Char('0')), 0);
        }
        sim->command("clear");
        if (!plc->is_port_ready())
            QVERIFY(open_sim_port(plc, sim->port()));
    }

    // First of all: since the start nothing has been written to B1's status word, and nothing
    // was saved before it. The cycle's word keeps bits 0 to 3 of that (0), not the mode's sockets.
    void workedExampleOnAFreshStart()
    {
        QVERIFY(service.setSite("B1", "results=0,0,1,0"));
        const int before = completed(2);
        startWithRequest(2, 0x8011);
        QTRY_COMPARE_WITH_TIMEOUT(completed(2), before + 1, 20000);
        stopSite(2);
        QCOMPARE(requests().filter("B1/run/"), QStringList{"B1/run/0?mask=-2047"});
        QCOMPARE(lastCompletion(2), 0xB100);
    }

    void workedExample()
    {
        QVERIFY(service.setSite("A2", "results=0,1,0,0"));
        LogCapture log;
        startWithRequest(1, 0x0031, short(0x12F5));
        QTRY_COMPARE_WITH_TIMEOUT(completed(1), 1, 20000);
        stopSite(1);
        QCOMPARE(completed(1), 1);
        QCOMPARE(sim->get("RW0022"), qint16(0x0005));   // the PLC took the result and cleared it
        QCOMPARE(plc->get_RW0022(), short(0xD305));
        QCOMPARE(head->a2_busy(), false);
        // Counted by the PLC: S1 passed, S2 failed.
        QCOMPARE(sim->get("DD12078"), qint16(1));
        QCOMPARE(sim->get("DD12081"), qint16(1));
        const QStringList asked = requests();
        QCOMPARE(asked, (QStringList{"conf", "A2/run/0?mask=3", "A2/status", "A2/opinfo"}));
        const QStringList lines = log.texts(true);
        for (const QString &want : {".raw16:  4853", ".done16:  4613", ".done16:  4869", ".pass16:  -11515",
                                    "mask:  3", "i16:  49", "device:  \"A2\"", "f->:  \"A2\""})
            QVERIFY2(lines.contains(want), qPrintable(want));
        // One second before the first status request, then the 2 s + 2 s after the cycle.
        const QList<int> p = pausesOf(head->worker(1)->thread());
        const int first = p.indexOf(1000);
        QVERIFY(first >= 0);
        QCOMPARE(p.mid(first, 3), (QList<int>{1000, 2000, 2000}));
    }

    // A request already pending when the loop starts is completed by the cycle that programs
    // it, not by the result bits of an earlier cycle still in the cache.
    void requestPendingAtStart()
    {
        QVERIFY(plc->set_RW0021(short(0x7F03)));   // sockets in use 0x3, an old result in bits 8-15
        QVERIFY(service.setSite("A1", "results=1,1,0,0"));
        clearCounters(0);
        const int before = completed(0);
        QVERIFY(sim->set("RW0025", 0x0031));
        startSite(0);
        QTRY_COMPARE_WITH_TIMEOUT(completed(0), before + 1, 20000);
        stopSite(0);
        QCOMPARE(completed(0), before + 1);
        QCOMPARE(requests().filter("A1/run/"), QStringList{"A1/run/0?mask=3"});
        QCOMPARE(lastCompletion(0), 0xC303);
        QCOMPARE(counters(0), (QList<int>{0, 1, 0, 1, 0, 0, 0, 0}));   // S1 and S2 failed
    }

    void negativeMaskTravelsInTheUrl()
    {
        QVERIFY(plc->set_RW0023(0x0003));
        const int before = completed(2);
        startWithRequest(2, 0x8011);
        QTRY_COMPARE_WITH_TIMEOUT(completed(2), before + 1, 20000);
        stopSite(2);
        QVERIFY(requests().contains("B1/run/0?mask=-2047"));
        QCOMPARE(plc->get_RW0023(), short(0xF103));
    }

    // Bit 0 with an empty mask: logged, never busy, no service request, re-read after 200 ms.
    void emptyMaskIsPaced()
    {
        LogCapture log;
        startWithRequest(0, 0x0001);
        QTRY_VERIFY_WITH_TIMEOUT(pausesOf(head->worker(0)->thread()).count(200) >= 5, 20000);
        QCOMPARE(head->a1_busy(), false);
        stopSite(0);
        QVERIFY(sim->set("RW0025", 0));
        QVERIFY(log.texts(true).contains("mask == 0; ignored."));
        QCOMPARE(requests().filter("/run/"), QStringList());
        QVERIFY(!pausesOf(head->worker(0)->thread()).contains(1000));   // no cycle began
    }

    void serviceDownReportsEachFailedRequest()
    {
        service.stop();
        QVERIFY(plc->set_RW0021(0x0007));
        QSignalSpy errors(head, &QxHead::errorFound);
        const int before = completed(0);
        startWithRequest(0, 0x0011);
        QTRY_COMPARE_WITH_TIMEOUT(completed(0), before + 1, 20000);
        stopSite(0);
        QVERIFY(service.start({"--run-ms", "0"}));
        QTRY_COMPARE(errors.size(), 3);
        QCOMPARE(spy_texts(errors), QStringList(QVector<QString>(3, "Failed to contact TQ8R5M").toList()));
        QCOMPARE(plc->get_RW0021(), short(0x0107));
    }

    // A refused run must not take the service's earlier (stale) results as passes.
    void refusedRunPassesNothing()
    {
        QVERIFY(service.setSite("A1", "accept=busy"));
        QVERIFY(plc->set_RW0021(0x000F));
        LogCapture log;
        QSignalSpy errors(head, &QxHead::errorFound);
        const int before = completed(0);
        startWithRequest(0, 0x00F1);
        QTRY_COMPARE_WITH_TIMEOUT(completed(0), before + 1, 20000);
        stopSite(0);
        QCOMPARE(requests().mid(1, 3), (QStringList{"A1/run/0?mask=15", "A1/status", "A1/opinfo"}));
        QCOMPARE(plc->get_RW0021(), short(0x0F0F));
        QCOMPARE(errors.size(), 0);
        QVERIFY(!log.warnings().filter("the run was not accepted").isEmpty());
    }

    void statusPolledAtTheInterval_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("ms");
        QTest::addColumn<bool>("refused");   // said, and the default of 4 s taken instead
        QTest::newRow("default") << "4" << 4000 << false;
        QTest::newRow("two") << "2" << 2000 << false;
        QTest::newRow("a second") << "1" << 1000 << false;
        QTest::newRow("zero") << "0" << 4000 << true;
        QTest::newRow("negative") << "-3" << 4000 << true;
        QTest::newRow("not a number") << "soon" << 4000 << true;
        QTest::newRow("digits then letters") << "2s" << 4000 << true;
        QTest::newRow("an hour") << "3600" << 3600000 << false;
        QTest::newRow("past an hour") << "3601" << 4000 << true;
        QTest::newRow("past the ms of an int") << "2147484" << 4000 << true;
        QTest::newRow("past an int") << "99999999999" << 4000 << true;
    }

    void statusPolledAtTheInterval()
    {
        QFETCH(QString, setting);
        QFETCH(int, ms);
        QFETCH(bool, refused);
        db_set_g("CONF", "site_status_interval", setting);
        QSignalSpy said(the_meat, &QxMeat::messageRaised);
        QVERIFY(service.setSequence(device + "B2/status",
                                    "[[200, \"{\\\"status\\\":1}\", 0], [200, \"{\\\"status\\\":1}\", 0], [200, \"{\\\"status\\\":0}\", 0]]"));
        const int before = completed(3);
        startWithRequest(3, 0x0011);
        QTRY_COMPARE_WITH_TIMEOUT(completed(3), before + 1, 20000);
        stopSite(3);
        QCOMPARE(requests().filter("B2/status").size(), 3);
        const QList<int> p = pausesOf(head->worker(3)->thread());
        const int first = p.indexOf(1000);
        QCOMPARE(p.mid(first, 4), (QList<int>{1000, ms, ms, 2000}));
        // Said once, however often it is read.
        QCoreApplication::processEvents();
        QCOMPARE(spy_texts(said).filter("CONF/site_status_interval").size(), refused ? 1 : 0);
        if (refused)
            QCOMPARE(spy_texts(said).filter("CONF/site_status_interval").first(),
                     QStringLiteral("Settings value refused: %1: CONF/site_status_interval = \"%2\" is not a whole "
                                    "number from 1 to 3600; 4 is used instead.")
                         .arg(global_settings_path(), setting));
    }

    // The pause after one turn of the loop that did not start a cycle.
    void pauseAfterATurn_data()
    {
        QTest::addColumn<bool>("replied");
        QTest::addColumn<int>("command");
        QTest::addColumn<QList<int>>("pauses");
        QTest::newRow("command word not read") << false << 0x0011 << QList<int>{10000, 2000};
        QTest::newRow("nothing asked") << true << 0x0010 << QList<int>{2000, 2000};
        QTest::newRow("asked without sockets") << true << 0x0001 << QList<int>{200};
    }

    void pauseAfterATurn()
    {
        QFETCH(bool, replied);
        QFETCH(int, command);
        QFETCH(QList<int>, pauses);
        D d("B1", [](bool) {},
            [&] {
                stop_flag = 1;   // this turn only
                return replied ? std::optional<short>(short(command)) : std::nullopt;
            },
            [] { return short(0); }, [](short) { return WriteFate::Taken; });
        stop_flag = 0;
        d.f();
        QCOMPARE(pausesOf(QThread::currentThread()), pauses);
        QCOMPARE(requests().filter("/run/"), QStringList());
    }

    void failedStatusRequestEndsThePolling()
    {
        QVERIFY(service.setSequence(device + "B2/status", "[[500, \"\", 0], [200, \"{\\\"status\\\":1}\", 0]]"));
        QSignalSpy errors(head, &QxHead::errorFound);
        QSignalSpy said(head, &QxHead::messageRaised);
        const int before = completed(3);
        startWithRequest(3, 0x0011);
        QTRY_COMPARE_WITH_TIMEOUT(completed(3), before + 1, 20000);
        stopSite(3);
        QCOMPARE(requests().mid(1, 3), (QStringList{"B2/run/0?mask=1", "B2/status", "B2/opinfo"}));
        QTRY_COMPARE(spy_texts(errors), QStringList{"Failed to contact TQ8R5M"});
        // What the service did, beside the text.
        QStringList whys;
        for (const QList<QVariant> &message : said)
            if (message.value(0).toString() == "Failed to contact TQ8R5M")
                whys << message.value(3).toString();
        QCOMPARE(whys, QStringList{"The programming service answered with error status 500."});
    }

    // Stopped while the service keeps the site busy: the cycle asks every second, for 60 s from
    // the latest stop, then gives up without a status word; the PLC's request stays pending.
    void stopAbandonsABusySiteAfterAMinute_data()
    {
        QTest::addColumn<int>("restartAt");   // the status poll pause during which Start and Stop come again; 0: none
        QTest::addColumn<int>("pausesAfterStop");
        QTest::newRow("one stop") << 0 << 60;
        QTest::newRow("Start and Stop again") << 5 << 5 + 60;
    }

    void stopAbandonsABusySiteAfterAMinute()
    {
        QFETCH(int, restartAt);
        QFETCH(int, pausesAfterStop);
        // The first status answer takes a while: the stop comes while it is under way.
        QVERIFY(service.setSequence(device + "A2/status",
                                    "[[200, \"{\\\"status\\\":1}\", 2000], [200, \"{\\\"status\\\":1}\", 0]]"));
        const int before = completed(1);
        LogCapture log;
        QThread *const a2 = head->worker(1)->thread();
        // The site's thread holds in that pause until the test has pressed Start and Stop. (The
        // cycle's first pause, before it asks at all, lasts a second too: it is counted from the
        // start, so that it is the first however soon it comes.)
        std::atomic<bool> restartDue{false};
        std::atomic<bool> restarted{false};
        int polls = 0;
        setOnPause([&, a2](int ms) {
            if (!restartAt || QThread::currentThread() != a2 || ms != 1000 || ++polls != restartAt + 1)
                return;
            restartDue = true;
            const QDeadlineTimer bound(60000);
            while (!restarted && !bound.hasExpired())
                QThread::msleep(1);
        });
        startWithRequest(1, 0x0031);
        QTRY_VERIFY_WITH_TIMEOUT(head->a2_busy(), 20000);
        head->stop_srv();
        if (restartAt) {
            QTRY_VERIFY_WITH_TIMEOUT(restartDue.load(), 20000);
            head->start_srv();
            head->stop_srv();
            restarted = true;
        }
        waitIdle(1);
        setOnPause({});
        for (int i = 0; i < 5; ++i)
            waitIdle(i);
        QCOMPARE(head->a2_busy(), false);
        QCOMPARE(completed(1), before);
        QCOMPARE(requests().filter("A2/opinfo"), QStringList());
        QCOMPARE(sim->get("RW0026"), qint16(0x0031));
        // Sixty seconds of status polls after the stop, one a second, then no more.
        const QList<int> p = pausesOf(a2);
        QCOMPARE(p.count(4000), 0);
        QCOMPARE(p.count(1000), 1 + pausesAfterStop);
        QCOMPARE(requests().filter("A2/status").size(), pausesAfterStop + 1);
        QVERIFY(!log.warnings().filter("cycle abandoned").isEmpty());
        QVERIFY(sim->set("RW0026", 0));
    }

    void stopDuringACycleStillWritesTheStatusWord()
    {
        QVERIFY(service.setSequence(device + "A1/status", "[[200, \"{\\\"status\\\":1}\", 400], [200, \"{\\\"status\\\":0}\", 0]]"));
        const int before = completed(0);
        startWithRequest(0, 0x0011);
        QTRY_VERIFY_WITH_TIMEOUT(head->a1_busy(), 20000);
        head->stop_srv();
        QTRY_COMPARE_WITH_TIMEOUT(completed(0), before + 1, 20000);
        waitIdle(0);
        QCOMPARE(head->a1_busy(), false);
    }

    // A Start whose profile push did not reach the PLC whole starts no loop and leaves the stop
    // in force; it says so once, with the count, whether the PLC refused a write or stopped
    // answering (a late answer may have been taken: the port is closed all the same, and the
    // writes after it are not sent). Once the PLC takes the writes, Start starts.
    // The push ends at its first write that did not reach the PLC (DD12014, the 19th of the 64):
    // the writes after it would wait for the same line; nothing starts.
    void startWithAFailedPushStartsNothing_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("why");
        // A write whose answer was lost is one the PLC did not confirm: it may have reached it.
        QTest::newRow("refused") << "error" << "61"
                                 << "did not reach the PLC: the PLC refused the write of DD12014 (error 61)";
        QTest::newRow("silent") << "silent" << ""
                                << "was not confirmed by the PLC: the PLC did not answer the write of DD12014, so the "
                                   "PLC may have taken it";
        QTest::newRow("late") << "late" << "300"
                              << "was not confirmed by the PLC: the PLC did not answer the write of DD12014, so the "
                                 "PLC may have taken it";
    }

    void startWithAFailedPushStartsNothing()
    {
        QFETCH(QString, mode);
        QFETCH(QString, arg);
        QFETCH(QString, why);
        head->stop_srv();
        for (int i = 0; i < 5; ++i)
            waitIdle(i);
        const int stop = stop_flag;
        QVERIFY(sim->mode("DD12014", mode, arg));
        sim->clearRequests();
        QSignalSpy said(head, &QxHead::messageRaised);
        QVERIFY(!head->start_srv());
        QCOMPARE(stop_flag.load(), stop);
        for (int i = 0; i < 5; ++i)
            QVERIFY(loop_ended(head, i, 5000));
        QCOMPARE(sim->requests().filter("RCCR00250025"), QStringList());
        QCOMPARE(sim->requests().filter(QRegularExpression("^%01#WDD1201[5-9]|^%01#WDD120[2-5]")), QStringList());
        QCoreApplication::processEvents();
        QCOMPARE(spy_texts(said).filter("Not started"),
                 QStringList{QStringLiteral("Not started: write 19 of the profile's 64 %1. "
                                            "Press Start again once the PLC answers.").arg(why)});

        QVERIFY(sim->mode("DD12014", "none"));
        QVERIFY(open_sim_port(plc, sim->port()));
        QVERIFY(head->start_srv());
        QTRY_VERIFY_WITH_TIMEOUT(!sim->requests().filter("RCCR00250025").isEmpty(), 20000);
        head->stop_srv();
        for (int i = 0; i < 5; ++i)
            waitIdle(i);
    }

    // A profile file edited by hand with texts no register can hold as its number: Start sends
    // nothing of the profile (the PLC keeps what it held), starts nothing, and says which file,
    // keys and texts; each text is said once as it is read. Mended, the next Start pushes it.
    void startRefusesAProfileItsFileCannotHold()
    {
        stopAll();
        const QStringList names{"DD12011", "DD12012", "DD12013"};
        for (int k = 0; k < names.size(); ++k)
            QVERIFY(sim->set(names[k], 555 + k));
        const QString file = profile_settings_path();
        // Keys the file holds already, edited as a person would.
        for (const QString &name : names)
            db_set("PLC", name, "1");
        QVERIFY(edit_ini_by_hand(file, "PLC", {{"DD12011 ", " 2,277"}, {"DD12012", "12ab"}, {"DD12013", "70000"}}));
        sim->clearRequests();
        const int stop = stop_flag;
        QSignalSpy said(head, &QxHead::messageRaised);
        QSignalSpy settingsSaid(the_meat, &QxMeat::messageRaised);
        const bool started = head->start_srv();
        const auto stopped = qScopeGuard([this] { stopAll(); });
        for (int k = 0; k < names.size(); ++k)
            QCOMPARE(int(sim->get(names[k])), 555 + k);
        QVERIFY(!started);
        QCOMPARE(stop_flag.load(), stop);
        QCOMPARE(sim->requests().filter("%01#W"), QStringList());
        QCoreApplication::processEvents();
        QCOMPARE(spy_texts(said).filter("Not started"),
                 QStringList{"Not started: " + file + " holds values no register can take as its number: "
                             "DD12011 \"2,277\", DD12012 \"12ab\", DD12013 \"70000\" (whole numbers from -32768 "
                             "to 32767). Correct them and press Start again."});
        for (const QString &text : {QStringLiteral("PLC/DD12011 = \"2,277\""), QStringLiteral("PLC/DD12012 = \"12ab\""),
                                    QStringLiteral("PLC/DD12013 = \"70000\"")})
            QCOMPARE(spy_texts(settingsSaid).filter(file + ": " + text).size(), 1);

        // A second Start says its refusal again; each text stays said once.
        QVERIFY(!head->start_srv());
        QCoreApplication::processEvents();
        QCOMPARE(spy_texts(said).filter("Not started").size(), 2);
        QCOMPARE(spy_texts(settingsSaid).filter(file + ": ").size(), 3);
        QCOMPARE(sim->requests().filter("%01#W"), QStringList());
        // A push from elsewhere says it too, each time.
        QSignalSpy errors(the_plc, &QxPlc::errorFound);
        for (int k = 0; k < 2; ++k)
            the_plc->sync();
        QCOMPARE(spy_texts(errors).filter("The profile was not written to the PLC: " + file + " holds values").size(), 2);
        QCOMPARE(sim->requests().filter("%01#W"), QStringList());

        QVERIFY(edit_ini_by_hand(file, "PLC", {{"DD12011", "2277"}, {"DD12012", "-12"}, {"DD12013", "+700"}}));
        QVERIFY(head->start_srv());
        QCOMPARE(int(sim->get("DD12011")), 2277);
        QCOMPARE(int(sim->get("DD12012")), -12);
        QCOMPARE(int(sim->get("DD12013")), 700);
    }

    // On a line that never goes quiet the push ends at its first write that does not reach the
    // PLC, and says which, rather than trying all 64 (each waiting for a quiet line).
    void startOnABabblingLineEndsAtTheFirstWrite()
    {
        head->stop_srv();
        for (int i = 0; i < 5; ++i)
            waitIdle(i);
        std::atomic<int> writes{0};
        rw_caller_hook = [&writes](const QByteArray &frame) {
            if (frame.startsWith("%01#W"))
                ++writes;
        };
        const auto unhook = qScopeGuard([this] {
            rw_caller_hook = nullptr;
            QCOMPARE(sim->command("babble off"), QString("ok"));
        });
        QCOMPARE(sim->command("babble on"), QString("ok"));
        QSignalSpy said(head, &QxHead::messageRaised);
        QVERIFY(!head->start_srv());
        QCoreApplication::processEvents();
        // A write may slip through the noise now and then; the first that does not ends the push.
        const QStringList notStarted = spy_texts(said).filter("Not started");
        QCOMPARE(notStarted.size(), 1);
        const QRegularExpressionMatch m = QRegularExpression(
            "^Not started: write (\\d+) of the profile's 64 (did not reach|was not confirmed by) the PLC: .+\\. "
            "Press Start again once "
            "the PLC answers\\.$").match(notStarted.first());
        QVERIFY2(m.hasMatch(), qPrintable(notStarted.first()));
        QCOMPARE(writes.load(), m.captured(1).toInt());
    }

    // Production's Start is one operation at a time: from its press until production stands
    // again a Start is refused with its reason and writes nothing, whether the first one's push
    // still runs, production runs, or it stops with a cycle under way. Once it stands, Start goes.
    void startIsOneOperationAtATime()
    {
        head->stop_srv();
        for (int i = 0; i < 5; ++i)
            waitIdle(i);
        QSignalSpy said(head, &QxHead::messageRaised);
        // The push's last write: no site loop writes it.
        const auto pushes = [this] { return sim->requests().filter("%01#WDD1205912059").size(); };
        sim->clearRequests();
        // Declared first, ended last: the push is let go before it is waited for.
        std::future<bool> first;
        std::optional<HeldRequest> push;
        push.emplace("%01#WDD1200012000");
        first = std::async(std::launch::async, [this] { return head->start_srv(); });
        QTRY_VERIFY_WITH_TIMEOUT(push->reached(), 20000);
        const bool duringThePush = head->start_srv();
        push.reset();
        QVERIFY(first.get());
        QVERIFY(!duringThePush);
        QVERIFY(!head->start_srv());

        QVERIFY(service.setSite("A1", "run_ms=-1"));
        QVERIFY(sim->set("RW0025", 0x0011));
        QTRY_VERIFY_WITH_TIMEOUT(head->a1_busy(), 20000);
        head->stop_srv();
        QVERIFY(!head->start_srv());
        QCOMPARE(pushes(), 1);
        QVERIFY(service.setSite("A1", "run_ms=0"));
        for (int i = 0; i < 5; ++i)
            waitIdle(i);
        QVERIFY(sim->set("RW0025", 0));
        QCoreApplication::processEvents();
        QCOMPARE(spy_texts(said).filter("Not started"),
                 (QStringList{"Not started: the Start pressed before is still writing the profile to the PLC.",
                              "Not started: production is running already.",
                              "Not started: production is stopping; press Start once the cycles under way have "
                              "ended."}));

        QVERIFY(head->start_srv());
        QCOMPARE(pushes(), 2);
        head->stop_srv();
        for (int i = 0; i < 5; ++i)
            waitIdle(i);
    }

    // A push asked while a switch of the profile or its mode is under way writes nothing until
    // that switch has ended, then the profile it left; a switch asked during the push is refused.
    void aPushWaitsForASwitchUnderWay_data() { pushPaths(); }

    void aPushWaitsForASwitchUnderWay()
    {
        QFETCH(QString, path);
        stopAll();
        const auto quiet = qScopeGuard([this] {
            stopAll();
            sim->command("clear");
        });
        sim->clearRequests();
        QVERIFY(profile_hold().claim_switch());
        auto pushed = pushBy(path);
        // Without the wait the push's first write is on the line well within this.
        QTest::qWait(2000);
        const QStringList duringTheSwitch = sim->requests();
        std::optional<HeldRequest> push;
        push.emplace("%01#WDD1200012000");
        profile_hold().end_switch();
        QTRY_VERIFY_WITH_TIMEOUT(push->reached(), 20000);
        const bool refused = !profile_hold().claim_switch();
        if (!refused)
            profile_hold().end_switch();
        push.reset();
        QVERIFY(pushed.get());
        QVERIFY2(duringTheSwitch.filter("%01#W").isEmpty(), qPrintable(duringTheSwitch.join(" ")));
        QVERIFY(refused);
        QCOMPARE(sim->requests().filter("%01#WDD1205912059").size(), 1);
    }

    // A switch of the profile asked in the middle of a push is refused and said: the PLC holds the
    // words of the profile the push began with, all of them.
    void aSwitchDuringAPushLeavesOneProfile_data() { pushPaths(); }

    void aSwitchDuringAPushLeavesOneProfile()
    {
        QFETCH(QString, path);
        stopAll();
        const QString current = the_meat->getMeat();
        const QString other = QStringLiteral("Beta");
        // The block's words a profile holds of its own (the others come from the global file).
        QStringList own;
        for (int n = 12000; n < 12060; ++n)
            if (!registers::descriptor(registers::dd(n)).global)
                own << QStringLiteral("DD%1").arg(n);
        // The files are written here behind the program's back: only once its own saves are.
        const auto store = [this, &own](const QString &profile, int base) {
            QVERIFY(DiskAfterFrame::written(20000));
            QSettings s(dirs->profileIni(profile), QSettings::IniFormat);
            for (const QString &word : own)
                s.setValue("PLC/" + word, word.mid(2).toInt() - 12000 + base);
        };
        const auto heldFrom = [this, &own](int base) {
            QStringList from;
            for (const QString &word : own)
                if (sim->get(word) == word.mid(2).toInt() - 12000 + base)
                    from << word;
            return from;
        };
        const auto quiet = qScopeGuard([&] {
            stopAll();
            sim->command("clear");
            the_meat->setMeat(current);
            QVERIFY(DiskAfterFrame::written(20000));
            for (const QString &profile : {current, other}) {
                QSettings s(dirs->profileIni(profile), QSettings::IniFormat);
                s.remove("PLC");
            }
            plc->build();
        });
        store(current, 100);
        store(other, 300);
        plc->build();
        sim->clearRequests();
        // Declared first, ended last: the push is let go before it is waited for.
        std::future<bool> pushed;
        std::optional<HeldRequest> push;
        push.emplace("%01#WDD1200012000");
        QSignalSpy said(the_meat, &QxMeat::messageRaised);
        pushed = pushBy(path);
        QTRY_VERIFY_WITH_TIMEOUT(push->reached(), 20000);
        the_meat->setMeat(other);
        const bool duringThePush = sim->requests().filter("%01#WDD1205912059").isEmpty();
        push.reset();
        QVERIFY(pushed.get());

        QVERIFY(duringThePush);
        QCOMPARE(heldFrom(100), own);
        QCOMPARE(the_meat->getMeat(), current);
        QCOMPARE(spy_texts(said), QStringList{"Profile not switched to \"Beta\": the profile cannot be switched "
                                              "while Start writes it to the PLC."});
    }

    // Whichever way the profile is pushed, a partial-profile mark the disk does not take holds
    // the push back: nothing reaches the PLC, and the caller learns it.
    void aPushWhoseMarkIsNotOnDiskWritesNothing_data() { pushPaths(); }

    void aPushWhoseMarkIsNotOnDiskWritesNothing()
    {
        QFETCH(QString, path);
        stopAll();
        QCOMPARE(plc->push_profile().failed, 0);   // no mark left by a case before
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QSignalSpy said(head, &QxHead::messageRaised);
        {
            RefusedDisk full(QFileInfo(partial_mark_path()).absolutePath(), RefusedDisk::SyncFails);
            sim->clearRequests();
            const bool pushed = pushBy(path).get();
            QCOMPARE(sim->requests().filter("#W"), QStringList());
            QVERIFY(path == "sync" || !pushed);
        }
        QCoreApplication::processEvents();
        const QStringList told = spy_texts(path == "Start" ? said : errors).filter("partial-profile mark");
        if (path != "push_profile") {
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first().contains("the partial-profile mark could not be saved: "), qPrintable(told.first()));
        }
        // The disk back, the next push writes the mark and the profile.
        QVERIFY(pushBy(path).get());
        QCOMPARE(sim->requests().filter(QRegularExpression("^%01#WDD120[0-5]")).size(), 60);
        QCOMPARE(mark_file_text(), QByteArray("partial=0\n"));
        stopAll();
    }

    // No site loop begins while Start writes the profile and the sites' status words: not at a
    // site's own start, nor at a close's step for a site that holds a result. Start begins them
    // once the push has ended.
    void noSiteLoopBeginsDuringThePush_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("a site's start") << false;
        QTest::newRow("a close's step") << true;
    }

    void noSiteLoopBeginsDuringThePush()
    {
        QFETCH(bool, close);
        stopAll();
        const auto quiet = qScopeGuard([this] {
            stopAll();
            sim->command("clear");
            sim->set("RW0025", 0);
        });
        if (close) {
            // A1's status word refused by the PLC: the result is kept once its loop has ended.
            QVERIFY(sim->mode("RW0021", "error", "61"));
            startWithRequest(0, 0x0011);
            QTRY_VERIFY_WITH_TIMEOUT(head->result_kept(0), 20000);
            stopSite(0);
            QVERIFY(sim->mode("RW0021", "none"));
            QVERIFY(head->result_kept(0));
        }
        sim->clearRequests();
        // The push held as it asks for its first register's write until the press has been
        // judged: no answer's timing on a loaded machine decides whether the press meets the push.
        // Declared first, ended last: the push is let go before it is waited for.
        std::future<bool> start;
        std::optional<HeldRequest> push;
        push.emplace("%01#WDD1200012000");
        start = std::async(std::launch::async, [this] { return head->start_srv(); });
        QTRY_VERIFY_WITH_TIMEOUT(push->reached(), 20000);
        if (close)
            head->close_step();
        else
            head->start_a1();
        const bool began = head->loops_running();
        push.reset();
        QVERIFY(start.get());
        QVERIFY2(!began, "a site loop began while Start wrote the profile");
        QVERIFY(head->loops_running());
        if (close)
            QTRY_VERIFY_WITH_TIMEOUT(!head->result_kept(0), 20000);   // its request completed
    }

    // A press while Start's push runs ends it, starts nothing and is named: the machine's Stop or
    // Reset (pressed as a write of the push waits for its turn on the link, which then refuses it
    // unsent), or production's Stop. A site's word whose write the press overtook stays as it was
    // on the PLC, in the cache, in the profile and as the site's own.
    void startEndedByAPress_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("at");   // the push's write asked as it comes
        QTest::addColumn<QString>("said");
        const QString while_ = QStringLiteral(" was pressed while the profile was written to the PLC.");
        QTest::newRow("machine's Stop, a register's write") << "plc.stop" << "%01#WDD1200312003"
                                                            << "Not started: Stop machine" + while_;
        QTest::newRow("Reset, a register's write") << "plc.reset" << "%01#WDD1200312003"
                                                   << "Not started: Reset" + while_;
        QTest::newRow("machine's Stop, a site's word") << "plc.stop" << "%01#WCCR00220022"
                                                       << "Not started: Stop machine" + while_;
        QTest::newRow("Reset, a site's word") << "plc.reset" << "%01#WCCR00220022"
                                              << "Not started: Reset" + while_;
        QTest::newRow("production's Stop") << "head.stop_srv" << "%01#WDD1200312003"
                                           << "Not started: Stop production" + while_;
    }

    void startEndedByAPress()
    {
        QFETCH(QString, press);
        QFETCH(QString, at);
        QFETCH(QString, said);
        stopAll();
        // The push would write A2's word as 0x0001.
        QVERIFY(plc->set_RW0022(0x0005));
        the_meat->setMode("S1");
        std::atomic<bool> pressed{false};
        rw_caller_hook = [&](const QByteArray &request) {
            if (!request.startsWith(at.toLatin1()) || pressed.exchange(true))
                return;
            QMetaObject::invokeMethod(head, [&] {
                if (press == "head.stop_srv")
                    head->stop_srv();
                else
                    QVERIFY(head->run(QVariantList{QVariantList{press}}) > 0);
            }, Qt::BlockingQueuedConnection);
        };
        const auto back = qScopeGuard([] {
            rw_caller_hook = nullptr;
            the_meat->setMode("S4");
        });
        sim->clearRequests();
        QSignalSpy messages(head, &QxHead::messageRaised);
        QSignalSpy done(head, &QxHead::command_done);
        const int ticket = head->run(QVariantList{QVariantList{"head.start_srv"}});
        QVERIFY(ticket > 0);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(done.begin(), done.end(),
                                             [ticket](const QList<QVariant> &d) { return d.at(0).toInt() == ticket; }),
                                 20000);
        QVERIFY(pressed);
        QCoreApplication::processEvents();
        QCOMPARE(spy_texts(messages).filter("Not started"), QStringList{said});
        QVERIFY(!head->loops_running());
        const QStringList frames = sim->requests();
        QCOMPARE(frames.filter("%01#WDD1200412004"), QStringList());
        if (press != "head.stop_srv")
            QCOMPARE(frames.filter(at), QStringList());
        if (at.contains("WCCR0022")) {
            QCOMPARE(sim->get("RW0022"), qint16(0x0005));
            QCOMPARE(plc->get_RW0022(), short(0x0005));
            QCOMPARE(ini_value(dirs->profileIni("VedaRid"), "PLC", "RW0022"), QString("5"));
            QCOMPARE(plc->site_status(1), short(0x0005));
        }
    }

    // After a Stop the head says once, on its own thread, when the last site loop has returned;
    // until then a loop counts as running, from the moment its start was asked for.
    void loopsEndedOnceTheLastLoopReturns()
    {
        QSignalSpy ended(head, &QxHead::loops_ended);
        QVERIFY(!head->loops_running());
        startSite(0);
        startSite(2);
        QVERIFY(head->loops_running());
        QTRY_VERIFY_WITH_TIMEOUT(requests().count("conf") == 2, 20000);
        QCOMPARE(ended.size(), 0);
        head->stop_srv();
        QVERIFY(ended.wait(60000));
        QVERIFY(!head->loops_running());
        QVERIFY(loop_ended(head, 0) && loop_ended(head, 2));
        QCoreApplication::processEvents();
        QCOMPARE(ended.size(), 1);
        // A Stop with no loop running has nothing to say.
        head->stop_srv();
        QCoreApplication::processEvents();
        QCOMPARE(ended.size(), 1);
    }

    // Repeated Start clicks queue one more run of the loop, not one per click.
    void repeatedStartsQueueOneRun()
    {
        startSite(2);
        QTRY_VERIFY_WITH_TIMEOUT(requests().contains("conf"), 20000);
        for (int i = 0; i < 5; ++i)
            head->start_b1();
        stopSite(2);
        QCOMPARE(requests().filter("conf").size(), 2);
    }

    // Start pressed again while the sites run, then Stop: every completion the PLC counts
    // comes from a run of the service, however the loop runs end.
    void startAgainThenStopCompletesOnlyWhatRan()
    {
        QVERIFY(service.setSite("A1", "results=0,1,0,0"));
        clearCounters(0);
        const int before = completed(0);
        // Each completion raises the next request at once, so one waits whenever a loop starts.
        QCOMPARE(sim->command("site A1 auto 15 1000 0"), QString("ok"));
        head->start_srv();
        QTRY_VERIFY_WITH_TIMEOUT(completed(0) >= before + 2, 20000);
        head->start_srv();
        head->start_srv();
        QTRY_VERIFY_WITH_TIMEOUT(completed(0) >= before + 4, 20000);
        head->stop_srv();
        for (int i = 0; i < 5; ++i)
            waitIdle(i);
        QCOMPARE(sim->command("site A1 auto 15 0"), QString("ok"));
        const int runs = requests().filter("A1/run/").size();
        QCOMPARE(completed(0) - before, runs);
        QCOMPARE(counters(0), (QList<int>{runs, 0, 0, runs, runs, 0, runs, 0}));
        QVERIFY(sim->set("RW0025", 0));
    }

    // A result the PLC did not take is kept. Once the PLC answers again the site reads its
    // command word first and writes the result only while its own request is still pending,
    // then pauses as after its own cycle's write. The next request, for the same sockets, is
    // programmed anew: the devices of each request once, and no request completed twice.
    void keptResultCompletesItsOwnRequestOnce()
    {
        ScriptedSite plc({0x0011, 0x0011}, 2);
        std::unique_ptr<D> d = plc.make("A1");
        stop_flag = 0;
        d->f();
        QCOMPARE(plc.events, (QStringList{"write 0001 ok", "read 0011", "pause 1000", "write f101 failed",
                                          "pause 2000", "pause 2000", "read 0011", "write f101 failed",
                                          "pause 10000", "pause 2000"}));
        // Started again: the request is still pending, then the PLC raises the next one.
        plc.script({0x0011, 0x0011, 0x0010}, 0);
        stop_flag = 0;
        d->f();
        QCOMPARE(plc.events, (QStringList{"write 0001 ok", "read 0011", "write f101 ok", "pause 2000", "pause 2000",
                                          "read 0011", "pause 1000", "write f101 ok", "pause 2000", "pause 2000",
                                          "read 0010", "pause 2000", "pause 2000"}));
        QCOMPARE(requests().filter("A1/run/"), (QStringList{"A1/run/0?mask=1", "A1/run/0?mask=1"}));
    }

    // The kept result of sockets S1 against the command word the site finds once the PLC
    // answers again: written only to its own request, otherwise dropped with a warning.
    void keptResultAgainstTheCommandWord_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QStringList>("then");
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<QString>("dropped");
        QTest::newRow("still pending") << 0x0011 << QStringList{"read 0011", "write f101 ok", "pause 2000", "pause 2000"}
                                       << QStringList{"mask=1"} << "";
        QTest::newRow("withdrawn") << 0x0010 << QStringList{"read 0010", "pause 2000", "pause 2000"}
                                   << QStringList{"mask=1"}
                                   << "A1: the result for sockets S1 was not written: the PLC no longer asks "
                                      "for those sockets (command word 0x0010).";
        QTest::newRow("other sockets")
            << 0x0031 << QStringList{"read 0031", "pause 1000", "write f301 ok", "pause 2000", "pause 2000"}
            << QStringList{"mask=1", "mask=3"}
            << "A1: the result for sockets S1 was not written: the PLC no longer asks for those sockets "
               "(command word 0x0031).";
    }

    void keptResultAgainstTheCommandWord()
    {
        QFETCH(int, command);
        QFETCH(QStringList, then);
        QFETCH(QStringList, runs);
        QFETCH(QString, dropped);
        ScriptedSite plc({0x0011, short(command)}, 1);
        std::unique_ptr<D> d = plc.make("A1");
        QSignalSpy errors(d.get(), &D::errorFound);
        LogCapture log;
        stop_flag = 0;
        d->f();
        const QStringList kept{"write 0001 ok", "read 0011", "pause 1000", "write f101 failed", "pause 2000", "pause 2000"};
        QCOMPARE(plc.events, kept + then);
        QStringList asked;
        for (const QString &run : requests().filter("A1/run/"))
            asked << run.section('?', 1);
        QCOMPARE(asked, runs);
        const QStringList warned = log.warnings().filter("the result for sockets");
        QCOMPARE(warned, dropped.isEmpty() ? QStringList() : QStringList{dropped});
        QCOMPARE(spy_texts(errors), dropped.isEmpty() ? QStringList() : QStringList{dropped});
    }

    // A status word whose answer was lost may have reached the PLC: once the PLC answers again,
    // its pass and fail counters of those sockets, read before the write and again now, say
    // whether it took the word. Taken: dropped, and logged. Not taken: written while its request
    // is pending. Where the counters cannot tell, no request is completed with it, and the
    // message list says which devices to check.
    void lostAnswerSettledByTheCounters_data()
    {
        QTest::addColumn<bool>("carriedOut");
        QTest::addColumn<int>("countersBefore");
        QTest::addColumn<int>("countersAfter");    // -1: the counters not read once the PLC answers; -2: untouched
        QTest::addColumn<QStringList>("then");
        QTest::addColumn<QString>("logged");   // with its level, "I: " or "W: "
        QTest::addColumn<QString>("said");
        const QString check = "A1: whether the PLC took the result for sockets S1 cannot be told (its answer was "
                              "lost); it is not written again, and a request still pending for them runs anew. "
                              "Check the devices in A1 S1.";
        QTest::newRow("taken") << true << 7 << -2 << QStringList{"read 0011", "pause 2000", "pause 2000"}
                               << "I: A1: the PLC took the status word 0xf101 for sockets S1 (its counters moved) "
                                  "although its answer was lost; it is not written again."
                               << "";
        QTest::newRow("not taken") << false << 7 << -2
                                   << QStringList{"read 0011", "write f101 ok", "pause 2000", "pause 2000"} << ""
                                   << "";
        QTest::newRow("counters set back meanwhile") << true << 7 << 0
                                                     << QStringList{"read 0011", "pause 2000", "pause 2000"}
                                                     << "W: " + check << check;
        QTest::newRow("counters not read now") << true << 7 << -1
                                               << QStringList{"read 0011", "pause 10000", "pause 2000"} << "" << "";
    }

    void lostAnswerSettledByTheCounters()
    {
        QFETCH(bool, carriedOut);
        QFETCH(int, countersBefore);
        QFETCH(int, countersAfter);
        QFETCH(QStringList, then);
        QFETCH(QString, logged);
        QFETCH(QString, said);
        ScriptedSite plc({0x0011, 0x0011}, 1, WriteFate::InDoubt);
        plc.carriedOut = carriedOut;
        plc.counters.fill(qint16(qMax(countersBefore, 0)));
        plc.countersAnswer = countersBefore >= 0;
        plc.afterFailedWrite = [&] {
            plc.countersAnswer = countersAfter != -1;
            if (countersAfter >= 0)
                plc.counters.fill(qint16(countersAfter));
        };
        std::unique_ptr<D> d = plc.make("A1");
        QSignalSpy errors(d.get(), &D::errorFound);
        LogCapture log;
        stop_flag = 0;
        d->f();
        const QStringList lost{"write 0001 ok", "read 0011", "pause 1000", "write f101 lost", "pause 2000", "pause 2000"};
        QCOMPARE(plc.events, lost + then);
        QCOMPARE(requests().filter("A1/run/"), QStringList{"A1/run/0?mask=1"});
        QCOMPARE(d->holds_result(), countersAfter == -1);
        QVERIFY2(log.messages().contains("W: A1: the PLC did not confirm the status word 0xf101 for sockets S1 (its "
                                         "answer was missing, late, cut short or garbled), so it may have taken it. "
                                         "Once the PLC answers, its counters tell."),
                 qPrintable(log.messages().join('\n')));
        if (!logged.isEmpty())
            QVERIFY2(log.messages().contains(logged), qPrintable(log.messages().join('\n')));
        QCOMPARE(spy_texts(errors), said.isEmpty() ? QStringList() : QStringList{said});
    }

    // Without the counters read just before it, a status word is not sent: were its answer lost,
    // nothing could tell whether the PLC took it. It is kept, and sent once they answer.
    void statusWordWaitsForTheCountersBeforeIt()
    {
        ScriptedSite plc({0x0011, 0x0011, 0x0011}, 0);
        plc.countersAnswer = false;
        int reads = 0;
        plc.afterRead = [&] {
            if (++reads == 3)
                plc.countersAnswer = true;
        };
        std::unique_ptr<D> d = plc.make("A1");
        LogCapture log;
        stop_flag = 0;
        d->f();
        QCOMPARE(plc.events, (QStringList{"write 0001 ok", "read 0011", "pause 1000", "pause 2000", "pause 2000",
                                          "read 0011", "pause 10000", "pause 2000", "read 0011", "write f101 ok",
                                          "pause 2000", "pause 2000"}));
        QCOMPARE(requests().filter("A1/run/"), QStringList{"A1/run/0?mask=1"});
        QVERIFY(!d->holds_result());
        QCOMPARE(log.warnings().filter("A1: the status word 0xf101 for sockets S1 was not sent: the PLC's counters "
                                       "could not be read before it.").size(),
                 2);
    }

    // Once a close has begun a loop starts no service run, even for a request it has just read.
    void noRunOnceACloseHasBegun()
    {
        ScriptedSite plc({0x0011}, 0);
        std::unique_ptr<D> d = plc.make("A1");
        const auto reopen = qScopeGuard([] { closing_flag = false; });
        plc.afterRead = [] { closing_flag = true; };
        stop_flag = 0;
        d->f();
        QCOMPARE(plc.events, (QStringList{"write 0001 ok", "read 0011"}));
        QCOMPARE(requests().filter("A1/run/"), QStringList());
    }

    // A close waits for a result the PLC has not taken: the loop stays, asks the PLC every
    // second and writes the result once it is taken, then ends.
    void closingLoopStaysToWriteItsResult()
    {
        ScriptedSite plc({0x0011, 0x0011, 0x0011}, 2);
        std::unique_ptr<D> d = plc.make("A1");
        const auto reopen = qScopeGuard([] { closing_flag = false; });
        bool closed = false;
        plc.afterFailedWrite = [&] {
            if (!closed) {
                closed = true;
                closing_flag = true;
                stop_flag = next_stop();
            }
        };
        stop_flag = 0;
        d->f();
        QCOMPARE(plc.events, (QStringList{"write 0001 ok", "read 0011", "pause 1000", "write f101 failed", "pause 2000",
                                          "pause 2000", "read 0011", "write f101 failed", "pause 1000", "read 0011",
                                          "write f101 ok", "pause 2000", "pause 2000"}));
        QVERIFY(!d->holds_result());
        QCOMPARE(requests().filter("A1/run/"), QStringList{"A1/run/0?mask=1"});
    }

    // The port closed while the results were fetched: the cycle's write fails, and once the port
    // is open again the same result completes the request.
    void portClosedAtTheEndOfACycle()
    {
        QVERIFY(service.setSequence(device + "A1/opinfo", "[[200, \"{\\\"S1\\\":0}\", 1500]]"));
        QVERIFY(plc->set_RW0021(0x0003));
        clearCounters(0);
        const int before = completed(0);
        startWithRequest(0, 0x0011);
        QTRY_VERIFY_WITH_TIMEOUT(requests().contains("A1/opinfo"), 20000);
        plc->closePort();
        QTRY_VERIFY(!plc->is_port_ready());
        QThread *const a1 = head->worker(0)->thread();
        QTRY_VERIFY_WITH_TIMEOUT(pausesOf(a1).contains(10000), 20000);
        QVERIFY(open_sim_port(plc, sim->port()));
        QTRY_COMPARE_WITH_TIMEOUT(completed(0), before + 1, 20000);
        stopSite(0);
        QCOMPARE(requests().filter("A1/run/"), QStringList{"A1/run/0?mask=1"});
        QCOMPARE(lastCompletion(0), 0x1103);
        QCOMPARE(counters(0), (QList<int>{1, 0, 0, 0, 0, 0, 0, 0}));
    }

    // Every site in a cycle when the port closes, and the port open again a while later: each
    // kept result completes its own request. With the PLC's real hand-shake (it clears a request
    // some 300 ms after taking its status word) the pause after that write lets the request go
    // before the site reads again: one run of the service per request, the counters right.
    void keptResultsWithTheRealHandShake()
    {
        const QStringList results{"0,0,0,0", "0,1,0,0", "1,1,0,0", "0,0,0,1"};
        const QList<QList<int>> counted{{3, 0, 3, 0, 3, 0, 3, 0}, {3, 0, 0, 3, 3, 0, 3, 0},
                                        {0, 3, 0, 3, 3, 0, 3, 0}, {3, 0, 3, 0, 3, 0, 0, 3}};
        QCOMPARE(sim->command("site_ms 300"), QString("ok"));
        QList<QThread *> siteThreads;
        int before[4];
        for (int i = 0; i < 4; ++i) {
            siteThreads << head->worker(i)->thread();
            before[i] = completed(i);
            clearCounters(i);
            // Busy until told otherwise: the port closes while every site is in its cycle.
            QVERIFY(service.setSite(sites[i], "run_ms=-1&results=" + results[i]));
            QVERIFY(sim->command(QStringLiteral("site %1 auto 15 3 0").arg(sites[i])) == "ok");
        }
        // The sites' pauses after a status word last as long as in production.
        setOnPause([siteThreads](int ms) {
            if (ms == 2000 && siteThreads.contains(QThread::currentThread()))
                QThread::msleep(2000);
        });
        // The site loops alone: the refresh would only add traffic on the link.
        for (int i = 0; i < 4; ++i)
            startSite(i);
        QTRY_COMPARE_WITH_TIMEOUT(requests().filter("/run/").size(), 4, 20000);
        plc->closePort();
        QTRY_VERIFY(!plc->is_port_ready());
        for (const char *s : sites)
            QVERIFY(service.setSite(s, "run_ms=0"));
        for (QThread *t : siteThreads)
            QTRY_VERIFY_WITH_TIMEOUT(pausesOf(t).contains(10000), 20000);
        QVERIFY(open_sim_port(plc, sim->port()));
        for (int i = 0; i < 4; ++i)
            QTRY_COMPARE_WITH_TIMEOUT(completed(i), before[i] + 3, 60000);
        head->stop_srv();
        for (int i = 0; i < 5; ++i)
            waitIdle(i);
        setOnPause({});
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(requests().filter(QStringLiteral("%1/run/").arg(sites[i])).size(), 3);
            QCOMPARE(completed(i), before[i] + 3);
            QCOMPARE(counters(i), counted[i]);
            QCOMPARE(sim->get(QStringLiteral("RW%1").arg(25 + i, 4, 10, QLatin1Char('0'))) & 1, 0);
        }
    }

    // The status word's answer lost on the line, the write carried out by the PLC (its answer
    // late) or not (no answer at all): the port closes and the result is kept. With the port
    // open again, every request the PLC completes has had a service run of its own.
    void lostAnswerCompletesOnlyItsOwnRequest_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<bool>("carriedOut");
        QTest::newRow("carried out, answer late") << "late" << "1500" << true;
        QTest::newRow("not carried out") << "silent" << "" << false;
    }

    void lostAnswerCompletesOnlyItsOwnRequest()
    {
        QFETCH(QString, mode);
        QFETCH(QString, arg);
        QFETCH(bool, carriedOut);
        readyA1();
        QThread *const a1 = head->worker(0)->thread();
        const int before = completed(0);
        loseA1sFirstAnswer("15 3", mode, arg);
        if (carriedOut) {
            // The PLC counted the first request and raised the next one for the same sockets.
            QTRY_COMPARE_WITH_TIMEOUT(completed(0), before + 1, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(sim->get("RW0025") & 1, 20000);
        }
        QCOMPARE(completed(0), before + (carriedOut ? 1 : 0));
        QTRY_VERIFY_WITH_TIMEOUT(pausesOf(a1).contains(10000), 20000);
        QVERIFY(open_sim_port(plc, sim->port()));
        QTRY_COMPARE_WITH_TIMEOUT(completed(0), before + 3, 60000);
        stopA1();
        QCOMPARE(requests().filter("A1/run/").size(), 3);
        QCOMPARE(completed(0), before + 3);
        QCOMPARE(counters(0), (QList<int>{3, 0, 0, 3, 3, 0, 3, 0}));
    }

    // The PLC took the status word whose answer was lost and asks for the same socket again.
    // Once it answers, another thread's older read of S1's pass counter lands in the cache right
    // after the site has read the counter to settle the word: the site goes by its own read,
    // finds the word taken and does not write it again. Each completion has its own service run.
    void lostAnswerSettledByTheCountersItRead()
    {
        readyA1();
        QThread *const a1 = head->worker(0)->thread();
        const int before = completed(0);
        loseA1sFirstAnswer("1 2", "late", "1500");
        QTRY_COMPARE_WITH_TIMEOUT(completed(0), before + 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(sim->get("RW0025") & 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(pausesOf(a1).contains(10000), 20000);
        StaleRead stale(plc, sim->controlPath(), "DD12070", 0);   // as the counter stood before the write
        stale.arm(a1, 1);
        QVERIFY(open_sim_port(plc, sim->port()));
        QTRY_COMPARE_WITH_TIMEOUT(completed(0), before + 2, 60000);
        stopA1();
        QCOMPARE(stale.landed(), 1);
        QCOMPARE(requests().filter("A1/run/").size(), 2);
        QCOMPARE(counters(0), (QList<int>{2, 0, 0, 0, 0, 0, 0, 0}));
    }

    // Another thread's older read of the command word, still asking for S1, lands in the cache
    // right after the site has read the word asking for nothing: the site runs nothing.
    void siteGoesByTheCommandWordItRead()
    {
        QThread *const a1 = head->worker(0)->thread();
        QVERIFY(sim->set("RW0025", 0x0011));
        QVERIFY(plc->update_RW0025());
        QVERIFY(sim->set("RW0025", 0x0010));
        StaleRead stale(plc, sim->controlPath(), "RW0025", 0x0011);
        stale.arm(a1, 1);
        startSite(0);
        QTRY_COMPARE_WITH_TIMEOUT(stale.landed(), 1, 20000);
        stopSite(0);
        QVERIFY(sim->set("RW0025", 0));
        QCOMPARE(requests().filter("A1/run/"), QStringList());
    }

    // Start in mode S1 writes A1's word as 0x1 (from the 0xF the program wrote before); another
    // thread's poll answered before that write and stored after it puts 0xF back in the cache.
    // The loop's first write is the word the program last wrote, not the cache's.
    void siteWritesTheWordItLastWrote()
    {
        head->stop_srv();
        for (int i = 0; i < 5; ++i)
            waitIdle(i);
        QVERIFY(plc->set_RW0021(0x000F));
        the_meat->setMode("S1");
        const auto back = qScopeGuard([] { the_meat->setMode("S4"); });
        StaleRead stale(plc, sim->controlPath(), "RW0021", 0x000F);
        stale.arm(QThread::currentThread(), 1);
        sim->clearRequests();
        QVERIFY(head->start_srv());
        // Landed during the push, before any loop began; the loop may have written since.
        QCOMPARE(stale.landed(), 1);
        // The push's write, then the loop's.
        QTRY_COMPARE_WITH_TIMEOUT(sim->requests().filter("#WCCR00210021").size(), 2, 20000);
        head->stop_srv();
        for (int i = 0; i < 5; ++i)
            waitIdle(i);
        QCOMPARE(sim->get("RW0021"), qint16(0x0001));
    }

    // The four site loops and the refresh poll back to back on a line paced at 9600 baud; the
    // machine's Stop, asked on its own lane, is the next frame on the link each time: at
    // most the exchange already under way goes before it, never the loops waiting in line.
    void theStopGoesAheadOfTheLoopsInLine()
    {
        std::mutex seenMutex;
        QList<QByteArray> exchanged;   // as the link thread takes them
        QList<int> askedAt;            // exchanges begun when each Stop asked for the link
        QSet<QThread *> polling;
        const QByteArray stop = "%01#WCSR02000";
        plc_exchange_hook = [&](const QByteArray &request) {
            std::lock_guard<std::mutex> lock(seenMutex);
            exchanged << request;
        };
        rw_caller_hook = [&](const QByteArray &request) {
            std::lock_guard<std::mutex> lock(seenMutex);
            if (request.startsWith(stop))
                askedAt << exchanged.size();
            else
                polling.insert(QThread::currentThread());
        };
        const auto quiet = qScopeGuard([&] {
            head->stop_srv();
            for (int i = 0; i < 5; ++i)
                waitIdle(i);
            rw_caller_hook = nullptr;
            plc_exchange_hook = nullptr;
            QCOMPARE(sim->command("pace off"), QString("ok"));
        });
        QCOMPARE(sim->command("pace on"), QString("ok"));
        for (int i = 0; i < 4; ++i)
            startSite(i);
        head->start_refresh();
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     std::lock_guard<std::mutex> lock(seenMutex);
                                     return polling.size() >= 5;
                                 }()),
                                 20000);
        QSignalSpy done(head, &QxHead::command_done);
        const QVariantList stopTheMachine{QVariant(QVariantList{"plc.stop"})};
        for (int press = 1; press <= 3; ++press) {
            QVERIFY(head->run(stopTheMachine) > 0);
            QTRY_COMPARE_WITH_TIMEOUT(done.size(), press, 20000);
            QTest::qWait(100);   // the loops in line again
        }
        std::lock_guard<std::mutex> lock(seenMutex);
        QCOMPARE(askedAt.size(), 3);
        int at = 0;
        for (int press = 0; press < 3; ++press) {
            while (at < exchanged.size() && !exchanged.at(at).startsWith(stop))
                ++at;
            QVERIFY2(at < exchanged.size(), "a Stop never reached the link");
            QVERIFY2(at - askedAt.at(press) <= 1,
                     qPrintable(QStringLiteral("Stop %1 went out behind %2 exchanges").arg(press + 1).arg(at - askedAt.at(press))));
            ++at;
        }
    }

    // A status word is not sent while the site's counters cannot be read before it: were its
    // answer then lost, nothing could tell whether the PLC took it, and its request would run
    // again. Here the PLC refuses the read of A1's first counter and drops the status word
    // unanswered, and takes neither: the word waits until the counters can be read.
    void aStatusWordWaitsForItsCounters()
    {
        readyA1();
        QThread *const a1 = head->worker(0)->thread();
        const int before = completed(0);
        const int noReplyPauses = pausesOf(a1).count(10000);
        QSignalSpy messages(qobject_cast<D *>(head->worker(0)), &D::messageRaised);
        QVERIFY(service.setSite("A1", "run_ms=-1&results=0,1,0,0"));
        QCOMPARE(sim->command("site A1 auto 15 3 0"), QString("ok"));
        startSite(0);
        QTRY_COMPARE_WITH_TIMEOUT(requests().filter("A1/run/").size(), 1, 20000);
        QVERIFY(sim->mode("DD12070", "error", "61"));
        QVERIFY(sim->mode("RW0021", "silent"));
        QVERIFY(service.setSite("A1", "run_ms=0"));
        QTRY_VERIFY_WITH_TIMEOUT(pausesOf(a1).count(10000) > noReplyPauses, 20000);
        QCOMPARE(completed(0), before);
        QVERIFY(sim->mode("RW0021", "none"));
        QVERIFY(sim->mode("DD12070", "none"));
        if (!plc->is_port_ready())
            QVERIFY(open_sim_port(plc, sim->port()));
        QTRY_COMPARE_WITH_TIMEOUT(completed(0), before + 3, 60000);
        stopA1();
        QCOMPARE(requests().filter("A1/run/").size(), 3);
        QCOMPARE(counters(0), (QList<int>{3, 0, 0, 3, 3, 0, 3, 0}));
        QCOMPARE(messages.count(), 0);
    }

    // Whatever leaves a cycle, the site is not left busy.
    void exceptionsClearBusy_data()
    {
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("text");
        QTest::newRow("standard") << true << "Caught standard exception: boom";
        QTest::newRow("unknown") << false << "Caught unknown exception";
    }

    void exceptionsClearBusy()
    {
        QFETCH(bool, standard);
        QFETCH(QString, text);
        QList<bool> busy;
        int reads = 0;
        D d("A1", [&](bool b) { busy << b; }, [] { return std::optional<short>(0x0011); },
            [&]() -> short {
                if (++reads == 2) {
                    if (standard)
                        throw std::runtime_error("boom");
                    throw 42;
                }
                return 0;
            },
            [](short) { return WriteFate::Taken; });
        QSignalSpy errors(&d, &D::errorFound);
        stop_flag = 0;
        d.f();
        QCOMPARE(busy, (QList<bool>{true, false}));
        QCOMPARE(spy_texts(errors), QStringList{text});
    }

    // Quitting in the middle of a cycle: the cycle leaves without a status word.
    void quittingCycleWritesNoStatusWord()
    {
        QList<bool> busy;
        QList<short> written;
        D d("B2", [&](bool b) {
                busy << b;
                if (b)
                    set_quitting(true);
            },
            [] { return std::optional<short>(0x0011); }, [] { return short(0x0001); },
            [&](short v) {
                written << v;
                return WriteFate::Taken;
            });
        stop_flag = 0;
        d.f();
        set_quitting(false);
        QCOMPARE(busy, (QList<bool>{true, false}));
        QCOMPARE(written, QList<short>{0x0001});   // the loop's start only
        QCOMPARE(requests().filter("B2/status"), QStringList());
    }

    // Four sites, each told by the PLC to program two sets of devices: counters and job count
    // grow, the service never sees two requests at once.
    void productionJob()
    {
        QVERIFY(service.setSite("A1", "results=0,0,0,0"));
        QVERIFY(service.setSite("A2", "results=0,1,0,0"));
        QVERIFY(service.setSite("B1", "results=1,1,0,0"));
        QVERIFY(service.setSite("B2", "results=0,0,0,1"));
        for (int r = 12067; r <= 12101; ++r)
            QVERIFY(sim->set(QStringLiteral("DD%1").arg(r), 0));
        for (const char *s : sites)
            QVERIFY(sim->command(QStringLiteral("site %1 auto 15 2 0").arg(s)) == "ok");
        head->start_srv();
        QTRY_COMPARE_WITH_TIMEOUT(sim->get("DD12067"), qint16(32), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(head->get_pass() + head->get_fail(), 32, 20000);
        head->stop_srv();
        for (int i = 0; i < 5; ++i)
            waitIdle(i);
        QCOMPARE(head->get_pass(), 24);
        QCOMPARE(head->get_fail(), 8);
        QCOMPARE(head->get_a2_s2_fail(), 2);
        QCOMPARE(head->get_b1_s3_pass(), 2);
        QCOMPARE(service.peak(), 1);
    }

    void cleanupTestCase()
    {
        head->stop_srv();
        for (int i = 0; i < 5; ++i)
            waitIdle(i);
        plc->closePort();
        QTRY_VERIFY(!plc->is_port_ready());
        sim.reset();
        service.stop();
        set_pause({});
    }
};

QTEST_MAIN(TstSiteCycle)
#include "tst_site_cycle.moc"
