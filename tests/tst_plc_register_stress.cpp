// Polls and writes on worker threads while the GUI thread reads, writes and takes the queued
// announcements, as the head's workers do. Meant to run clean under ThreadSanitizer too.
#include "app/globals.h"
#include "fixtures/plc_sim.h"
#include "fixtures/test_env.h"
#include "plc/qxplc.h"

#include <QTest>
#include <QThread>
#include <atomic>

class TstPlcRegisterStress : public QObject
{
    Q_OBJECT

private slots:
    void workersAndTheGuiThreadShareTheCache()
    {
        TestDirs dirs;
        PlcSim sim({"--stars"});
        QVERIFY(sim.isReady());
        auto *plc = new QxPlc();   // never deleted, like the program's
        plc->init();
        plc->openPort(sim.port());
        QTRY_VERIFY(plc->is_port_ready());
        QVERIFY(sim.set("RW0010", 0x0041) && sim.set("RW0025", 0x0011) && sim.set("DD12067", 12));

        constexpr int rounds = 60;
        std::atomic<int> running{3};
        std::atomic<int> failures{0};
        auto count = [&failures](bool ok) {
            if (!ok)
                ++failures;
        };
        // The refresh worker: polls and reads status words and counters.
        QThread *refresh = QThread::create([&] {
            for (int k = 0; k < rounds; ++k) {
                count(plc->update_RW0010() && plc->update_DD12067());
                plc->get_RS010_0();
                plc->get_RW0025();
            }
            --running;
        });
        // A site worker: polls its command word and writes its status word.
        QThread *site = QThread::create([&] {
            for (int k = 0; k < rounds; ++k) {
                count(plc->update_RW0025());
                count(plc->set_RW0021(short(plc->get_RW0021() + 1)));
            }
            --running;
        });
        // The calibration worker: writes and reads socket positions.
        QThread *calibration = QThread::create([&] {
            for (int k = 0; k < rounds; ++k) {
                count(plc->set_DD12020(short(k)));
                plc->get_DD12020();
                count(plc->update_RW0010());
            }
            --running;
        });
        for (QThread *t : {refresh, site, calibration})
            t->start();

        // The GUI thread reads what QML reads and writes what the operator writes, while the
        // workers' announcements arrive queued.
        int gui = 0;
        while (running > 0) {
            plc->property("RW0010").toInt();
            plc->property("RS025_0").toBool();
            plc->get_DD12067();
            count(plc->set_DD12059(short(++gui)));
            QCoreApplication::processEvents();
        }
        for (QThread *t : {refresh, site, calibration}) {
            QVERIFY(t->wait(30000));
            delete t;
        }
        QCoreApplication::processEvents();

        QCOMPARE(failures.load(), 0);
        QCOMPARE(plc->get_RW0010(), short(0x0041));
        QCOMPARE(plc->get_RW0025(), short(0x0011));
        QCOMPARE(plc->get_DD12067(), short(12));
        QCOMPARE(plc->get_RW0021(), short(rounds));
        QCOMPARE(sim.get("RW0021"), qint16(rounds));
        QCOMPARE(plc->get_DD12020(), short(rounds - 1));
        QCOMPARE(plc->get_DD12059(), short(gui));
        QCOMPARE(sim.get("DD12059"), qint16(gui));
    }
};

QTEST_GUILESS_MAIN(TstPlcRegisterStress)
#include "tst_plc_register_stress.moc"
