// The calibration's closed loop on the simulated machine: the PLC simulator's head, the
// simulated camera following it, and the real vision service matching a template saved over a
// socket. The run lives on a thread of its own with an event loop, as the calibration worker
// does, so stops and run requests reach it inside the vision request's wait.
#include "app/globals.h"
#include "app/pause.h"
#include "fixtures/a1_sockets.h"
#include "fixtures/sim_machine.h"
#include "fixtures/stale_read.h"
#include "head/calibration_run.h"
#include "plc/head_hold.h"
#include "plc/qxplc.h"
#include "vision/qxvision.h"

#include <QLoggingCategory>
#include <QTest>
#include <QThread>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

namespace {
constexpr int kRunBoundMs = 240000;
}

// Hands calls to the thread it lives on. The calls pass through a queue under a standard mutex,
// which ThreadSanitizer sees; Qt's own event queue is not instrumented, so a functor posted
// through it would look like a race. A queued drain() (no payload) only wakes the thread.
class CallQueue : public QObject
{
    Q_OBJECT
    std::mutex mutex;
    std::deque<std::function<void()>> calls;

public:
    void post(std::function<void()> call)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(std::move(call));
        }
        QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
    }

public slots:
    // One call at a time, in order: a call may dispatch the thread's events (the vision
    // request's wait), where a nested drain() takes the calls posted after it.
    void drain()
    {
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (calls.empty())
                    return;
                call = std::move(calls.front());
                calls.pop_front();
            }
            call();
        }
    }
};

class TstCalibrationLoop : public QObject
{
    Q_OBJECT
    std::unique_ptr<SimMachine> machine;
    QThread thread;
    CallQueue *host = nullptr;   // lives on the calibration thread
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

    void post(std::function<void()> call)
    {
        host->post(std::move(call));
    }

    // The stored position as the cache, the PLC and the profile's settings hold it.
    void storedEverywhere(const A1Socket &s, short *x, short *y)
    {
        *x = (the_plc->*s.get_x)();
        *y = (the_plc->*s.get_y)();
        QCOMPARE(machine->plc().get(s.xName), *x);
        QCOMPARE(machine->plc().get(s.yName), *y);
        QCOMPARE(ini_value(machine->profileIni(), "PLC", s.xName), QString::number(*x));
        QCOMPARE(ini_value(machine->profileIni(), "PLC", s.yName), QString::number(*y));
    }

    void store(const A1Socket &s, int x, int y)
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
        machine->pace(run);
        QVERIFY(the_plc->camerato(short(kA1Sockets[0].trueX), short(kA1Sockets[0].trueY)));
        QVERIFY(machine->showsHead());
        the_vision->save();

        run.with = [this](const QString &l) { record("with " + l); };
        run.error_at = [this](const QString &t) { record("error " + t); };
        run.done = [this] { record("done"); };
        host = new CallQueue;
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
            store(kA1Sockets[k], kA1Sockets[k].trueX + errors[k][0], kA1Sockets[k].trueY + errors[k][1]);
        post([this] { run.request(a1_list()); });
        QTRY_VERIFY_WITH_TIMEOUT(seen().filter("done").size() == 4 || !seen().filter("error").isEmpty(), kRunBoundMs);
        QCOMPARE(seen().join(" | "), QString("with A1/S1 | done | with A1/S2 | done | with A1/S3 | done | with A1/S4 | done"));
        for (const A1Socket &s : kA1Sockets) {
            short x = 0, y = 0;
            storedEverywhere(s, &x, &y);
            QVERIFY2(std::abs(x - s.trueX) <= 4 && std::abs(y - s.trueY) <= 4,
                     qPrintable(QStringLiteral("%1 stored at %2, %3").arg(s.label).arg(x).arg(y)));
        }
        QVERIFY(!head_held());
    }

    // Nothing of the socket is in the frame: the run ends there and stores nothing for it.
    void socketOutOfSightIsNotCalculated()
    {
        store(kA1Sockets[0], kA1Sockets[0].trueX + 20, kA1Sockets[0].trueY - 10);
        store(kA1Sockets[1], kA1Sockets[1].trueX, kA1Sockets[1].trueY + 2000);   // half-way to the next site's row
        short before[2];
        storedEverywhere(kA1Sockets[1], &before[0], &before[1]);
        post([this] { run.request(a1_list()); });
        QTRY_VERIFY_WITH_TIMEOUT(!seen().filter("error").isEmpty(), kRunBoundMs);
        QCOMPARE(seen().join(" | "), QString("with A1/S1 | done | with A1/S2 | error Failed to calculate: A1/S2"));
        short after[2];
        storedEverywhere(kA1Sockets[1], &after[0], &after[1]);
        QCOMPARE(after[0], before[0]);
        QCOMPARE(after[1], before[1]);
    }

    // The port closed in the middle of a run: the next move fails and ends the socket at once,
    // naming the link, instead of measuring a head that cannot move until the iterations run out.
    void closedPortEndsTheRun()
    {
        store(kA1Sockets[1], kA1Sockets[1].trueX - 600, kA1Sockets[1].trueY + 400);
        short before[2];
        storedEverywhere(kA1Sockets[1], &before[0], &before[1]);
        QVERIFY(machine->service().clear());
        post([this] { run.request(a1_list(1, 1)); });
        QTRY_VERIFY_WITH_TIMEOUT(!machine->service().log().isEmpty(), kRunBoundMs);
        the_plc->closePort();
        QTRY_VERIFY_WITH_TIMEOUT(!seen().filter("error").isEmpty(), kRunBoundMs);
        QCOMPARE(seen().join(" | "), QString("with A1/S2 | error Failed to move, the link to the PLC is down: A1/S2"));
        QVERIFY(machine->service().log().size() < CalibrationRun::kMaxIterations / 2);
        QTRY_VERIFY_WITH_TIMEOUT(!head_held(), kRunBoundMs);
        the_plc->openPort(machine->plc().port());
        QTRY_VERIFY_WITH_TIMEOUT(the_plc->is_port_ready(), 10000);
        short after[2];
        storedEverywhere(kA1Sockets[1], &after[0], &after[1]);
        QCOMPARE(after[0], before[0]);
        QCOMPARE(after[1], before[1]);
    }

    // The socket is stored where it lies and the camera sees it in place. Another thread's older
    // read of the head's X lands in the cache right after each read of it on the run's thread:
    // the run stores the position as it read it, not the cache's.
    void storesThePositionItRead()
    {
        const A1Socket &s = kA1Sockets[1];
        store(s, s.trueX, s.trueY);
        set_pause([](int ms) { QThread::msleep(std::min(ms, 20)); });
        CalibrationRun here;   // on this thread, moving the_plc's head
        here.locate = [] { return QVariantList{true, 0.0, 0.0, 0.0, 0.001}; };
        QStringList ends;
        here.error_at = [&](const QString &text) { ends << text; };
        here.done = [&] { ends << "done"; };
        StaleRead stale(the_plc, machine->plc().controlPath(), "DD00500", short(s.trueX + 300));
        stale.arm(QThread::currentThread(), std::numeric_limits<int>::max());
        here.request(FL{a1_entry(s)});
        stale.arm(nullptr, 0);
        machine->pace(run);
        QCOMPARE(ends, QStringList{"done"});
        QVERIFY(stale.landed() >= 1);
        short x = 0, y = 0;
        storedEverywhere(s, &x, &y);
        QCOMPARE(x, short(s.trueX));
        QCOMPARE(y, short(s.trueY));
    }

    // A stop delivered inside the vision request's wait, between two run requests: the stop
    // ends the run and drops the request before it; the one after it runs as a run of its own.
    void stopAndRequestDuringARun()
    {
        store(kA1Sockets[0], kA1Sockets[0].trueX + 600, kA1Sockets[0].trueY - 400);
        store(kA1Sockets[2], kA1Sockets[2].trueX + 50, kA1Sockets[2].trueY + 50);
        store(kA1Sockets[3], kA1Sockets[3].trueX - 30, kA1Sockets[3].trueY + 30);
        short before[2], dropped[2];
        storedEverywhere(kA1Sockets[0], &before[0], &before[1]);
        storedEverywhere(kA1Sockets[2], &dropped[0], &dropped[1]);
        QVERIFY(machine->service().clear());
        post([this] { run.request(a1_list()); });
        QTRY_VERIFY_WITH_TIMEOUT(!machine->service().log().isEmpty(), kRunBoundMs);
        QVERIFY(head_held());
        post([this] { run.request(a1_list(2, 2)); });
        post([this] { run.stop(); });
        post([this] { run.request(a1_list(3, 3)); });
        QTRY_VERIFY_WITH_TIMEOUT(seen().size() >= 4, kRunBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!head_held(), kRunBoundMs);
        QCOMPARE(seen().join(" | "), QString("with A1/S1 | error User stopped: A1/S1 | with A1/S4 | done"));
        short after[2];
        storedEverywhere(kA1Sockets[0], &after[0], &after[1]);
        QCOMPARE(after[0], before[0]);
        QCOMPARE(after[1], before[1]);
        storedEverywhere(kA1Sockets[2], &after[0], &after[1]);
        QCOMPARE(after[0], dropped[0]);
        QCOMPARE(after[1], dropped[1]);
        short x = 0, y = 0;
        storedEverywhere(kA1Sockets[3], &x, &y);
        QVERIFY(std::abs(x - kA1Sockets[3].trueX) <= 4 && std::abs(y - kA1Sockets[3].trueY) <= 4);
    }
};

QTEST_MAIN(TstCalibrationLoop)
#include "tst_calibration_loop.moc"
