// The periodic refresh against the simulated PLC, with pauses recorded and cut short.
#include "app/globals.h"
#include "app/pause.h"
#include "fixtures/head_watch.h"
#include "fixtures/plc_sim.h"
#include "fixtures/test_env.h"
#include "head/counter_reads.h"
#include "head/qxhead.h"
#include "head/refresh_worker.h"
#include "head/stop_flag.h"
#include "plc/qxplc.h"
#include "plc/registers/read_stamps.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <mutex>
#include <memory>
#include <stdexcept>

namespace {
std::atomic<int> pauseCount{0};
// A standard mutex, so that ThreadSanitizer sees it (Qt is not instrumented).
std::mutex pauseMutex;
QList<int> refreshPauses;
std::function<void(int)> onPause;

void record_pause(int ms)
{
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        refreshPauses << ms;
    }
    ++pauseCount;
    if (onPause)
        onPause(ms);
    QThread::msleep(2);
}

QString rdd(int n)
{
    const QString r = QString::number(n).rightJustified(5, QLatin1Char('0'));
    return QStringLiteral("%01#RDD") + r + r + QStringLiteral("**\\r");
}

QString rccr(int n)
{
    const QString w = QString::number(n).rightJustified(4, QLatin1Char('0'));
    return QStringLiteral("%01#RCCR") + w + w + QStringLiteral("**\\r");
}
}

class TstRefresh : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    std::unique_ptr<PlcSim> sim;
    QxPlc *plc = nullptr;
    QxHead *head = nullptr;

    void waitIdle() { QVERIFY(loop_ended(head, 4)); }

    // Iterations run so far: each begins with its pause.
    int iterations()
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        return refreshPauses.size();
    }

    // One iteration's reads: the frames between two reads of RW0020.
    QStringList oneIteration()
    {
        const QStringList frames = sim->requests();
        const int end = frames.indexOf(rccr(20));
        return end < 0 ? QStringList() : frames.mid(0, end + 1);
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<FL>("FL");
        set_pause(record_pause);
        dirs = std::make_unique<TestDirs>();
        sim = std::make_unique<PlcSim>(QStringList{"--stars"});
        QVERIFY(sim->isReady());
        plc = the_plc = new QxPlc();
        plc->init();
        QVERIFY(open_sim_port(plc, sim->port()));
        head = the_head = new QxHead();
        head->init_workers();
    }

    void init()
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        refreshPauses.clear();
    }

    void readsInOrderSkippingASiteBeingProgrammed()
    {
        QVERIFY(sim->set("RW0026", 0x0011));
        QVERIFY(plc->update_RW0026());
        QVERIFY(sim->set("DD12070", 5));
        QVERIFY(sim->set("DD12079", 9));      // A2 S1 fail: not read while A2 is asked to program
        QVERIFY(sim->set("RW0011", 0x0102));
        sim->clearRequests();
        QSignalSpy index(head, &QxHead::indexChanged);
        QSignalSpy pass(head, &QxHead::passChanged);
        QSignalSpy fail(head, &QxHead::failChanged);
        QSignalSpy error(head, &QxHead::errorChanged);
        QSignalSpy counter(head, &QxHead::a1s1passChanged);
        stop_flag = 0;
        head->start_refresh();
        QTRY_VERIFY_WITH_TIMEOUT(index.size() >= 2, 20000);
        head->stop_srv();
        waitIdle();
        // The loop has returned, but the signals of its last iteration may still be queued.
        QTRY_COMPARE_WITH_TIMEOUT(index.size(), iterations(), 10000);

        // The count and the counters in one read, its answer in two frames (the second asked for);
        // A2's counters from it are not kept.
        QStringList want{QStringLiteral("%01#RDD1206712101**\\r"), QStringLiteral("%01**&\\r")};
        for (int r = 12062; r <= 12066; ++r)
            want << rdd(r);
        want << rccr(12) << rccr(11) << rccr(10) << rccr(20);
        QCOMPARE(oneIteration(), want);
        QCOMPARE(head->get_a1_s1_pass(), 5);
        QCOMPARE(head->get_a2_s1_fail(), 0);
        QCOMPARE(head->error0(), ushort(0x0102));
        QCOMPARE(counter.size(), 1);
        // The four head signals every iteration, changed or not.
        QCOMPARE(pass.size(), index.size());
        QCOMPARE(fail.size(), index.size());
        QVERIFY(error.size() >= index.size());
        // Two seconds before each iteration, the first one included.
        {
            std::lock_guard<std::mutex> lock(pauseMutex);
            QCOMPARE(QSet<int>(refreshPauses.begin(), refreshPauses.end()), QSet<int>{2000});
        }
        QVERIFY(sim->set("RW0026", 0));
        QVERIFY(plc->update_RW0026());
    }

    // The tally read by the refresh is signalled on the head's own thread, where the screen's
    // bindings read it: nothing of the signal runs on the reading thread.
    void theTallyIsSignalledOnTheHeadsThread()
    {
        for (int r = 12070; r <= 12101; ++r)
            QVERIFY(sim->set("DD" + QString::number(r), 0));
        QVERIFY(sim->set("DD12067", 7));
        QVERIFY(sim->set("DD12072", 3));   // A1 S2 passed
        QVERIFY(sim->set("DD12101", 1));   // B2 S4 failed
        std::mutex seenMutex;
        QList<QThread *> threads;
        QList<QVariantList> tallies;
        const QMetaObject::Connection seen = connect(head, &QxHead::tallyChanged, head, [&] {
            const QVariantList tally = head->tally();
            std::lock_guard<std::mutex> lock(seenMutex);
            threads << QThread::currentThread();
            tallies << tally;
        }, Qt::DirectConnection);
        const auto lastTally = [&] {
            std::lock_guard<std::mutex> lock(seenMutex);
            return tallies.isEmpty() ? QVariantList() : tallies.last();
        };
        stop_flag = 0;
        head->start_refresh();
        QTRY_COMPARE_WITH_TIMEOUT(lastTally(), (QVariantList{3, 1, 7}), 20000);
        head->stop_srv();
        waitIdle();
        disconnect(seen);
        std::lock_guard<std::mutex> lock(seenMutex);
        for (QThread *t : threads)
            QCOMPARE(t, head->thread());
    }

    // A read of the totals that fails, in its second frame too, leaves no totals but why, in
    // words; the next one answered brings them back, current by its own age.
    void aFailedReadOfTheTotalsLeavesOnlyWhy_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("why");
        QTest::newRow("second frame garbled")
            << "garbage" << "" << "the PLC's answer to the read of DD12067 to DD12101 was garbled";
        QTest::newRow("second frame with a wrong check code")
            << "badbcc" << "" << "the PLC's answer to the read of DD12067 to DD12101 was garbled";
        QTest::newRow("second frame cut short")
            << "drop" << "" << "the PLC's answer to the read of DD12067 to DD12101 was cut short";
        QTest::newRow("second frame refused")
            << "error" << "41" << "the PLC refused the read of DD12067 to DD12101 (error 41)";
    }

    void aFailedReadOfTheTotalsLeavesOnlyWhy()
    {
        QFETCH(QString, mode);
        QFETCH(QString, arg);
        QFETCH(QString, why);
        for (int r = 12070; r <= 12101; ++r)
            QVERIFY(sim->set("DD" + QString::number(r), 0));
        QVERIFY(sim->set("DD12067", 4) && sim->set("DD12072", 3) && sim->set("DD12101", 1));
        const QVariantList read{3, 1, 4};
        stop_flag = 0;
        head->start_refresh();
        const auto stopped = qScopeGuard([this] {
            sim->mode("&", "none");
            head->stop_srv();
            waitIdle();
        });
        QTRY_COMPARE_WITH_TIMEOUT(head->tally(), read, 20000);
        QVERIFY(sim->mode("&", mode, arg));
        QTRY_COMPARE_WITH_TIMEOUT(head->tally_why(), why, 20000);
        QCOMPARE(head->tally(), QVariantList());
        QCOMPARE(head->tally_age(), -1.0);
        QVERIFY(sim->mode("&", "none"));
        QTRY_COMPARE_WITH_TIMEOUT(head->tally(), read, 20000);
        QCOMPARE(head->tally_why(), QString());
        QVERIFY(head->tally_age() >= 0);
    }

    // Two threads read the totals (the refresh and the screen's own reads): one asked before the
    // read shown says nothing newer when it ends after it; and one asked before the port's last
    // opening is not current on the open port, however late it ends.
    void aReadOfTheTotalsCountsFromItsAsk()
    {
        CounterReads failed;
        failed.why = QStringLiteral("the PLC's answer to the read of DD12067 to DD12101 was garbled");
        CounterReads older;
        older.tally = site_counters::Tally{3, 1, 4};
        older.asked = steady_ms();
        QTest::qWait(5);
        failed.asked = steady_ms();
        head->set_tally(failed);
        head->set_tally(older);
        QCOMPARE(head->tally(), QVariantList());
        QCOMPARE(head->tally_why(), failed.why);

        CounterReads beforeOpen;
        beforeOpen.tally = site_counters::Tally{5, 2, 7};
        beforeOpen.asked = steady_ms();
        QTest::qWait(5);
        QSignalSpy port(plc, &QxPlc::portChanged);
        plc->closePort();
        QVERIFY(port.wait(10000));
        QVERIFY(open_sim_port(plc, sim->port()));
        head->set_tally(beforeOpen);
        QCOMPARE(head->tally(), (QVariantList{5, 2, 7}));
        QCOMPARE(head->tally_age(), -1.0);
    }

    void startAfterStopReadsNothing()
    {
        head->stop_srv();
        waitIdle();
        // What an earlier run's last iteration posted to the head is delivered before the spy listens.
        QCoreApplication::sendPostedEvents(head);
        sim->clearRequests();
        QSignalSpy index(head, &QxHead::indexChanged);
        head->start_refresh();
        waitIdle();
        QCOMPARE(sim->requests(), QStringList());
        QCOMPARE(index.size(), 0);
    }

    // A stop during the pause still lets that iteration run.
    void stopDuringThePauseEndsAfterOneIteration()
    {
        stop_flag = 0;
        onPause = [](int) { stop_flag = 1; };
        sim->clearRequests();
        QSignalSpy index(head, &QxHead::indexChanged);
        head->start_refresh();
        waitIdle();
        onPause = nullptr;
        QTRY_COMPARE(index.size(), 1);
        QCOMPARE(sim->requests().count(rccr(20)), 1);
    }

    // An exception in one iteration is reported; the loop goes on.
    void exceptionsAreCaughtPerIteration()
    {
        int calls = 0;
        Fresh fresh([&] {
            ++calls;
            if (calls == 1)
                throw std::runtime_error("bad read");
            if (calls == 2)
                throw 7;
            stop_flag = 1;
        });
        QSignalSpy errors(&fresh, &Fresh::errorFound);
        QSignalSpy index(&fresh, &Fresh::indexChanged);
        stop_flag = 0;
        fresh.fresh();
        QCOMPARE(calls, 3);
        QCOMPARE(index.size(), 3);
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors.at(0).first().toString(), QString("Caught standard exception: bad read"));
        QCOMPARE(errors.at(1).first().toString(), QString("Caught unknown exception"));
    }

    void cleanupTestCase()
    {
        head->stop_srv();
        waitIdle();
        plc->closePort();
        QTRY_VERIFY(!plc->is_port_ready());
        sim.reset();
        set_pause({});
    }
};

QTEST_MAIN(TstRefresh)
#include "tst_refresh.moc"
