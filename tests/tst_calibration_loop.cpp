// The calibration's closed loop on the simulated machine: the PLC simulator's head, the
// simulated camera following it, and the real vision service matching a template saved over a
// socket. The run lives on a thread of its own with an event loop, as the calibration worker
// does, so stops and run requests reach it inside the vision request's wait.
#include "app/globals.h"
#include "app/pause.h"
#include "fixtures/sim_machine.h"
#include "head/calibration_run.h"
#include "plc/qxplc.h"
#include "vision/qxvision.h"

#include <QLoggingCategory>
#include <QTest>
#include <QThread>
#include <cmath>
#include <memory>
#include <mutex>

namespace {
constexpr int kRunBoundMs = 240000;

struct Socket
{
    const char *label;
    const char *xName;
    const char *yName;
    short (QxPlc::*get_x)();
    short (QxPlc::*get_y)();
    bool (QxPlc::*set_x)(short);
    bool (QxPlc::*set_y)(short);
    int trueX;   // where the simulated camera's scene puts it
    int trueY;
};

// A1's sockets: X at DD(12020 + 2k), Y in the next register; 2000 counts apart in X.
const Socket kA1[4] = {
    {"A1/S1", "DD12020", "DD12021", &QxPlc::get_DD12020, &QxPlc::get_DD12021, &QxPlc::set_DD12020, &QxPlc::set_DD12021, 4000, 3000},
    {"A1/S2", "DD12022", "DD12023", &QxPlc::get_DD12022, &QxPlc::get_DD12023, &QxPlc::set_DD12022, &QxPlc::set_DD12023, 6000, 3000},
    {"A1/S3", "DD12024", "DD12025", &QxPlc::get_DD12024, &QxPlc::get_DD12025, &QxPlc::set_DD12024, &QxPlc::set_DD12025, 8000, 3000},
    {"A1/S4", "DD12026", "DD12027", &QxPlc::get_DD12026, &QxPlc::get_DD12027, &QxPlc::set_DD12026, &QxPlc::set_DD12027, 10000, 3000},
};

// The job list entry of a socket, bound to QxPlc as the head's calibration builders bind it.
FlEntry entry(const Socket &s)
{
    QxPlc *plc = the_plc;
    FlEntry e;
    e.get_x = [plc, g = s.get_x] { return (plc->*g)(); };
    e.get_y = [plc, g = s.get_y] { return (plc->*g)(); };
    e.set_x = [plc, f = s.set_x](short v) { return (plc->*f)(v); };
    e.set_y = [plc, f = s.set_y](short v) { return (plc->*f)(v); };
    e.label = s.label;
    return e;
}

FL a1(int first = 0, int last = 3)
{
    FL l;
    for (int k = first; k <= last; ++k)
        l << entry(kA1[k]);
    return l;
}
}

class TstCalibrationLoop : public QObject
{
    Q_OBJECT
    std::unique_ptr<SimMachine> machine;
    QThread thread;
    QObject *host = nullptr;   // lives on the calibration thread
    CalibrationRun run;
    std::mutex eventsMutex;
    QStringList events;

    QStringList seen()
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        return events;
    }

    void record(const QString &e)
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        events << e;
    }

    void post(const std::function<void()> &call)
    {
        QMetaObject::invokeMethod(host, call, Qt::QueuedConnection);
    }

    // The stored position as the cache, the PLC and the profile's settings hold it.
    void storedEverywhere(const Socket &s, short *x, short *y)
    {
        *x = (the_plc->*s.get_x)();
        *y = (the_plc->*s.get_y)();
        QCOMPARE(machine->plc().get(s.xName), *x);
        QCOMPARE(machine->plc().get(s.yName), *y);
        QCOMPARE(ini_value(machine->profileIni(), "PLC", s.xName), QString::number(*x));
        QCOMPARE(ini_value(machine->profileIni(), "PLC", s.yName), QString::number(*y));
    }

    void store(const Socket &s, int x, int y)
    {
        QVERIFY((the_plc->*s.set_x)(short(x)));
        QVERIFY((the_plc->*s.set_y)(short(y)));
    }

private slots:
    void initTestCase()
    {
        // Every PLC exchange logs several debug lines: keep the output readable.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        machine = std::make_unique<SimMachine>();
        QVERIFY(machine->start());
        // The settle pause waits for two frames rendered after the correction (what the 500 ms
        // are for); the axis wait polls faster than the real 200 ms.
        SimMachine *m = machine.get();
        set_pause([m](int ms) {
            if (ms == CalibrationRun::kSettleMs)
                m->freshFrames(2);
            else
                QThread::msleep(std::min(ms, 20));
        });
        QVERIFY(the_plc->camerato(short(kA1[0].trueX), short(kA1[0].trueY)));
        QVERIFY(machine->freshFrames());
        the_vision->save();

        run.with = [this](const QString &l) { record("with " + l); };
        run.error_at = [this](const QString &t) { record("error " + t); };
        run.done = [this] { record("done"); };
        host = new QObject;
        host->moveToThread(&thread);
        thread.start();
    }

    void cleanupTestCase()
    {
        thread.quit();
        QVERIFY(thread.wait(10000));
        delete host;
        set_pause({});
        machine.reset();
    }

    void init()
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        events.clear();
    }

    void settlesA1sFourSockets()
    {
        const int errors[4][2] = {{150, -90}, {-200, 120}, {60, 250}, {-300, -40}};
        for (int k = 0; k < 4; ++k)
            store(kA1[k], kA1[k].trueX + errors[k][0], kA1[k].trueY + errors[k][1]);
        post([this] { run.request(a1()); });
        QTRY_VERIFY_WITH_TIMEOUT(seen().filter("done").size() == 4 || !seen().filter("error").isEmpty(), kRunBoundMs);
        QCOMPARE(seen(), (QStringList{"with A1/S1", "done", "with A1/S2", "done", "with A1/S3", "done", "with A1/S4", "done"}));
        for (const Socket &s : kA1) {
            short x = 0, y = 0;
            storedEverywhere(s, &x, &y);
            QVERIFY2(std::abs(x - s.trueX) <= 4 && std::abs(y - s.trueY) <= 4,
                     qPrintable(QStringLiteral("%1 stored at %2, %3").arg(s.label).arg(x).arg(y)));
        }
        QVERIFY(!calibration_active());
    }

    // Nothing of the socket is in the frame: the run ends there and stores nothing for it.
    void socketOutOfSightIsNotCalculated()
    {
        store(kA1[0], kA1[0].trueX + 20, kA1[0].trueY - 10);
        store(kA1[1], kA1[1].trueX, kA1[1].trueY + 2000);   // half-way to the next site's row
        short before[2];
        storedEverywhere(kA1[1], &before[0], &before[1]);
        post([this] { run.request(a1()); });
        QTRY_VERIFY_WITH_TIMEOUT(!seen().filter("error").isEmpty(), kRunBoundMs);
        QCOMPARE(seen(), (QStringList{"with A1/S1", "done", "with A1/S2", "error Failed to calculate: A1/S2"}));
        short after[2];
        storedEverywhere(kA1[1], &after[0], &after[1]);
        QCOMPARE(after[0], before[0]);
        QCOMPARE(after[1], before[1]);
    }

    // A stop and a run request delivered inside the vision request's wait: the stop ends the
    // run, the request runs after it as a run of its own.
    void stopAndRequestDuringARun()
    {
        store(kA1[0], kA1[0].trueX + 600, kA1[0].trueY - 400);
        store(kA1[3], kA1[3].trueX - 30, kA1[3].trueY + 30);
        short before[2];
        storedEverywhere(kA1[0], &before[0], &before[1]);
        QVERIFY(machine->service().clear());
        post([this] { run.request(a1()); });
        QTRY_VERIFY_WITH_TIMEOUT(!machine->service().log().isEmpty(), kRunBoundMs);
        QVERIFY(calibration_active());
        post([this] { run.request(a1(3, 3)); });
        post([this] { run.stop(); });
        QTRY_VERIFY_WITH_TIMEOUT(seen().size() >= 4, kRunBoundMs);
        QCOMPARE(seen(), (QStringList{"with A1/S1", "error User stopped: A1/S1", "with A1/S4", "done"}));
        short after[2];
        storedEverywhere(kA1[0], &after[0], &after[1]);
        QCOMPARE(after[0], before[0]);
        QCOMPARE(after[1], before[1]);
        short x = 0, y = 0;
        storedEverywhere(kA1[3], &x, &y);
        QVERIFY(std::abs(x - kA1[3].trueX) <= 4 && std::abs(y - kA1[3].trueY) <= 4);
    }
};

QTEST_MAIN(TstCalibrationLoop)
#include "tst_calibration_loop.moc"
