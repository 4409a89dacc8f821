// The operator's commands run off the screen's thread: pressed with the mouse, none of them makes
// a PLC transaction there, and while one waits on a babbling line or a slow service the screen
// still takes a click on another tab, its busy sign showing until the command has ended.
#include "fixtures/operator_screen.h"

#include "app/disk_after.h"
#include "app/globals.h"
#include "app/own_files.h"
#include "app/pause.h"
#include "app/qxmeat.h"
#include "app/settings_store.h"
#include "fixtures/curl_handle.h"
#include "fixtures/fake_vision.h"
#include "fixtures/head_watch.h"
#include "fixtures/plc_sim.h"
#include "fixtures/prog_service.h"
#include "fixtures/screen_app.h"
#include "fixtures/screen_mouse.h"
#include "fixtures/slow_log.h"
#include "fixtures/slow_sync.h"
#include "head/qxhead.h"
#include "plc/qxplc.h"
#include "vision/qxvision.h"

#include <QElapsedTimer>
#include <QLockFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {
constexpr int commandWorker = 7;   // the head's worker that runs the operator's commands
constexpr int kEndMs = 60000;

// Another writer of a settings file: holds the file's lock, as the settings library does while
// it writes the file, on a thread of its own until released (at most 30 s), so that a thread of
// the program waiting for the file never holds up the test's own.
class SettingsFileHeld
{
public:
    explicit SettingsFileHeld(const QString &file)
        : holder([this, lockName = file + QLatin1String(own_files::lockSuffix)] {
              QLockFile lock(lockName);
              {
                  std::lock_guard<std::mutex> guard(m);
                  held = lock.tryLock(5000);
                  answered = true;
              }
              changed.notify_all();
              std::unique_lock<std::mutex> guard(m);
              changed.wait_for(guard, std::chrono::seconds(30), [this] { return released; });
              held = false;
          })
    {
        std::unique_lock<std::mutex> guard(m);
        changed.wait(guard, [this] { return answered; });
    }
    ~SettingsFileHeld()
    {
        release();
        holder.join();
    }
    SettingsFileHeld(const SettingsFileHeld &) = delete;
    SettingsFileHeld &operator=(const SettingsFileHeld &) = delete;

    // Whether the lock is held now.
    bool holds()
    {
        std::lock_guard<std::mutex> guard(m);
        return held;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> guard(m);
            released = true;
        }
        changed.notify_all();
    }

private:
    std::mutex m;
    std::condition_variable changed;
    bool answered = false;
    bool held = false;
    bool released = false;
    std::thread holder;
};

// Where the first frame holding the piece is; -1 when none does.
int firstHolding(const QStringList &frames, const QString &piece)
{
    for (int k = 0; k < frames.size(); ++k)
        if (frames.at(k).contains(piece))
            return k;
    return -1;
}
}

class TstScreenCommands : public OperatorScreenSuite
{
    Q_OBJECT

    CurlHandle curl;
    ProgService service;
    std::atomic<int> onScreensThread{0};     // PLC transactions begun on the screen's thread
    std::atomic<bool> commandBegun{false};   // one begun on the screen's or the commands' thread
    std::atomic<QThread *> commandThread{nullptr};
    // While set, a transaction begun on the commands' thread waits at its start (bounded): the
    // command is sure to be waiting on the line while the screen is clicked.
    std::mutex holdMutex;
    std::condition_variable released;
    bool holding = false;
    // While set, the next transaction begun on the commands' thread throws.
    std::atomic<bool> throwNext{false};

    void hold(bool on)
    {
        {
            std::lock_guard<std::mutex> lock(holdMutex);
            holding = on;
        }
        released.notify_all();
    }

    bool busyShown() const { return item("busyIndicator")->property("running").toBool(); }

    // The machine at rest where every command may go: head at 0, clamp, nozzle and door clear,
    // not running, the buzzer off, moves quick, production standing; the positions read, so
    // that the targets are known.
    void machineAtRest()
    {
        // Production stands, the loops a Start began ended by a Stop: Start takes a press only
        // then.
        the_head->stop_srv();
        QTRY_VERIFY_WITH_TIMEOUT(!the_head->loops_running(), kEndMs);
        for (int site = 0; site < 4; ++site)
            QVERIFY(loop_ended(the_head, site));
        quietLink();
        QVERIFY(sim->command("move_ms 0") == "ok");
        for (const char *name : {"DD00500", "DD00502", "DD00504", "DD00506", "RS010_5", "RS010_0", "RS020_0", "RS091_1"})
            QVERIFY(sim->set(name, 0));
        // The line may still carry the end of a babble.
        QTRY_VERIFY_WITH_TIMEOUT(the_plc->pos() && the_plc->update_DD00506() && the_plc->update_DD00507()
                                     && the_plc->update_RW0010() && the_plc->update_RW0020()
                                     && the_plc->update_RW0091(),
                                 kEndMs);
        fillManualFields();
        named("jobQuantity")->setProperty("text", "10");
        // A word of the bits panel read only when the I/O tab shows: the buzzer's.
        chooseWord(0, 91);
        QTRY_VERIFY_WITH_TIMEOUT(!busyShown(), kEndMs);
    }

    // The Manual tab shown, where the machine's Reset is, and the machine at rest.
    bool atRestOnTheManualTab()
    {
        showTab(manualTab);
        machineAtRest();
        return !QTest::currentTestFailed();
    }

    // A press as the operator makes it: a button by its object name or, for the sequence
    // buttons, by its text; a tab by its number; a bit box by its bit.
    void pressOn(const QString &press)
    {
        if (press.startsWith("tab:"))
            showTab(press.mid(4).toInt());
        else if (press.startsWith("title:"))
            mouseOn(buttonTitled(press.mid(6)));
        else if (press.startsWith("bit:"))
            mouseOn(qobject_cast<QQuickItem *>(findBit(press.mid(4))));
        else
            mouseOn(press);
    }

    // The press, then OK in its confirmation dialog when it asks one.
    void pressOn(const QString &press, const QString &dialog)
    {
        pressOn(press);
        if (!dialog.isEmpty()) {
            QTRY_VERIFY(okOf(qPrintable(dialog)));
            mouseOn(okOf(qPrintable(dialog)));
        }
    }

private slots:
    void initTestCase()
    {
        rw_caller_hook = [this](const QByteArray &) {
            const bool gui = on_gui_thread();
            const bool commands = commandThread && QThread::currentThread() == commandThread;
            if (gui)
                ++onScreensThread;
            if (gui || commands)
                commandBegun = true;
            if (commands && throwNext.exchange(false))
                throw std::runtime_error("boom");
            if (commands) {
                std::unique_lock<std::mutex> lock(holdMutex);
                released.wait_for(lock, std::chrono::seconds(10), [this] { return !holding; });
            }
        };
        setUpOpenScreen(true);
        if (QObject *runner = the_head->worker(commandWorker))
            commandThread = runner->thread();
        QVERIFY(service.start());
        connect(window(), SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
    }

    void cleanupTestCase()
    {
        screen.reset();   // closes the port and stops the workers, which call the hook
        rw_caller_hook = nullptr;
        sim.reset();
    }

    // Every command of the screen that talks to the PLC, pressed with the mouse: its frame
    // reaches the PLC, and not one transaction runs on the screen's thread.
    void noCommandTalksToThePlcOnTheScreensThread_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("frame");
        const int production = productionTab, manual = manualTab;
        QTest::newRow("read positions") << manual << "readPositions" << "" << "#RDD0050000500";
        QTest::newRow("jog, counts") << manual << "machineLeft" << "" << "#WDD0050000500";
        QTest::newRow("jog, user units") << manual << "headFront" << "" << "#WDD0050200502";
        QTest::newRow("clamp, user units") << manual << "headClampDown" << "" << "#WDD0050400504";
        QTest::newRow("nozzle, counts") << manual << "machineNozzleDown" << "" << "#WDD0050600506";
        QTest::newRow("camera to, counts") << manual << "machineCameraTo" << "" << "#WDD0050000503";
        QTest::newRow("nozzle to, user units") << manual << "headNozzleTo" << "" << "#WDD0050000503";
        QTest::newRow("machine start") << manual << "startButton" << "" << "#WCSR02001";
        QTest::newRow("machine stop") << manual << "stopButton" << "" << "#WCSR02000";
        QTest::newRow("clear") << manual << "clearButton" << "" << "#WCSR02011";
        QTest::newRow("reset") << manual << "resetButton" << "resetConfirm" << "#WCSR02021";
        QTest::newRow("home") << manual << "homeButton" << "homeConfirm" << "#WCSR05001";
        QTest::newRow("pick from tray") << manual << "title:Pick from tray" << "" << "#WCSR00201";
        QTest::newRow("probe socket") << manual << "title:Probe socket" << "" << "#WCSR00111";
        QTest::newRow("light") << manual << "bit:YS002_3" << "" << "#WCSY0023";
        QTest::newRow("teach a socket") << manual << "teachSocketX" << "" << "#WDD1202012020";
        QTest::newRow("job quantity") << production << "setJobQuantity" << "" << "#WDD1206612066";
        QTest::newRow("production start") << production << "startService" << "" << "#WCCR00210021";
        QTest::newRow("I/O tab opened") << manual << "tab:3" << "" << "#RCCR00910091";
        QTest::newRow("I/O poll") << int(ioTab) << "bitsPoll" << "" << "#RCCR00910091";
        QTest::newRow("I/O bit") << int(ioTab) << "ioBit_RS091_1" << "" << "#WCSR0911";
    }

    void noCommandTalksToThePlcOnTheScreensThread()
    {
        QFETCH(int, tab);
        QFETCH(QString, press);
        QFETCH(QString, dialog);
        QFETCH(QString, frame);
        showTab(tab);
        machineAtRest();
        if (QTest::currentTestFailed())
            return;
        sim->clearRequests();
        onScreensThread = 0;
        pressOn(press, dialog);
        QTRY_VERIFY_WITH_TIMEOUT(!sim->requests().filter(frame).isEmpty(), kEndMs);
        QTRY_VERIFY_WITH_TIMEOUT(!busyShown(), kEndMs);
        QCOMPARE(onScreensThread.load(), 0);
        quietLink();   // after Start
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A command pressed with the mouse on a babbling line (its first exchange held until the
    // click, however soon the noise fails it), or against a service that answers late: once it
    // has begun, the screen takes a click on another tab while the busy sign still shows, and
    // the sign goes when the command has ended.
    void theScreenTakesAClickWhileACommandWaits_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("waitsFor");
        QTest::newRow("production start") << int(productionTab) << "startService" << "line";
        QTest::newRow("jog") << int(manualTab) << "machineLeft" << "line";
        QTest::newRow("read positions") << int(manualTab) << "readPositions" << "line";
        QTest::newRow("I/O poll") << int(ioTab) << "bitsPoll" << "line";
        QTest::newRow("contact") << int(settingsTab) << "contactButton" << "programming service";
        QTest::newRow("locate") << int(kCameraTab) << "locate" << "vision service";
    }

    void theScreenTakesAClickWhileACommandWaits()
    {
        QFETCH(int, tab);
        QFETCH(QString, press);
        QFETCH(QString, waitsFor);
        showTab(tab);
        machineAtRest();
        if (QTest::currentTestFailed())
            return;
        FakeVision vision;
        QVERIFY(vision.isListening());
        vision.answer(200, R"({"result": true, "offset": {"x": 1, "y": 2}, "angle": 0, "quality": 0.01})", 3000);
        QVERIFY(service.clear());
        QVERIFY(service.setReply("/api/v1/json/device/conf", 200, R"({"mode": "S4"})", 3000));
        QSignalSpy reloaded(the_meat, SIGNAL(reloaded()));
        QSignalSpy located(the_vision, SIGNAL(rChanged()));
        if (waitsFor == "line")
            QCOMPARE(sim->command("babble on"), QString("ok"));
        commandBegun = false;
        hold(waitsFor == "line");
        const auto release = qScopeGuard([this] { hold(false); });

        pressOn(press);
        if (waitsFor == "line")
            QTRY_VERIFY_WITH_TIMEOUT(commandBegun, kEndMs);
        else if (waitsFor == "programming service")
            QTRY_VERIFY_WITH_TIMEOUT(service.requests().contains("/api/v1/json/device/conf"), kEndMs);
        else
            QTRY_COMPARE_WITH_TIMEOUT(vision.requests().size(), 1, kEndMs);
        showTab((tab + 1) % 5);
        const bool busyMeanwhile = busyShown();
        const int reloadsMeanwhile = reloaded.count();
        const int resultsMeanwhile = located.count();
        hold(false);

        QCOMPARE(sim->command("babble off"), QString("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!busyShown(), kEndMs);
        QVERIFY(busyMeanwhile);
        QCOMPARE(reloadsMeanwhile, 0);
        QCOMPARE(resultsMeanwhile, 0);
        if (waitsFor == "programming service")
            QCOMPARE(reloaded.count(), 1);
        if (waitsFor == "vision service")
            QCOMPARE(located.count(), 1);
        quietLink();   // after Start
        QVERIFY(service.clear());
    }

    // The machine's Stop and Reset, pressed with the mouse while another command waits
    // (Contact on a service that answers after 8 s; Start's push on a line whose data-register
    // writes are answered 80 ms late), or while another writer holds the profile's settings file
    // that they are saved to: their frame reaches the PLC meanwhile, not after it. A Stop also
    // ends the push at its next write: nothing starts.
    void whatStopsTheMachineGoesFirst_data()
    {
        QTest::addColumn<QString>("behind");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("frame");
        QTest::newRow("stop behind contact") << "contact" << "stopButton" << "" << "#WCSR02000";
        QTest::newRow("reset behind contact") << "contact" << "resetButton" << "resetConfirm" << "#WCSR02021";
        QTest::newRow("stop behind start's push") << "push" << "stopButton" << "" << "#WCSR02000";
        QTest::newRow("reset behind start's push") << "push" << "resetButton" << "resetConfirm" << "#WCSR02021";
        QTest::newRow("stop, settings file held") << "settings file" << "stopButton" << "" << "#WCSR02000";
        QTest::newRow("reset, settings file held") << "settings file" << "resetButton" << "resetConfirm"
                                                   << "#WCSR02021";
    }

    void whatStopsTheMachineGoesFirst()
    {
        QFETCH(QString, behind);
        QFETCH(QString, press);
        QFETCH(QString, dialog);
        QFETCH(QString, frame);
        showTab(manualTab);
        machineAtRest();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(service.clear());
        QVERIFY(service.setReply("/api/v1/json/device/conf", 200, R"({"mode": "S4"})", 8000));
        QSignalSpy reloaded(the_meat, SIGNAL(reloaded()));
        QSignalSpy done(the_head, &QxHead::command_done);
        const QString lastPushWrite = QStringLiteral("#WDD1205912059");
        const auto cleanUp = qScopeGuard([this] {
            sim->command("clear");
            quietLink();
        });
        sim->clearRequests();
        std::optional<SettingsFileHeld> held;
        if (behind == "contact") {
            showTab(settingsTab);
            mouseOn("contactButton");
            QTRY_VERIFY_WITH_TIMEOUT(service.requests().contains("/api/v1/json/device/conf"), kEndMs);
        } else if (behind == "settings file") {
            held.emplace(profile_settings_path());
            QVERIFY(held->holds());
        } else {
            QCOMPARE(sim->command("mode WDD pieces 40"), QString("ok"));
            showTab(productionTab);
            mouseOn("startService");
            QTRY_VERIFY_WITH_TIMEOUT(!sim->requests().filter("#WDD1200312003").isEmpty(), kEndMs);
        }
        showTab(manualTab);
        pressOn(press, dialog);
        // Whichever comes first: the Stop or Reset at the PLC, or the end of what it pressed behind.
        const auto arrived = [&] { return !sim->requests().filter(frame).isEmpty(); };
        const auto blockerEnded = [&] {
            if (held)
                return !held->holds();
            return behind == "contact" ? reloaded.count() > 0 : !sim->requests().filter(lastPushWrite).isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(arrived() || blockerEnded(), kEndMs);
        QVERIFY2(arrived() && !blockerEnded(), "the PLC got it only after what it was pressed behind had ended");
        if (held)
            held->release();

        if (behind == "push" && press == "stopButton") {
            // The push ends at its next write after the Stop: one more at most, and nothing starts.
            const QStringList frames = sim->requests();
            int at = 0;
            while (at < frames.size() && !frames.at(at).contains(frame))
                ++at;
            QTRY_VERIFY_WITH_TIMEOUT(!busyShown(), kEndMs);
            QVERIFY(sim->requests().filter(QRegularExpression("#WDD120[0-5][0-9]")).size()
                    <= frames.mid(0, at).filter(QRegularExpression("#WDD120[0-5][0-9]")).size() + 1);
            QVERIFY(sim->requests().filter(lastPushWrite).isEmpty());
            QTRY_VERIFY(
                messageTexts().contains("Not started: Stop machine was pressed while the profile was written to the PLC."));
            QVERIFY(!the_head->loops_running());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!busyShown(), kEndMs);
        QVERIFY(service.clear());
    }

    // A read on a disturbed line: its answer garbled, the next read waits out the hold that
    // follows, the link its own. The machine's Stop or Reset pressed with the mouse then goes ahead
    // of it: the PLC gets no other frame between the press and theirs, and the read, given way,
    // is answered after them as if nothing had happened.
    void whatStopsTheMachineGoesAheadOfAHeldRead_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QStringList>("frames");   // what the press sends, in order
        QTest::newRow("stop") << "stopButton" << "" << QStringList{"#WCSR02000"};
        QTest::newRow("reset") << "resetButton" << "resetConfirm" << QStringList{"#RCCR00200020", "#WCSR02021"};
    }

    void whatStopsTheMachineGoesAheadOfAHeldRead()
    {
        QFETCH(QString, press);
        QFETCH(QString, dialog);
        QFETCH(QStringList, frames);
        if (!atRestOnTheManualTab())
            return;
        const auto cleanUp = qScopeGuard([this] {
            sim->command("clear");
            quietLink();
        });
        QVERIFY(sim->mode("DD12071", "garbage"));
        // Reset asks first: the press is the OK of its dialog.
        if (!dialog.isEmpty()) {
            mouseOn(press);
            QTRY_VERIFY(okOf(qPrintable(dialog)));
        }
        std::atomic<int> reads{0};
        std::atomic<bool> secondAnswered{false};
        std::thread reader([&] {
            the_plc->update_DD12071();
            ++reads;
            secondAnswered = the_plc->update_DD12072();
            ++reads;
        });
        const auto joined = qScopeGuard([&] { reader.join(); });
        QTRY_COMPARE_WITH_TIMEOUT(reads.load(), 1, kEndMs);
        QTest::qWait(100);   // the second read has taken the link and waits out the hold
        sim->clearRequests();
        if (dialog.isEmpty())
            mouseOn(press);
        else
            mouseOn(okOf(qPrintable(dialog)));
        QTRY_COMPARE_WITH_TIMEOUT(reads.load(), 2, kEndMs);
        QTRY_VERIFY_WITH_TIMEOUT(!busyShown(), kEndMs);
        const QStringList got = sim->requests();
        const int read = firstHolding(got, "#RDD1207212072");
        QVERIFY2(got.size() > frames.size() && read >= frames.size(), qPrintable(got.join(' ')));
        for (int k = 0; k < frames.size(); ++k)
            QVERIFY2(got.at(k).contains(frames.at(k)), qPrintable(got.join(' ')));
        QVERIFY(secondAnswered);
    }

    // Another writer holds the profile's settings file while what stops the machine has something
    // to save there (the run state a Reset reads first, changed since it was last read; the run
    // bit a Stop clears), or the disk holds the log's writes while it and the link log (the line
    // babbling until just after the press: the wait for a quiet line drops bytes and says so):
    // every frame reaches the PLC while the file or the log is still held, a Stop pressed right
    // after a Reset or after another Stop included. Once the log writes again it holds each
    // press.
    void whatStopsTheMachineTouchesNoDiskBeforeItsFrame_data()
    {
        QTest::addColumn<QString>("held");         // "settings file" or "log"
        QTest::addColumn<bool>("noise");
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QStringList>("frames");   // at the PLC, each at least once
        QTest::newRow("reset, run state changed") << "settings file" << false << QStringList{"resetButton"}
                                                  << QStringList{"#WCSR02021"};
        QTest::newRow("stop after such a reset") << "settings file" << false << QStringList{"resetButton", "stopButton"}
                                                 << QStringList{"#WCSR02021", "#WCSR02000"};
        QTest::newRow("stop twice") << "settings file" << false << QStringList{"stopButton", "stopButton"}
                                    << QStringList{"#WCSR02000", "#WCSR02000"};
        QTest::newRow("log held, stop twice") << "log" << false << QStringList{"stopButton", "stopButton"}
                                              << QStringList{"#WCSR02000", "#WCSR02000"};
        QTest::newRow("log held, stop behind line noise") << "log" << true << QStringList{"stopButton"}
                                                          << QStringList{"#WCSR02000"};
        QTest::newRow("log held, stop after a reset") << "log" << false << QStringList{"resetButton", "stopButton"}
                                                      << QStringList{"#WCSR02021", "#WCSR02000"};
    }

    void whatStopsTheMachineTouchesNoDiskBeforeItsFrame()
    {
        QFETCH(QString, held);
        QFETCH(bool, noise);
        QFETCH(QStringList, presses);
        QFETCH(QStringList, frames);
        if (!atRestOnTheManualTab())
            return;
        const auto cleanUp = qScopeGuard([this] {
            sim->command("babble off");
            sim->set("RW0020", 0);
            quietLink();
        });
        sim->clearRequests();
        std::optional<SettingsFileHeld> file;
        std::optional<SlowLog> log;
        if (held == "log") {
            log.emplace(dirs->path() + "/held.log");
            log->file().hold();
        } else {
            file.emplace(profile_settings_path());
            QVERIFY(file->holds());
        }
        // Not running, but not what was read last either.
        QVERIFY(sim->set("RW0020", 0x100));
        if (noise)
            QCOMPARE(sim->command("babble on"), QString("ok"));
        for (const QString &press : presses) {
            pressOn(press, press == "resetButton" ? "resetConfirm" : "");
            if (noise) {
                QTest::qWait(100);
                QCOMPARE(sim->command("babble off"), QString("ok"));
            }
        }
        const auto arrived = [&] {
            QStringList left = sim->requests();
            for (const QString &frame : frames) {
                const int at = firstHolding(left, frame);
                if (at < 0)
                    return false;
                left.removeAt(at);
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(arrived(), 10000);
        if (file) {
            QVERIFY(file->holds());
            file->release();
        } else {
            QVERIFY(log->file().waiting(0));
            log->file().release();
            const auto said = [&] {
                int n = 0;
                for (const QByteArray &line : log->lines())
                    n += line.endsWith("-> Stop the machine pressed.") ? 1 : 0;
                return n;
            };
            QTRY_COMPARE(said(), presses.count("stopButton"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!busyShown(), kEndMs);
    }

    // A command asked behind a slow Contact, and then the machine's Stop or Reset: the
    // command had not begun at the press, so it never reaches the PLC. It is said as not run,
    // named as its button or field names it, at the press, not once the Contact has ended, and
    // its end (false) comes back to the screen then too. The same command asked after the press
    // runs.
    void whatWasAskedBeforeAStopNeverRunsAfterIt_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("commandDialog");
        QTest::addColumn<QString>("commandFrame");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("dialog");
        const int manual = manualTab, production = productionTab, io = ioTab;
        QTest::newRow("jog, then stop") << manual << "machineLeft" << "" << "#WDD0050000500"
                                        << "Left (+X) not run: Stop machine was pressed after it was asked."
                                        << "stopButton" << "";
        QTest::newRow("jog, then reset") << manual << "machineLeft" << "" << "#WDD0050000500"
                                         << "Left (+X) not run: Reset was pressed after it was asked." << "resetButton"
                                         << "resetConfirm";
        QTest::newRow("home, then stop") << manual << "homeButton" << "homeConfirm" << "#WCSR05001"
                                         << "Home not run: Stop machine was pressed after it was asked."
                                         << "stopButton" << "";
        QTest::newRow("teach, then stop") << manual << "teachSocketX" << "" << "#WDD1202012020"
                                          << "Teach X (A1/S1) not run: Stop machine was pressed after it was asked."
                                          << "stopButton" << "";
        QTest::newRow("job quantity, then stop")
            << production << "setJobQuantity" << "" << "#WDD1206612066"
            << "Job quantity not run: Stop machine was pressed after it was asked." << "stopButton" << "";
        QTest::newRow("production start, then stop")
            << production << "startService" << "" << "#WCCR00210021"
            << "Start production not run: Stop machine was pressed after it was asked." << "stopButton" << "";
        QTest::newRow("I/O bit, then stop") << io << "ioBit_RS091_1" << "" << "#WCSR0911"
                                            << "RS091_1 on not run: Stop machine was pressed after it was asked."
                                            << "stopButton" << "";
    }

    void whatWasAskedBeforeAStopNeverRunsAfterIt()
    {
        QFETCH(int, tab);
        QFETCH(QString, command);
        QFETCH(QString, commandDialog);
        QFETCH(QString, commandFrame);
        QFETCH(QString, said);
        QFETCH(QString, press);
        QFETCH(QString, dialog);
        showTab(tab);
        machineAtRest();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(service.clear());
        QVERIFY(service.setReply("/api/v1/json/device/conf", 200, R"({"mode": "S4"})", 6000));
        QSignalSpy reloaded(the_meat, SIGNAL(reloaded()));
        QSignalSpy done(the_head, &QxHead::command_done);
        const auto cleanUp = qScopeGuard([this] {
            sim->command("clear");
            quietLink();
        });
        showTab(settingsTab);
        mouseOn("contactButton");
        QTRY_VERIFY_WITH_TIMEOUT(service.requests().contains("/api/v1/json/device/conf"), kEndMs);
        showTab(tab);
        sim->clearRequests();
        pressOn(command, commandDialog);
        // The Reset is on the Manual tab; the machine's Stop in the header, on every tab.
        if (press == "resetButton")
            showTab(manualTab);
        pressOn(press, dialog);
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains(said) || reloaded.count() > 0, kEndMs);
        QVERIFY2(reloaded.count() == 0, "said only once the Contact it waited behind had ended");
        // Its end comes back at the press, with no outcome for the screen to say again.
        bool endedUnrun = false;
        for (const QList<QVariant> &end : done)
            endedUnrun = endedUnrun || !end.value(1).isValid();
        QVERIFY2(endedUnrun, "its end did not come back at the press");
        QTRY_VERIFY_WITH_TIMEOUT(reloaded.count() > 0, kEndMs);
        QTRY_VERIFY_WITH_TIMEOUT(!busyShown(), kEndMs);
        QCOMPARE(messageTexts().filter(said).size(), 1);
        // Said once, as dropped: not as a switch or write that failed besides.
        QCOMPARE(messageTexts().filter(QRegularExpression("could not be|failed")), QStringList());
        QVERIFY2(sim->requests().filter(commandFrame).isEmpty(), "the command asked before the press reached the PLC");

        // Asked after the press, it runs.
        showTab(tab);
        pressOn(command, commandDialog);
        QTRY_VERIFY_WITH_TIMEOUT(!sim->requests().filter(commandFrame).isEmpty(), kEndMs);
        QTRY_VERIFY_WITH_TIMEOUT(!busyShown(), kEndMs);
        QVERIFY(service.clear());
    }

    // What an action saves waits for its frames, and then reaches the settings file: the job
    // quantity that its command, pressed with the mouse, sets; a height the Manual tab shows,
    // changed on the PLC and stored by the screen's reads.
    void whatAnActionSavesReachesTheFile_data()
    {
        QTest::addColumn<QString>("by");
        QTest::addColumn<QString>("word");
        QTest::newRow("a command") << "command" << "DD12066";
        QTest::newRow("the screen's reads") << "screen's reads" << "DD12011";
    }

    void whatAnActionSavesReachesTheFile()
    {
        QFETCH(QString, by);
        QFETCH(QString, word);
        if (!atRestOnTheManualTab())
            return;
        const QString file = profile_settings_path();
        // Neither in the file nor in the cache yet: its store is a change, and saved.
        int value = ini_value(file, "PLC", word).toInt() + 7;
        if (value == the_plc->property(qPrintable(word)).toInt())
            value += 7;
        if (by == "command") {
            showTab(productionTab);
            typeInto("jobQuantity", QString::number(value));
            mouseOn("setJobQuantity");
            QTRY_COMPARE_WITH_TIMEOUT(int(sim->get(word)), value, kEndMs);
        } else {
            QVERIFY(sim->set(word, value));
        }
        QTRY_COMPARE_WITH_TIMEOUT(the_plc->property(qPrintable(word)).toInt(), value, kEndMs);
        QTRY_VERIFY_WITH_TIMEOUT(!busyShown(), kEndMs);
        QTRY_COMPARE_WITH_TIMEOUT(ini_value(file, "PLC", word), QString::number(value), 20000);
        showTab(manualTab);
    }

    // A command begun whose first frame waits for the line (held at the link's door, as behind
    // a slow exchange), and then the machine's Stop: nothing of it has reached the PLC, so it is
    // said as not run at the press, named as its button shows it, before the Stop's frame and
    // outcome, and once only: not again as failed when its frame is refused after the Stop's.
    void whatHasSentNothingYetIsSaidAtTheStop_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("commandFrame");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("line");   // the simulator's mode while it waits
        const int manual = manualTab, production = productionTab;
        QTest::newRow("machine start, slow line")
            << manual << "startButton" << "#WCSR02001" << "Start not run: Stop machine was pressed after it was asked."
            << "mode RCCR pieces 40";
        QTest::newRow("machine start, quiet line")
            << manual << "startButton" << "#WCSR02001" << "Start not run: Stop machine was pressed after it was asked."
            << "";
        QTest::newRow("jog, slow line")
            << manual << "machineLeft" << "#WDD0050000500"
            << "Left (+X) not run: Stop machine was pressed after it was asked." << "mode RCCR pieces 40";
        QTest::newRow("production start, slow line")
            << production << "startService" << "#WCCR00210021"
            << "Start production not run: Stop machine was pressed after it was asked." << "mode RCCR pieces 40";
    }

    void whatHasSentNothingYetIsSaidAtTheStop()
    {
        QFETCH(int, tab);
        QFETCH(QString, command);
        QFETCH(QString, commandFrame);
        QFETCH(QString, said);
        QFETCH(QString, line);
        showTab(tab);
        machineAtRest();
        if (QTest::currentTestFailed())
            return;
        // Running, so that the Stop's outcome shows as the header's run state.
        QVERIFY(sim->set("RS020_0", 1));
        QTRY_COMPARE_WITH_TIMEOUT(shown("runState"), QString("running"), kEndMs);
        const auto cleanUp = qScopeGuard([this] {
            hold(false);
            sim->command("clear");
            QTRY_VERIFY_WITH_TIMEOUT(!busyShown(), kEndMs);
            quietLink();
        });
        if (!line.isEmpty())
            QCOMPARE(sim->command(line), QString("ok"));
        sim->clearRequests();
        commandBegun = false;
        hold(true);
        pressOn(command);
        QTRY_VERIFY_WITH_TIMEOUT(commandBegun, kEndMs);
        mouseOn("stopButton");
        QTRY_VERIFY_WITH_TIMEOUT(!sim->requests().filter("#WCSR02000").isEmpty(), kEndMs);
        QTRY_COMPARE_WITH_TIMEOUT(shown("runState"), QString("stopped"), kEndMs);
        // By the Stop's outcome, with the command still waiting for the line.
        QVERIFY2(messageTexts().contains(said), qPrintable(messageTexts().join('\n')));
        QVERIFY(busyShown());
        hold(false);
        QTRY_VERIFY_WITH_TIMEOUT(!busyShown(), kEndMs);
        QCOMPARE(messageTexts().filter(said).size(), 1);
        // Said once, as not run: not as a write that failed besides.
        QCOMPARE(messageTexts().filter(QRegularExpression("could not be|failed|Not started")), QStringList());
        QVERIFY2(sim->requests().filter(commandFrame).isEmpty(), qPrintable(sim->requests().join(' ')));
    }

    // Every sync of the disk 8 s slower (a slow flash card): no command's frame and nothing on the
    // screen waits for it. The Machine bar's Start, pressed with the mouse, is at the PLC and the
    // header shows the machine running, as read, long before a save could be written; a Start
    // that a Stop pressed right after it overtook (its frame held at the link's door meanwhile)
    // is said at the press, and the header shows the machine stopped, as the PLC reads it.
    void noCommandWaitsForTheDisk_data()
    {
        QTest::addColumn<bool>("stopAfter");
        QTest::addColumn<QString>("runState");   // the header's, in the end
        QTest::newRow("machine start") << false << "running";
        QTest::newRow("start, then stop") << true << "stopped";
    }

    void noCommandWaitsForTheDisk()
    {
        QFETCH(bool, stopAfter);
        QFETCH(QString, runState);
        constexpr int syncMs = 8000;
        constexpr int boundMs = 3000;   // far below one sync
        if (!atRestOnTheManualTab())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(shown("runState"), QString("stopped"), kEndMs);
        const auto cleanUp = qScopeGuard([this] {
            hold(false);
            set_slow_sync_ms(0, std::string());
            QVERIFY(DiskAfterFrame::written(4 * syncMs));
            sim->set("RS020_0", 0);
            quietLink();
        });
        QVERIFY(DiskAfterFrame::written(kEndMs));
        sim->clearRequests();
        set_slow_sync_ms(syncMs, QDir(dirs->path()).canonicalPath().toStdString());
        if (stopAfter)
            hold(true);
        QElapsedTimer sincePress;
        mouseOn("startButton");
        sincePress.start();
        if (stopAfter) {
            QTest::qWait(200);
            mouseOn("stopButton");
            sincePress.start();
            hold(false);
            QTRY_VERIFY_WITH_TIMEOUT(!messageTexts().filter("Stop machine was pressed").isEmpty(), 4 * syncMs);
            QVERIFY2(sincePress.elapsed() < boundMs, qPrintable(QString::number(sincePress.elapsed())));
            QVERIFY2(sim->requests().filter("#WCSR02001").isEmpty(), qPrintable(sim->requests().join(' ')));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!sim->requests().filter("#WCSR02001").isEmpty(), 4 * syncMs);
            QVERIFY2(sincePress.elapsed() < boundMs, qPrintable(QString::number(sincePress.elapsed())));
        }
        QTRY_COMPARE_WITH_TIMEOUT(shown("runState"), runState, 4 * syncMs);
        QVERIFY2(sincePress.elapsed() < boundMs, qPrintable(QString::number(sincePress.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(!busyShown(), 4 * syncMs);
    }

    // An exception that leaves a command is said naming the command, and the command leaves
    // nothing of its own behind: a Start asked after it sees the Stops as they are.
    void aCommandThatThrowsIsNamed()
    {
        showTab(manualTab);
        machineAtRest();
        if (QTest::currentTestFailed())
            return;
        throwNext = true;
        mouseOn("readPositions");
        const QString said = QStringLiteral("Read positions failed: Caught standard exception: boom");
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains(said), kEndMs);
        QTRY_VERIFY_WITH_TIMEOUT(!busyShown(), kEndMs);
        QVERIFY(!throwNext);

        // Asked as the operator asks it, on the commands' thread where the throw was.
        showTab(productionTab);
        mouseOn("stopService");
        mouseOn("startService");
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains("Production started."), kEndMs);
        QVERIFY(messageTexts().filter("Not started").isEmpty());
        mouseOn("stopService");
        QTRY_VERIFY_WITH_TIMEOUT(!the_head->loops_running(), kEndMs);
        quietLink();
    }
};

QTEST_MAIN(TstScreenCommands)
#include "tst_screen_commands.moc"
