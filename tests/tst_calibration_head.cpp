// Calibration as the operator starts it: the head's builders hand the list to the calibration
// worker on its own thread, whose progress comes back as the head's vision_with, vision_done and
// vision_error; the operator's stop; and the head's motion and teach slots refused while a run
// holds the head. Against the simulated machine; some cases script the worker's machine calls.
#include "app/globals.h"
#include "app/pause.h"
#include "app/settings_store.h"
#include "app/qxmeat.h"
#include "fixtures/a1_sockets.h"
#include "fixtures/head_watch.h"
#include "fixtures/sim_machine.h"
#include "fixtures/test_env.h"
#include "head/calibration_run.h"
#include "head/qxhead.h"
#include "head/vision_worker.h"
#include "plc/head_hold.h"
#include "plc/plc.h"
#include "plc/qxplc.h"
#include "vision/qxvision.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <optional>
#include <memory>

namespace {
const QString kHeld = QStringLiteral("A calibration run holds the head: stop it or wait for it to end.");
constexpr int kRunBoundMs = 240000;
constexpr int kHoldBoundMs = 20000;

// Holds the calling thread, without running its events, until released or the bound.
bool hold_until(const std::atomic<bool> &released)
{
    QDeadlineTimer deadline(kHoldBoundMs);
    while (!released) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

// A measurement that never settles: 20 counts off in X.
QVariantList off_by_20()
{
    return QVariantList{true, 10.0, 0.0, 0.0, 0.01};
}
}

class TstCalibrationHead : public QObject
{
    Q_OBJECT
    std::unique_ptr<SimMachine> machine;
    QxHead *head = nullptr;
    CalibrationRun *run = nullptr;   // the calibration worker's

    // The worker's machine and vision calls as the simulated machine paces them.
    struct Seams
    {
        std::function<bool(short, short)> camerato;
        std::function<bool(short)> moveright;
        std::function<bool(short)> moverear;
        std::function<QVariantList()> locate;
    } paced;

    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};

    void store(const A1Socket &s, int x, int y)
    {
        QVERIFY((the_plc->*s.set_x)(short(x)));
        QVERIFY((the_plc->*s.set_y)(short(y)));
    }

    // The machine's Stop or Reset as the screen asks for it ("plc.stop", "plc.reset").
    void press(const QString &halt)
    {
        QVERIFY(head->run(QVariantList{QVariant(QVariantList{halt})}) >= 0);
    }

    // The first request holding this frame waits, on the thread that makes it, until released.
    static std::function<void(const QByteArray &)> holdAt(const QByteArray &frame, std::atomic<bool> &entered,
                                                           std::atomic<bool> &released)
    {
        return [frame, &entered, &released](const QByteArray &request) {
            if (request.contains(frame) && !entered.exchange(true))
                hold_until(released);
        };
    }

    // The head's own moves succeed without touching the machine; the worker is idle meanwhile.
    void scriptMachine()
    {
        run->camerato = [](short, short) { return true; };
        run->moveright = [](short) { return true; };
        run->moverear = [](short) { return true; };
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        machine = std::make_unique<SimMachine>();
        QVERIFY(machine->start());
        qRegisterMetaType<FL>("FL");
        head = the_head = new QxHead();
        head->init_workers();
        auto *worker = qobject_cast<Vision *>(head->worker(5));
        QVERIFY(worker);
        run = &worker->calibration_run();
        machine->pace(*run);
        paced = Seams{run->camerato, run->moveright, run->moverear, run->locate};

        QVERIFY(the_plc->camerato(short(kA1Sockets[0].trueX), short(kA1Sockets[0].trueY)));
        QVERIFY(machine->showsHead());
        the_vision->save();
        the_meat->setMode(QStringLiteral("S4"));
    }

    void init()
    {
        entered = false;
        released = false;
    }

    void cleanup()
    {
        released = true;
        QTRY_VERIFY_WITH_TIMEOUT(!head_held(), kRunBoundMs);
        rw_caller_hook = nullptr;
        plc_exchange_hook = nullptr;
        plc_written_hook = nullptr;
        QCOMPARE(machine->plc().command("clear"), QString("ok"));
        run->camerato = paced.camerato;
        run->moveright = paced.moveright;
        run->moverear = paced.moverear;
        run->locate = paced.locate;
    }

    void cleanupTestCase()
    {
        set_pause({});
        machine.reset();
    }

    // calc_a1() in mode "S4": four sockets, each announced, settled near its true place and stored.
    void calcA1SettlesEverySocket()
    {
        const int errors[4][2] = {{-120, 80}, {90, 160}, {-250, -30}, {40, -220}};
        for (int k = 0; k < 4; ++k)
            store(kA1Sockets[k], kA1Sockets[k].trueX + errors[k][0], kA1Sockets[k].trueY + errors[k][1]);
        QSignalSpy withs(head, &QxHead::vision_with);
        QSignalSpy dones(head, &QxHead::vision_done);
        QSignalSpy failures(head, &QxHead::vision_error);
        head->calc_a1();
        QTRY_VERIFY_WITH_TIMEOUT(dones.size() == 4 || !failures.isEmpty(), kRunBoundMs);
        QCOMPARE(spy_texts(failures), QStringList());
        QCOMPARE(spy_texts(withs), (QStringList{"A1/S1", "A1/S2", "A1/S3", "A1/S4"}));
        QCOMPARE(dones.size(), 4);
        for (const A1Socket &s : kA1Sockets) {
            const int x = (the_plc->*s.get_x)(), y = (the_plc->*s.get_y)();
            QVERIFY2(std::abs(x - s.trueX) <= 4 && std::abs(y - s.trueY) <= 4,
                     qPrintable(QStringLiteral("%1 stored at %2, %3").arg(s.label).arg(x).arg(y)));
            QCOMPARE(int(machine->plc().get(s.xName)), x);
            QCOMPARE(int(machine->plc().get(s.yName)), y);
        }
    }

    // The operator's stop while the worker waits for the vision service.
    void stopDuringARun()
    {
        store(kA1Sockets[0], kA1Sockets[0].trueX + 600, kA1Sockets[0].trueY - 400);
        const short beforeX = the_plc->get_DD12020(), beforeY = the_plc->get_DD12021();
        QVERIFY(machine->service().clear());
        QSignalSpy withs(head, &QxHead::vision_with);
        QSignalSpy dones(head, &QxHead::vision_done);
        QSignalSpy failures(head, &QxHead::vision_error);
        head->calc_a1();
        QTRY_VERIFY_WITH_TIMEOUT(!machine->service().log().isEmpty(), kRunBoundMs);
        head->vision_stop();
        QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), kRunBoundMs);
        QCOMPARE(spy_texts(failures), QStringList{"User stopped: A1/S1"});
        QCOMPARE(spy_texts(withs), QStringList{"A1/S1"});
        QCOMPARE(dones.size(), 0);
        QCOMPARE(the_plc->get_DD12020(), beforeX);
        QCOMPARE(the_plc->get_DD12021(), beforeY);
    }

    // A run busy with a slow move dispatches no queued call: the head's stop reaches it all
    // the same (otherwise it would go on until "Failed to converge: ").
    void stopReachesARunThatIsMoving()
    {
        scriptMachine();
        run->locate = off_by_20;
        run->moveright = [this](short) {
            entered = true;
            return hold_until(released);
        };
        QSignalSpy failures(head, &QxHead::vision_error);
        head->calc_a1s2();
        QTRY_VERIFY_WITH_TIMEOUT(entered, kHoldBoundMs);
        head->vision_stop();
        released = true;
        QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), kRunBoundMs);
        QCOMPARE(spy_texts(failures), QStringList{"User stopped: A1/S2"});
    }

    // While a run holds the head, the operator's moves and teach slots refuse and send nothing.
    void headRefusesWhileARunHoldsIt()
    {
        scriptMachine();
        run->locate = [this] {
            entered = true;
            hold_until(released);
            return QVariantList{false, 0.0, 0.0, 0.0, 1.0};
        };
        const short taughtX = the_plc->get_DD12020();
        QSignalSpy failures(head, &QxHead::vision_error);
        head->calc_a1s1();
        QTRY_VERIFY_WITH_TIMEOUT(entered, kHoldBoundMs);
        QVERIFY(head_held());

        const QList<QPair<QString, std::function<void()>>> calls = {
            {"small jog", [this] { QVERIFY(!head->moveleft(1.0)); }},
            {"nozzle", [this] { QVERIFY(!head->nozzle_descend(9.0)); }},
            {"camera to", [this] { QVERIFY(!head->camerato(10.0, 10.0)); }},
            {"pick", [this] { QVERIFY(!head->pick_from_tray()); }},
            {"home", [this] { QVERIFY(!head->probe_home()); }},
            {"teach socket", [this] { head->set_a1_s1_x(); }},
            {"teach reference", [this] { head->set_ref_y(); }},
            {"teach offset", [this] { head->set_off_x(); }},
        };
        machine->plc().clearRequests();
        for (const auto &call : calls) {
            QSignalSpy errors(head, &QxHead::errorFound);
            call.second();
            QVERIFY2(spy_texts(errors) == QStringList{kHeld}, qPrintable(call.first));
        }
        QCOMPARE(machine->plc().requests(), QStringList());
        QCOMPARE(the_plc->get_DD12020(), taughtX);

        // The screen calls the PLC object directly: its commands that move or wait refuse too
        // (relayed to the head), while Stop, Reset, Clear and the outputs go through.
        const QList<QPair<QString, std::function<bool()>>> plcCalls = {
            {"jog", [] { return the_plc->moveleft(200); }},
            {"short jog", [] { return the_plc->moverear(10); }},
            {"clamp", [] { return the_plc->clamp_ascend(5); }},
            {"nozzle", [] { return the_plc->nozzle_descend(5); }},
            {"camera to", [] { return the_plc->camerato(10, 10); }},
            {"nozzle to", [] { return the_plc->nozzleto(10, 10); }},
            {"pick", [] { return the_plc->pick_from_socket(); }},
            {"place", [] { return the_plc->place_to_tray(); }},
            {"probe", [] { return the_plc->probe_socket_height(); }},
            {"home", [] { return the_plc->probe_home(); }},
            {"wait", [] { return the_plc->wait(); }},
            {"start", [] { return the_plc->start(); }},
            // The I/O tab's bit boxes and register fields: the run bit, the sequence relays and
            // the position and axis registers (cached values unchanged, nothing sent).
            {"run bit", [] { return the_plc->set_RS020_0(true); }},
            {"home relay", [] { return the_plc->set_RS050_0(true); }},
            {"probe relay", [] { return the_plc->set_RS001_1(true); }},
            {"pick relay", [] { return the_plc->set_RS002_0(true); }},
            {"place relay", [] { return the_plc->set_RS003_1(true); }},
            {"home relay word", [] { return the_plc->set_RW0050(1); }},
            {"pick relay word", [] { return the_plc->set_RW0002(0x102); }},
            {"X position", [] { return the_plc->set_DD00500(1234); }},
            {"clamp position", [] { return the_plc->set_DD00504(1234); }},
            {"nozzle word", [] { return the_plc->set_DD00507(1); }},
            {"Y pushed", [] { return the_plc->sync_DD00502(); }},
            {"stop", [] { return the_plc->stop(); }},
            {"reset", [] { return the_plc->reset(); }},
            {"clear", [] { return the_plc->clear(); }},
            {"light", [] { return the_plc->light(true); }},
            {"suction", [] { return the_plc->suction(false); }},
            {"buzz", [] { return the_plc->buzz(false); }},
            {"run bit off", [] { return the_plc->set_RS020_0(false); }},
            {"home relay off", [] { return the_plc->set_RS050_0(false); }},
            {"relay word without a request", [] { return the_plc->set_RW0002(0x100); }},
            {"site status word", [] { return the_plc->set_RW0021(0); }},
            {"register after the axes", [] { return the_plc->set_DD00508(7); }},
        };
        const QStringList allowed{"stop", "reset", "clear", "light", "suction", "buzz", "run bit off", "home relay off",
                                  "relay word without a request", "site status word", "register after the axes"};
        const auto cached = [] {
            return QList<int>{the_plc->get_RW0020(), the_plc->get_RW0050(), the_plc->get_RW0001(), the_plc->get_RW0002(),
                              the_plc->get_RW0003(), the_plc->get_DD00500(), the_plc->get_DD00504(),
                              the_plc->get_DD00507()};
        };
        for (const auto &call : plcCalls) {
            const bool refused = !allowed.contains(call.first);
            machine->plc().clearRequests();
            const QList<int> before = cached();
            QSignalSpy errors(head, &QxHead::errorFound);
            QVERIFY2(call.second() != refused, qPrintable(call.first));
            QVERIFY2(spy_texts(errors) == (refused ? QStringList{kHeld} : QStringList()),
                     qPrintable(call.first + ": " + spy_texts(errors).join(' ')));
            const QStringList sent = machine->plc().requests();
            QVERIFY2(refused ? sent.isEmpty() : sent.filter(QRegularExpression("#W(CS|CC|DD)")).size() == 1,
                     qPrintable(call.first + ": " + sent.join(' ')));
            if (refused)
                QVERIFY2(cached() == before, qPrintable(call.first));
        }

        released = true;
        QTRY_COMPARE_WITH_TIMEOUT(spy_texts(failures), QStringList{"Failed to calculate: A1/S1"}, kRunBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!head_held(), kRunBoundMs);
        QSignalSpy errors(head, &QxHead::errorFound);
        QVERIFY(head->moveleft(1.0));
        QCOMPARE(spy_texts(errors), QStringList());
    }

    void runRefusedWhileTheHeadIsBusy_data()
    {
        QTest::addColumn<QString>("taker");
        QTest::newRow("a command of another thread moves the head") << "move";
        QTest::newRow("another thread holds the head") << "hold";
        // The screen's write of X, held back on the way to the link behind the loops' exchanges:
        // between its check and its frame the head must not be taken.
        QTest::newRow("a write of another thread waits for the link") << "write";
    }

    // A run asked for while the head is taken: the command, the write or the holder keeps it,
    // and the run does not start, but says why.
    void runRefusedWhileTheHeadIsBusy()
    {
        QFETCH(QString, taker);
        scriptMachine();
        std::atomic<bool> cameraMoved{false};
        run->camerato = [&cameraMoved](short, short) { return cameraMoved = true; };
        run->locate = [] { return QVariantList{false, 0.0, 0.0, 0.0, 1.0}; };
        std::future<bool> move;
        std::optional<HeadHold> hold;
        const short x = the_plc->get_DD00500();
        if (taker == "move") {
            QCOMPARE(machine->plc().command("move_ms 600000"), QString("ok"));
            // Short moves again as this block ends, the long one being timed as its frame arrived,
            // or as the row fails in it.
            const auto shortMoves = qScopeGuard([this] { machine->plc().command("move_ms 300"); });
            machine->plc().clearRequests();
            move = std::async(std::launch::async, [] { return the_plc->moveleft(10); });
            // Moving on the PLC, not only asked: a Reset given before the move's frame went out (a Reset
            // takes the link first) would leave the move to run for its full length.
            QTRY_VERIFY_WITH_TIMEOUT(!machine->plc().requests().filter("WDD0050000500").isEmpty(), kHoldBoundMs);
        } else if (taker == "write") {
            rw_caller_hook = [this](const QByteArray &request) {
                if (request.contains("WDD0050000500")) {
                    entered = true;
                    hold_until(released);
                }
            };
            machine->plc().clearRequests();
            move = std::async(std::launch::async, [x] { return the_plc->set_DD00500(short(x + 10)); });
            QTRY_VERIFY_WITH_TIMEOUT(entered, kHoldBoundMs);
        } else {
            hold.emplace();
            QVERIFY(hold->taken());
        }
        QSignalSpy withs(head, &QxHead::vision_with);
        QSignalSpy failures(head, &QxHead::vision_error);
        head->calc_a1s1();
        QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), kHoldBoundMs);
        // Never taken from the one that has it.
        const bool heldByTheRun = head_held_elsewhere() || (taker == "move" && head_held());
        if (taker == "move") {
            QVERIFY(the_plc->reset());   // ends the move
            QVERIFY(move.get());
        } else if (taker == "write") {
            QVERIFY(machine->plc().requests().filter("WDD").isEmpty());   // still held back
            released = true;
            const bool written = move.get();
            rw_caller_hook = nullptr;
            QVERIFY(written);
            QCOMPARE(machine->plc().requests().filter("WDD").size(), 1);
            QCOMPARE(int(machine->plc().get("DD00500")), x + 10);
            QVERIFY(the_plc->wait());
        } else {
            hold.reset();
        }
        QCOMPARE(spy_texts(failures), QStringList{"Not started, the head is busy: A1/S1"});
        QCOMPARE(withs.size(), 0);
        QVERIFY(!cameraMoved);
        QVERIFY(!heldByTheRun);
    }

    // A socket stored outside the travel, a target the PLC object refuses to send: the run ends
    // at that socket with the PLC object's reason, the PLC gets no frame and nothing is stored.
    void storedPositionOutsideTheTravel()
    {
        const A1Socket &s = kA1Sockets[1];
        store(s, -50, s.trueY);
        machine->plc().clearRequests();
        QSignalSpy withs(head, &QxHead::vision_with);
        QSignalSpy dones(head, &QxHead::vision_done);
        QSignalSpy failures(head, &QxHead::vision_error);
        head->calc_a1s2();
        QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty() || !dones.isEmpty(), kRunBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!head_held(), kRunBoundMs);
        const QStringList frames = machine->plc().requests();
        QCOMPARE(spy_texts(failures),
                 QStringList{"Failed to move to A1/S2: Camera to: X would go to -50, outside 0 to 32767."});
        QCOMPARE(spy_texts(withs), QStringList{"A1/S2"});
        QCOMPARE(dones.size(), 0);
        QCOMPARE(frames, QStringList());
        QCOMPARE(int(machine->plc().get(s.xName)), -50);
        QCOMPARE(int(the_plc->get_DD12022()), -50);
        store(s, s.trueX, s.trueY);
    }

    // A switch to a profile whose file holds no number for a socket's X: the position of the
    // profile left is not taken for it, the run ends at that socket saying the file and key, the
    // PLC gets no frame and nothing is stored.
    void positionItsProfileHoldsNoNumberFor()
    {
        const A1Socket &s = kA1Sockets[0];
        store(s, 5000, s.trueY);
        const QString left = the_meat->getMeat();
        the_meat->setMeat(QStringLiteral("Unreadable"));
        QCOMPARE(the_meat->getMeat(), QStringLiteral("Unreadable"));
        db_set("PLC", s.xName, "12ab");
        the_plc->build();
        machine->plc().clearRequests();
        QSignalSpy dones(head, &QxHead::vision_done);
        QSignalSpy failures(head, &QxHead::vision_error);
        head->calc_a1s1();
        QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty() || !dones.isEmpty(), kRunBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!head_held(), kRunBoundMs);
        const QStringList frames = machine->plc().requests();
        const QString file = machine->dirs().profileIni(QStringLiteral("Unreadable"));
        QCOMPARE(spy_texts(failures),
                 QStringList{QStringLiteral("Failed to move to A1/S1: Camera to: %1 holds a value no register can take as "
                                            "its number: DD12020 \"12ab\" (whole numbers from -32768 to 32767).").arg(file)});
        QCOMPARE(dones.size(), 0);
        QCOMPARE(frames, QStringList());
        QCOMPARE(ini_value(file, "PLC", s.xName), QStringLiteral("12ab"));
        the_meat->setMeat(left);
        the_plc->build();
        store(s, s.trueX, s.trueY);
    }

    // A jog of +200 on the PLC object while the run waits for the vision answer, which tells of
    // the frame taken before the jog (the socket right under the camera): refused, nothing
    // sent, and the socket is stored at its true place everywhere.
    void plcJogWhileTheRunWaitsForVision()
    {
        const A1Socket &s = kA1Sockets[0];
        store(s, s.trueX, s.trueY);
        QVERIFY(machine->service().clear());
        QVERIFY(machine->service().reply(
            200, R"({"result": true, "offset": {"x": 0.0, "y": 0.0}, "angle": 0.0, "quality": 0.001})", 1, -1));
        QSignalSpy dones(head, &QxHead::vision_done);
        QSignalSpy failures(head, &QxHead::vision_error);
        head->calc_a1s1();
        QTRY_VERIFY_WITH_TIMEOUT(!machine->service().log().isEmpty(), kRunBoundMs);
        machine->plc().clearRequests();
        QSignalSpy errors(the_plc, &QxPlc::errorFound);
        const bool jogged = the_plc->moveleft(200);
        const QStringList sent = machine->plc().requests();
        QVERIFY(machine->service().clear());   // the held answer goes out
        QTRY_VERIFY_WITH_TIMEOUT(!dones.isEmpty() || !failures.isEmpty(), kRunBoundMs);
        QCOMPARE(spy_texts(failures), QStringList());
        QCOMPARE(int(the_plc->get_DD12020()), s.trueX);
        QCOMPARE(int(machine->plc().get(s.xName)), s.trueX);
        QCOMPARE(ini_value(machine->profileIni(), "PLC", s.xName), QString::number(s.trueX));
        QVERIFY(!jogged);
        QCOMPARE(spy_texts(errors), QStringList{kHeld});
        QCOMPARE(sent, QStringList());
    }

    // A socket's position goes to the PLC in one write of its two registers: whatever a Stop or
    // the link does to it, the PLC, the register cache and the settings file agree afterwards,
    // and "done" comes only when the PLC holds the new position.
    void aSocketIsStoredWholeOrNotAtAll_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("ending");
        const QString write = "the write of DD12020 to DD12021";
        QTest::newRow("taken") << "" << true << "";
        QTest::newRow("Stop pressed before it is sent") << "stop before" << false << "User stopped: A1/S1";
        QTest::newRow("Stop pressed while it is on the line") << "stop during" << true << "";
        QTest::newRow("refused") << "error" << false
                                 << "Failed to store A1/S1: the PLC refused " + write + " (error 61).";
        QTest::newRow("answer garbled, carried out") << "garbage" << true << "";
        // Read back, X holds the value sent (it held it before) and Y its old one.
        QTest::newRow("answer garbled, not carried out, X as sent")
            << "garbage, not carried out" << false
            << "Failed to store A1/S1: the PLC's answer to " + write
                   + " was garbled, so the PLC may have taken it; read back, the PLC holds X %1, Y %2.";
        QTest::newRow("no answer, not carried out")
            << "silent" << false
            << "Failed to confirm the store of A1/S1: the PLC did not answer " + write
                   + ", so the PLC may have taken it; reading it back failed: the port to the PLC is not open.";
    }

    void aSocketIsStoredWholeOrNotAtAll()
    {
        QFETCH(QString, fault);
        QFETCH(bool, stored);
        QFETCH(QString, ending);
        scriptMachine();
        run->locate = [] { return QVariantList{true, 0.0, 0.0, 0.0, 0.001}; };
        const A1Socket &s = kA1Sockets[0];
        const int hx = machine->plc().get("DD00500"), hy = machine->plc().get("DD00502");
        store(s, hx, hy - 22);
        if (fault == "stop before")
            rw_caller_hook = holdAt("WDD12020", entered, released);
        else if (fault == "stop during")
            plc_written_hook = holdAt("WDD12020", entered, released);
        else if (fault == "garbage, not carried out")
            rw_caller_hook = holdAt("RDD1202012020", entered, released);
        if (fault == "garbage, not carried out")
            QVERIFY(machine->plc().mode("WDD", "garbage"));
        else if (!fault.isEmpty() && !fault.startsWith("stop"))
            QVERIFY(machine->plc().mode("WDD", fault, fault == "error" ? "61" : ""));
        QSignalSpy dones(head, &QxHead::vision_done);
        QSignalSpy failures(head, &QxHead::vision_error);
        head->calc_a1s1();
        if (fault.startsWith("stop")) {
            QTRY_VERIFY_WITH_TIMEOUT(entered, kHoldBoundMs);
            press("plc.stop");
            released = true;
        } else if (fault == "garbage, not carried out") {
            // As if the PLC had not taken the write: Y as it was before the read-back.
            QTRY_VERIFY_WITH_TIMEOUT(entered, kHoldBoundMs);
            QVERIFY(machine->plc().set(s.yName, hy - 22));
            released = true;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!dones.isEmpty() || !failures.isEmpty(), kRunBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!head_held(), kRunBoundMs);
        rw_caller_hook = nullptr;
        plc_written_hook = nullptr;
        QCOMPARE(machine->plc().command("clear"), QString("ok"));
        if (!the_plc->link_is_open()) {
            the_plc->openPort(machine->plc().port());
            QTRY_VERIFY_WITH_TIMEOUT(the_plc->is_port_ready(), kHoldBoundMs);
        }
        if (ending.contains("%1"))
            ending = ending.arg(hx).arg(hy - 22);
        QCOMPARE(spy_texts(failures), ending.isEmpty() ? QStringList() : QStringList{ending});
        QCOMPARE(dones.size(), ending.isEmpty() ? 1 : 0);
        const int x = hx, y = stored ? hy : hy - 22;
        QCOMPARE(int(machine->plc().get(s.xName)), x);
        QCOMPARE(int(machine->plc().get(s.yName)), y);
        QCOMPARE(int((the_plc->*s.get_x)()), x);
        QCOMPARE(int((the_plc->*s.get_y)()), y);
        QCOMPARE(ini_value(machine->profileIni(), "PLC", s.xName), QString::number(x));
        QCOMPARE(ini_value(machine->profileIni(), "PLC", s.yName), QString::number(y));
    }

    // A Stop or Reset pressed as the run's move is about to go out: the link does not send it,
    // and the run ends as the operator stopped it, not as a fault, with nothing stored.
    void aStopEndsTheRunWhereverItIs_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("halt");
        QTest::newRow("Stop, the move to the stored point") << QByteArray("WDD0050000503") << "plc.stop";
        QTest::newRow("Reset, the move to the stored point") << QByteArray("WDD0050000503") << "plc.reset";
        QTest::newRow("Stop, a correction") << QByteArray("WDD0050000500") << "plc.stop";
    }

    void aStopEndsTheRunWhereverItIs()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, halt);
        const A1Socket &s = kA1Sockets[0];
        store(s, s.trueX + 100, s.trueY);
        QSignalSpy dones(head, &QxHead::vision_done);
        QSignalSpy failures(head, &QxHead::vision_error);
        rw_caller_hook = holdAt(frame, entered, released);
        head->calc_a1s1();
        QTRY_VERIFY_WITH_TIMEOUT(entered, kRunBoundMs);
        machine->plc().clearRequests();
        press(halt);
        released = true;
        QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty() || !dones.isEmpty(), kRunBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!head_held(), kRunBoundMs);
        rw_caller_hook = nullptr;
        QCOMPARE(spy_texts(failures), QStringList{"User stopped: A1/S1"});
        QCOMPARE(dones.size(), 0);
        QCOMPARE(machine->plc().requests().filter("#WDD"), QStringList());
        QCOMPARE(int(machine->plc().get(s.xName)), s.trueX + 100);
        QCOMPARE(int((the_plc->*s.get_x)()), s.trueX + 100);
        QCOMPARE(ini_value(machine->profileIni(), "PLC", s.xName), QString::number(s.trueX + 100));
    }

    // One Stop while a run moves the head, with a run requested before it and one after it:
    // the first run ends, the one requested before the Stop never starts, the one after it runs.
    void stopDropsTheRunsQueuedBehindIt()
    {
        scriptMachine();
        auto locates = std::make_shared<std::atomic<int>>(0);
        run->locate = [locates] {
            return ++*locates == 1 ? off_by_20() : QVariantList{true, 0.0, 0.0, 0.0, 0.01};
        };
        run->moveright = [this](short) {
            entered = true;
            return hold_until(released);
        };
        QSignalSpy withs(head, &QxHead::vision_with);
        QSignalSpy dones(head, &QxHead::vision_done);
        QSignalSpy failures(head, &QxHead::vision_error);
        head->calc_a1s2();
        QTRY_VERIFY_WITH_TIMEOUT(entered, kHoldBoundMs);
        head->calc_a1s3();
        head->vision_stop();
        head->calc_a1s4();
        released = true;
        QTRY_VERIFY_WITH_TIMEOUT(!dones.isEmpty() || failures.size() > 1, kRunBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!head_held(), kRunBoundMs);
        QCOMPARE(spy_texts(failures), QStringList{"User stopped: A1/S2"});
        QCOMPARE(spy_texts(withs), (QStringList{"A1/S2", "A1/S4"}));
        QCOMPARE(dones.size(), 1);
    }
};

QTEST_MAIN(TstCalibrationHead)
#include "tst_calibration_head.moc"
