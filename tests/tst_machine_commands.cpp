// Motion commands and machine operations against the simulated PLC.
#include "app/globals.h"
#include "fixtures/endless_read.h"
#include "fixtures/plc_sim.h"
#include "fixtures/plc_watch.h"
#include "fixtures/refused_disk.h"
#include "fixtures/stale_read.h"
#include "fixtures/test_env.h"
#include "app/disk_after.h"
#include "app/pause.h"
#include "app/settings_mark.h"
#include "plc/last_word.h"
#include "plc/link_priority.h"
#include "plc/plc.h"
#include "plc/qxplc.h"
#include "plc/reads_ahead.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QSemaphore>
#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {
const QString sep = QStringLiteral("\\r");

QString frame(const QString &body)
{
    return QStringLiteral("%01#") + body + QStringLiteral("**") + sep;
}

int count_of(const QStringList &frames, const QString &prefix)
{
    int n = 0;
    for (const QString &f : frames)
        n += f.startsWith(prefix) ? 1 : 0;
    return n;
}

// Where the first frame that begins so is; -1 when none does.
int first_of(const QStringList &frames, const QString &prefix)
{
    for (int k = 0; k < frames.size(); ++k)
        if (frames.at(k).startsWith(prefix))
            return k;
    return -1;
}
}

// A port held for every opening a test makes.
constexpr int kEveryOpening = 1000;

class TstMachineCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    std::unique_ptr<PlcSim> sim;
    QxPlc *plc = nullptr;
    std::atomic<int> pauses{0};

    QStringList errorsOf(QSignalSpy &spy)
    {
        QStringList texts;
        for (const auto &args : spy)
            texts << args.first().toString();
        return texts;
    }

    // Set-up: the profile pushed whole. When a loaded machine makes the simulator miss the link's
    // first-byte wait, the port is opened again and the push repeated.
    void pushWhole()
    {
        for (int attempt = 1;; ++attempt) {
            if (plc->push_profile().failed == 0)
                return;
            QVERIFY2(attempt < 3, "the simulator did not take the profile's push");
            plc->openPort(sim->port());
            QTRY_VERIFY(plc->is_port_ready());
        }
    }

    // A new program on the files as they are, after `between`.
    void restart(const std::function<void()> &between)
    {
        plc->closePort();
        QTRY_VERIFY(!plc->is_port_ready());
        between();
        plc = new QxPlc();
        plc->init();
        plc->openPort(sim->port());
        QTRY_VERIFY(plc->is_port_ready());
    }

    // Caches a register as the PLC holds it: set on the simulator, then polled. This is set-up:
    // when a loaded machine makes the simulator miss the link's first-byte wait, the port is
    // opened again and the poll repeated.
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
        for (int attempt = 1;; ++attempt) {
            bool polled = false;
            QVERIFY(QMetaObject::invokeMethod(plc, qPrintable("update_" + name), Q_RETURN_ARG(bool, polled)));
            if (polled)
                break;
            QVERIFY2(attempt < 3, qPrintable("the simulator did not answer a poll of " + name));
            plc->openPort(sim->port());     // runs before the next poll on the link thread
        }
        QCoreApplication::processEvents();  // the reports of a failed attempt land here
    }

    // The Stop as the header's button sends it: pressed now, counted as the operator's last word,
    // on the lane of what stops the machine.
    bool stopAsPressed()
    {
        last_word::press(Halt::Stop);
        const LinkPriority lane(std::make_shared<HaltPress>());
        return plc->stop();
    }

    // Runs a command as its button does: "camerato" to 1000, 2000; one that takes no distance
    // when `distance` is negative.
    void runCommand(const QString &command, int distance, bool &result)
    {
        if (command == "camerato")
            result = plc->camerato(1000, 2000);
        else if (distance < 0)
            QVERIFY(QMetaObject::invokeMethod(plc, qPrintable(command), Q_RETURN_ARG(bool, result)));
        else
            QVERIFY(QMetaObject::invokeMethod(plc, qPrintable(command), Q_RETURN_ARG(bool, result),
                                              Q_ARG(short, short(distance))));
    }

    // The first pause of a wait blocks until released, later ones are the usual short sleep.
    // One pause function throughout: replacing it while a wait runs inside it would destroy it
    // under that thread.
    void holdFirstPause(QSemaphore &entered, QSemaphore &release)
    {
        auto held = std::make_shared<std::atomic<bool>>(false);
        set_pause([this, held, &entered, &release](int) {
            if (!held->exchange(true)) {
                entered.release();
                release.acquire();
                return;
            }
            ++pauses;
            QThread::msleep(5);
        });
    }

private slots:
    void init()
    {
        set_pause([this](int) { ++pauses; QThread::msleep(5); });
        dirs = std::make_unique<TestDirs>();
        sim = std::make_unique<PlcSim>(QStringList{"--move-ms", "50", "--op-ms", "50", "--stars"});
        QVERIFY(sim->isReady());
        plc = new QxPlc();
        plc->init();
        QSignalSpy opened(plc, &QxPlc::portChanged);
        plc->openPort(sim->port());
        QTRY_VERIFY(plc->is_port_ready());
        pauses = 0;
    }

    void cleanup()
    {
        plc->closePort();
        QTRY_VERIFY(!plc->is_port_ready());
        // What a Stop on its lane saved after its frame lands in this test's files, not the next's.
        QVERIFY(DiskAfterFrame::written(5000));
        sim.reset();
        dirs.reset();
    }

    void cameratoSendsOneWriteThenWaits()
    {
        sim->clearRequests();
        QVERIFY(plc->camerato(1000, 2000));
        const QStringList frames = sim->requests();
        QVERIFY(frames.size() >= 8);
        // Axis, then clamp and nozzle read fresh, then the door.
        QCOMPARE(frames.mid(0, 5),
                 (QStringList{frame("RCCR00100010"), frame("RDD0050400504"), frame("RDD0050600506"),
                              frame("RCCR00100010"), frame("WDD0050000503E8030000D0070000")}));
        QCOMPARE(frames.mid(frames.size() - 4),
                 (QStringList{frame("RDD0050000500"), frame("RDD0050200502"), frame("RDD0050400504"),
                              frame("RDD0050600506")}));
        QCOMPARE(plc->get_DD00500(), short(1000));
        QCOMPARE(plc->get_DD00502(), short(2000));
    }

    void nozzletoAddsTheOffsets()
    {
        plcHas("DD12000", 20);
        plcHas("DD12001", -30);
        sim->clearRequests();
        QVERIFY(plc->nozzleto(100, 100));
        QVERIFY(sim->requests().contains(frame("WDD0050000503780000004600" "0000")));
    }

    void jogs_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("clamp");
        QTest::addColumn<int>("nozzle");
        QTest::addColumn<int>("status");  // RW0010 on the PLC before the jog
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("target"); // register and value written when it goes ahead
        QTest::newRow("short jog with the clamp down") << "moveleft" << 125 << 20 << 0 << 0 << "" << "DD00500=225";
        QTest::newRow("long jog, clamp down") << "moveleft" << 126 << 20 << 0 << 0 << "Clamp is not in position." << "";
        QTest::newRow("long jog back, clamp down") << "moveleft" << -126 << 20 << 0 << 0 << "Clamp is not in position." << "";
        QTest::newRow("negative clamp is in position") << "movefront" << 300 << -5 << 0 << 0 << "" << "DD00502=400";
        QTest::newRow("long jog, nozzle down") << "moverear" << 200 << 0 << 11 << 0 << "Nozzle is not in position." << "";
        QTest::newRow("long jog, door open") << "moveright" << 200 << 0 << 0 << 0x20 << "Door is not in position." << "";
        QTest::newRow("short jog, door open") << "moveright" << 50 << 0 << 0 << 0x20 << "" << "DD00500=50";
        QTest::newRow("axis busy") << "moveleft" << 10 << 0 << 0 << 0x01 << "axis is in action." << "";
        // A target below 0 is refused, as the screen refuses it: it would wrap in the PLC.
        QTest::newRow("below 0") << "moveleft" << -300 << 0 << 0 << 0
                                 << "Left (+X): X would go to -200, outside 0 to 32767." << "";
        QTest::newRow("clamp up below 0") << "clamp_ascend" << 50 << 30 << 0 << 0
                                          << "Clamp up (\u2212): the clamp would go to -20, outside 0 to 32767." << "";
        QTest::newRow("clamp down ignores interlocks") << "clamp_descend" << 500 << 30 << 40 << 0x20 << "" << "DD00504=530";
        QTest::newRow("nozzle up") << "nozzle_ascend" << 5 << 0 << 40 << 0 << "" << "DD00506=35";
        QTest::newRow("nozzle down") << "nozzle_descend" << 5 << 0 << 40 << 0 << "" << "DD00506=45";
    }

    void jogs()
    {
        QFETCH(QString, command);
        QFETCH(int, distance);
        QFETCH(int, clamp);
        QFETCH(int, nozzle);
        QFETCH(int, status);
        QFETCH(QString, refusal);
        QFETCH(QString, target);
        plcHas("DD00500", 100);
        plcHas("DD00502", 100);
        plcHas("DD00504", clamp);
        plcHas("DD00506", nozzle);
        QVERIFY(sim->set("RW0010", status));
        sim->clearRequests();
        QSignalSpy errors(plc, &QxPlc::errorFound);

        bool result = false;
        QVERIFY(QMetaObject::invokeMethod(plc, qPrintable(command), Q_RETURN_ARG(bool, result),
                                          Q_ARG(short, short(distance))));
        QCOMPARE(result, refusal.isEmpty());
        QCOMPARE(errorsOf(errors), refusal.isEmpty() ? QStringList() : QStringList{refusal});
        const QStringList frames = sim->requests();
        QCOMPARE(count_of(frames, "%01#WDD"), refusal.isEmpty() ? 1 : 0);
        if (!target.isEmpty()) {
            const QString name = target.section('=', 0, 0);
            QCOMPARE(int(sim->get(name)), target.section('=', 1).toInt());
        }
    }

    // The target comes from the position read just before the move, not from the cache, which
    // the PLC's own sequences leave behind: a target outside 0 to 32767 (it would wrap in the
    // PLC's 16 bits, to the other end of the travel) is refused with the screen's reason.
    void targetFromThePositionJustRead_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reg");
        QTest::addColumn<int>("cached");
        QTest::addColumn<int>("position");   // on the PLC
        QTest::addColumn<int>("distance");
        QTest::addColumn<QString>("refusal");
        const auto row = [](const char *name, const char *command, const char *reg, int cached, int position,
                            int distance, const char *refusal) {
            QTest::newRow(name) << command << reg << cached << position << distance << QString::fromUtf8(refusal);
        };
        row("to the far end", "moveleft", "DD00500", 100, 32000, 767, "");
        row("one past the far end", "moveleft", "DD00500", 100, 32000, 768,
            "Left (+X): X would go to 32768, outside 0 to 32767.");
        row("far past the far end", "movefront", "DD00502", 100, 32500, 1000,
            "Front (+Y): Y would go to 33500, outside 0 to 32767.");
        row("to the near end", "moveright", "DD00500", 5000, 100, 100, "");
        row("one past the near end", "moverear", "DD00502", 5000, 100, 101,
            "Rear (\u2212Y): Y would go to -1, outside 0 to 32767.");
        row("the cache past the end, the PLC not", "moveleft", "DD00500", 32000, 100, 1000, "");
        row("clamp past the far end", "clamp_descend", "DD00504", 0, 32000, 1000,
            "Clamp down (+): the clamp would go to 33000, outside 0 to 32767.");
        row("nozzle below 0", "nozzle_ascend", "DD00506", 500, 5, 6,
            "Nozzle up (\u2212): the nozzle would go to -1, outside 0 to 32767.");
    }

    void targetFromThePositionJustRead()
    {
        QFETCH(QString, command);
        QFETCH(QString, reg);
        QFETCH(int, cached);
        QFETCH(int, position);
        QFETCH(int, distance);
        QFETCH(QString, refusal);
        plcHas(reg, cached);
        QVERIFY(sim->set(reg, position));
        sim->clearRequests();
        QSignalSpy errors(plc, &QxPlc::errorFound);
        bool result = false;
        QVERIFY(QMetaObject::invokeMethod(plc, qPrintable(command), Q_RETURN_ARG(bool, result),
                                          Q_ARG(short, short(distance))));
        QCOMPARE(errorsOf(errors), refusal.isEmpty() ? QStringList() : QStringList{refusal});
        QCOMPARE(result, refusal.isEmpty());
        QCOMPARE(count_of(sim->requests(), "%01#WDD"), refusal.isEmpty() ? 1 : 0);
        const int sign = command.contains(QRegularExpression("right|rear|ascend")) ? -1 : 1;
        QCOMPARE(int(sim->get(reg)), refusal.isEmpty() ? position + sign * distance : position);
    }

    // The PLC moved the head by itself after the cache last saw it, and the read just before a
    // jog fails: the jog is refused and nothing is written (a target from the cache would send
    // the head on a long traverse past every interlock).
    void moveRefusedWhenThePositionReadFails_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("arg");
        QTest::newRow("bad check code") << "badbcc" << "";
        QTest::newRow("garbage") << "garbage" << "";
        QTest::newRow("error answer") << "error" << "61";
        QTest::newRow("no answer") << "silent" << "";
    }

    void moveRefusedWhenThePositionReadFails()
    {
        QFETCH(QString, mode);
        QFETCH(QString, arg);
        plcHas("DD00500", 20000);
        QVERIFY(sim->set("DD00500", 2000));
        QVERIFY(sim->mode("DD00500", mode, arg));
        sim->clearRequests();
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QVERIFY(!plc->moveleft(100));
        const QStringList frames = sim->requests();
        QVERIFY2(!errorsOf(errors).filter(QRegularExpression("^Left \\(\\+X\\) not sent: the head's position could "
                                                             "not be read")).isEmpty(),
                 qPrintable(errorsOf(errors).join(" | ")));
        // The failed read was the last thing the PLC got.
        QCOMPARE(frames.filter(QRegularExpression("^%01#W")), QStringList());
        QCOMPARE(frames.last(), frame("RDD0050000500"));
        QVERIFY(sim->mode("DD00500", "none"));
        QCOMPARE(sim->get("DD00500"), qint16(2000));
    }

    // An interlock whose read fails refuses the command: the cache may say the clamp is up or the
    // door shut when the PLC has long since changed them. Nothing is written.
    void interlockReadFailsRefuses_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("distance");
        QTest::addColumn<QString>("reg");
        QTest::addColumn<QString>("said");
        QTest::newRow("short jog, status word") << "moveleft" << 10 << "RW0010"
                                                << "Left (+X) not sent: the machine's status word could not be read: ";
        QTest::newRow("long jog, clamp") << "movefront" << 1000 << "DD00504"
                                         << "Front (+Y) not sent: the clamp's position could not be read: ";
        QTest::newRow("long jog, nozzle") << "moverear" << 1000 << "DD00506"
                                          << "Rear (\u2212Y) not sent: the nozzle's position could not be read: ";
        QTest::newRow("camera to, clamp") << "camerato" << 0 << "DD00504"
                                          << "Camera to not sent: the clamp's position could not be read: ";
        QTest::newRow("camera to, status word") << "camerato" << 0 << "RW0010"
                                                << "Camera to not sent: the machine's status word could not be read: ";
        // Home and Reset are refused while the machine runs: a run state not read refuses them too.
        QTest::newRow("home, run state") << "probe_home" << -1 << "RW0020"
                                         << "Home not sent: the machine's run state could not be read: ";
        QTest::newRow("reset, run state") << "reset" << -1 << "RW0020"
                                          << "Reset not sent: the machine's run state could not be read: ";
    }

    void interlockReadFailsRefuses()
    {
        QFETCH(QString, command);
        QFETCH(int, distance);
        QFETCH(QString, reg);
        QFETCH(QString, said);
        // The cache holds every interlock clear and the head mid-travel; the PLC answers the
        // interlock's read with a bad check code.
        plcHas("RW0010", 0);
        plcHas("RW0020", 0);
        plcHas("DD00500", 10000);
        plcHas("DD00502", 10000);
        plcHas("DD00504", 0);
        plcHas("DD00506", 0);
        QVERIFY(sim->mode(reg, "badbcc"));
        sim->clearRequests();
        QSignalSpy errors(plc, &QxPlc::errorFound);
        bool result = true;
        runCommand(command, distance, result);
        const QStringList frames = sim->requests();
        QVERIFY(sim->mode(reg, "none"));
        QVERIFY(!result);
        QCOMPARE(frames.filter(QRegularExpression("^%01#W")), QStringList());
        QCOMPARE(errorsOf(errors).size(), 1);
        QVERIFY2(errorsOf(errors).first().startsWith(said), qPrintable(errorsOf(errors).first()));
    }

    // Camera and nozzle targets outside 0 to 32767 are refused where they are sent, the
    // nozzle's sum with the offset taken without wrap, with a jog's reason: nothing is written.
    void pointTargetsOutsideTheTravel_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("offsetX");
        QTest::addColumn<int>("offsetY");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("camera, negative X") << "camerato" << -50 << 1000 << 1000 << 0
                                            << "Camera to: X would go to -50, outside 0 to 32767.";
        QTest::newRow("camera, negative Y") << "camerato" << 100 << -1 << 0 << 0
                                            << "Camera to: Y would go to -1, outside 0 to 32767.";
        QTest::newRow("nozzle, X sum past the end") << "nozzleto" << 32000 << 1000 << 1000 << 0
                                                    << "Nozzle to: X would go to 33000, outside 0 to 32767.";
        QTest::newRow("nozzle, Y sum past the end") << "nozzleto" << 100 << 32767 << 0 << 1
                                                    << "Nozzle to: Y would go to 32768, outside 0 to 32767.";
        QTest::newRow("nozzle, sum below 0") << "nozzleto" << 20 << 100 << -30 << 0
                                             << "Nozzle to: X would go to -10, outside 0 to 32767.";
        QTest::newRow("nozzle, negative point, sum inside") << "nozzleto" << -20 << 100 << 30 << 0 << "";
        QTest::newRow("nozzle to the far end") << "nozzleto" << 32000 << 32000 << 767 << 767 << "";
    }

    void pointTargetsOutsideTheTravel()
    {
        QFETCH(QString, command);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, offsetX);
        QFETCH(int, offsetY);
        QFETCH(QString, refusal);
        plcHas("DD12000", offsetX);
        plcHas("DD12001", offsetY);
        QVERIFY(sim->set("DD00500", 500));
        QVERIFY(sim->set("DD00502", 600));
        sim->clearRequests();
        QSignalSpy errors(plc, &QxPlc::errorFound);
        bool result = false;
        QVERIFY(QMetaObject::invokeMethod(plc, qPrintable(command), Q_RETURN_ARG(bool, result),
                                          Q_ARG(short, short(x)), Q_ARG(short, short(y))));
        const QStringList frames = sim->requests();
        QCOMPARE(errorsOf(errors), refusal.isEmpty() ? QStringList() : QStringList{refusal});
        QCOMPARE(result, refusal.isEmpty());
        // Refused before anything is read: the PLC gets no frame at all.
        if (refusal.isEmpty())
            QCOMPARE(frames.filter(QRegularExpression("^%01#W")).size(), 1);
        else
            QCOMPARE(frames, QStringList());
        const int dx = command == "nozzleto" ? offsetX : 0, dy = command == "nozzleto" ? offsetY : 0;
        QCOMPARE(int(sim->get("DD00500")), refusal.isEmpty() ? x + dx : 500);
        QCOMPARE(int(sim->get("DD00502")), refusal.isEmpty() ? y + dy : 600);
    }

    // The PLC's own sequence lowered the clamp after the cache last saw it: a long jog and a
    // move to a point are refused all the same.
    void clampAndNozzleAreReadFresh()
    {
        plcHas("DD00504", 0);
        plcHas("DD00506", 0);
        QVERIFY(sim->set("DD00504", 30));
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QVERIFY(!plc->moveleft(200));
        QVERIFY(sim->set("DD00504", 0));
        QVERIFY(sim->set("DD00506", 30));
        QVERIFY(!plc->camerato(10, 10));
        QCOMPARE(errorsOf(errors), (QStringList{"Clamp is not in position.", "Nozzle is not in position."}));
        QCOMPARE(count_of(sim->requests(), "%01#WDD"), 0);
    }

    // Another thread's older read of the head's position lands in the cache right after the
    // jog has read it: the target is the jog's own read plus the distance.
    void jogTargetFromItsOwnRead()
    {
        plcHas("DD00500", 5000);
        QVERIFY(sim->set("DD00500", 100));
        StaleRead stale(plc, sim->controlPath(), "DD00500", 5000);
        stale.arm(QThread::currentThread(), 1);
        QVERIFY(plc->moveleft(10));
        QCOMPARE(stale.landed(), 1);
        QCOMPARE(sim->get("DD00500"), qint16(110));
    }

    // The PLC holds an interlock against the command; another thread's older read, which says
    // it is clear, lands in the cache right after each read of it: the command is refused all
    // the same, and nothing is written.
    void interlockFromItsOwnRead_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("distance");   // -1: the command takes none
        QTest::addColumn<QString>("reg");
        QTest::addColumn<int>("held");       // on the PLC
        QTest::addColumn<QString>("refusal");
        QTest::newRow("axis in action") << "moveleft" << 10 << "RW0010" << 0x01 << "axis is in action.";
        QTest::newRow("door open") << "moveleft" << 200 << "RW0010" << 0x20 << "Door is not in position.";
        QTest::newRow("clamp down") << "movefront" << 200 << "DD00504" << 20 << "Clamp is not in position.";
        QTest::newRow("nozzle down") << "camerato" << 0 << "DD00506" << 20 << "Nozzle is not in position.";
        QTest::newRow("machine running") << "probe_home" << -1 << "RW0020" << 0x01 << "System is busy!";
    }

    void interlockFromItsOwnRead()
    {
        QFETCH(QString, command);
        QFETCH(int, distance);
        QFETCH(QString, reg);
        QFETCH(int, held);
        QFETCH(QString, refusal);
        QVERIFY(sim->set(reg, held));
        StaleRead stale(plc, sim->controlPath(), reg, 0);
        stale.arm(QThread::currentThread(), 2);
        sim->clearRequests();
        QSignalSpy errors(plc, &QxPlc::errorFound);
        bool result = true;
        runCommand(command, distance, result);
        QVERIFY(stale.landed() >= 1);
        QVERIFY(!result);
        QCOMPARE(errorsOf(errors), QStringList{refusal});
        QCOMPARE(sim->requests().filter(QRegularExpression("^%01#W")), QStringList());
    }

    // The machine is still at work when another thread's older read of the status word (idle,
    // or idle with the failure bit of an earlier sequence) lands in the cache right after the
    // wait's first poll: the wait goes on until the word it reads says the work has ended, and
    // a sequence that ends well says no failure.
    void waitEndsOnTheWordItRead_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("older");
        QTest::newRow("move") << "moveleft" << 0x00;
        QTest::newRow("pick") << "pick_from_tray" << 0x02;
        QTest::newRow("probe") << "probe_tray_height" << 0x02;
    }

    void waitEndsOnTheWordItRead()
    {
        QFETCH(QString, command);
        QFETCH(int, older);
        QCOMPARE(sim->command("move_ms 400"), QString("ok"));
        QCOMPARE(sim->command("op_ms 400"), QString("ok"));
        plcHas("RW0010", 0);
        StaleRead stale(plc, sim->controlPath(), "RW0010", qint16(older));
        stale.arm(QThread::currentThread(), 1);
        QSignalSpy errors(plc, &QxPlc::errorFound);
        bool result = false;
        if (command == "moveleft")
            result = plc->moveleft(10);
        else
            QVERIFY(QMetaObject::invokeMethod(plc, qPrintable(command), Q_RETURN_ARG(bool, result)));
        QVERIFY(result);
        QCOMPARE(stale.landed(), 1);
        QCOMPARE(errorsOf(errors), QStringList());
        QCOMPARE(sim->get("RS010_0"), qint16(0));
    }

    void failedTargetWriteDoesNotWait()
    {
        QVERIFY(sim->mode("WDD", "error", "61"));
        sim->clearRequests();
        QVERIFY(!plc->moveleft(10));
        QCOMPARE(pauses.load(), 0);
        QCOMPARE(count_of(sim->requests(), "%01#RCCR"), 1);
    }

    void posStopsAtTheFirstFailedPoll()
    {
        QVERIFY(plc->pos());
        QVERIFY(sim->mode("DD00502", "error", "61"));
        sim->clearRequests();
        QVERIFY(!plc->pos());
        QCOMPARE(sim->requests().size(), 3);
    }

    // A command that did not reach the PLC says so once, naming itself, what it could not do
    // and why; a failure the link has said already (the port it closed) is not said again.
    void commandsThatFailSaySo_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("target");   // of the simulator's failure mode
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("said");
        const auto row = [](const char *name, const char *command, const char *target, const char *mode,
                            QStringList said) {
            QTest::newRow(name) << command << target << mode << said;
        };
        const QString mayHave = QStringLiteral(", so the PLC may have taken it.");
        row("jog, target refused", "moveleft", "WDD", "error 61",
            {"Left (+X) failed: the PLC refused the write of DD00500 (error 61)."});
        row("jog, answer cut short", "moverear", "WDD", "drop",
            {"Rear (\u2212Y) failed: the PLC's answer to the write of DD00502 was cut short" + mayHave});
        row("camera to, answer garbled", "camerato", "WDD", "garbage",
            {"Camera to failed: the PLC's answer to the write of DD00500 to DD00503 was garbled" + mayHave});
        row("read positions, refused", "pos", "DD00502", "error 61",
            {"Read positions failed: the PLC refused the read of DD00502 (error 61)."});
        row("read positions, babbling line", "pos", "babble", "on",
            {"Read positions failed: the line to the PLC was not quiet, so the read of DD00500 was not sent."});
        row("pick, request refused", "pick_from_tray", "WCSR", "error 61",
            {"Pick from tray failed: the PLC refused the write of RS002_0 (error 61)."});
        row("probe, height not read", "probe_socket_height", "DD12010", "error 61",
            {"Probe socket failed: the PLC refused the read of DD12010 (error 61)."});
        row("home, request refused", "probe_home", "WCSR", "error 42",
            {"Home failed: the PLC refused the write of RS050_0 (error 42)."});
        row("reset, request refused", "reset", "WCSR", "error 61",
            {"Reset failed: the PLC refused the write of RS020_2 (error 61)."});
        row("start, run bit refused", "start", "WCSR", "error 61",
            {"Start the machine failed: the PLC refused the write of RS020_0 (error 61)."});
        row("clear, request refused", "clear", "RS020_1", "error 61",
            {"Clear failed: the PLC refused the write of RS020_1 (error 61)."});
        // The link closes the port and says so: the command adds nothing.
        row("jog, no answer", "moveleft", "WDD", "silent", {"Serial port read error: 12"});
    }

    void commandsThatFailSaySo()
    {
        QFETCH(QString, command);
        QFETCH(QString, target);
        QFETCH(QString, mode);
        QFETCH(QStringList, said);
        plcHas("RW0010", 0);
        plcHas("RW0020", 0);
        plcHas("DD00500", 100);
        plcHas("DD00502", 100);
        plcHas("DD00504", 0);
        plcHas("DD00506", 0);
        if (target == "babble") {
            QCOMPARE(sim->command("babble " + mode), QString("ok"));
            // Babbled long enough for the link to have met it: the request waits for quiet.
            QTRY_VERIFY(sim->command("babbled").section(' ', 1).toInt() > 4096);
        } else
            QVERIFY(sim->mode(target, mode.section(' ', 0, 0), mode.section(' ', 1)));
        QSignalSpy errors(plc, &QxPlc::errorFound);
        bool result = true;
        if (command == "camerato")
            result = plc->camerato(1000, 2000);
        else if (command.startsWith("move"))
            QVERIFY(QMetaObject::invokeMethod(plc, qPrintable(command), Q_RETURN_ARG(bool, result),
                                              Q_ARG(short, short(10))));
        else
            QVERIFY(QMetaObject::invokeMethod(plc, qPrintable(command), Q_RETURN_ARG(bool, result)));
        // Pick, place and the probes return true whatever happened, as they always have.
        QCOMPARE(result, command.startsWith("pick") || command.startsWith("probe_socket"));
        // A machine so loaded that the simulator's babble pauses for the quiet the link waits
        // for lets the read go out: its answer then comes garbled, and is said so.
        QTRY_VERIFY(!errorsOf(errors).isEmpty());
        if (target == "babble" && errorsOf(errors) != said)
            said = QStringList{"Read positions failed: the PLC's answer to the read of DD00500 was garbled."};
        QTRY_COMPARE(errorsOf(errors), said);
        QCoreApplication::processEvents();
        QCOMPARE(errorsOf(errors), said);
    }

    // A Stop whose answer is garbled or cut short may well have reached the PLC: the same bit is
    // sent again (safe to repeat), and when no answer comes through, the run state is read back and
    // the message says what is known: an error only while the machine may still run.
    // After every Stop frame, whatever its answer, the run state is read back, and the Stop is
    // sent again until the machine reads stopped (three frames at most).
    void aStopIsReadBackAfterEveryFrame_data()
    {
        QTest::addColumn<QString>("target");   // of the simulator's failure mode
        QTest::addColumn<QString>("mode");     // and its argument after a space
        QTest::addColumn<bool>("earlierLate"); // the buzzer's write just before is answered 870 ms late
        QTest::addColumn<QString>("pressed");  // "reset" or "start" is pressed as the first read-back is asked
        QTest::addColumn<int>("answeredAt");   // the line heals at this sending; 0: never
        QTest::addColumn<bool>("runsAgain");   // the machine runs again by the time it is read back
        QTest::addColumn<int>("stops");        // Stop frames at the PLC
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("note");     // "severity: text" of a message that is no error
        QTest::addColumn<QString>("error");
        const auto row = [](const char *name, const char *target, const char *mode, int answeredAt, bool runsAgain,
                            int stops, bool result, const char *note, const char *error, bool earlierLate = false,
                            const char *pressed = "") {
            QTest::newRow(name) << target << mode << earlierLate << QString(pressed) << answeredAt << runsAgain
                                << stops << result << QString::fromUtf8(note) << QString::fromUtf8(error);
        };
        row("answered, reads stopped", "WCSR", "none", 0, false, 1, true, "", "");
        row("garbled, reads stopped", "WCSR", "garbage", 0, false, 1, true,
            "info: Stop sent; the PLC's answer was garbled; the machine reads stopped.", "");
        row("cut short, reads stopped", "WCSR", "drop", 0, false, 1, true,
            "info: Stop sent; the PLC's answer was cut short; the machine reads stopped.", "");
        row("error answer, reads stopped", "WCSR", "error 61", 2, false, 2, true, "", "");
        row("error answer, reads running", "WCSR", "error 61", 0, false, 3, false, "",
            "Stop sent; the PLC refused the write of RS020_0 (error 61); the machine reads running.");
        row("answered, the machine runs again", "WCSR", "none", 0, true, 3, false, "",
            "Stop sent; the PLC answered; the machine reads running.");
        row("garbled, reads running", "WCSR", "garbage", 0, true, 3, false, "",
            "Stop sent; the PLC's answer was garbled; the machine reads running.");
        row("garbled, run state unread", "RW0020", "garbage", 0, false, 3, false, "",
            "Stop sent; the PLC's answer was garbled; the machine's run state could not be read: the PLC's answer "
            "to the read of RW0020 was garbled.");
        // No answer at all: the port stays open for the next try and the read-back.
        row("unanswered once, then answered", "WCSR", "silent", 2, false, 2, true, "", "");
        row("never answered, reads running", "WCSR", "silent", 0, false, 3, false, "",
            "Stop sent; the PLC did not answer; the machine reads running.");
        // The buzzer's late answer, taken for a Stop's, says nothing: the PLC never got one.
        row("never got, an earlier answer comes in its wait", "WCSR", "silent", 0, false, 3, false, "",
            "Stop sent; the PLC did not answer; the machine reads running.", true);
        // A newer word of the operator's: the Stop is not sent again over it.
        row("unanswered, Reset pressed before the read-back", "WCSR", "silent", 0, false, 1, false, "",
            "Stop sent; the PLC did not answer; the machine reads running; it was not sent again, as Reset was "
            "pressed after it.", false, "reset");
        row("unanswered, Start pressed before the read-back", "WCSR", "silent", 0, false, 1, false,
            "warning: Stop sent; the PLC did not answer; Start was pressed after it; the machine reads running.", "",
            false, "start");
    }

    void aStopIsReadBackAfterEveryFrame()
    {
        QFETCH(QString, target);
        QFETCH(QString, mode);
        QFETCH(bool, earlierLate);
        QFETCH(QString, pressed);
        QFETCH(int, answeredAt);
        QFETCH(bool, runsAgain);
        QFETCH(int, stops);
        QFETCH(bool, result);
        QFETCH(QString, note);
        QFETCH(QString, error);
        plcHas("RW0020", 0x01);
        const QStringList modeAndArg = mode.split(' ');
        QVERIFY(sim->mode(target, modeAndArg.first(), modeAndArg.value(1)));
        if (earlierLate) {
            QVERIFY(sim->mode("RS091_1", "noisy_late", "870"));
            QVERIFY(!plc->buzz(true));
        }
        int sent = 0;
        int reads = 0;
        std::future<bool> started;
        std::atomic<bool> startAsked{false};
        // On this thread, as each transaction begins: the line heals, the PLC's own program starts
        // the machine again, or the operator presses another button.
        rw_caller_hook = [&](const QByteArray &request) {
            if (request.startsWith("%01#WCSR02001"))
                startAsked = true;   // on the Start's own thread, counted by now
            if (request.startsWith("%01#WCSR02000") && ++sent == answeredAt)
                sim->mode(target, "none");
            if (!request.startsWith("%01#RCCR00200020"))
                return;
            if (runsAgain)
                sim->set("RS020_0", 1);
            if (++reads > 1)
                return;
            if (pressed == "reset") {
                const HaltPress reset;
                last_word::press(Halt::Reset);
            } else if (pressed == "start") {
                sim->mode(target, "none");   // the Start's own frame is answered
                started = std::async(std::launch::async, [this] { return plc->start(); });
                QTRY_VERIFY(startAsked.load());
            }
        };
        const auto unhooked = qScopeGuard([] { rw_caller_hook = nullptr; });
        sim->clearRequests();
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QSignalSpy notes(plc, &QxPlc::messageRaised);
        const bool stopped = stopAsPressed();
        if (started.valid())
            started.wait();
        QVERIFY(plc->link_is_open());
        const QStringList frames = sim->requests();
        QCOMPARE(count_of(frames, "%01#WCSR02000"), stops);
        // Read back right behind every frame that went out, before anything else takes the link.
        QString order;
        for (const QString &f : frames.mid(frames.indexOf(QRegularExpression("^%01#WCSR02000.*"))))
            order += f.startsWith("%01#WCSR02000") ? "S" : f.startsWith("%01#RCCR00200020") ? "R" : "-";
        QCOMPARE(order.left(2 * stops), QString("SR").repeated(stops));
        QCOMPARE(stopped, result);
        QCoreApplication::processEvents();
        QCOMPARE(errorsOf(errors), error.isEmpty() ? QStringList() : QStringList{error});
        QStringList said;
        for (const auto &args : notes)
            said << args.at(1).toString() + ": " + args.at(0).toString();
        QCOMPARE(said, note.isEmpty() ? QStringList() : QStringList{note});
        // What the screen shows is what was read last.
        QCOMPARE(plc->get_RS020_0(), !result);
    }

    // Called off the Stop's lane (no press of its own), after presses made before it: still sent
    // again until the machine reads stopped.
    void aStopOffItsLaneIsSentAgainToo()
    {
        {
            const HaltPress earlier;
            last_word::press(Halt::Stop);
        }
        plcHas("RW0020", 0x01);
        int sent = 0;
        rw_caller_hook = [&](const QByteArray &request) {
            if (request.startsWith("%01#WCSR02000") && ++sent == 2)
                sim->mode("WCSR", "none");
        };
        const auto unhooked = qScopeGuard([] { rw_caller_hook = nullptr; });
        QVERIFY(sim->mode("WCSR", "error", "61"));
        sim->clearRequests();
        QVERIFY(plc->stop());
        QCOMPARE(count_of(sim->requests(), "%01#WCSR02000"), 2);
        QCOMPARE(sim->get("RS020_0"), qint16(0));
    }

    // From its press to its outcome a Stop is the link's only traffic: while production reads
    // the sites' registers and the header its words on a line that fails them, no other request
    // comes between its frames and their read-backs, and a lost answer inside the round closes
    // no port before the round has ended.
    void aStopsRoundIsTheLinksOnlyTraffic_data()
    {
        QTest::addColumn<QStringList>("modes");   // "TARGET MODE" for the simulator
        QTest::addColumn<QString>("outcome");
        QTest::newRow("every answer garbled")
            << QStringList{"* garbage"}
            << "Stop sent; the PLC's answer was garbled; the machine's run state could not be read: the PLC's "
               "answer to the read of RW0020 was garbled.";
        // The words' reads lose their answers, closing the port: the Stop opens it again, and
        // its own lost read-backs leave it open until its round has ended.
        QTest::newRow("the words' reads lost, the data registers' garbled")
            << QStringList{"RCCR silent", "RDD garbage"}
            << "Stop sent; the PLC answered; the machine's run state could not be read: the PLC did not answer the "
               "read of RW0020.";
    }

    void aStopsRoundIsTheLinksOnlyTraffic()
    {
        QFETCH(QStringList, modes);
        QFETCH(QString, outcome);
        plcHas("RW0020", 0x01);
        for (const QString &m : modes)
            QVERIFY(sim->mode(m.section(' ', 0, 0), m.section(' ', 1, 1)));
        // Production: the sites' reads in line, the header's words ahead of them.
        std::atomic<bool> done{false};
        std::vector<std::thread> readers;
        readers.emplace_back([&] { while (!done) plc->update_DD12099(); });
        readers.emplace_back([&] { while (!done) plc->update_RW0027(); });
        readers.emplace_back([&] {
            const ReadsAhead ahead;
            while (!done)
                plc->update_RW0010();
        });
        const auto joined = qScopeGuard([&] {
            done = true;
            for (std::thread &t : readers)
                t.join();
        });
        QThread::msleep(300);
        sim->clearRequests();
        QSignalSpy errors(plc, &QxPlc::errorFound);
        const bool stopped = stopAsPressed();
        const QStringList frames = sim->requests();
        QVERIFY(!stopped);
        QString order;
        for (const QString &f : frames)
            order += f.startsWith("%01#WCSR02000") ? "S" : f.startsWith("%01#RCCR00200020") ? "R" : "-";
        const int first = order.indexOf('S');
        QVERIFY2(first >= 0, qPrintable(frames.join(' ')));
        QCOMPARE(order.mid(first, order.lastIndexOf('R') + 1 - first), QString("SRSRSR"));
        QCoreApplication::processEvents();
        QVERIFY2(errorsOf(errors).contains(outcome), qPrintable(errorsOf(errors).join(" | ")));
    }

    // A read asked while a Stop's round holds the link gives way to the press for its 2 s, then
    // waits its turn in line. A second Stop pressed after that still goes next, ahead of the
    // line: its frame reaches the PLC before the read's.
    void aSecondStopGoesAheadOfAReadThatHasGivenWay()
    {
        constexpr int giveWayMs = 2000;   // how long a transaction gives way to a pending press
        constexpr int marginMs = 1000;    // for a thread of a loaded machine to get where it waits
        plcHas("RW0020", 0x01);
        QSemaphore firstHeld;      // the first Stop's read-back waits at its start: its round holds the link
        QSemaphore releaseFirst;
        std::atomic<bool> heldOnce{false};
        std::atomic<bool> readAsked{false};
        std::atomic<bool> secondPressed{false};
        rw_caller_hook = [&](const QByteArray &request) {
            if (request.startsWith("%01#RDD1207212072"))
                readAsked = true;
            if (LinkPriority::here() && request.startsWith("%01#RCCR00200020") && !heldOnce.exchange(true)) {
                firstHeld.release();
                releaseFirst.tryAcquire(1, 30000);
            }
        };
        std::future<bool> first;
        std::future<bool> read;
        std::future<bool> second;
        const auto ended = qScopeGuard([&] {
            releaseFirst.release();
            for (std::future<bool> *f : {&first, &read, &second})
                if (f->valid())
                    f->wait();
            rw_caller_hook = nullptr;
        });
        sim->clearRequests();
        first = std::async(std::launch::async, [this] {
            const LinkPriority lane(std::make_shared<HaltPress>());
            last_word::press(Halt::Stop);
            return plc->stop();
        });
        QVERIFY(firstHeld.tryAcquire(1, 30000));
        read = std::async(std::launch::async, [this] { return plc->update_DD12072(); });
        QTRY_VERIFY(readAsked.load());
        QThread::msleep(giveWayMs + marginMs);   // given way for its 2 s: in line now
        second = std::async(std::launch::async, [this, &secondPressed] {
            const LinkPriority lane(std::make_shared<HaltPress>());
            last_word::press(Halt::Stop);
            secondPressed = true;
            return plc->stop();
        });
        QTRY_VERIFY(secondPressed.load());
        QThread::msleep(marginMs);   // waiting for the link behind the first Stop's round
        releaseFirst.release();
        // Their outcomes are no part of it: on a loaded machine an answer may come too late.
        second.wait();
        read.wait();
        const QStringList frames = sim->requests();
        const int readAt = first_of(frames, "%01#RDD1207212072");
        QVERIFY2(readAt >= 0, qPrintable(frames.join(' ')));
        QVERIFY2(count_of(frames.mid(0, readAt), "%01#WCSR02000") == 2, qPrintable(frames.join(' ')));
    }

    // A Stop pressed while the counters' read waits for its answer's second frame goes out
    // before that frame is asked for, behind only the frame on the wire; the read is asked again
    // after the Stop's round, and its caller gets the answer whole.
    void aStopGoesBetweenTheFramesOfASplitAnswer()
    {
        plcHas("RW0020", 0x01);
        QVERIFY(sim->set("DD12067", 7) && sim->set("DD12070", 3) && sim->set("DD12071", 1)
                && sim->set("DD12100", 2));
        std::future<bool> stop;
        std::atomic<bool> pressed{false};
        // On the link's thread, with the read's first frame on the wire: the press is pending
        // before its answer is read.
        plc_written_hook = [&](const QByteArray &frame) {
            if (!frame.startsWith("%01#RDD1206712101") || stop.valid())
                return;
            stop = std::async(std::launch::async, [this, &pressed] {
                const LinkPriority lane(std::make_shared<HaltPress>());
                pressed = true;
                return plc->stop();
            });
            const QDeadlineTimer bound(30000);
            while (!pressed && !bound.hasExpired())
                QThread::msleep(1);
        };
        const auto unhooked = qScopeGuard([&] {
            plc_written_hook = nullptr;
            if (stop.valid())
                stop.wait();
        });
        sim->clearRequests();
        QByteArray data;
        const bool read = plc->rdd("12067", "12101", data);
        plc_written_hook = nullptr;
        QVERIFY(stop.valid());
        QVERIFY(stop.get());
        const QStringList frames = sim->requests();
        QVERIFY2(read, qPrintable(frames.join(' ')));
        // DD12067 7, DD12070 3, DD12071 1, DD12100 2.
        QCOMPARE(data, QByteArray("07000000000003000100") + QByteArray(112, '0') + "02000000");
        const QString next = QStringLiteral("%01**&") + sep;
        const int stopAt = first_of(frames, "%01#WCSR02000");
        QVERIFY2(first_of(frames, "%01#RDD1206712101") == 0 && stopAt == 1, qPrintable(frames.join(' ')));
        QVERIFY2(first_of(frames, next) > stopAt, qPrintable(frames.join(' ')));
        QCOMPARE(count_of(frames, "%01#RDD1206712101"), 2);
        QCOMPARE(count_of(frames, next), 1);
        QCOMPARE(sim->get("RS020_0"), qint16(0));
    }

    // A Stop pressed while a read's answer never ends goes out at once and stops the machine; the
    // read fails at the frames its answer fills (asked again if it gave way to the Stop), and
    // nothing more is asked for it.
    void aStopGoesOutWhileAnAnswerNeverEnds()
    {
        plcHas("RW0020", 0x01);
        sim->clearRequests();
        EndlessRead endless(plc, *sim);
        QVERIFY(endless.asking());
        QElapsedTimer watch;
        watch.start();
        const bool stopped = stopAsPressed();
        const qint64 took = watch.elapsed();
        QVERIFY(stopped);
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        QCOMPARE(sim->get("RS020_0"), qint16(0));
        bool read = true;
        QVERIFY(endless.ended(5000, read));
        QVERIFY(!read);
        const QStringList frames = sim->requests();
        // Each try of the read asks once at most: its answer fills two frames.
        const int tries = count_of(frames, "%01#RDD1206712101");
        QVERIFY2(tries >= 1 && tries <= 2, qPrintable(frames.join(' ')));
        QVERIFY2(count_of(frames, "%01**&" + sep) <= tries, qPrintable(frames.join(' ')));
        QCOMPARE(count_of(frames, "%01#WCSR02000"), 1);
    }

    // A read garbled just before the press leaves a hold: the Stop goes out within its cap, and
    // its read-back waits the hold out, so that the clean answers of both are taken and one frame
    // does. A read of one word reads alike the run state's; a data register's does not.
    void aCleanStopBehindAGarbledReadNeedsOneFrame_data()
    {
        QTest::addColumn<QString>("garbled");
        QTest::addColumn<int>("pressMs");   // the Stop is pressed this long after its frame
        for (const char *read : {"RW0011", "DD12099"})
            for (const int press : {0, 300, 700})
                QTest::newRow(qPrintable(QStringLiteral("%1 garbled, pressed at %2 ms").arg(read).arg(press)))
                    << QString(read) << press;
    }

    void aCleanStopBehindAGarbledReadNeedsOneFrame()
    {
        QFETCH(QString, garbled);
        QFETCH(int, pressMs);
        plcHas("RW0020", 0x01);
        QVERIFY(sim->mode(garbled, "garbage"));
        sim->clearRequests();
        bool read = true;
        QVERIFY(QMetaObject::invokeMethod(plc, qPrintable("update_" + garbled), Q_RETURN_ARG(bool, read)));
        QVERIFY(!read);
        QThread::msleep(pressMs);
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QSignalSpy notes(plc, &QxPlc::messageRaised);
        const bool stopped = stopAsPressed();
        QVERIFY(stopped);
        const QStringList frames = sim->requests();
        QCOMPARE(count_of(frames, "%01#WCSR02000"), 1);
        QCOMPARE(count_of(frames, "%01#RCCR00200020"), 1);
        QCOMPARE(sim->get("RS020_0"), qint16(0));
        QVERIFY(!plc->get_RS020_0());
        QCoreApplication::processEvents();
        QCOMPARE(errorsOf(errors), QStringList());
        QCOMPARE(notes.count(), 0);
    }

    // Reset reads the run state and then sends its frame, as one round: behind a garbled read
    // that its own read resembles, that read waits the hold out (it is no Stop) and the Reset goes.
    void aResetBehindAGarbledReadIsSent_data()
    {
        QTest::addColumn<int>("pressMs");   // Reset is pressed this long after the garbled read
        for (const int press : {0, 300, 700})
            QTest::newRow(qPrintable(QStringLiteral("pressed at %1 ms").arg(press))) << press;
    }

    void aResetBehindAGarbledReadIsSent()
    {
        QFETCH(int, pressMs);
        plcHas("RW0020", 0x00);
        QVERIFY(sim->mode("RW0011", "garbage"));
        sim->clearRequests();
        QVERIFY(!plc->update_RW0011());
        QThread::msleep(pressMs);
        QSignalSpy errors(plc, &QxPlc::errorFound);
        const bool reset = [this] {
            const LinkPriority lane(std::make_shared<HaltPress>());
            return plc->reset();
        }();
        QCoreApplication::processEvents();
        QVERIFY2(reset, qPrintable(errorsOf(errors).join(" | ")));
        QCOMPARE(count_of(sim->requests(), frame("WCSR02021")), 1);
        QCOMPARE(errorsOf(errors), QStringList());
    }

    // Every Stop frame is lost while the answer to the buzzer's write just before it comes late:
    // whatever answer a Stop frame seems to get (that late one, none), the Stop is done only when
    // the PLC reads stopped. Here it never does: never said done, never cached as stopped.
    void aStopIsDoneOnlyWhenThePlcReadsStopped_data()
    {
        QTest::addColumn<QString>("earlier");   // "write": the buzzer's; "read": the status word's
        QTest::addColumn<int>("lateMs");        // its answer comes this long after it
        QTest::addColumn<int>("pressMs");       // the Stop is pressed this long after it
        for (const char *earlier : {"write", "read"})
            for (const int late : {900, 1080, 1160, 1300})
                for (const int press : {0, 100, 300, 900})
                    QTest::newRow(qPrintable(QStringLiteral("%1 late %2 ms, pressed at %3 ms").arg(earlier).arg(late).arg(press)))
                        << QString(earlier) << late << press;
    }

    void aStopIsDoneOnlyWhenThePlcReadsStopped()
    {
        QFETCH(QString, earlier);
        QFETCH(int, lateMs);
        QFETCH(int, pressMs);
        plcHas("RW0020", 0x01);
        // Read alone, the status word's late answer would read as "stopped" (bit 0 clear).
        plcHas("RW0010", 0x00);
        QVERIFY(sim->mode("RS020_0", "silent"));
        QVERIFY(sim->mode(earlier == "write" ? "RS091_1" : "RW0010", "noisy_late", QString::number(lateMs)));
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QSignalSpy notes(plc, &QxPlc::messageRaised);
        QSignalSpy changed(plc, &QxPlc::RS020_0_changed);
        // The buzzer's write, or a poll of the status word, goes out from another thread; the
        // moments are counted from its frame at the PLC.
        sim->clearRequests();
        auto buzzer = std::async(std::launch::async,
                                 [this, earlier] { return earlier == "write" ? plc->buzz(true) : plc->update_RW0010(); });
        const QString frame = earlier == "write" ? "#WCSR0911" : "#RCCR00100010";
        QTRY_VERIFY(!sim->requests().filter(frame).isEmpty());
        QElapsedTimer since;
        since.start();
        while (since.elapsed() < pressMs)
            QThread::msleep(5);
        const bool stopped = stopAsPressed();
        buzzer.wait();
        QCoreApplication::processEvents();
        QCOMPARE(sim->get("RS020_0"), qint16(1));
        QVERIFY(!stopped);
        QVERIFY(plc->get_RS020_0());
        QCOMPARE(changed.count(), 0);
        for (const auto &args : notes)
            QVERIFY2(!args.at(0).toString().contains("reads stopped"), qPrintable(args.at(0).toString()));
        const QStringList said = errorsOf(errors).filter("Stop sent");
        QVERIFY2(said.size() == 1, qPrintable(errorsOf(errors).join('|')));
        QVERIFY2(said.first().endsWith("the machine reads running.")
                     || said.first().contains("the machine's run state could not be read"),
                 qPrintable(said.first()));
        QVERIFY(!said.first().contains("reads stopped"));
    }

    // A Stop whose frame never went out keeps nothing: the run state stays as read, the header
    // does not say stopped while the machine runs, and why is said.
    void aStopNeverSentLeavesTheRunStateAsRead_data()
    {
        QTest::addColumn<bool>("portClosed");
        QTest::addColumn<QString>("said");   // with %1 for the simulator's port
        QTest::newRow("port closed, held by another program")
            << true
            << "Stop machine not sent: the PLC port %1 was closed and could not be opened again: the serial port is "
               "in use by another program, or access to it is denied.";
        QTest::newRow("line never quiet")
            << false << "Stop the machine failed: the line to the PLC was not quiet, so the write of RS020_0 was not sent.";
    }

    void aStopNeverSentLeavesTheRunStateAsRead()
    {
        QFETCH(bool, portClosed);
        QFETCH(QString, said);
        plcHas("RW0020", 0x01);
        QSerialPort other(sim->port());
        if (portClosed) {
            plc->closePort();
            QTRY_VERIFY(!plc->is_port_ready());
            QVERIFY(other.open(QIODevice::ReadWrite));
        } else {
            QVERIFY(sim->mode("RW0010", "junk_after", "3000"));
            QVERIFY(plc->update_RW0010());
        }
        sim->clearRequests();
        QSignalSpy changed(plc, &QxPlc::RS020_0_changed);
        QSignalSpy errors(plc, &QxPlc::errorFound);
        const bool stopped = stopAsPressed();
        other.close();
        QVERIFY(!stopped);
        QCOMPARE(sim->get("RS020_0"), qint16(1));
        QVERIFY(!sim->requests().join(' ').contains("%01#WCSR02000"));
        QVERIFY(plc->get_RS020_0());
        QCOMPARE(changed.count(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(errorsOf(errors), QStringList{said.arg(sim->port())});
    }

    // The port that was open, lost since: the Stop opens it again itself, says so, and is sent
    // and read back; the port then stays open as after Open.
    void aStopOpensAgainThePortThatWasOpen()
    {
        plcHas("RW0020", 0x01);
        plc->closePort();
        QTRY_VERIFY(!plc->is_port_ready());
        sim->clearRequests();
        QSignalSpy notes(plc, &QxPlc::messageRaised);
        QSignalSpy errors(plc, &QxPlc::errorFound);
        const bool stopped = stopAsPressed();
        QVERIFY(stopped);
        QCOMPARE(sim->get("RS020_0"), qint16(0));
        QCOMPARE(sim->requests().filter("%01#RCCR00200020").size(), 1);
        QVERIFY(!plc->get_RS020_0());
        QTRY_VERIFY(plc->is_port_ready());
        QVERIFY(plc->update_RW0010());
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first().at(0).toString(),
                 QString("The PLC port %1 was opened again for Stop machine.").arg(sim->port()));
        QCOMPARE(errorsOf(errors), QStringList());
    }

    // The link's thread held in the exchange of a read that its caller, this thread, gives up
    // at the bound, until `release` is released (or a minute has passed). The hook is the
    // caller's to reset.
    void holdTheLink(QSemaphore &release)
    {
        auto held = std::make_shared<std::atomic<bool>>(false);
        plc_exchange_hook = [&release, held](const QByteArray &frame) {
            if (frame.contains("RCCR00110011") && !held->exchange(true))
                release.tryAcquire(1, 60000);
        };
        QByteArray data;
        QVERIFY(!plc->rccr("0011", "0011", data));
    }

    // The link still busy, past the bound, with an exchange whose caller gave up, and the port
    // open: the Stop does not call the port closed, and its frame goes out in its own turn.
    void aStopBehindABusyLinkGoesOutInItsTurn()
    {
        plcHas("RW0020", 0x01);
        QSemaphore release;
        // The link goes on once the Stop's frame is asked for, past its wait for the link.
        rw_caller_hook = [&release](const QByteArray &frame) {
            if (frame.startsWith("%01#WCSR02000"))
                release.release();
        };
        const auto unhooked = qScopeGuard([] {
            plc_exchange_hook = nullptr;
            rw_caller_hook = nullptr;
        });
        holdTheLink(release);
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QSignalSpy notes(plc, &QxPlc::messageRaised);
        const bool stopped = stopAsPressed();
        QCoreApplication::processEvents();
        QVERIFY2(stopped, qPrintable(errorsOf(errors).join(" | ")));
        QCOMPARE(sim->get("RS020_0"), qint16(0));
        QCOMPARE(errorsOf(errors), QStringList());
        QCOMPARE(notes.count(), 0);
        QVERIFY(plc->is_port_ready());
    }

    // A Stop behind a link held past the bound: its first frame is given up within the bound of
    // one exchange, the port open or closed, and its repeat goes out once the link is free (on
    // the port opened again for it, said, when it was closed).
    void aStopBehindAHeldLinkWaitsOneExchangeAtMost_data()
    {
        QTest::addColumn<bool>("portClosed");
        QTest::newRow("port open") << false;
        QTest::newRow("port closed") << true;
    }

    void aStopBehindAHeldLinkWaitsOneExchangeAtMost()
    {
        QFETCH(bool, portClosed);
        plcHas("RW0020", 0x01);
        if (portClosed) {
            plc->closePort();
            QTRY_VERIFY(!plc->is_port_ready());
        }
        QSemaphore release;
        QElapsedTimer sinceStop;
        std::atomic<qint64> givenUp{-1};
        // The link goes on once the Stop's first frame has ended.
        rw_answered_hook = [&](const QByteArray &frame) {
            if (frame.startsWith("%01#WCSR02000") && givenUp.load() < 0) {
                givenUp = sinceStop.elapsed();
                release.release();
            }
        };
        const auto unhooked = qScopeGuard([&release] {
            release.release();
            plc_exchange_hook = nullptr;
            rw_answered_hook = nullptr;
        });
        holdTheLink(release);
        sim->clearRequests();
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QSignalSpy notes(plc, &QxPlc::messageRaised);
        sinceStop.start();
        const bool stopped = stopAsPressed();
        release.release();
        QCoreApplication::processEvents();
        QVERIFY2(givenUp.load() >= 0, qPrintable(errorsOf(errors).join(" | ")));
        QVERIFY2(givenUp.load() < QxPlc::transaction_bound_ms * 3 / 2,
                 qPrintable(QString("the first frame ended %1 ms after the Stop began").arg(givenUp.load())));
        QVERIFY2(stopped, qPrintable(errorsOf(errors).join(" | ")));
        QCOMPARE(sim->get("RS020_0"), qint16(0));
        // The frame given up never went out.
        QCOMPARE(sim->requests().filter("%01#WCSR02000").size(), 1);
        QCOMPARE(errorsOf(errors), QStringList());
        QStringList said;
        for (const auto &args : notes)
            said << args.at(0).toString();
        QCOMPARE(said, portClosed ? QStringList{QString("The PLC port %1 was opened again for Stop machine.").arg(sim->port())}
                                  : QStringList());
        QVERIFY(plc->link_is_open());
    }

    // A link held past the bound of every frame the Stop sends: none went out, and that is said,
    // not "Stop sent"; when Stop or Reset was pressed after it meanwhile, as that press, which
    // speaks for itself.
    void aStopWhoseFramesNeverGetATurnSaysSo_data()
    {
        QTest::addColumn<QString>("newer");   // pressed as its first frame was given up
        QTest::addColumn<QString>("said");
        QTest::newRow("pressed once") << ""
                                      << "Stop the machine failed: the link to the PLC could not send the write of "
                                         "RS020_0 in time, so it was not sent.";
        QTest::newRow("Stop pressed again") << "Stop"
                                            << "Stop the machine failed: Stop machine was pressed after it, so the "
                                               "write of RS020_0 was not sent.";
        QTest::newRow("Reset pressed") << "Reset"
                                       << "Stop the machine failed: Reset was pressed after it, so the write of "
                                          "RS020_0 was not sent.";
    }

    void aStopWhoseFramesNeverGetATurnSaysSo()
    {
        QFETCH(QString, newer);
        QFETCH(QString, said);
        plcHas("RW0020", 0x01);
        QSemaphore release;
        if (!newer.isEmpty())
            rw_answered_hook = [kind = newer == "Reset" ? Halt::Reset : Halt::Stop](const QByteArray &frame) {
                if (!frame.startsWith("%01#WCSR02000"))
                    return;
                last_word::press(kind);
                const HaltPress press;
            };
        const auto unhooked = qScopeGuard([&release] {
            release.release();
            plc_exchange_hook = nullptr;
            rw_answered_hook = nullptr;
        });
        holdTheLink(release);
        sim->clearRequests();
        QSignalSpy errors(plc, &QxPlc::errorFound);
        const bool stopped = stopAsPressed();
        release.release();
        QVERIFY(!stopped);
        QCOMPARE(errorsOf(errors), QStringList{said});
        QVERIFY(plc->update_RW0010());
        QCOMPARE(sim->requests().filter("%01#WCSR02000").size(), 0);
        QCOMPARE(sim->get("RS020_0"), qint16(1));
    }

    // A Stop on a closed port whose frame was given up behind a held link, and that ended there
    // (a newer press): nothing opens the port once the link is free.
    void aStopThatGaveUpOpensNothingLater()
    {
        plcHas("RW0020", 0x01);
        plc->closePort();
        QTRY_VERIFY(!plc->is_port_ready());
        QSemaphore release;
        rw_answered_hook = [&release](const QByteArray &frame) {
            if (!frame.startsWith("%01#WCSR02000"))
                return;
            const HaltPress newer;
            release.release();
        };
        const auto unhooked = qScopeGuard([&release] {
            release.release();
            plc_exchange_hook = nullptr;
            rw_answered_hook = nullptr;
        });
        holdTheLink(release);
        sim->clearRequests();
        const bool stopped = stopAsPressed();
        QVERIFY(!stopped);
        release.release();
        // Behind whatever the link still held for the Stop.
        QVERIFY(!plc->update_RW0010());
        QVERIFY(!QTest::qWaitFor([this] { return plc->link_is_open(); }, 1000));
        QVERIFY(!plc->link_is_open());
        QCOMPARE(sim->requests().filter("%01#WCSR02000").size(), 0);
    }

    // Close asked right after the Stop, as its frame is asked for, the port open or closed at
    // the press: the frame goes out all the same, and the port is closed after it as the Close
    // asked, whatever became of the frame's answer. The read-back finds it closed, and says so.
    void aCloseAskedAfterTheStopComesAfterItsFrame_data()
    {
        QTest::addColumn<bool>("portClosed");
        QTest::addColumn<QString>("answer");   // the simulator's mode for the Stop's answer
        QTest::addColumn<bool>("carriedOut");
        QTest::addColumn<QString>("doubt");    // what the Stop says of its answer
        const QString answered = "the PLC answered";
        const QString none = "the PLC did not answer";
        QTest::newRow("port open, answered") << false << "" << true << answered;
        QTest::newRow("port closed, answered") << true << "" << true << answered;
        QTest::newRow("port closed, answer late") << true << "late 300" << true << none;
        QTest::newRow("port closed, not carried out") << true << "silent" << false << none;
        QTest::newRow("port closed, answer cut short") << true << "drop" << true << "the PLC's answer was cut short";
    }

    void aCloseAskedAfterTheStopComesAfterItsFrame()
    {
        QFETCH(bool, portClosed);
        QFETCH(QString, answer);
        QFETCH(bool, carriedOut);
        QFETCH(QString, doubt);
        plcHas("RW0020", 0x01);
        if (!answer.isEmpty())
            QCOMPARE(sim->command("mode WCSR " + answer), QString("ok"));
        if (portClosed) {
            plc->closePort();
            QTRY_VERIFY(!plc->is_port_ready());
        }
        std::atomic<bool> closed{false};
        rw_caller_hook = [this, &closed](const QByteArray &frame) {
            if (frame.startsWith("%01#WCSR02000") && !closed.exchange(true))
                plc->closePort();
        };
        const auto unhooked = qScopeGuard([] { rw_caller_hook = nullptr; });
        sim->clearRequests();
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QSignalSpy notes(plc, &QxPlc::messageRaised);
        const bool stopped = stopAsPressed();
        QCoreApplication::processEvents();
        QVERIFY(closed.load());
        QVERIFY(!stopped);
        QCOMPARE(sim->requests().filter("%01#WCSR02000").size(), 1);
        QCOMPARE(sim->get("RS020_0"), qint16(carriedOut ? 0 : 1));
        QVERIFY(!plc->update_RW0010());
        QVERIFY(!plc->link_is_open());
        QCOMPARE(errorsOf(errors), QStringList{QString("Stop sent; %1; the machine's run state could not be read: the "
                                                       "port to the PLC is not open.").arg(doubt)});
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first().at(0).toString(),
                 QString("The PLC port %1 was opened again for Stop machine.").arg(sim->port()));
    }

    // A Stop on a closed port whose frame, on the port opened again for it, takes longer than
    // the bound of one exchange: the opening is said all the same.
    void aStopGivenUpOnTheReopenedPortSaysTheOpening()
    {
        plcHas("RW0020", 0x01);
        plc->closePort();
        QTRY_VERIFY(!plc->is_port_ready());
        QSemaphore release;
        std::atomic<bool> held{false};
        plc_written_hook = [&release, &held](const QByteArray &frame) {
            if (frame.startsWith("%01#WCSR02000") && !held.exchange(true))
                release.tryAcquire(1, QxPlc::transaction_bound_ms + 2000);
        };
        const auto unhooked = qScopeGuard([&release] {
            release.release();
            plc_written_hook = nullptr;
        });
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QSignalSpy notes(plc, &QxPlc::messageRaised);
        const bool stopped = stopAsPressed();
        QCoreApplication::processEvents();
        QVERIFY(held.load());
        QVERIFY(plc->link_is_open());
        QVERIFY2(stopped, qPrintable(errorsOf(errors).join(" | ")));
        // Said from the link's thread once its turn ended: queued.
        QTRY_VERIFY(!notes.isEmpty() && notes.last().at(0).toString().contains("opened again"));
        QStringList said;
        for (const auto &args : notes)
            said << args.at(0).toString();
        QVERIFY2(said.contains(QString("The PLC port %1 was opened again for Stop machine.").arg(sim->port())),
                 qPrintable(said.join(" | ") + " || " + errorsOf(errors).join(" | ")));
    }

    // A Stop on a closed port whose opening for its first frame takes past the bound: that frame
    // never goes out, the opening is said, and what the Stop says agrees with what the PLC got,
    // the port free or held by another program.
    void aStopWhosePortOpensSlowlySaysWhatWentOut_data()
    {
        QTest::addColumn<int>("heldOpenings");   // the openings that find the port held by another program
        QTest::newRow("port opens") << 0;
        QTest::newRow("port held for the first opening") << 1;
        QTest::newRow("port held by another program") << kEveryOpening;
    }

    // The first frame's opening takes past the bound, so the Stop gives that frame up; what the
    // Stop says is what its frames came to.
    void aStopWhosePortOpensSlowlySaysWhatWentOut()
    {
        QFETCH(int, heldOpenings);
        plcHas("RW0020", 0x01);
        plc->closePort();
        QTRY_VERIFY(!plc->is_port_ready());
        QSerialPort other(sim->port());
        if (heldOpenings > 0)
            QVERIFY(other.open(QIODevice::ReadWrite));
        // The second opening waits until this thread has let the port go, where it is to be free.
        std::atomic<int> openings{0};
        QSemaphore freed;
        plc_reopen_hook = [&openings, &freed, heldOpenings](const QByteArray &) {
            const int opening = ++openings;
            if (opening == 1)
                QThread::msleep(QxPlc::transaction_bound_ms + 500);
            else if (opening == heldOpenings + 1)
                freed.tryAcquire(1, 30000);
        };
        const auto unhooked = qScopeGuard([&freed] {
            freed.release();
            plc_reopen_hook = nullptr;
        });
        sim->clearRequests();
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QSignalSpy notes(plc, &QxPlc::messageRaised);
        std::future<bool> stop = std::async(std::launch::async, [this] { return stopAsPressed(); });
        if (heldOpenings == 1) {
            QVERIFY(QTest::qWaitFor([&openings] { return openings.load() >= 2; }, 30000));
            other.close();
            freed.release();
        }
        QVERIFY(stop.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
        const bool stopped = stop.get();
        other.close();
        // What the link's thread said of an opening was queued before the Stop's last frame ended.
        QCoreApplication::processEvents();
        const bool sent = heldOpenings != kEveryOpening;
        QCOMPARE(sim->requests().filter("%01#WCSR02000").size(), sent ? 1 : 0);
        QCOMPARE(sim->get("RS020_0"), qint16(sent ? 0 : 1));
        QCOMPARE(stopped, sent);
        if (sent) {
            QCOMPARE(errorsOf(errors), QStringList());
            QCOMPARE(notes.size(), 1);
            QCOMPARE(notes.first().at(0).toString(),
                     QString("The PLC port %1 was opened again for Stop machine.").arg(sim->port()));
        } else {
            // Said once, by the frame that heard it.
            const QStringList said = errorsOf(errors);
            QCOMPARE(said.size(), 1);
            QVERIFY2(said.first().startsWith(QString("Stop machine not sent: the PLC port %1 was closed and could not "
                                                     "be opened again: ").arg(sim->port())),
                     qPrintable(said.first()));
        }
    }

    // A Stop on a closed port, behind a held link, whose port cannot be opened again: what it
    // says agrees with itself.
    void aStopBehindAHeldLinkOnAPortThatWillNotOpenSaysOneThing()
    {
        plcHas("RW0020", 0x01);
        plc->closePort();
        QTRY_VERIFY(!plc->is_port_ready());
        QSerialPort other(sim->port());
        QVERIFY(other.open(QIODevice::ReadWrite));
        QSemaphore release;
        rw_answered_hook = [&release](const QByteArray &frame) {
            if (frame.startsWith("%01#WCSR02000"))
                release.release();
        };
        const auto unhooked = qScopeGuard([&release] {
            release.release();
            plc_exchange_hook = nullptr;
            rw_answered_hook = nullptr;
        });
        holdTheLink(release);
        sim->clearRequests();
        QSignalSpy errors(plc, &QxPlc::errorFound);
        const bool stopped = stopAsPressed();
        other.close();
        QCoreApplication::processEvents();
        QVERIFY(!stopped);
        QVERIFY(!sim->requests().join(' ').contains("%01#WCSR02000"));
        // Its first frame never went out: nothing says "Stop sent".
        const QStringList said = errorsOf(errors);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith(QString("Stop machine not sent: the PLC port %1 was closed and could not be "
                                                 "opened again: ").arg(sim->port())),
                 qPrintable(said.join(" | ")));
    }

    void waitEndsWhenBitSixIsSet()
    {
        QVERIFY(sim->set("RW0010", 0x41));
        QVERIFY(plc->wait());
        QCOMPARE(pauses.load(), 1);
    }

    // The wait's polls answered as the pattern says, round and round: 'b' busy, 'i' idle,
    // 'x' an error answer, 's' no answer at all (the link closes the port).
    void waitWaysOut_data()
    {
        QTest::addColumn<QString>("answers");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("polls");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("error");   // what the operator is shown
        const QString bound = "wait: the axis is still in action after 120 s; giving up.";
        QTest::newRow("a failed poll is retried") << "xi" << true << 2 << "" << "";
        QTest::newRow("four failed polls in a row") << "bxxxxi" << true << 6 << "" << "";
        QTest::newRow("failures apart do not add up") << "xxxxbxxxxi" << true << 10 << "" << "";
        QTest::newRow("five failed polls in a row")
            << "bxxxxx" << false << 6 << "wait: the status word could not be read 5 times in a row; giving up."
            << "The status word could not be read; the move was given up.";
        QTest::newRow("link down") << "bs" << false << 2 << "wait: the link is down; giving up."
                                   << "The link to the PLC is down; the move was given up.";
        QTest::newRow("still moving at the bound") << "b" << false << 600 << bound
                                                   << "The axis did not stop within 120 s.";
    }

    void waitWaysOut()
    {
        QFETCH(QString, answers);
        QFETCH(bool, result);
        QFETCH(int, polls);
        QFETCH(QString, warning);
        QFETCH(QString, error);
        plcHas("DD00500", 100);
        plcHas("DD00502", 100);
        QCOMPARE(sim->command("move_ms 600000"), QString("ok"));   // only the pattern ends the motion
        int polled = 0;
        QChar answering;
        set_pause([&](int) {
            const QChar next = answers.at(polled++ % answers.size());
            if (next == answering)
                return;
            answering = next;
            if (next == 'x')
                QVERIFY(sim->mode("RW0010", "error", "61"));
            else if (next == 's')
                QVERIFY(sim->mode("RW0010", "silent"));
            else
                QVERIFY(sim->mode("RW0010", "none") && sim->set("RW0010", next == 'b' ? 1 : 0));
        });
        LogCapture log;
        QSignalSpy errors(plc, &QxPlc::errorFound);
        const bool ended = plc->camerato(1000, 2000);
        const QStringList warnings = log.warnings().filter(QRegularExpression("^wait: "));
        QCOMPARE(ended, result);
        QCOMPARE(polled, polls);
        QCOMPARE(warnings, warning.isEmpty() ? QStringList() : QStringList{warning});
        // The port closing reports its own error beside the wait's.
        const QStringList shown = errorsOf(errors).filter(QRegularExpression("given up|did not stop"));
        QCOMPARE(shown, error.isEmpty() ? QStringList() : QStringList{error});
        // The positions come from the polls at the end of a wait that ends well; a wait that
        // gives up leaves the cache as the PLC last reported it: still moving.
        QCOMPARE(plc->get_DD00500(), short(result ? 1000 : 100));
        QCOMPARE(plc->get_DD00502(), short(result ? 2000 : 100));
        QCOMPARE(plc->get_RS010_0(), !result);
    }

    void secondMotionIsRefused()
    {
        // The first motion's wait blocks in its first pause until released.
        QSemaphore entered, release;
        holdFirstPause(entered, release);
        auto first = std::async(std::launch::async, [this] { return plc->moveleft(10); });
        QVERIFY(entered.tryAcquire(1, 5000));
        sim->clearRequests();
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QVERIFY(!plc->moverear(10));
        QCOMPARE(errorsOf(errors), QStringList{"axis is in action."});
        QCOMPARE(sim->requests(), QStringList());
        release.release();
        QVERIFY(first.get());
    }

    void operationFailures_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("failure");
        QTest::newRow("pick tray") << "pick_from_tray" << "RS002_0" << "Failed to pick from tray.";
        QTest::newRow("pick socket") << "pick_from_socket" << "RS002_1" << "Failed to pick from socket.";
        QTest::newRow("place tray") << "place_to_tray" << "RS003_0" << "Failed to place to tray";
        QTest::newRow("place socket") << "place_to_socket" << "RS003_1" << "Failed to place to socket.";
        QTest::newRow("probe tray") << "probe_tray_height" << "RS001_0" << "Failed to probe tray height.";
        QTest::newRow("probe socket") << "probe_socket_height" << "RS001_1" << "Failed to probe socket height.";
    }

    void operationFailures()
    {
        QFETCH(QString, operation);
        QFETCH(QString, request);
        QFETCH(QString, failure);
        QSignalSpy errors(plc, &QxPlc::errorFound);
        // The command returns only after the sequence has ended on the machine.
        QVERIFY(QMetaObject::invokeMethod(plc, qPrintable(operation)));
        QCOMPARE(sim->ended(request), 1);
        QCOMPARE(errors.count(), 0);

        QCOMPARE(sim->command("fail on"), QString("ok"));
        sim->clearRequests();
        bool result = false;
        QVERIFY(QMetaObject::invokeMethod(plc, qPrintable(operation), Q_RETURN_ARG(bool, result)));
        QVERIFY(result);   // a failed sequence is reported as a text only
        QCOMPARE(sim->ended(request), 2);
        QCOMPARE(errorsOf(errors), QStringList{failure});
        const QString bit = request.mid(2, 3) + request.right(1);
        QCOMPARE(sim->requests().first(), frame("WCSR" + bit + "1"));
    }

    void probeReadsTheHeights_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("height");   // the simulator's setting for what it measures
        QTest::addColumn<QString>("probed");   // where the probe puts it
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("firstFails");  // the read of DD12010 gets an error answer
        QTest::newRow("tray") << "probe_tray_height" << "probe_tray" << "DD12010" << "DD12011" << false;
        QTest::newRow("socket") << "probe_socket_height" << "probe_socket" << "DD12011" << "DD12010" << false;
        QTest::newRow("tray, first read fails") << "probe_tray_height" << "probe_tray" << "DD12010" << "DD12011" << true;
        QTest::newRow("socket, first read fails") << "probe_socket_height" << "probe_socket" << "DD12011" << "DD12010" << true;
    }

    // Both heights are read after a probe; only a probe that ran gives the measured one. The
    // reads stop at the first that fails. The PLC holds the profile (pushed whole), so the other
    // height read is the profile's too.
    void probeReadsTheHeights()
    {
        QFETCH(QString, operation);
        QFETCH(QString, height);
        QFETCH(QString, probed);
        QFETCH(QString, other);
        QFETCH(bool, firstFails);
        QCOMPARE(plc->push_profile().failed, 0);
        QVERIFY(sim->set(height, 777));
        QVERIFY(sim->set(other, 4321));
        if (firstFails)
            QVERIFY(sim->mode("DD12010", "error", "61"));
        sim->clearRequests();
        QVERIFY(QMetaObject::invokeMethod(plc, qPrintable(operation)));
        QCOMPARE(sim->requests().contains(frame("RDD1201112011")), !firstFails);
        if (firstFails)
            return;
        short cached = 0;
        QVERIFY(QMetaObject::invokeMethod(plc, qPrintable("get_" + probed), Q_RETURN_ARG(short, cached)));
        QCOMPARE(cached, short(777));
        QVERIFY(QMetaObject::invokeMethod(plc, qPrintable("get_" + other), Q_RETURN_ARG(short, cached)));
        QCOMPARE(cached, short(4321));
    }

    void failedRequestSkipsTheWait()
    {
        plcHas("RW0010", 0x02);
        QVERIFY(sim->mode("WCSR", "error", "61"));
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QVERIFY(plc->pick_from_socket());
        QCOMPARE(pauses.load(), 0);
        QVERIFY(errorsOf(errors).contains("Failed to pick from socket."));
    }

    void busyMachineRefusesHomeAndReset()
    {
        QVERIFY(sim->set("RW0020", 0x01));
        QSignalSpy errors(plc, &QxPlc::errorFound);
        sim->clearRequests();
        QVERIFY(!plc->probe_home());
        QVERIFY(!plc->reset());
        QCOMPARE(errorsOf(errors), (QStringList{"System is busy!", "System is busy."}));
        QCOMPARE(count_of(sim->requests(), "%01#WCSR"), 0);
    }

    void runStateAndOutputs()
    {
        QVERIFY(plc->start());
        QCOMPARE(sim->get("RS020_0"), qint16(1));
        QVERIFY(plc->stop());
        QCOMPARE(sim->get("RS020_0"), qint16(0));
        QVERIFY(!plc->get_RS020_0());
        QVERIFY(plc->light(true));
        QVERIFY(plc->suction(true));
        QVERIFY(plc->buzz(true));
        sim->clearRequests();
        QVERIFY(plc->suction(false));
        QCOMPARE(sim->requests(), QStringList{frame("WCSY00210")});
        QCOMPARE(sim->get("YS002_3"), qint16(1));
        QCOMPARE(sim->get("RS091_1"), qint16(1));
    }

    // Clear takes the failure bit away and nothing else; reset aborts what the machine is doing.
    void clearResetAndHome()
    {
        QVERIFY(sim->set("RW0010", 0x03));
        QVERIFY(plc->clear());
        QCOMPARE(sim->get("RW0010"), qint16(0x01));

        QCOMPARE(sim->command("op_ms 600000"), QString("ok"));
        QVERIFY(sim->set("RW0010", 0x02));
        QVERIFY(plc->set_RS002_0(true));     // a pick that would run for ten minutes
        QCOMPARE(sim->get("RW0010"), qint16(0x03));
        QVERIFY(plc->reset());
        QCOMPARE(sim->get("RW0010"), qint16(0));
        QCOMPARE(sim->get("RS002_0"), qint16(0));

        QCOMPARE(sim->command("op_ms 50"), QString("ok"));
        QVERIFY(plc->probe_home());
        QCOMPARE(sim->ended("RS050_0"), 1);
    }

    // A move from the GUI thread, as the screen starts it, with real pauses: its wait runs the
    // screen's events. Called from there (as a click would), Stop, Clear, the outputs and Reset
    // reach the PLC at once; every command that moves or waits is refused and sends nothing.
    // Reset aborts the move and so ends the wait.
    void commandsDuringAWaitOnTheGuiThread()
    {
        set_pause({});
        QCOMPARE(sim->command("move_ms 600000"), QString("ok"));
        struct Call
        {
            const char *name;
            std::function<bool()> call;
            QString write;   // the frame it must send; none: refused
        };
        const QList<Call> calls{
            {"moveleft", [this] { return plc->moveleft(10); }, {}},
            {"clamp_ascend", [this] { return plc->clamp_ascend(10); }, {}},
            {"nozzle_descend", [this] { return plc->nozzle_descend(10); }, {}},
            {"camerato", [this] { return plc->camerato(5, 5); }, {}},
            {"nozzleto", [this] { return plc->nozzleto(5, 5); }, {}},
            {"pick_from_tray", [this] { return plc->pick_from_tray(); }, {}},
            {"place_to_socket", [this] { return plc->place_to_socket(); }, {}},
            {"probe_tray_height", [this] { return plc->probe_tray_height(); }, {}},
            {"probe_home", [this] { return plc->probe_home(); }, {}},
            {"wait", [this] { return plc->wait(); }, {}},
            {"stop", [this] { return plc->stop(); }, frame("WCSR02000")},
            {"clear", [this] { return plc->clear(); }, frame("WCSR02011")},
            {"light", [this] { return plc->light(true); }, frame("WCSY00231")},
            {"suction", [this] { return plc->suction(true); }, frame("WCSY00211")},
            {"buzz", [this] { return plc->buzz(true); }, frame("WCSR09111")},
            {"reset", [this] { return plc->reset(); }, frame("WCSR02021")},
        };
        QStringList outcomes;   // one line per call where it went wrong
        bool busyInside = false;
        bool returned = false;
        QTimer::singleShot(0, this, [&] {
            busyInside = plc->property("busy").toBool();
            for (const Call &c : calls) {
                sim->clearRequests();
                QSignalSpy errors(plc, &QxPlc::errorFound);
                const bool ok = c.call();
                const QStringList frames = sim->requests();
                const bool refused = c.write.isEmpty();
                if (returned || ok == refused || (refused ? !frames.isEmpty() : !frames.contains(c.write))
                    || errorsOf(errors) != (refused ? QStringList{"axis is in action."} : QStringList()))
                    outcomes << QString("%1: %2 %3 %4").arg(c.name).arg(ok).arg(frames.join(' '))
                                    .arg(errorsOf(errors).join(' '));
            }
        });
        QSignalSpy busy(plc, &QxPlc::busyChanged);
        QVERIFY(plc->camerato(1000, 2000));
        returned = true;
        QCOMPARE(outcomes, QStringList());
        QVERIFY(busyInside);
        QCOMPARE(busy.count(), 2);
        QVERIFY(!plc->property("busy").toBool());
        QCOMPARE(sim->get("RW0010"), qint16(0));
        QCOMPARE(sim->get("YS002_3"), qint16(1));
        // The screen may move again.
        QCOMPARE(sim->command("move_ms 50"), QString("ok"));
        QVERIFY(plc->moveleft(10));
    }

    // Off the GUI thread the wait sleeps as before; the GUI thread's commands are not refused
    // for it (the motion lock alone keeps a second motion away).
    void workerWaitDoesNotMakeTheScreenBusy()
    {
        QSemaphore entered, release;
        holdFirstPause(entered, release);
        auto first = std::async(std::launch::async, [this] { return plc->probe_home(); });
        QVERIFY(entered.tryAcquire(1, 5000));
        QVERIFY(!plc->property("busy").toBool());
        QVERIFY(plc->light(true));
        release.release();
        QVERIFY(first.get());
    }

    // Quitting ends a GUI-thread wait at once: no poll after it, and the move returns false.
    // The application's quit leaves its mark on the thread's event loops, so it comes last.
    void quittingEndsTheWait_data()
    {
        QTest::addColumn<bool>("application");
        QTest::newRow("quit flag") << false;
        QTest::newRow("application quits") << true;
    }

    void quittingEndsTheWait()
    {
        QFETCH(bool, application);
        set_pause({});
        QCOMPARE(sim->command("move_ms 600000"), QString("ok"));
        QTimer::singleShot(0, this, [&] {
            if (application)
                QCoreApplication::quit();
            else
                set_quitting(true);
            sim->clearRequests();
        });
        const bool ended = plc->camerato(1000, 2000);
        const bool quit = quitting();
        set_quitting(false);
        QVERIFY(!ended);
        QVERIFY(quit);
        QCOMPARE(sim->requests(), QStringList());
        QVERIFY(plc->reset());
    }

    // What stops the machine is the operator's last word: a command asked before a Stop or Reset
    // sends no write after it (its reads still go) and says why; a command asked after it, and
    // writes made outside any command (the site loops'), go as before.
    void aStopOvertakesTheWritesAskedBeforeIt()
    {
        plcHas("DD00500", 1000);
        QSignalSpy errors(plc, &QxPlc::errorFound);
        bool lit = true;
        bool clearedAfter = false;
        bool clearedBefore = true;
        {
            const last_word::AskedAt asked(last_word::presses());
            last_word::press(Halt::Reset);
            sim->clearRequests();
            QVERIFY(!plc->moveleft(100));
            lit = plc->light(true);
            {
                // Run inside the first one's wait, asked after the press.
                const last_word::AskedAt later(last_word::presses());
                clearedAfter = plc->clear();
            }
            clearedBefore = plc->clear();
        }
        const bool litOutside = plc->light(true);
        const QStringList frames = sim->requests();
        QVERIFY(!lit);
        QVERIFY(clearedAfter);
        QVERIFY(!clearedBefore);
        QVERIFY(litOutside);
        QCOMPARE(count_of(frames, "%01#WDD"), 0);
        QCOMPARE(count_of(frames, "%01#WCSR02011"), 1);
        QCOMPARE(count_of(frames, "%01#WCSY00231"), 1);
        QVERIFY(count_of(frames, "%01#RDD0050000500") >= 1);
        QVERIFY2(errorsOf(errors).contains(QString::fromUtf8(
                     "Left (+X) failed: Reset was pressed after it was asked, so the write of DD00500 was not sent.")),
                 qPrintable(errorsOf(errors).join(" | ")));
    }

    // After a push of the profile that ended between its first write and its last, the PLC holds
    // part of the new profile: the machine's Start is refused until a push writes it whole. A push
    // that wrote nothing leaves the PLC, and the refusal, as they were.
    void machineStartRefusedOnAPartialProfile()
    {
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QCOMPARE(plc->push_profile([](const QxPlc::ProfilePush &p) { return p.tried < 10; }).tried, 10);
        sim->clearRequests();
        QVERIFY(!plc->start());
        QCOMPARE(plc->push_profile([](const QxPlc::ProfilePush &) { return false; }).tried, 0);
        QVERIFY(!plc->start());
        QCOMPARE(count_of(sim->requests(), "%01#WCSR0200"), 0);
        QCOMPARE(errorsOf(errors).size(), 2);
        QCOMPARE(errorsOf(errors).first(),
                 QString("The machine was not started: the PLC holds only part of the profile, as its last push ended "
                         "early. Start on the Production tab writes it whole."));
        QCOMPARE(plc->push_profile().failed, 0);
        QVERIFY(plc->start());
        QCOMPARE(count_of(sim->requests(), "%01#WCSR02001"), 1);
    }

    // The mark of a push that ended early is the PLC's: a new program on the same settings and
    // PLC (a close and start, a crash, a power cut) refuses the machine's Start as the old one
    // did, until a push writes all 64 words. A push none of whose writes reached the PLC leaves
    // the mark as it was; one whose write may have reached it marks it. A mark an earlier version
    // left in the global file counts the same, until a whole push clears it.
    void partialProfileMarkSurvivesARestart_data()
    {
        QTest::addColumn<bool>("earlier");         // the program started on an earlier version's mark
        QTest::addColumn<bool>("partialBefore");   // a push before this one ended at its 5th write
        QTest::addColumn<QString>("firstWrite");   // the simulator's mode for one of the push's writes
        QTest::addColumn<QString>("faulted");      // that write's register: the first one, or a later one
        QTest::addColumn<int>("writes");           // the push ends after this many
        QTest::addColumn<bool>("crash");           // the program dies as the first write goes out
        QTest::addColumn<bool>("refused");         // the new program refuses the machine's Start
        const QString first = "RW0021";
        QTest::newRow("ended at its 10th write") << false << false << "" << first << 10 << false << true;
        QTest::newRow("all 64 after one that ended early") << false << true << "" << first << 64 << false << false;
        QTest::newRow("first write refused") << false << false << "error 61" << first << 64 << false << false;
        QTest::newRow("first write refused after one that ended early")
            << false << true << "error 61" << first << 64 << false << true;
        QTest::newRow("first write unanswered") << false << false << "silent" << first << 64 << false << true;
        QTest::newRow("died as its first write went out") << false << false << "" << first << 64 << true << true;
        QTest::newRow("nine writes taken, the 10th refused")
            << false << false << "error 61" << "DD12005" << 64 << false << true;
        QTest::newRow("an earlier version's mark, first write refused")
            << true << false << "error 61" << first << 64 << false << true;
        QTest::newRow("an earlier version's mark, then all 64") << true << false << "" << first << 64 << false << false;
    }

    void partialProfileMarkSurvivesARestart()
    {
        QFETCH(bool, earlier);
        QFETCH(bool, partialBefore);
        QFETCH(QString, firstWrite);
        QFETCH(QString, faulted);
        QFETCH(int, writes);
        QFETCH(bool, crash);
        QFETCH(bool, refused);
        const QString global = dirs->globalIni();
        if (earlier)
            restart([&] { QSettings(global, QSettings::IniFormat).setValue("PLC/profile_partial", "1"); });
        if (partialBefore)
            QCOMPARE(plc->push_profile([](const QxPlc::ProfilePush &p) { return p.tried < 5; }).tried, 5);
        if (!firstWrite.isEmpty())
            QVERIFY(sim->mode(faulted, firstWrite.section(' ', 0, 0), firstWrite.section(' ', 1)));
        // What the disk holds as the push's first write is asked for: all a crash leaves.
        const QStringList files{global, partial_mark_path()};
        bool copied = false;
        QStringList uncopied;   // why a copy failed
        rw_caller_hook = [&](const QByteArray &request) {
            if (!crash || copied || !request.startsWith("%01#WCCR00210021"))
                return;
            copied = std::all_of(files.begin(), files.end(), [&uncopied](const QString &f) {
                QFile file(f);
                if (file.copy(f + ".at-crash"))
                    return true;
                uncopied << f + ": " + file.errorString();
                return false;
            });
        };
        const auto unhook = qScopeGuard([] { rw_caller_hook = nullptr; });
        // As Start pushes: it ends at its first write that did not reach the PLC.
        const QxPlc::ProfilePush push
            = plc->push_profile([writes](const QxPlc::ProfilePush &p) { return p.tried < writes && p.failed == 0; });
        QVERIFY(sim->mode(faulted, "none"));
        QVERIFY2(copied == crash, qPrintable(QString("%1 writes tried; %2; %3")
                                                 .arg(push.tried)
                                                 .arg(push.why_not(), uncopied.join(", "))));
        // The program that pushed says the same (a crash aside: it would say nothing more).
        if (!crash) {
            if (!plc->is_port_ready())
                plc->openPort(sim->port());
            QTRY_VERIFY(plc->is_port_ready());
            QCOMPARE(plc->start(), !refused);
        }

        restart([&] {
            // A crashed program writes nothing more: what its writer still had comes before.
            QVERIFY(DiskAfterFrame::written(10000));
            for (const QString &f : files) {
                if (!crash)
                    continue;
                QVERIFY(QFile::remove(f));
                QVERIFY(QFile::rename(f + ".at-crash", f));
            }
        });
        sim->clearRequests();
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QCOMPARE(plc->start(), !refused);
        QCOMPARE(count_of(sim->requests(), "%01#WCSR02001"), refused ? 0 : 1);
        QCOMPARE(errorsOf(errors).filter("holds only part of the profile").size(), refused ? 1 : 0);
        // A whole push cleared the earlier version's mark as well.
        QCOMPARE(ini_has(global, "PLC", "profile_partial"), earlier && refused);
    }

    // A push whose partial-profile mark the disk does not take (its folder takes no new file; the
    // disk full, a write stopping short or a sync failing) sends no write: a crash during it
    // would leave no mark. The mark stays unset, and the push once the disk is back writes it
    // and then the profile.
    void aPushWhoseMarkTheDiskRefusesSendsNoWrite_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("its folder takes no new file") << int(RefusedDisk::NoNewFile);
        QTest::newRow("full, the write stops short") << int(RefusedDisk::WriteStopsShort);
        QTest::newRow("full, the sync fails") << int(RefusedDisk::SyncFails);
    }

    void aPushWhoseMarkTheDiskRefusesSendsNoWrite()
    {
        QFETCH(int, way);
        pushWhole();
        QCOMPARE(mark_file_text(), QByteArray("partial=0\n"));
        sim->clearRequests();
        {
            RefusedDisk full(QFileInfo(partial_mark_path()).absolutePath(), RefusedDisk::Way(way));
            if (!full.refuses())
                QSKIP("this file system lets no folder refuse new files");
            const QxPlc::ProfilePush push = plc->push_profile();
            QCOMPARE(sim->requests().filter("#W"), QStringList());
            QCOMPARE(push.tried, 0);
            QVERIFY2(push.held_back.contains(QFileInfo(partial_mark_path()).absolutePath()),
                     qPrintable(push.held_back));
            QCOMPARE(mark_file_text(), QByteArray("partial=0\n"));
            // The PLC holds the profile whole: nothing holds the machine's Start back.
            QVERIFY(plc->start());
        }
        pushWhole();
        QCOMPARE(mark_file_text(), QByteArray("partial=0\n"));
    }

    // A mark's file that is not whole (left empty or cut by a full disk or a crash, garbled, or
    // not readable: a folder of its name) may have held the mark: a new program refuses the
    // machine's Start until a push writes the profile whole. No file, or a whole "partial=0", is
    // no mark.
    void aMarkFileNotWholeRefusesTheMachinesStartAfterARestart_data()
    {
        QTest::addColumn<QByteArray>("held");   // what the mark's file holds
        QTest::addColumn<bool>("folder");       // a folder stands in its place instead
        QTest::addColumn<bool>("refused");
        QTest::newRow("no file") << QByteArray() << false << false;
        QTest::newRow("whole, cleared") << QByteArray("partial=0\n") << false << false;
        QTest::newRow("whole, set") << QByteArray("partial=1\n") << false << true;
        QTest::newRow("empty") << QByteArray("") << false << true;
        QTest::newRow("cut before its value") << QByteArray("partial=") << false << true;
        QTest::newRow("cut before its line's end") << QByteArray("partial=0") << false << true;
        QTest::newRow("garbage") << QByteArray("\x8f\x00\x13p=\xff\n", 7) << false << true;
        QTest::newRow("a value no mark has") << QByteArray("partial=2\n") << false << true;
        QTest::newRow("unreadable: a folder of its name") << QByteArray() << true << true;
    }

    void aMarkFileNotWholeRefusesTheMachinesStartAfterARestart()
    {
        QFETCH(QByteArray, held);
        QFETCH(bool, folder);
        QFETCH(bool, refused);
        const QString path = partial_mark_path();
        const auto removed = qScopeGuard([&] { QDir(path).removeRecursively(); });
        pushWhole();
        restart([&] {
            QVERIFY(DiskAfterFrame::written(10000));
            QVERIFY(QFile::remove(path));
            if (folder) {
                QVERIFY(QDir().mkpath(path));
                return;
            }
            QFile file(path);
            if (!held.isNull())
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write(held) == held.size());
        });
        sim->clearRequests();
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QCOMPARE(plc->start(), !refused);
        QCOMPARE(errorsOf(errors).filter("holds only part of the profile").size(), refused ? 1 : 0);
        if (folder) {
            // The push the mark guards is held back as well, said so that the operator can act,
            // until the folder is gone.
            const QxPlc::ProfilePush push = plc->push_profile();
            QCOMPARE(push.tried, 0);
            QCOMPARE(push.held_back, QString("a folder named \"partial-profile.mark\" stands in %1 where the mark's own "
                                             "file is kept (earlier versions let a profile take that name): move or "
                                             "rename that folder").arg(QFileInfo(path).absolutePath()));
            QVERIFY(!plc->start());
            QVERIFY(QDir(path).removeRecursively());
        }
        // Until a push writes it whole.
        pushWhole();
        QVERIFY(plc->start());
        QCOMPARE(count_of(sim->requests(), "%01#WCSR02001"), refused ? 1 : 2);
    }
};

QTEST_MAIN(TstMachineCommands)
#include "tst_machine_commands.moc"
