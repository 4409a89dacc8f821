// QxHead's motion in user units against the simulated PLC: the counts it sends, its own
// interlock check, and the refusal of values that are not counts before any PLC traffic.
#include "app/globals.h"
#include "app/pause.h"
#include "app/settings_store.h"
#include "fixtures/head_watch.h"
#include "fixtures/plc_sim.h"
#include "fixtures/plc_watch.h"
#include "fixtures/test_env.h"
#include "head/qxhead.h"
#include "head/stop_flag.h"
#include "plc/last_word.h"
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
        // A word of the profile block is the profile's: a read keeps it only while the PLC holds
        // the profile pushed, so it is set as the operator sets it, into the profile and the PLC.
        if (name.startsWith("DD120") && name.mid(2).toInt() <= 12059) {
            QVERIFY(plc->setProperty(qPrintable(name), QVariant::fromValue(short(value))));
            QCOMPARE(int(sim->get(name)), value);
            return;
        }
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

    // Each teach slot stores the head's X or Y into its own register and no other, in the
    // profile and on the PLC.
    void teachStoresTheHeadPosition_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("reg");
        QTest::addColumn<int>("value");
        const int x = 1000, y = 2000;
        QTest::newRow("socket A1 S1 x") << "set_a1_s1_x" << "DD12020" << x;
        QTest::newRow("socket A2 S4 y") << "set_a2_s4_y" << "DD12037" << y;
        QTest::newRow("socket B2 S3 y") << "set_b2_s3_y" << "DD12055" << y;
        QTest::newRow("upper left x") << "set_ul_x" << "DD12002" << x;
        QTest::newRow("upper left y") << "set_ul_y" << "DD12003" << y;
        QTest::newRow("upper right x") << "set_ur_x" << "DD12004" << x;
        QTest::newRow("upper right y") << "set_ur_y" << "DD12005" << y;
        QTest::newRow("lower right x") << "set_lr_x" << "DD12006" << x;
        QTest::newRow("lower right y") << "set_lr_y" << "DD12007" << y;
        QTest::newRow("reference x") << "set_ref_x" << "DD12028" << x;
        QTest::newRow("reference y") << "set_ref_y" << "DD12029" << y;
    }

    void teachStoresTheHeadPosition()
    {
        QFETCH(QString, slot);
        QFETCH(QString, reg);
        QFETCH(int, value);
        plcHas("DD00500", 1000);
        QStringList taught;
        for (int r = 12002; r <= 12057; ++r)
            taught << QStringLiteral("DD%1").arg(r);
        for (const QString &r : taught)
            QVERIFY(QMetaObject::invokeMethod(plc, qPrintable("set_" + r), Q_ARG(short, -1)));
        QVERIFY(QMetaObject::invokeMethod(head, qPrintable(slot)));
        for (const QString &r : taught) {
            short cached = 0;
            QVERIFY(QMetaObject::invokeMethod(plc, qPrintable("get_" + r), Q_RETURN_ARG(short, cached)));
            QCOMPARE(cached, short(r == reg ? value : -1));
            QCOMPARE(sim->get(r), qint16(r == reg ? value : -1));
        }
    }

    void teachOffset()
    {
        plcHas("DD00500", 1000);
        plcHas("DD12028", 1200);
        head->set_off_x();
        QCOMPARE(sim->get("DD12000"), qint16(-200));
        QCOMPARE(head->get_off_x(), -8.0);
    }

    // An offset that cannot be a 16-bit count is refused before anything is written.
    void offsetOutOfRangeIsRefused()
    {
        plcHas("DD00500", 30000);
        plcHas("DD12028", -30000);
        plcHas("DD12000", 5);
        sim->clearRequests();
        QSignalSpy errors(head, &QxHead::errorFound);
        head->set_off_x();
        QCOMPARE(sim->requests().filter("#W"), QStringList());
        QCOMPARE(plc->get_DD12000(), short(5));
        QCOMPARE(spy_texts(errors), QStringList{"Value out of range."});
    }

    void jobQuantityResetsTheCountFirst()
    {
        plcHas("DD12067", 7);
        plcHas("DD12066", 44);
        QStringList seen;
        const QMetaObject::Connection counted =
            connect(head, &QxHead::job_cntChanged, this, [&] { seen << "job_cntChanged"; });
        const QMetaObject::Connection quantity =
            connect(head, &QxHead::job_qtyChanged, this, [&] { seen << "job_qtyChanged"; });
        sim->clearRequests();
        head->set_job_qty(500);
        disconnect(counted);
        disconnect(quantity);
        QStringList writes;
        for (const QString &f : sim->requests().filter("#W"))
            writes << f.mid(4, 13);
        QCOMPARE(writes, (QStringList{"WDD1206712067", "WDD1206612066"}));
        QCOMPARE(sim->get("DD12067"), qint16(0));
        QCOMPARE(sim->get("DD12066"), qint16(500));
        QCOMPARE(seen, (QStringList{"job_cntChanged", "job_qtyChanged"}));
    }

    // A teach stores where the head stands now: the PLC moved it by itself after the cache last
    // saw it (at 2000, 2000), and the teach reads it again before it stores.
    void teachStoresThePositionJustRead_data()
    {
        QTest::addColumn<QString>("teach");
        QTest::addColumn<QString>("reg");
        QTest::addColumn<int>("stored");   // the head stands at 1000, 3000; the reference at 200, 300
        QTest::newRow("socket X") << "set_a1_s1_x" << "DD12020" << 1000;
        QTest::newRow("socket Y") << "set_b2_s4_y" << "DD12057" << 3000;
        QTest::newRow("upper left X") << "set_ul_x" << "DD12002" << 1000;
        QTest::newRow("lower right Y") << "set_lr_y" << "DD12007" << 3000;
        QTest::newRow("reference Y") << "set_ref_y" << "DD12029" << 3000;
        QTest::newRow("offset X") << "set_off_x" << "DD12000" << 800;
        QTest::newRow("offset Y") << "set_off_y" << "DD12001" << 2700;
    }

    void teachStoresThePositionJustRead()
    {
        QFETCH(QString, teach);
        QFETCH(QString, reg);
        QFETCH(int, stored);
        plcHas("DD12028", 200);
        plcHas("DD12029", 300);
        QVERIFY(sim->set("DD00500", 1000));
        QVERIFY(sim->set("DD00502", 3000));
        QSignalSpy errors(head, &QxHead::errorFound);
        QVERIFY(QMetaObject::invokeMethod(head, qPrintable(teach)));
        QCOMPARE(int(sim->get(reg)), stored);
        short cached = 0;
        QVERIFY(QMetaObject::invokeMethod(plc, qPrintable("get_" + reg), Q_RETURN_ARG(short, cached)));
        QCOMPARE(int(cached), stored);
        QCOMPARE(spy_texts(errors), QStringList());
    }

    // A teach whose read of the head's position fails stores nothing, in the PLC or in the
    // profile, and says so once, naming the teach as the screen does.
    void teachRefusedWhenThePositionReadFails_data()
    {
        QTest::addColumn<QString>("teach");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("reg");
        QTest::addColumn<QString>("said");
        const QString head = QStringLiteral(" not sent: the head's position could not be read: ");
        QTest::newRow("socket X, bad check code")
            << "set_a1_s1_x" << "DD00500" << "badbcc" << "DD12020"
            << "Teach X (A1 S1)" + head + "the PLC's answer to the read of DD00500 was garbled.";
        QTest::newRow("socket Y, garbage")
            << "set_b1_s3_y" << "DD00502" << "garbage" << "DD12045"
            << "Teach Y (B1 S3)" + head + "the PLC's answer to the read of DD00502 was garbled.";
        QTest::newRow("upper right X, error answer")
            << "set_ur_x" << "DD00500" << "error 61" << "DD12004"
            << "Teach X (Upper right)" + head + "the PLC refused the read of DD00500 (error 61).";
        QTest::newRow("reference Y, error answer")
            << "set_ref_y" << "DD00502" << "error 61" << "DD12029"
            << "Teach Y (Reference)" + head + "the PLC refused the read of DD00502 (error 61).";
        QTest::newRow("offset X, garbage")
            << "set_off_x" << "DD00500" << "garbage" << "DD12000"
            << "Teach X (Nozzle offset)" + head + "the PLC's answer to the read of DD00500 was garbled.";
    }

    void teachRefusedWhenThePositionReadFails()
    {
        QFETCH(QString, teach);
        QFETCH(QString, position);
        QFETCH(QString, mode);
        QFETCH(QString, reg);
        QFETCH(QString, said);
        plcHas(reg, 77);
        QVERIFY(sim->set(position, 1234));   // where the head went; the cache still says 2000
        QVERIFY(sim->mode(position, mode.section(' ', 0, 0), mode.section(' ', 1)));
        sim->clearRequests();
        QSignalSpy errors(head, &QxHead::errorFound);
        QVERIFY(QMetaObject::invokeMethod(head, qPrintable(teach)));
        const QStringList frames = sim->requests();
        QVERIFY(sim->mode(position, "none"));
        QCOMPARE(frames.filter("#W"), QStringList());
        QCOMPARE(int(sim->get(reg)), 77);
        short cached = 0;
        QVERIFY(QMetaObject::invokeMethod(plc, qPrintable("get_" + reg), Q_RETURN_ARG(short, cached)));
        QCOMPARE(int(cached), 77);
        QCoreApplication::processEvents();
        QCOMPARE(spy_texts(errors), QStringList{said});
    }

    // The head's own writes of what the operator sets: one that did not reach the PLC says so
    // once, naming itself as the screen does, and why; a failure the link has said already (the
    // port it closed on a lost answer) is not said again.
    void writesThatFailSaySo_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<int>("value");     // for the setters that take one
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QStringList>("written");   // the writes that went out, in order
        const QString mayHave = QStringLiteral(", so the PLC may have taken it.");
        const auto row = [](const char *name, const char *slot, int value, const char *target, const char *mode,
                            QStringList said, QStringList written) {
            QTest::newRow(name) << slot << value << target << mode << said << written;
        };
        row("socket teach refused", "set_a1_s1_x", 0, "WDD", "error 61",
            {"Teach X (A1 S1) failed: the PLC refused the write of DD12020 (error 61)."}, {"WDD1202012020"});
        row("socket teach garbled", "set_b2_s4_y", 0, "DD12057", "garbage",
            {"Teach Y (B2 S4) failed: the PLC's answer to the write of DD12057 was garbled" + mayHave},
            {"WDD1205712057"});
        row("point teach, bad check code", "set_ul_y", 0, "DD12003", "badbcc",
            {"Teach Y (Upper left) failed: the PLC's answer to the write of DD12003 was garbled" + mayHave},
            {"WDD1200312003"});
        row("lower right refused", "set_lr_x", 0, "DD12006", "error 61",
            {"Teach X (Lower right) failed: the PLC refused the write of DD12006 (error 61)."}, {"WDD1200612006"});
        row("offset refused", "set_off_y", 0, "DD12001", "error 61",
            {"Teach Y (Nozzle offset) failed: the PLC refused the write of DD12001 (error 61)."},
            {"WDD1200112001"});
        row("tray rows refused", "set_tray_row", 4, "DD12008", "error 61",
            {"Set tray rows failed: the PLC refused the write of DD12008 (error 61)."}, {"WDD1200812008"});
        row("tray columns garbled", "set_tray_col", 5, "DD12009", "garbage",
            {"Set tray columns failed: the PLC's answer to the write of DD12009 was garbled" + mayHave},
            {"WDD1200912009"});
        row("quantity refused", "set_qty", 6, "DD12059", "error 61",
            {"Set quantity failed: the PLC refused the write of DD12059 (error 61)."}, {"WDD1205912059"});
        row("job count refused", "set_job_cnt", 7, "DD12067", "error 61",
            {"Set job count failed: the PLC refused the write of DD12067 (error 61)."}, {"WDD1206712067"});
        // The count's reset did not reach the PLC: the quantity is not sent against the old count.
        row("job quantity, count reset refused", "set_job_qty", 500, "DD12067", "error 61",
            {"Set job quantity failed: the PLC refused the write of DD12067 (error 61)."}, {"WDD1206712067"});
        row("job quantity, quantity garbled", "set_job_qty", 500, "DD12066", "garbage",
            {"Set job quantity failed: the PLC's answer to the write of DD12066 was garbled" + mayHave},
            {"WDD1206712067", "WDD1206612066"});
        // The link closes the port and says so: the teach adds nothing.
        row("socket teach, no answer", "set_a2_s1_x", 0, "DD12030", "silent", {"Serial port read error: 12"},
            {"WDD1203012030"});
        row("job quantity, answer too late", "set_job_qty", 500, "DD12067", "late 3000",
            {"Serial port read error: 12"}, {"WDD1206712067"});
    }

    void writesThatFailSaySo()
    {
        QFETCH(QString, slot);
        QFETCH(int, value);
        QFETCH(QString, target);
        QFETCH(QString, mode);
        QFETCH(QStringList, said);
        QFETCH(QStringList, written);
        QVERIFY(sim->mode(target, mode.section(' ', 0, 0), mode.section(' ', 1)));
        sim->clearRequests();
        QSignalSpy errors(head, &QxHead::errorFound);
        if (slot.startsWith("set_") && value)
            QVERIFY(QMetaObject::invokeMethod(head, qPrintable(slot), Q_ARG(int, value)));
        else
            QVERIFY(QMetaObject::invokeMethod(head, qPrintable(slot)));
        QTRY_COMPARE(spy_texts(errors), said);
        QStringList writes;
        for (const QString &f : sim->requests().filter("#W"))
            writes << f.mid(4, 13);
        QCOMPARE(writes, written);
        QVERIFY(sim->mode(target, "none"));
        QCoreApplication::processEvents();
        QCOMPARE(spy_texts(errors), said);
        if (said.first().startsWith("Serial port")) {
            // The port closed on the missing answer; a late one has gone out before it opens again.
            QTRY_VERIFY(!plc->is_port_ready());
            QTRY_COMPARE_WITH_TIMEOUT(sim->command("unsent"), QString("ok 0"), 5000);
            QVERIFY(open_sim_port(plc, sim->port()));
        }
    }

    // A write that a Stop or Reset, pressed after its command was asked, overtook leaves no
    // trace: the PLC, the cache, the profile and the site's own word keep what they held, the
    // next push sends that, and the list says why. The press comes during a teach's read of the
    // head's position, or as the write is asked (its value stored, the link's check still to
    // come): then the value stored is put back and announced again.
    void aWriteAPressOvertookLeavesNoTrace_data()
    {
        QTest::addColumn<QString>("command");   // a head slot, or a bit switched off
        QTest::addColumn<int>("value");         // for the setters that take one
        QTest::addColumn<QString>("pressAt");   // the frame asked as the press comes
        QTest::addColumn<bool>("reset");        // Reset pressed, not Stop
        QTest::addColumn<QString>("reg");
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("signal");    // the register's change signal...
        QTest::addColumn<int>("announced");     // ...and how often it came
        QTest::addColumn<QString>("said");
        const auto row = [](const char *name, const char *command, int value, const char *pressAt, bool reset,
                            const char *reg, int before, const char *signal, int announced, const char *said) {
            QTest::newRow(name) << command << value << pressAt << reset << reg << before << signal << announced
                                << said;
        };
        row("teach, Stop during its read", "set_ul_x", 0, "%01#RDD0050000500", false, "DD12002", 77, "DD12002", 0,
            "Teach X (Upper left) failed: Stop machine was pressed after it was asked, so the write of DD12002 was not sent.");
        row("tray rows, Stop as the write is asked", "set_tray_row", 9, "%01#WDD1200812008", false, "DD12008", 4,
            "DD12008", 2, "Set tray rows failed: Stop machine was pressed after it was asked, so the write of DD12008 was not sent.");
        row("tray rows, Reset as the write is asked", "set_tray_row", 9, "%01#WDD1200812008", true, "DD12008", 4,
            "DD12008", 2, "Set tray rows failed: Reset was pressed after it was asked, so the write of DD12008 was not sent.");
        row("a site's bit off, Stop as the write is asked", "RS021_1", 0, "%01#WCSR0211", false, "RW0021", 15,
            "RS021_1", 2, "Stop machine was pressed after it was asked, so the write of RS021_1 was not sent.");
    }

    void aWriteAPressOvertookLeavesNoTrace()
    {
        QFETCH(QString, command);
        QFETCH(int, value);
        QFETCH(QString, pressAt);
        QFETCH(bool, reset);
        QFETCH(QString, reg);
        QFETCH(int, before);
        QFETCH(QString, signal);
        QFETCH(int, announced);
        QFETCH(QString, said);
        bool written = false;
        QVERIFY(QMetaObject::invokeMethod(plc, qPrintable("set_" + reg), Q_RETURN_ARG(bool, written),
                                          Q_ARG(short, short(before))));
        QVERIFY(written);
        plcHas("DD00500", 1234);   // where the head stands
        SignalRecorder recorder(plc);
        QSignalSpy errors(head, &QxHead::errorFound);
        bool pressed = false;
        rw_caller_hook = [&](const QByteArray &request) {
            if (!pressed && request.startsWith(pressAt.toLatin1())) {
                pressed = true;
                last_word::press(reset ? Halt::Reset : Halt::Stop);
            }
        };
        {
            const last_word::AskedAt asked(last_word::presses());
            if (command.startsWith("RS"))
                QVERIFY(!plc->set_RS021_1(false));
            else if (value)
                QVERIFY(QMetaObject::invokeMethod(head, qPrintable(command), Q_ARG(int, value)));
            else
                QVERIFY(QMetaObject::invokeMethod(head, qPrintable(command)));
        }
        rw_caller_hook = nullptr;
        QVERIFY(pressed);
        QCoreApplication::processEvents();
        QCOMPARE(spy_texts(errors), QStringList{said});
        QCOMPARE(int(sim->get(reg)), before);
        short cached = 0;
        QVERIFY(QMetaObject::invokeMethod(plc, qPrintable("get_" + reg), Q_RETURN_ARG(short, cached)));
        QCOMPARE(int(cached), before);
        QCOMPARE(ini_value(dirs->profileIni("VedaRid"), "PLC", reg), QString::number(before));
        QCOMPARE(recorder.names.count(signal), announced);
        if (reg == "RW0021")
            QCOMPARE(int(plc->site_status(0)), before);
        // The next push sends what was there before.
        plc->sync();
        QCOMPARE(int(sim->get(reg)), before);
    }

    // The head's own check before a long jog or a point move reads the clamp, the nozzle and the
    // door again; a read that fails refuses the move as the PLC object's checks do: the cache may
    // say the clamp is up when the PLC has it down. 5.01 units is 125 counts, which the PLC
    // object does not check.
    void headCheckReadFailsRefuses_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("reg");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("said");
        QTest::newRow("front 5.01, clamp") << "movefront" << 5.01 << "DD00504" << "badbcc"
                                           << "Front (+Y) not sent: the clamp's position could not be read: "
                                              "the PLC's answer to the read of DD00504 was garbled.";
        QTest::newRow("left 5.01, nozzle") << "moveleft" << 5.01 << "DD00506" << "error 61"
                                           << "Left (+X) not sent: the nozzle's position could not be read: "
                                              "the PLC refused the read of DD00506 (error 61).";
        QTest::newRow("rear 10, door") << "moverear" << 10.0 << "RW0010" << "garbage"
                                       << "Rear (\u2212Y) not sent: the machine's status word could not be read: "
                                          "the PLC's answer to the read of RW0010 was garbled.";
        QTest::newRow("camera to, clamp") << "camerato" << 1.0 << "DD00504" << "garbage"
                                          << "Camera to not sent: the clamp's position could not be read: "
                                             "the PLC's answer to the read of DD00504 was garbled.";
        QTest::newRow("nozzle to, door") << "nozzleto" << 1.0 << "RW0010" << "error 61"
                                         << "Nozzle to not sent: the machine's status word could not be read: "
                                            "the PLC refused the read of RW0010 (error 61).";
    }

    void headCheckReadFailsRefuses()
    {
        QFETCH(QString, slot);
        QFETCH(double, value);
        QFETCH(QString, reg);
        QFETCH(QString, mode);
        QFETCH(QString, said);
        // The cache holds every interlock clear; on the PLC the one whose read fails is not.
        QVERIFY(sim->set(reg == "RW0010" ? "RS010_5" : reg, reg == "RW0010" ? 1 : 20));
        QVERIFY(sim->mode(reg, mode.section(' ', 0, 0), mode.section(' ', 1)));
        sim->clearRequests();
        QSignalSpy errors(head, &QxHead::errorFound);
        const bool moved = call(slot, value, 1.0);
        const QStringList frames = sim->requests();
        QVERIFY(sim->mode(reg, "none"));
        QVERIFY(!moved);
        QCOMPARE(frames.filter("#W"), QStringList());
        QCoreApplication::processEvents();
        QCOMPARE(spy_texts(errors), QStringList{said});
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

    // A word its file holds no number for is part of no target: the command sends nothing,
    // whether the head or the PLC object is asked, and says the file and key.
    void wordThatIsNoNumberMakesNoTarget_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("command");
        QTest::newRow("nozzle to, offset X, head") << "DD12000" << "head nozzleto" << "Nozzle to";
        QTest::newRow("nozzle to, offset Y, PLC object") << "DD12001" << "plc nozzleto" << "Nozzle to";
        QTest::newRow("teach the offset, reference X") << "DD12028" << "set_off_x" << "Teach X (Nozzle offset)";
    }

    void wordThatIsNoNumberMakesNoTarget()
    {
        QFETCH(QString, word);
        QFETCH(QString, action);
        QFETCH(QString, command);
        db_set_g("PLC", word, "12ab");
        QVERIFY(QMetaObject::invokeMethod(plc, qPrintable("build_" + word)));
        sim->clearRequests();
        QSignalSpy errors(head, &QxHead::errorFound);
        if (action == "head nozzleto")
            QVERIFY(!call("nozzleto", 40.0, 10.0));
        else if (action == "plc nozzleto")
            QVERIFY(!plc->nozzleto(1000, 250));
        else
            QVERIFY(QMetaObject::invokeMethod(head, qPrintable(action)));
        QCOMPARE(sim->requests(), QStringList());
        QCOMPARE(spy_texts(errors), QStringList{QStringLiteral("%1: %2 holds a value no register can take as its number: "
                                                               "%3 \"12ab\" (whole numbers from -32768 to 32767).")
                                                    .arg(command, dirs->globalIni(), word)});
        plcHas(word, 0);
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
