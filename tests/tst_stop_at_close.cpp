// The program closes: a Stop pressed just before still reaches the PLC before the port closes,
// even while the thread of what stops the machine is busy with a Reset on a slow line.
#include "app/globals.h"
#include "app/pause.h"
#include "app/shutdown.h"
#include "fixtures/head_watch.h"
#include "fixtures/plc_sim.h"
#include "fixtures/test_env.h"
#include "head/qxhead.h"
#include "plc/qxplc.h"

#include <QTest>

class TstStopAtClose : public QObject
{
    Q_OBJECT

private slots:
    void stopJustBeforeTheCloseReachesThePlc()
    {
        TestDirs dirs;
        PlcSim sim({"--stars"});
        QVERIFY(sim.isReady());
        the_plc = new QxPlc();
        the_plc->init();
        QVERIFY(open_sim_port(the_plc, sim.port()));
        the_head = new QxHead();
        the_head->init_workers();
        QCOMPARE(sim.command("mode WCSR pieces 40"), QString("ok"));
        sim.clearRequests();
        QVERIFY(the_head->run(QVariantList{QVariant(QVariantList{"plc.reset"})}) >= 0);
        QVERIFY(the_head->run(QVariantList{QVariant(QVariantList{"plc.stop"})}) >= 0);
        // The Reset reads the run state, then writes: its thread is busy with it from here on.
        QTRY_VERIFY(!sim.requests().filter("#RCCR00200020").isEmpty());
        set_quitting(true);
        QCOMPARE(stop_worker_threads(), 0);
        set_quitting(false);
        const QStringList frames = sim.requests();
        QVERIFY2(!frames.filter("#WCSR02021").isEmpty(), qPrintable(frames.join(' ')));
        QVERIFY2(!frames.filter("#WCSR02000").isEmpty(), qPrintable(frames.join(' ')));
        QVERIFY(!the_plc->link_is_open());
    }
};

QTEST_MAIN(TstStopAtClose)
#include "tst_stop_at_close.moc"
