// QxHead's motion in user units against the simulated PLC: the counts it sends, its own
// interlock check, and the refusal of values that are not counts before any PLC traffic.
#include "app/globals.h"
#include "app/pause.h"
#include "fixtures/head_watch.h"
#include "fixtures/plc_sim.h"
#include "fixtures/plc_watch.h"
#include "fixtures/test_env.h"
#include "head/qxhead.h"
#include "head/stop_flag.h"
#include "plc/qxplc.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <limits>
#include <memory>

class TstHeadMotion : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    std::unique_ptr<PlcSim> sim;
    QxPlc *plc = nullptr;
    QxHead *head = nullptr;

    // The PLC and the cache agree on a register.
    void plcHas(const QString &name, int value)
    {
        QVERIFY(sim->set(name, value));
        QVERIFY(QMetaObject::invokeMethod(plc, qPrintable("update_" + name)));
    }

    bool call(const QString &slot, double a, double b = std::numeric_limits<double>::quiet_NaN())
    {
        bool result = false;
        const bool two = slot == "camerato" || slot == "nozzleto";
        const bool ok = two ? QMetaObject::invokeMethod(head, qPrintable(slot), Q_RETURN_ARG(bool, result),
                                                        Q_ARG(double, a), Q_ARG(double, b))
                            : QMetaObject::invokeMethod(head, qPrintable(slot), Q_RETURN_ARG(bool, result),
                                                        Q_ARG(double, a));
        return ok && result;
    }

private slots:
    void initTestCase()
    {
        set_pause([](int) { QThread::msleep(2); });
        dirs = std::make_unique<TestDirs>();
        sim = std::make_unique<PlcSim>(QStringList{"--stars", "--move-ms", "0"});
        QVERIFY(sim->isReady());
        plc = the_plc = new QxPlc();
        plc->init();
        QVERIFY(open_sim_port(plc, sim->port()));
        head = the_head = new QxHead();
        qRegisterMetaType<FL>("FL");
        head->init_workers();   // relays the PLC's own refusals to the head
    }

    void init()
    {
        for (const char *r : {"DD00504", "DD00506", "RW0010", "DD12000", "DD12001"})
            plcHas(r, 0);
        plcHas("DD00500", 2000);
        plcHas("DD00502", 2000);
    }

    void countsSent_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("reg");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::newRow("nozzle 90 degrees") << "nozzle_descend" << 90.0 << "DD00506" << 0 << 999;
        QTest::newRow("nozzle 9 degrees") << "nozzle_descend" << 9.0 << "DD00506" << 0 << 99;
        QTest::newRow("nozzle up 0.09 degrees") << "nozzle_ascend" << 0.09 << "DD00506" << 5 << 5;
        QTest::newRow("clamp 1") << "clamp_descend" << 1.0 << "DD00504" << 0 << 318;
        QTest::newRow("clamp up -0.1") << "clamp_ascend" << -0.1 << "DD00504" << 0 << 31;
        QTest::newRow("left 40.04") << "moveleft" << 40.04 << "DD00500" << 2000 << 3001;
        QTest::newRow("left 0.04") << "moveleft" << 0.04 << "DD00500" << 2000 << 2001;
        QTest::newRow("right 0.03") << "moveright" << 0.03 << "DD00500" << 2000 << 2000;
        QTest::newRow("front 5.01") << "movefront" << 5.01 << "DD00502" << 2000 << 2125;
        QTest::newRow("rear 10") << "moverear" << 10.0 << "DD00502" << 2000 << 1750;
    }

    void countsSent()
    {
        QFETCH(QString, slot);
        QFETCH(double, value);
        QFETCH(QString, reg);
        QFETCH(int, start);
        QFETCH(int, end);
        plcHas(reg, start);
        QVERIFY(call(slot, value));
        QCOMPARE(int(sim->get(reg)), end);
    }

    void pointMoves()
    {
        QVERIFY(call("camerato", 40.04, 10.0));
        QCOMPARE(sim->get("DD00500"), qint16(1001));
        QCOMPARE(sim->get("DD00502"), qint16(250));
        plcHas("DD12000", 100);
        plcHas("DD12001", -50);
        QVERIFY(call("nozzleto", 40.0, 10.0));
        QCOMPARE(sim->get("DD00500"), qint16(1100));
        QCOMPARE(sim->get("DD00502"), qint16(200));
    }

    // A 5.0-unit jog (125 counts) is below both checks; 5.01 is checked by the head only.
    void headCheck_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("reg");
        QTest::addColumn<int>("onPlc");   // set on the PLC only: the cache does not know it
        QTest::addColumn<QString>("refusal");
        QTest::newRow("5.0 with the clamp down moves") << "movefront" << 5.0 << "DD00504" << 20 << "";
        QTest::newRow("5.01 with the clamp down") << "movefront" << 5.01 << "DD00504" << 20 << "Clamp is not in position.";
        QTest::newRow("rear 10, clamp at 11") << "moverear" << 10.0 << "DD00504" << 11 << "Clamp is not in position.";
        QTest::newRow("clamp at 10 is in position") << "moveleft" << 6.0 << "DD00504" << 10 << "";
        QTest::newRow("nozzle out") << "moveright" << 6.0 << "DD00506" << 11 << "Nozzle is not in position.";
        QTest::newRow("door open") << "moveleft" << 6.0 << "RS010_5" << 1 << "Door is not in position.";
        QTest::newRow("negative: the head does not check") << "movefront" << -4.0 << "DD00504" << 20 << "";
        QTest::newRow("camera with the door open") << "camerato" << 1.0 << "RS010_5" << 1 << "Door is not in position.";
        QTest::newRow("nozzle move, clamp down") << "nozzleto" << 1.0 << "DD00504" << 11 << "Clamp is not in position.";
    }

    void headCheck()
    {
        QFETCH(QString, slot);
        QFETCH(double, value);
        QFETCH(QString, reg);
        QFETCH(int, onPlc);
        QFETCH(QString, refusal);
        QVERIFY(sim->set(reg, onPlc));
        sim->clearRequests();
        QSignalSpy errors(head, &QxHead::errorFound);
        LogCapture log;
        QCOMPARE(call(slot, value, 1.0), refusal.isEmpty());
        QCOMPARE(spy_texts(errors), refusal.isEmpty() ? QStringList() : QStringList{refusal});
        QCOMPARE(sim->requests().filter("#WDD").isEmpty(), !refusal.isEmpty());
        // A long front jog logs the clamp and nozzle as it has just read them.
        const QStringList checked = log.messages().filter(QRegularExpression("^D: > 5.0, "));
        const QString positions = QStringLiteral("D: > 5.0,  %1 ,  %2")
                                      .arg(reg == "DD00504" ? onPlc : 0).arg(reg == "DD00506" ? onPlc : 0);
        QCOMPARE(checked, slot == "movefront" && value > 5.0 ? QStringList{positions} : QStringList());
    }

    void bothOutOnlyTheClampIsReported()
    {
        QVERIFY(sim->set("DD00504", 11));
        QVERIFY(sim->set("DD00506", 11));
        QSignalSpy errors(head, &QxHead::errorFound);
        QVERIFY(!call("camerato", 1.0, 1.0));
        QCOMPARE(spy_texts(errors), QStringList{"Clamp is not in position."});
    }

    // Teach pressed while "Camera to" moves the head (the screen stays live during the wait):
    // refused, nothing written; once the move has ended the same teach stores where it went.
    void teachDuringAMoveStoresNothing_data()
    {
        QTest::addColumn<QString>("teach");
        QTest::addColumn<QString>("reg");
        QTest::addColumn<int>("after");   // what the teach stores once the head stands at 1000, 3000
        QTest::newRow("socket X") << "set_a1_s1_x" << "DD12020" << 1000;
        QTest::newRow("socket Y") << "set_b2_s4_y" << "DD12057" << 3000;
        QTest::newRow("upper left X") << "set_ul_x" << "DD12002" << 1000;
        QTest::newRow("reference Y") << "set_ref_y" << "DD12029" << 3000;
        QTest::newRow("offset X") << "set_off_x" << "DD12000" << 1000;
    }

    void teachDuringAMoveStoresNothing()
    {
        QFETCH(QString, teach);
        QFETCH(QString, reg);
        QFETCH(int, after);
        plcHas(reg, 77);
        if (teach == "set_off_x")
            plcHas("DD12028", 0);
        set_pause({});   // a real wait: the screen's events run inside it
        QCOMPARE(sim->command("move_ms 600000"), QString("ok"));
        QStringList inside;
        QStringList sent;
        QTimer::singleShot(0, this, [&] {
            sim->clearRequests();
            QSignalSpy errors(head, &QxHead::errorFound);
            QVERIFY(QMetaObject::invokeMethod(head, qPrintable(teach)));
            inside = spy_texts(errors);
            sent = sim->requests();
            QVERIFY(plc->reset());   // ends the move
        });
        head->camerato(40.0, 120.0);
        set_pause([](int) { QThread::msleep(2); });
        QCOMPARE(sim->command("move_ms 0"), QString("ok"));
        short stored = 0;
        QVERIFY(QMetaObject::invokeMethod(plc, qPrintable("get_" + reg), Q_RETURN_ARG(short, stored)));
        QCOMPARE(stored, short(77));
        QCOMPARE(int(sim->get(reg)), 77);
        QCOMPARE(inside, QStringList{"axis is in action."});
        QCOMPARE(sent, QStringList());

        QVERIFY(call("camerato", 40.0, 120.0));
        QVERIFY(QMetaObject::invokeMethod(head, qPrintable(teach)));
        QCOMPARE(int(sim->get(reg)), after);
    }

    void valuesThatAreNotCountsCauseNoTraffic()
    {
        plcHas("DD12000", 1000);
        sim->clearRequests();
        QSignalSpy errors(head, &QxHead::errorFound);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(!call("moveleft", nan));
        QVERIFY(!call("movefront", 2000.0));
        QVERIFY(!call("nozzleto", 1300.0, 0.0));
        head->set_job_qty(70000);
        head->set_tray_col(-40000);
        QCOMPARE(sim->requests(), QStringList());
        QCOMPARE(errors.size(), 5);
    }

    void passThroughCommands()
    {
        QVERIFY(head->light(true));
        QCOMPARE(sim->get("YS002_3"), qint16(1));
        QVERIFY(head->suction(true));
        QCOMPARE(sim->get("YS002_1"), qint16(1));
        QVERIFY(head->buzz(true));
        QCOMPARE(sim->get("RS091_1"), qint16(1));
        QVERIFY(sim->set("DD00501", 77));
        QVERIFY(head->pos());
        QCOMPARE(plc->get_DD00501(), short(77));
        // A failed pick still returns true; the failure comes as a text, on the head.
        QCOMPARE(sim->command("fail on"), QString("ok"));
        QSignalSpy errors(head, &QxHead::errorFound);
        QVERIFY(head->pick_from_tray());
        QCOMPARE(sim->command("fail off"), QString("ok"));
        QVERIFY(head->place_to_tray());   // the failed bit is still set
        QCOMPARE(spy_texts(errors), (QStringList{"Failed to pick from tray.", "Failed to place to tray"}));
    }

    // Bit 0 with an empty mask: the site re-reads its command word after 200 ms, not at once
    // (unpaced, the loop took the link thousands of times a second). Real pauses here.
    void emptyMaskRereadsAreSpacedOnTheWire()
    {
        set_pause({});
        QVERIFY(sim->set("RW0026", 0x0001));
        stop_flag = 0;
        head->start_a2();
        const QString read = QStringLiteral("%01#RCCR00260026**\\r");
        QTRY_VERIFY_WITH_TIMEOUT(sim->requests().count(read) >= 6, 20000);
        head->stop_srv();
        QVERIFY(loop_ended(head, 1));
        set_pause([](int) { QThread::msleep(2); });
        QVERIFY(sim->set("RW0026", 0));
        QList<int> at;
        for (const auto &frame : sim->timedRequests())
            if (frame.second == read)
                at << frame.first;
        for (int i = 1; i < at.size(); ++i)
            QVERIFY2(at[i] - at[i - 1] >= 190, qPrintable(QString::number(at[i] - at[i - 1])));
    }

    void cleanupTestCase()
    {
        plc->closePort();
        QTRY_VERIFY(!plc->is_port_ready());
        sim.reset();
        set_pause({});
    }
};

QTEST_MAIN(TstHeadMotion)
#include "tst_head_motion.moc"
