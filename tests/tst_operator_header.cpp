// The header and the message list: the link to the PLC, its lamps and words, the messages
// and the daily log, and texts from outside shown as they are.
#include "fixtures/operator_screen.h"

#include "app/disk_after.h"
#include "app/globals.h"
#include "app/qxmeat.h"
#include "fixtures/curl_handle.h"
#include "fixtures/head_watch.h"
#include "fixtures/log_buffer.h"
#include "fixtures/message_rows.h"
#include "fixtures/plc_sim.h"
#include "fixtures/prog_service.h"
#include "fixtures/screen_app.h"
#include "fixtures/screen_mouse.h"
#include "fixtures/screen_state.h"
#include "fixtures/slow_sync.h"
#include "fixtures/stamped_mouse.h"
#include "head/programming_client.h"
#include "head/qxhead.h"
#include "head/stop_flag.h"
#include "plc/plc.h"
#include "plc/qxplc.h"
#include "vision/eye.h"

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <atomic>
#include <future>
#include <memory>
#include <optional>

namespace {
// A read of DD00599 asked off the screen's thread, its answer begun at once and ended `answerMs`
// later at the simulator (no load makes it miss the link's first-byte wait and close the port by
// itself); waited for, and the simulator's mode undone, as it goes.
class ReadOnTheWire
{
public:
    ReadOnTheWire(PlcSim &sim, int answerMs) : sim(sim)
    {
        plc_written_hook = [out = out](const QByteArray &frame) {
            if (frame.startsWith("%01#RDD0059900599"))
                *out = true;
        };
        if (sim.mode("DD00599", "pieces", QString::number(answerMs / 2)))
            read = std::async(std::launch::async, [] { return the_plc->update_DD00599(); });
    }
    ~ReadOnTheWire()
    {
        plc_written_hook = nullptr;
        if (read.valid())
            read.wait();
        sim.mode("DD00599", "none");
    }
    ReadOnTheWire(const ReadOnTheWire &) = delete;
    ReadOnTheWire &operator=(const ReadOnTheWire &) = delete;

    // Whether its frame is on the wire, waited for within a bound.
    bool isOut() const
    {
        return read.valid() && QTest::qWaitFor([this] { return out->load(); }, 10000);
    }

private:
    PlcSim &sim;
    const std::shared_ptr<std::atomic<bool>> out = std::make_shared<std::atomic<bool>>(false);
    std::future<bool> read;
};
}

class TstOperatorHeader : public OperatorScreenSuite
{
    Q_OBJECT

    // Where the item is drawn: its centre in the window, found before clicks that must follow
    // each other closely.
    QPointF drawnCentre(const char *name)
    {
        QQuickItem *at = item(name);
        return at->mapToScene(QPointF(at->width() / 2, at->height() / 2));
    }

    // The port open, and the machine running or not as the PLC says, read.
    void machineRunning(bool running)
    {
        QVERIFY(sim->set("RS020_0", running));
        runStateRead();
    }

    // The run state read on an open port. This is set-up: when a loaded machine makes the
    // simulator miss the link's first-byte wait, the port closes as lost, and is opened again for
    // the read.
    void runStateRead()
    {
        for (int attempt = 1;; ++attempt) {
            openThePort();
            if (the_plc->update_RW0020())
                return;
            QVERIFY2(attempt < 3, "the simulator did not answer a read of RW0020");
        }
    }

private slots:
    void initTestCase() { setUpScreen(); }

    void loadsAsWindowWithoutWarnings()
    {
        QCOMPARE(screen->engine().rootObjects().size(), 1);
        QVERIFY(window());
        QVERIFY(window()->metaObject()->indexOfSignal("submitContact()") >= 0);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Texts from outside (settings, an error text, a refused profile name typed in) show as the
    // text they are, and the screen fetches nothing they name.
    void outsideTextsShowLiterally()
    {
        QObject *profileField = named("profileField");
        QVERIFY(profileField);
        profileField->setProperty("text", markup("/profile"));
        QVERIFY(QMetaObject::invokeMethod(named("switchButton"), "clicked"));
        // Refused before anyone is asked to create it.
        QVERIFY(!named("newProfileDialog")->property("visible").toBool());
        emit the_plc->errorFound(QStringLiteral("Caught standard exception: ") + markup("/error"));
        for (const char *path : {"/company", "/product", "/model", "/serial_port", "/profile", "/error"})
            QTRY_VERIFY2(!textsHolding(path).isEmpty(), path);
        expectNoFetchBut("/canary");

        // All six as they are, the refused profile name's markup included.
        QVERIFY(!textsHolding("Refused profile name \"" + markup("/profile") + "\"").isEmpty());
        const QList<QQuickItem *> shown = textsHolding("<img src=");
        QVERIFY(shown.size() >= 5);
        for (QQuickItem *text : shown)
            QVERIFY2(showsLiterally(text), qPrintable(text->property("text").toString()));
    }

    // Before the port opens the header shows the machine's values as unknown, whatever the
    // cache holds from the settings file or from a write that never reached the PLC.
    void headerUnknownWhileClosed()
    {
        QVERIFY(!the_plc->is_port_ready());
        QVERIFY(!the_plc->set_RW0010(0x21));
        QVERIFY(!the_plc->set_RW0020(1));
        QVERIFY(the_plc->get_RS010_5());
        for (const char *lamp : {"runState", "axisState", "doorState"})
            QCOMPARE(shown(lamp), QString("\u2014"));
        for (const char *count : {"totalPass", "totalFail", "jobCount"})
            QCOMPARE(named(count)->property("text").toString(), QString("\u2014"));
        QCOMPARE(named("linkState")->property("text").toString(), QString("PLC closed"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Open reads the machine once: the positions, the nozzle's included, the status and system
    // words and the outputs; the header then shows the machine's own values.
    void portOpensFromTheScreen()
    {
        QVERIFY(sim->set("DD00506", 321));
        QVERIFY(sim->set("RW0010", 0));
        QVERIFY(sim->set("RW0020", 0));
        QVERIFY(sim->set("YW0002", 0x8));
        QObject *portField = named("portField");
        QVERIFY(portField);
        portField->setProperty("text", sim->port());
        QVERIFY(QMetaObject::invokeMethod(named("openButton"), "clicked"));
        QTRY_VERIFY(the_plc->is_port_ready());
        QTRY_COMPARE(shown("doorState"), QString("closed"));
        QCOMPARE(shown("runState"), QString("stopped"));
        QCOMPARE(the_plc->get_DD00506(), qint16(321));
        QVERIFY(the_plc->get_YS002_3());
        QCOMPARE(named("linkState")->property("text").toString(), QString("PLC open"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The refresh loop, started on Open, brings the door and the run bit as the PLC changes them.
    void headerFollowsTheMachine()
    {
        QVERIFY(sim->set("RW0010", 0x20));
        QTRY_COMPARE_WITH_TIMEOUT(shown("doorState"), QString("open"), 15000);
        QVERIFY(sim->set("RW0020", 1));
        QTRY_COMPARE_WITH_TIMEOUT(shown("runState"), QString("running"), 15000);
        QVERIFY(sim->set("RW0010", 0));
        QVERIFY(sim->set("RW0020", 0));
        QTRY_COMPARE_WITH_TIMEOUT(shown("doorState"), QString("closed"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(shown("runState"), QString("stopped"), 15000);
        QCOMPARE(named("staleState")->property("text").toString(), QString());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A close that waits for a result the PLC has not taken needs the port open to write it:
    // while its notice shows, the header's Open takes the operator's click.
    void openWorksWhileTheCloseWaits()
    {
        closeThePort();
        const QString waiting = "Closing: A1 still holds a result the PLC has not taken; the port must be open to "
                                "write it (at most 60 s). Close again to quit at once.";
        QVERIFY(window()->setProperty("closingWait", waiting));
        QObject *notice = named("closingWait");
        QVERIFY(notice);
        QTRY_VERIFY(notice->property("visible").toBool());
        QVERIFY(!textsHolding(waiting).isEmpty());
        openThePort();
        QVERIFY(notice->property("visible").toBool());
        QVERIFY(window()->setProperty("closingWait", QString()));
        QTRY_VERIFY(!notice->property("visible").toBool());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A PLC that stops answering closes the port: the header says the link is lost and asks for
    // Open, the values are unknown again, the list explains the raw error; Open brings it back.
    void lostLinkAsksToPressOpen()
    {
        QCOMPARE(sim->command("mode * silent"), QString("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(named("linkState")->property("text").toString(),
                                  QString("PLC link lost \u2014 press Open"), 20000);
        for (const char *lamp : {"runState", "axisState", "doorState"})
            QCOMPARE(shown(lamp), QString("\u2014"));
        QVERIFY(messageTexts().contains("The link to the PLC was lost; press Open."));
        bool explained = false;
        for (const QJSValue &entry : messageEntries())
            if (entry.property("message").toString() == "Serial port read error: 12")
                explained = entry.property("plain").toString().contains("did not answer");
        QVERIFY(explained);

        QCOMPARE(sim->command("clear"), QString("ok"));
        click("openButton");
        QTRY_VERIFY(the_plc->is_port_ready());
        QTRY_COMPARE(shown("doorState"), QString("closed"));
        QCOMPARE(named("linkState")->property("text").toString(), QString("PLC open"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // One answer lost closes the port; one click on "Stop machine" opens it again, stops the
    // machine and says so; the port then stays open as after Open.
    void oneClickStopsTheMachineAfterTheLinkWasLost()
    {
        machineRunning(true);
        QTRY_COMPARE(shown("runState"), QString("running"));
        QCOMPARE(sim->command("mode RW0010 silent"), QString("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(named("linkState")->property("text").toString(),
                                  QString("PLC link lost \u2014 press Open"), 20000);
        QCOMPARE(sim->command("clear"), QString("ok"));
        QCOMPARE(sim->get("RS020_0"), qint16(1));
        QVERIFY(item("stopButton")->isEnabled());
        mouseOn("stopButton");
        QTRY_COMPARE_WITH_TIMEOUT(sim->get("RS020_0"), qint16(0), 10000);
        QTRY_VERIFY(the_plc->is_port_ready());
        QTRY_COMPARE(shown("runState"), QString("stopped"));
        QTRY_VERIFY(messageTexts().contains(QString("The PLC port %1 was opened again for Stop machine.").arg(sim->port())));
        QCOMPARE(named("linkState")->property("text").toString(), QString("PLC open"));
        QVERIFY(commandsEnded());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The header and the list name the port the link has open, as the link says: a port typed
    // and tried since, that did not open, is not it, even when the Stop opens the last one again.
    void thePortShownIsTheOneTheLinkHasOpen()
    {
        machineRunning(true);
        QTRY_COMPARE(shown("runState"), QString("running"));
        QCOMPARE(item("linkPort")->property("text").toString(), sim->port());
        const auto typedBack = qScopeGuard([this] { named("portField")->setProperty("text", sim->port()); });
        mouseOn("openButton");   // Close
        QTRY_VERIFY(!the_plc->is_port_ready());
        const QString other = dirs->path() + "/no-such-port";
        {
            TabShown settings(named("tabs"), settingsTab);
            typeInto("portField", other);
        }
        mouseOn("openButton");   // Open, which fails
        QTRY_COMPARE(named("linkState")->property("text").toString(), QString("PLC port could not be opened"));
        QCOMPARE(sim->get("RS020_0"), qint16(1));
        mouseOn("stopButton");
        QTRY_COMPARE_WITH_TIMEOUT(sim->get("RS020_0"), qint16(0), 10000);
        QTRY_VERIFY(the_plc->is_port_ready());
        QTRY_VERIFY2(messageTexts().contains(QString("Port %1 open.").arg(sim->port())),
                     qPrintable(messageTexts().join(" | ")));
        // Said as the Stop's frame has had its answer.
        QTRY_VERIFY(messageTexts().contains(QString("The PLC port %1 was opened again for Stop machine.").arg(sim->port())));
        // The typed port only in what its Open said.
        QCOMPARE(messageTexts().filter(other).size(), 1);
        QCOMPARE(named("linkState")->property("text").toString(), QString("PLC open"));
        QCOMPARE(item("linkPort")->property("text").toString(), sim->port());
        QVERIFY(commandsEnded());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A Stop clicked right after Close is sent, whatever was on the wire at the click: whether the
    // port is opened again for it is judged in its turn on the link, behind the Close.
    void aStopClickedRightAfterCloseIsSent_data()
    {
        QTest::addColumn<int>("answerMs");   // a read's answer ends this far after the Close; 0: no read
        QTest::addColumn<int>("gapMs");      // from Close to Stop; -1: once the port reads closed
        QTest::newRow("a read on the wire, Stop 20 ms after Close") << 80 << 20;
        QTest::newRow("a read on the wire, Stop once the port is closed") << 80 << -1;
        QTest::newRow("nothing on the wire, Stop 20 ms after Close") << 0 << 20;
        QTest::newRow("nothing on the wire, Stop once the port is closed") << 0 << -1;
    }

    void aStopClickedRightAfterCloseIsSent()
    {
        QFETCH(int, answerMs);
        QFETCH(int, gapMs);
        machineRunning(true);
        QTRY_VERIFY_WITH_TIMEOUT(!item("machineLink")->property("openBatch").toBool(), 20000);
        window()->grabWindow();
        const QPointF closeAt = drawnCentre("openButton");
        const QPointF stopAt = drawnCentre("stopButton");
        std::optional<ReadOnTheWire> read;
        if (answerMs > 0) {
            read.emplace(*sim, answerMs);
            QVERIFY(read->isOut());
        }
        sim->clearRequests();
        const int closedAt = mouse_clock_ms();
        stampedClick(window(), closeAt, closedAt);
        if (gapMs < 0)
            QTRY_VERIFY(!the_plc->is_port_ready());
        else
            QTest::qWait(gapMs);
        stampedClick(window(), stopAt, qMax(mouse_clock_ms(), closedAt + 1000));
        QTRY_VERIFY_WITH_TIMEOUT(sim->requests().filter("%01#WCSR02000").size() >= 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sim->get("RS020_0"), qint16(0), 10000);
        QTRY_VERIFY(the_plc->is_port_ready());
        QTRY_VERIFY2(messageTexts().contains(QString("The PLC port %1 was opened again for Stop machine.").arg(sim->port())),
                     qPrintable(messageTexts().join(" | ")));
        QVERIFY(commandsEnded());
        QVERIFY2(messageTexts().filter("Stop the machine failed").isEmpty(), qPrintable(messageTexts().join(" | ")));
        QCOMPARE(named("linkState")->property("text").toString(), QString("PLC open"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Close clicked right after "Stop machine", a read's answer on its way: the Stop's frame
    // reaches the PLC, once, and then the port is closed as the Close asked.
    void aCloseClickedRightAfterStopComesAfterItsFrame_data()
    {
        QTest::addColumn<int>("gapMs");   // from Stop to Close
        QTest::newRow("Close 0 ms after Stop") << 0;
        QTest::newRow("Close 20 ms after Stop") << 20;
    }

    void aCloseClickedRightAfterStopComesAfterItsFrame()
    {
        QFETCH(int, gapMs);
        machineRunning(true);
        QTRY_VERIFY_WITH_TIMEOUT(!item("machineLink")->property("openBatch").toBool(), 20000);
        window()->grabWindow();
        const QPointF closeAt = drawnCentre("openButton");
        const QPointF stopAt = drawnCentre("stopButton");
        ReadOnTheWire read(*sim, 80);
        QVERIFY(read.isOut());
        sim->clearRequests();
        const int stoppedAt = mouse_clock_ms();
        stampedClick(window(), stopAt, stoppedAt);
        if (gapMs > 0)
            QTest::qWait(gapMs);
        stampedClick(window(), closeAt, qMax(mouse_clock_ms(), stoppedAt + 1000));
        QVERIFY(commandsEnded());
        QCOMPARE(sim->requests().filter("%01#WCSR02000").size(), 1);
        QCOMPARE(sim->get("RS020_0"), qint16(0));
        QTRY_VERIFY(!the_plc->is_port_ready());
        QVERIFY(!the_plc->update_RW0010());
        QVERIFY(!the_plc->link_is_open());
        QTRY_COMPARE(named("linkState")->property("text").toString(), QString("PLC closed"));
        QVERIFY2(messageTexts().filter("Stop the machine failed").isEmpty(), qPrintable(messageTexts().join(" | ")));
        QVERIFY2(!messageTexts().contains("The link to the PLC was lost; press Open."),
                 qPrintable(messageTexts().join(" | ")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A Stop after whose last frame the machine still reads running: the header's run state says
    // "not stopped", on a red lamp, until the machine reads stopped or Stop or Start is pressed.
    void aStopThatDidNotStopShowsInTheHeader_data()
    {
        QTest::addColumn<QString>("until");
        QTest::newRow("the machine reads stopped") << "stopped";
        QTest::newRow("Stop pressed again") << "Stop";
        QTest::newRow("Start pressed") << "Start";
    }

    void aStopThatDidNotStopShowsInTheHeader()
    {
        QFETCH(QString, until);
        TabShown manual(named("tabs"), manualTab);   // the Machine bar's Start in sight
        machineRunning(true);
        QTRY_COMPARE(shown("runState"), QString("running"));
        const auto cleared = qScopeGuard([this] { sim->command("clear"); });
        // The PLC refuses every bit write: the machine keeps running.
        QCOMPARE(sim->command("mode WCSR error 42"), QString("ok"));
        mouseOn("stopButton");
        QTRY_VERIFY_WITH_TIMEOUT(!messageTexts().filter("the machine reads running.").isEmpty(), 10000);
        QTRY_COMPARE(shown("runState"), QString("not stopped"));
        QCOMPARE(item("runStateLamp")->property("color").value<QColor>(), QColor("red"));
        QCOMPARE(item("runStateText")->property("color").value<QColor>(), QColor("firebrick"));
        QVERIFY(commandsEnded());
        // A read that still says running changes nothing.
        QVERIFY(the_plc->update_RW0020());
        QCoreApplication::processEvents();
        QCOMPARE(shown("runState"), QString("not stopped"));

        QCOMPARE(sim->command("clear"), QString("ok"));
        if (until == "stopped") {
            QVERIFY(sim->set("RS020_0", 0));
            QTRY_COMPARE_WITH_TIMEOUT(shown("runState"), QString("stopped"), 10000);
        } else {
            // The press itself clears the word, before the PLC has answered: its write waits
            // here until the header has been looked at.
            std::atomic<bool> looked{false};
            rw_caller_hook = [&looked](const QByteArray &request) {
                while (request.startsWith("%01#WCSR020") && !looked)
                    QThread::msleep(1);
            };
            const auto unhooked = qScopeGuard([&looked] {
                looked = true;
                rw_caller_hook = nullptr;
            });
            mouseOn(until == "Stop" ? "stopButton" : "startButton");
            QCOMPARE(shown("runState"), QString("running"));
            looked = true;
            QVERIFY(commandsEnded());
        }
        // Running again: the Stop that did not stop is no longer the latest word.
        QVERIFY(sim->set("RS020_0", 1));
        QVERIFY(the_plc->update_RW0020());
        QTRY_COMPARE(shown("runState"), QString("running"));
        QVERIFY(item("runStateLamp")->property("color").value<QColor>() != QColor("red"));
        mouseOn("stopButton");
        QTRY_COMPARE_WITH_TIMEOUT(shown("runState"), QString("stopped"), 10000);
        QVERIFY(commandsEnded());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A Stop whose read-back is not understood (the PLC's own answer comes late, behind another
    // command's), and the Machine bar's Start pressed before the Stop's outcome has come: the
    // machine runs, as it was asked last. The Stop's outcome is not the latest word: the header
    // says "running", not "not stopped" in red.
    void aStartPressedBeforeAStopsOutcomeIsTheLatestWord()
    {
        TabShown manual(named("tabs"), manualTab);   // the Machine bar's Start in sight
        machineRunning(true);
        QTRY_COMPARE(shown("runState"), QString("running"));
        const auto cleared = qScopeGuard([this] {
            sim->command("clear");
            sim->set("RS020_0", 0);
        });
        // Its own answer 700 ms late: each read-back after the first waits for it, well within the
        // hold after a reply not understood, so the Stop's outcome comes after the Start's click.
        QVERIFY(sim->mode("RCCR", "other_late", "700"));
        mouseOn("stopButton");
        mouseOn("startButton");
        QTRY_VERIFY_WITH_TIMEOUT(!messageTexts().filter("Stop sent;").isEmpty(), 20000);
        QCOMPARE(sim->command("clear"), QString("ok"));
        QVERIFY(commandsEnded());
        QCOMPARE(sim->get("RS020_0"), qint16(1));
        // Read running (again, should a loaded machine have lost the port meanwhile).
        for (int attempt = 1;; ++attempt) {
            runStateRead();
            if (QTest::qWaitFor([this] { return shown("runState") == "running" || !the_plc->is_port_ready(); }, 10000)
                && the_plc->is_port_ready())
                break;
            QVERIFY2(attempt < 3 && !the_plc->is_port_ready(), qPrintable("the header shows " + shown("runState")));
        }
        QVERIFY(item("runStateLamp")->property("color").value<QColor>() != QColor("red"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Newest first, a repeat folded into a count, a raw code explained, errors counted until
    // marked read; Clear empties the list.
    void messagesFoldAndExplain()
    {
        click("clearMessages");
        QCOMPARE(messageEntries().size(), 0);
        for (int i = 0; i < 3; ++i)
            emit the_eye->errorFound(QStringLiteral("Failed to operate camera."));
        emit the_plc->errorFound(QStringLiteral("Serial port open error: 2"));
        const QList<QJSValue> entries = messageEntries();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].property("message").toString(), QString("Serial port open error: 2"));
        QVERIFY(entries[0].property("plain").toString().contains("in use by another program"));
        QCOMPARE(entries[1].property("message").toString(), QString("Failed to operate camera."));
        QCOMPARE(entries[1].property("repeats").toInt(), 3);
        QCOMPARE(entries[1].property("plain").toString(), QString());
        QCOMPARE(entries[1].property("severity").toString(), QString("error"));
        QCOMPARE(named("unreadErrors")->property("text").toString(), QString("4 unread error(s)"));
        click("unreadErrors");
        QCOMPARE(named("unreadErrors")->property("text").toString(), QString("0 unread error(s)"));
        click("clearMessages");
        QCOMPARE(messageEntries().size(), 0);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A message folded into a count shows when it came first as well as when it came last.
    void aFoldedMessageShowsItsFirstAndNewestTime()
    {
        click("clearMessages");
        const QString text = QStringLiteral("Failed to operate camera.");
        emit the_eye->errorFound(text);
        QCOMPARE(messageEntries().size(), 1);
        const QString first = messageEntries().first().property("when").toString();
        QTRY_VERIFY_WITH_TIMEOUT(QTime::currentTime().toString("HH:mm:ss") != first, 3000);
        emit the_eye->errorFound(text);
        emit the_eye->errorFound(text);
        const QList<QJSValue> entries = messageEntries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].property("repeats").toInt(), 3);
        const QString newest = entries[0].property("when").toString();
        QVERIFY(newest != first);

        auto *list = qobject_cast<QQuickItem *>(named("messages"));
        QMap<QString, QList<QQuickItem *>> cells;
        QTRY_VERIFY((cells = message_cells(list, {"messageTime", "messageFirst"})).value("messageFirst").size() == 1);
        QCOMPARE(cells["messageTime"].first()->property("text").toString(), newest);
        QCOMPARE(cells["messageFirst"].first()->property("text").toString(), "first at " + first);
        click("clearMessages");
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A Reset, once its command has ended, and a Close of the port are each said in the list
    // as information.
    void resetAndCloseAreSaid_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("said");
        QTest::newRow("reset") << "resetButton" << "resetConfirm"
                               << "Reset done: the PLC aborts any move or sequence in progress and clears the failure "
                                  "flag.";
        QTest::newRow("close") << "openButton" << "" << "Port %1 closed.";
    }

    void resetAndCloseAreSaid()
    {
        QFETCH(QString, press);
        QFETCH(QString, dialog);
        QFETCH(QString, said);
        machineRunning(false);   // a running machine refuses Reset
        TabShown shown(named("tabs"), manualTab);
        said = said.arg(named("portField")->property("text").toString());
        mouseOn(press);
        if (!dialog.isEmpty()) {
            QTRY_VERIFY(okOf(qPrintable(dialog)));
            mouseOn(okOf(qPrintable(dialog)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains(said), 15000);
        for (const QJSValue &entry : messageEntries())
            if (entry.property("message").toString() == said)
                QCOMPARE(entry.property("severity").toString(), QString("info"));
        QVERIFY(commandsEnded());
        openThePort();
        QCOMPARE(screen->warnings(), QStringList());
    }

    // One click on the header's Stop reaches the PLC whatever dialog, list or tip is open over
    // the screen, the machine running; what it interrupts closes, and a confirmation's command
    // never runs. Each opened with the mouse as the operator opens it: a confirmation's button,
    // the new profile's Switch after a new name, a combo box (the socket's once a site is
    // chosen), the pointer resting on the port field.
    void theHeadersStopWorksOverEveryPopup_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("popup");        // its objectName; empty for a combo box's list
        QTest::addColumn<QString>("itsCommand");   // the frame of what accepting it writes
        QTest::newRow("reset's confirmation") << int(manualTab) << "resetButton" << "resetConfirm" << "#WCSR02021";
        QTest::newRow("home's confirmation") << int(manualTab) << "homeButton" << "homeConfirm" << "#WCSR05001";
        QTest::newRow("new profile") << int(settingsTab) << "switchButton" << "newProfileDialog" << "";
        QTest::newRow("the port's tip") << int(settingsTab) << "portField" << "portToolTip" << "";
        for (const auto &[tab, combo] : {std::pair<int, const char *>{manualTab, "teachSite"},
                                         {manualTab, "teachSocket"},
                                         {kCameraTab, "calibrationSite"},
                                         {kCameraTab, "calibrationSocket"},
                                         {ioTab, "bitsFamily"},
                                         {settingsTab, "profileList"},
                                         {settingsTab, "profileMode"}})
            QTest::newRow(qPrintable(QStringLiteral("%1's list").arg(combo))) << tab << combo << "" << "";
    }

    void theHeadersStopWorksOverEveryPopup()
    {
        QFETCH(int, tab);
        QFETCH(QString, opener);
        QFETCH(QString, popup);
        QFETCH(QString, itsCommand);
        machineRunning(true);
        QTRY_COMPARE(shown("runState"), QString("running"));
        TabShown showing(named("tabs"), tab);
        const QString profile = the_meat->getMeat();
        if (opener == "switchButton")
            typeInto("profileField", "Brandnew");
        if (opener == "calibrationSocket")
            chooseEntry("calibrationSite", "A1");
        QObject *shown = popup.isEmpty() ? item(opener)->property("popup").value<QObject *>() : named(qPrintable(popup));
        QVERIFY(shown);
        const int chosen = item(opener)->property("currentIndex").toInt();
        if (opener == "portField") {
            const QPoint at = seenCentre(item(opener));
            QTest::mouseMove(window(), at - QPoint(0, 40));
            QTest::mouseMove(window(), at);
        } else {
            mouseOn(opener);
        }
        QTRY_VERIFY(shown->property("opened").toBool());

        sim->clearRequests();
        mouseOn("stopButton");
        QTRY_VERIFY_WITH_TIMEOUT(!sim->requests().filter("#WCSR02000").isEmpty(), 10000);
        QTRY_VERIFY(!shown->property("visible").toBool());
        QVERIFY(commandsEnded());
        QCoreApplication::processEvents();
        if (!itsCommand.isEmpty())
            QVERIFY2(sim->requests().filter(itsCommand).isEmpty(), qPrintable(sim->requests().join(" ")));
        QCOMPARE(the_meat->getMeat(), profile);
        QCOMPARE(item(opener)->property("currentIndex").toInt(), chosen);
        if (opener == "switchButton")
            typeInto("profileField", "");
        if (opener == "calibrationSocket")
            chooseEntry("calibrationSite", "All sites");
        QTest::mouseMove(window(), QPoint(1, 1));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The box a failed vision request shows (Locate with no vision service) holds back no click
    // on the header's Stop: one click reaches the PLC while the box is shown, and closes the box
    // as it closes every dialog it interrupts.
    void theHeadersStopWorksOverTheVisionFailureBox()
    {
        machineRunning(true);
        TabShown showing(named("tabs"), kCameraTab);
        // The real box, not the test's line on stderr.
        qunsetenv("KR71_NO_BOXES");
        const auto boxesBack = qScopeGuard([] { qputenv("KR71_NO_BOXES", "1"); });
        QPointer<QMessageBox> box;
        bool found = false, clicked = false, reached = false, ended = false, closedByStop = false;
        int looks = 0;
        // Looks from the event loop, which a box that waits for its answer runs itself.
        QTimer look;
        look.setInterval(20);
        connect(&look, &QTimer::timeout, this, [&] {
            if (!found) {
                for (QWidget *shown : QApplication::topLevelWidgets())
                    if (auto *one = qobject_cast<QMessageBox *>(shown); one && one->isVisible())
                        box = one;
                found = box;
                return;
            }
            if (!clicked) {
                clicked = true;
                sim->clearRequests();
                mouseOn("stopButton");
                return;
            }
            reached = reached || !sim->requests().filter("#WCSR02000").isEmpty();
            if (ended)
                return;
            // Answered here only when the Stop left it open, so that the case ends.
            if (!box || !box->isVisible()) {
                ended = closedByStop = true;
            } else if (++looks > 100) {
                ended = true;
                box->done(QMessageBox::Ok);
            }
        });
        look.start();
        mouseOn("locate");
        QTRY_VERIFY_WITH_TIMEOUT(ended && (!box || !box->isVisible()), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(reached, "the click on Stop did not reach the PLC", 10000);
        QVERIFY2(closedByStop, "the click on Stop left the box open");
        QVERIFY(commandsEnded());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The header's Stop stops the machine, the Production tab's ends production: each says
    // what it stops, and a press of either is in the daily log.
    void eachStopSaysWhatItStops_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("the machine's") << "stopButton" << "Stop machine" << "Stop the machine pressed.";
        QTest::newRow("production's") << "stopService" << "Stop production" << "Stop production pressed.";
    }

    void eachStopSaysWhatItStops()
    {
        QFETCH(QString, button);
        QFETCH(QString, text);
        QFETCH(QString, logged);
        openThePort();
        // The reads after Open have said their end: nothing of theirs comes after this case.
        QTRY_VERIFY_WITH_TIMEOUT(!item("machineLink")->property("openBatch").toBool(), 20000);
        TabShown shown(named("tabs"), productionTab);
        QCOMPARE(item(button)->property("text").toString(), text);
        // Production's Stop has something to stop only while production runs.
        CurlHandle curl;
        ProgService service;
        const bool production = button == "stopService";
        if (production) {
            QVERIFY(service.start());
            mouseOn("startService");
            QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains("Production started."), 20000);
        }
        LogBuffer log;
        mouseOn(button);
        QTRY_COMPARE(linesOf(log, logged).size(), 1);
        QVERIFY(commandsEnded());
        if (production)
            for (int worker = 0; worker < 5; ++worker)
                QVERIFY(loop_ended(the_head, worker));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Two clicks on the header's Stop, the second within the double-click interval or past it:
    // each is a Stop of its own, sent and logged.
    void eachClickOnStopIsAStop_data()
    {
        QTest::addColumn<int>("gapMs");   // from the first press to the second
        QTest::newRow("0.15 s apart") << 150;
        QTest::newRow("0.25 s apart") << 250;
        QTest::newRow("0.35 s apart") << 350;
        QTest::newRow("0.6 s apart") << 600;
    }

    void eachClickOnStopIsAStop()
    {
        QFETCH(int, gapMs);
        machineRunning(true);
        QTRY_VERIFY_WITH_TIMEOUT(!item("machineLink")->property("openBatch").toBool(), 20000);
        QQuickItem *stop = item("stopButton");
        window()->grabWindow();
        const QPointF at = stop->mapToScene(QPointF(stop->width() / 2, stop->height() / 2));
        sim->clearRequests();
        LogBuffer log;
        const int first = mouse_clock_ms();
        stampedClick(window(), at, first);
        stampedClick(window(), at, first + gapMs);
        QTRY_COMPARE_WITH_TIMEOUT(linesOf(log, "Stop the machine pressed.").size(), 2, 20000);
        QVERIFY(commandsEnded());
        QCOMPARE(linesOf(log, "Stop the machine pressed.").size(), 2);
        QVERIFY2(sim->requests().filter("%01#WCSR02000").size() >= 2, qPrintable(sim->requests().join(" ")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Below the header a dialog's shade takes the press: a button of the page under it does
    // nothing, and the dialog closes unanswered.
    void aPressUnderADialogsShadeOnlyClosesIt()
    {
        machineRunning(false);
        TabShown showing(named("tabs"), manualTab);
        QObject *dialog = named("resetConfirm");
        mouseOn("resetButton");
        QTRY_VERIFY(dialog->property("opened").toBool());
        sim->clearRequests();
        mouseOn("startButton");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(commandsEnded());
        QCoreApplication::processEvents();
        QVERIFY2(sim->requests().filter(QRegularExpression("#WCSR020[02]1")).isEmpty(), qPrintable(sim->requests().join(" ")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A contact that fails keeps the profile: the list says so and not "Profile reloaded".
    void failedContactIsNotCalledAReload()
    {
        connect(window(), SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
        click("clearMessages");
        click("contactButton");
        QTRY_COMPARE(messageTexts(), QStringList{"Failed to contact TQ8R5M"});
        QVERIFY(!messageEntries().first().property("plain").toString().isEmpty());
        disconnect(window(), SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A contact that fails says beside "Failed to contact TQ8R5M" what the programming service
    // did: answered with an error status, did not answer, or answered something unreadable.
    void aFailedContactSaysWhatTheServiceDid_data()
    {
        QTest::addColumn<int>("status");   // of the service's answer; 0: no service listens
        QTest::addColumn<qint64>("size");  // of a made answer, when not 0
        QTest::addColumn<QString>("plain");
        QTest::newRow("error status") << 500 << qint64(0) << "The programming service answered with error status 500.";
        QTest::newRow("no service") << 0 << qint64(0) << "The programming service did not answer.";
        QTest::newRow("answer too large")
            << 200 << kMaxReplyBytes + 1
            << "The programming service answered something unreadable: an answer too large.";
    }

    void aFailedContactSaysWhatTheServiceDid()
    {
        QFETCH(int, status);
        QFETCH(qint64, size);
        QFETCH(QString, plain);
        CurlHandle curl;
        ProgService service;
        const QString conf = QStringLiteral("/api/v1/json/device/conf");
        if (status > 0) {
            QVERIFY(service.start());
            QVERIFY(size > 0 ? service.setMadeReply(conf, size) : service.setReply(conf, status, "{}"));
        }
        showTab(settingsTab);
        if (!messageTexts().isEmpty())
            mouseOn("clearMessages");
        connect(window(), SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
        mouseOn("contactButton");
        disconnect(window(), SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
        QTRY_COMPARE_WITH_TIMEOUT(messageTexts(), QStringList{"Failed to contact TQ8R5M"}, 20000);
        QCOMPARE(messageEntries().first().property("plain").toString(), plain);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Camera failures land in the screen's message list, newest first.
    void cameraErrorsAreListed()
    {
        QObject *list = named("messages");
        QVERIFY(list);
        const int before = list->property("count").toInt();
        emit the_eye->errorFound(QStringLiteral("Failed to operate camera."));
        QCOMPARE(list->property("count").toInt(), before + 1);
        QObject *model = list->property("model").value<QObject *>();
        QJSValue first;
        QVERIFY(QMetaObject::invokeMethod(model, "get", Q_RETURN_ARG(QJSValue, first), Q_ARG(int, 0)));
        QCOMPARE(first.property("message").toString(), QString("Failed to operate camera."));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Stop on the Production tab, production running, ends its loops and the refresh loop; the
    // header goes on following the door, the run state and the PLC's words, and Open (which
    // cannot restart the stopped loop) brings the words the PLC holds now.
    void headerFollowsTheMachineAfterStop()
    {
        CurlHandle curl;
        ProgService service;
        QVERIFY(service.start());
        TabShown shown(named("tabs"), productionTab);
        for (const char *word : {"RW0010", "RW0011", "RW0020"})
            QVERIFY(sim->set(word, 0));
        QVERIFY(clickOn(window(), "startService"));
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains("Production started."), 20000);
        QVERIFY(clickOn(window(), "stopService"));
        for (int worker = 0; worker < 5; ++worker)
            QVERIFY(loop_ended(the_head, worker));
        QVERIFY(sim->set("RW0010", 0x20));
        QTRY_COMPARE_WITH_TIMEOUT(this->shown("doorState"), QString("open"), 20000);
        QVERIFY(sim->set("RW0020", 1));
        QTRY_COMPARE_WITH_TIMEOUT(this->shown("runState"), QString("running"), 20000);
        QVERIFY(sim->set("RW0020", 0));
        QTRY_COMPARE_WITH_TIMEOUT(this->shown("runState"), QString("stopped"), 20000);

        QVERIFY(clickOn(window(), "openButton"));   // Close
        QTRY_VERIFY(!the_plc->is_port_ready());
        QVERIFY(sim->set("RW0011", 0x0004));
        QVERIFY(clickOn(window(), "openButton"));   // Open
        QTRY_VERIFY(the_plc->is_port_ready());
        QTRY_COMPARE(item("plcWord_RW0010")->property("text").toString(), QString("0x0020"));
        QTRY_COMPARE(item("plcWord_RW0011")->property("text").toString(), QString("0x0004"));
        QVERIFY(sim->set("RW0010", 0));
        QTRY_COMPARE_WITH_TIMEOUT(this->shown("doorState"), QString("closed"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(item("plcWord_RW0010")->property("text").toString(), QString("0x0000"), 20000);
        QVERIFY(sim->set("RW0011", 0));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A word the PLC refused at Open shows a dash, not the settings file's value; once it can be
    // read, the header shows it.
    void headerWordsShowOnceRead()
    {
        closeThePort();
        QVERIFY(sim->set("RW0010", 0x20));
        QVERIFY(sim->mode("RCCR", "error", "41"));
        QVERIFY(clickOn(window(), "openButton"));
        QTRY_VERIFY(the_plc->is_port_ready());
        QCOMPARE(shown("doorState"), QString("\u2014"));
        QCOMPARE(item("plcWord_RW0010")->property("text").toString(), QString("\u2014"));
        QVERIFY(sim->mode("RCCR", "none"));
        QTRY_COMPARE_WITH_TIMEOUT(shown("doorState"), QString("open"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(item("plcWord_RW0010")->property("text").toString(), QString("0x0020"), 20000);
        QVERIFY(sim->set("RW0010", 0));
        QTRY_COMPARE_WITH_TIMEOUT(shown("doorState"), QString("closed"), 20000);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // On a line whose data-register reads fail, each failure holding the line a while, and the
    // refresh loop's reads of the counters failing in turn, whether from Open on or from later:
    // the reads after Open end at their first failure and say that the machine's state could not
    // be read, and the screen goes on reading the header's words meanwhile, so that the header
    // follows the machine and never shows its words as not current.
    void aFailingDataRegisterKeepsNoHeaderWordWaiting_data()
    {
        QTest::addColumn<bool>("failingAtOpen");
        QTest::newRow("from Open on") << true;
        QTest::newRow("after Open") << false;
    }

    void aFailingDataRegisterKeepsNoHeaderWordWaiting()
    {
        QFETCH(bool, failingAtOpen);
        closeThePort();
        quietLink();
        stop_flag = 0;   // as at start-up: Open starts the refresh loop
        TabShown shownTab(named("tabs"), productionTab);
        QVERIFY(sim->set("RW0010", 0));
        QVERIFY(sim->set("RW0020", 0));
        // The data registers the screen's own reads asked for before their first batch ended.
        QThread *const screenReads = the_head->worker(6)->thread();
        std::atomic<bool> batchEnded{false};
        std::atomic<int> asked{0};
        rw_caller_hook = [&](const QByteArray &frame) {
            if (!batchEnded && QThread::currentThread() == screenReads && frame.contains("#RDD"))
                ++asked;
        };
        const QMetaObject::Connection ended = connect(the_head, &QxHead::screen_read, this, [&] { batchEnded = true; });
        const auto restore = qScopeGuard([&] {
            disconnect(ended);
            rw_caller_hook = nullptr;
            sim->mode("RDD", "none");
            quietLink();
        });
        const QString port = sim->port();
        if (failingAtOpen) {
            QVERIFY(sim->mode("RDD", "garbage"));
            openThePort();
            const QString failed = QStringLiteral("The machine's state could not be read after opening %1.").arg(port);
            QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains(failed), 60000);
            QCOMPARE(asked.load(), 1);
        } else {
            openThePort();
            QTRY_VERIFY_WITH_TIMEOUT(!item("machineLink")->property("openBatch").toBool(), 20000);
            QVERIFY(messageTexts().contains(QStringLiteral("Port %1 open.").arg(port)));
            QVERIFY(sim->mode("RDD", "garbage"));
        }

        // The machine changes; every state the two lamps show meanwhile is looked at.
        QStringList seen;
        const auto follows = [&](const char *lamp, const QString &state) {
            return QTest::qWaitFor([&] {
                const QString now = QStringLiteral("door %1, machine %2").arg(shown("doorState"), shown("runState"));
                if (seen.isEmpty() || seen.last() != now)
                    seen << now;
                return shown(lamp) == state;
            }, 20000);
        };
        QVERIFY(follows("doorState", "closed"));
        for (int round = 0; round < 2; ++round) {
            QVERIFY(sim->set("RW0010", 0x20));
            QVERIFY(follows("doorState", "open"));
            QVERIFY(sim->set("RW0020", 1));
            QVERIFY(follows("runState", "running"));
            QVERIFY(sim->set("RW0010", 0));
            QVERIFY(follows("doorState", "closed"));
            QVERIFY(sim->set("RW0020", 0));
            QVERIFY(follows("runState", "stopped"));
        }
        QVERIFY2(seen.filter(QStringLiteral("\u2014")).isEmpty(), qPrintable(seen.join("; ")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The header's words keep their own pace while every data-register read is garbled (each
    // failure holding the line a while), the refresh loop's, the shown tab's and, while
    // production runs, the sites' alike: looked at for well past the age at which a value stops
    // counting as current, the run state, the axis and the door never show a dash.
    void theHeadersWordsKeepTheirPaceWhileOtherReadsFail_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("production");
        QTest::newRow("Production tab") << int(productionTab) << false;
        QTest::newRow("Manual tab") << int(manualTab) << false;
        QTest::newRow("production running") << int(productionTab) << true;
    }

    void theHeadersWordsKeepTheirPaceWhileOtherReadsFail()
    {
        QFETCH(int, tab);
        QFETCH(bool, production);
        CurlHandle curl;
        ProgService service;
        closeThePort();
        quietLink();
        stop_flag = 0;   // as at start-up: Open starts the refresh loop
        TabShown shownTab(named("tabs"), tab);
        QVERIFY(sim->set("RW0010", 0x20));
        QVERIFY(sim->set("RW0020", 1));
        const auto restore = qScopeGuard([&] {
            sim->mode("RDD", "none");
            sim->command("pace off");
            if (production) {
                the_head->stop_srv();
                for (int worker = 0; worker < 5; ++worker)
                    loop_ended(the_head, worker);
            }
            for (const char *site : {"A1", "A2", "B1", "B2"})
                sim->command(QStringLiteral("site %1 auto 15 0").arg(site));
            quietLink();
            sim->set("RW0010", 0);
            sim->set("RW0020", 0);
            for (const char *word : {"RW0025", "RW0026", "RW0027", "RW0028"})
                sim->set(word, 0);
        });
        openThePort();
        QTRY_VERIFY_WITH_TIMEOUT(!item("machineLink")->property("openBatch").toBool(), 20000);
        if (production) {
            QVERIFY(service.start());
            for (const char *site : {"A1", "A2", "B1", "B2"}) {
                QVERIFY(service.setSite(site, "run_ms=0"));
                QCOMPARE(sim->command(QStringLiteral("site %1 auto 15 100 1000").arg(site)), QString("ok"));
            }
            QVERIFY(QMetaObject::invokeMethod(the_head, "start_srv"));
            QTRY_VERIFY_WITH_TIMEOUT(!service.requests().filter("/run/").isEmpty(), 20000);
        }
        // At the pace of the wire, where each failure holds the line longest.
        QCOMPARE(sim->command("pace on"), QString("ok"));
        QVERIFY(sim->mode("RDD", "garbage"));
        const int staleMs = named("machineLink")->property("staleMs").toInt();
        QVERIFY(staleMs > 0);
        QElapsedTimer watched;
        watched.start();
        QStringList dashes;
        double oldest = 0;   // the largest age of a header word seen
        while (watched.elapsed() < 4 * staleMs) {
            for (const char *lamp : {"runState", "axisState", "doorState"})
                if (shown(lamp) == QStringLiteral("\u2014"))
                    dashes << QStringLiteral("%1 at %2 ms").arg(lamp).arg(watched.elapsed());
            for (const char *word : {"RW0010", "RW0020"})
                oldest = qMax(oldest, the_head->read_age(word));
            QTest::qWait(100);
        }
        QVERIFY2(dashes.isEmpty(), qPrintable(dashes.join("; ")));
        // Read ahead of the failing reads, a word is never near the age at which it stops counting
        // (behind them, it comes close to it, and now and then past it).
        QVERIFY2(oldest < staleMs - 1000, qPrintable(QStringLiteral("a header word got %1 ms old").arg(oldest)));
        QCOMPARE(shown("runState"), QString("running"));
        QCOMPARE(shown("doorState"), QString("open"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The PLC's error answer to the status word's read reaches the message list once, however
    // often the refresh loop and the header read the word meanwhile.
    void anErrorAnswerToAReadIsSaidOnce()
    {
        openThePort();
        QTRY_COMPARE_WITH_TIMEOUT(shown("doorState"), QString("closed"), 20000);
        const QString said = QStringLiteral("The PLC refused the read of RW0010 (error 41).");
        QVERIFY(sim->mode("RW0010", "error", "41"));
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains(said), 20000);
        sim->clearRequests();
        QTRY_VERIFY_WITH_TIMEOUT(sim->requests().filter("RCCR00100010").size() >= 3, 30000);
        QVERIFY(sim->mode("RW0010", "none"));
        int entries = 0;
        for (const QJSValue &entry : messageEntries())
            if (entry.property("message").toString() == said)
                entries += entry.property("repeats").toInt();
        QCOMPARE(entries, 1);
        QTRY_COMPARE_WITH_TIMEOUT(shown("doorState"), QString("closed"), 20000);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A port that could not be opened is said to be so, with the reason, not called a lost link;
    // the Open button stays where it is whatever the header says beside or below it.
    void aPortThatDidNotOpenIsNotALostLink()
    {
        closeThePort();
        messagesOfThisCase = 0;   // the close is said: only what Open says counts here
        QQuickItem *open = item("openButton");
        const QPointF at = open->mapToScene(QPointF());
        named("portField")->setProperty("text", dirs->path() + "/no-such-port");
        QVERIFY(clickOn(window(), "openButton"));
        QTRY_VERIFY2(named("linkState")->property("text").toString().contains("could not be opened"),
                     qPrintable(named("linkState")->property("text").toString()));
        const QString said = named("linkState")->property("text").toString();
        const QString why = named("linkReason")->property("text").toString();
        QVERIFY2(!said.contains("lost"), qPrintable(said));
        QVERIFY2(why.contains("does not exist"), qPrintable(why));
        // One message for one failure, in words, not the port's error number.
        QCoreApplication::processEvents();
        QCOMPARE(messageTexts(), QStringList{"PLC port " + dirs->path() + "/no-such-port could not be opened: the "
                                             "serial port does not exist: check its name and the cable or adapter."});
        QCOMPARE(open->mapToScene(QPointF()), at);

        named("portField")->setProperty("text", sim->port());
        QVERIFY(clickOn(window(), "openButton"));
        QTRY_VERIFY(the_plc->is_port_ready());
        QCOMPARE(named("linkState")->property("text").toString(), QString("PLC open"));
        QCOMPARE(open->mapToScene(QPointF()), at);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Every sync of the disk 8 s slower (a slow flash card), and the machine changed since the
    // port was last open, so that the reads after Open have many new values to save: Open says
    // the port open as it opens, before the machine's state has been read at the line's pace,
    // and the header and the Production tab show what was read, long before one save could be
    // written.
    void openWaitsForNoSave()
    {
        constexpr int syncMs = 8000;
        constexpr int boundMs = 3000;   // far below one sync
        quietLink();
        closeThePort();
        QVERIFY(sim->set("RW0010", 0x20));
        QVERIFY(sim->set("RW0020", 1));
        QVERIFY(sim->set("DD12067", 77));
        for (int r = 12070; r <= 12101; ++r)
            QVERIFY(sim->set(QString("DD%1").arg(r), 500 + r - 12070));
        const auto cleanUp = qScopeGuard([this] {
            set_slow_sync_ms(0, std::string());
            QVERIFY(DiskAfterFrame::written(4 * syncMs));
            sim->set("RW0010", 0);
            sim->set("RW0020", 0);
            sim->set("DD12067", 0);
        });
        QVERIFY(DiskAfterFrame::written(20000));
        set_slow_sync_ms(syncMs, QDir(dirs->path()).canonicalPath().toStdString());
        TabShown tab(named("tabs"), productionTab);
        named("portField")->setProperty("text", sim->port());
        QElapsedTimer sincePress;
        QVERIFY(clickOn(window(), "openButton"));
        sincePress.start();
        const QString open = QString("Port %1 open.").arg(sim->port());
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains(open), 4 * syncMs);
        QVERIFY2(item("machineLink")->property("openBatch").toBool(), qPrintable(QString::number(sincePress.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(shown("doorState"), QString("open"), 4 * syncMs);
        QTRY_COMPARE_WITH_TIMEOUT(shown("runState"), QString("running"), 4 * syncMs);
        QTRY_COMPARE_WITH_TIMEOUT(item("jobCount")->property("text").toString(), QString("77"), 4 * syncMs);
        QVERIFY2(sincePress.elapsed() < boundMs, qPrintable(QString::number(sincePress.elapsed())));
    }

    // Open starts the refresh loop, whose first round comes two seconds later: the header does
    // not call its values "not refreshed" meanwhile.
    void openDoesNotFlashNotRefreshed()
    {
        quietLink();
        closeThePort();
        QTRY_VERIFY_WITH_TIMEOUT(!named("machineLink")->property("refreshing").toBool(), 20000);
        stop_flag = 0;   // as at start-up: no loop runs and none was stopped, so Open starts one
        QQuickItem *stale = item("staleState");
        QSignalSpy shows(stale, SIGNAL(textChanged(QString)));
        QSignalSpy rounds(the_head, &QxHead::indexChanged);
        QVERIFY(clickOn(window(), "openButton"));
        QTRY_VERIFY(the_plc->is_port_ready());
        QVERIFY(rounds.wait(20000));
        QCOMPARE(stale->property("text").toString(), QString());
        QCOMPARE(shows.count(), 0);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Time, severity and count stand in columns of their own, the same in every row, whatever
    // the text, its severity or its count; the texts start one under the other.
    void messageColumnsLineUp()
    {
        auto *list = qobject_cast<QQuickItem *>(named("messages"));
        QObject *store = message_store(list);
        QVERIFY(store);
        QVERIFY(QMetaObject::invokeMethod(store, "clear"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);   // the old rows
        const QString longer = "A rather longer message, which also came three times in a row.";
        QVERIFY(report_messages(store, {{"A short one.", "info"}, {"Serial port open error: 2", "error"},
                                        {longer, "warning"}, {longer, "warning"}, {longer, "warning"},
                                        {"Mm.", "error"}}));
        // A message from elsewhere may come in between: every row shown must line up.
        QTRY_VERIFY(list->property("count").toInt() >= 4);

        const QStringList names{"messageTime", "messageSeverity", "messageRepeats", "messageText"};
        QTRY_VERIFY(message_cells(list, names).value("messageText").size() >= 4);
        QMap<QString, QList<qreal>> columns;   // column name -> its x in each row shown
        const QMap<QString, QList<QQuickItem *>> cells = message_cells(list, names);
        for (const QString &name : names)
            for (QQuickItem *cell : cells[name])
                columns[name] << cell->mapToItem(list, QPointF(0, 0)).x();
        for (const QString &name : names) {
            QCOMPARE(columns[name].size(), cells["messageText"].size());
            for (qreal x : columns[name])
                QVERIFY2(qAbs(x - columns[name].first()) < 0.5, qPrintable(name));
        }
        // In that order, the text after the others.
        for (int i = 1; i < names.size(); ++i)
            QVERIFY(columns[names[i]].first() > columns[names[i - 1]].first());
        QVERIFY(QMetaObject::invokeMethod(store, "clear"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Markup in every text from outside (the saved port in the port field's tool tip, a typed
    // profile name, the programming service's mode, name and configuration, a message) is shown
    // as the text it is, and nothing it points to is fetched, even while the operator hovers
    // the port field. The profile object's refusal of the service's name is logged once.
    void outsideTextsStayPlainInTipsAndDialogs()
    {
        CurlHandle curl;
        ProgService service;
        QVERIFY(service.start());
        const QJsonObject conf{{markup("/key"), markup("/value")}, {"mode", markup("/mode")}, {"name", markup("/name")}};
        QVERIFY(service.setReply("/api/v1/json/device/conf", 200, QJsonDocument(conf).toJson(QJsonDocument::Compact)));
        baitPaths.clear();
        LogBuffer log;
        showTab(settingsTab);
        connect(window(), SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
        mouseOn("contactButton");
        disconnect(window(), SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
        QTRY_VERIFY2(the_meat->getMode() == markup("/mode"), qPrintable(messageTexts().join("; ")));
        QVERIFY(!textsHolding(markup("/mode")).isEmpty());
        typeInto("profileField", markup("/profile"));
        mouseOn("switchButton");
        QTRY_VERIFY(item("profileRefusal")->isVisible());
        emit the_plc->errorFound(markup("/message"));   // relayed by the head

        // Hovered with the mouse, as the operator does: the tip comes up.
        QQuickItem *port = item("portField");
        const QPoint at = port->mapToScene(QPointF(port->width() / 2, port->height() / 2)).toPoint();
        QTest::mouseMove(window(), at - QPoint(0, 40));
        QTest::mouseMove(window(), at - QPoint(5, 0));
        QTest::mouseMove(window(), at);
        QTRY_VERIFY_WITH_TIMEOUT(!textsHolding("the saved setting is " + markup("/serial_port")).isEmpty(), 10000);

        for (const char *path : {"/serial_port", "/mode", "/profile", "/name", "/message"})
            QTRY_VERIFY2(!textsHolding(path).isEmpty(), path);
        QList<QQuickItem *> shown = textsHolding("<img src=");
        for (QQuickItem *text : shown)
            QVERIFY2(showsLiterally(text), qPrintable(text->property("text").toString()));
        // A name with a tag in it is asked about, or refused, as typed.
        const QString tagged = "<b>Bold";
        typeInto("profileField", tagged);
        mouseOn("switchButton");
        if (the_meat->nameRefusal(tagged).isEmpty()) {
            QTRY_VERIFY(named("newProfileDialog")->property("opened").toBool());
            QQuickItem *question = item("newProfileQuestion");
            QCOMPARE(question->property("text").toString(), "Create the new profile " + tagged + "?");
            QVERIFY(showsLiterally(question));
            mouseOn("cancelProfile");
            QTRY_VERIFY(!named("newProfileDialog")->property("visible").toBool());
        } else {
            QTRY_VERIFY(item("profileRefusal")->isVisible());
            QVERIFY(showsLiterally(item("profileRefusal")));
        }
        expectNoFetchBut("/canary-tips");

        int refusals = 0;
        for (const QByteArray &line : log.lines())
            refusals += line.contains("Refused profile name");
        QCOMPARE(refusals, 1);
        QTest::mouseMove(window(), QPoint(1, 1));
        the_meat->setMode("S4");
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Each message the list shows is in the daily log once, at its severity: refusals of the
    // PLC and the head, a failed sequence, a lost link, a failed contact, and the screen's own.
    void messagesReachTheDailyLogOnce()
    {
        openThePort();
        // The reads after Open said their end ("Port … open.") before the log is looked at: a
        // slow machine ends them later.
        QTRY_VERIFY_WITH_TIMEOUT(!item("machineLink")->property("openBatch").toBool(), 20000);
        LogBuffer log;
        // Each message awaited below is new in the list.
        const auto clearList = [this] {
            if (!messageTexts().isEmpty())
                mouseOn("clearMessages");
            QTRY_VERIFY(messageTexts().isEmpty());
        };
        clearList();
        showTab(manualTab);
        QVERIFY(sim->set("DD00500", 1000));
        QVERIFY(sim->set("DD00504", 0));
        QVERIFY(sim->set("DD00506", 0));

        // The axis still moving, for a short jog.
        QVERIFY(sim->set("RS010_0", 1));
        typeInto("headStep", "1");
        // As the operator does: pressed once it can be, the positions read since Open (a slow
        // machine reads them later) and its interlocks clear.
        QTRY_VERIFY_WITH_TIMEOUT(item("headLeft")->isEnabled(), 20000);
        mouseOn("headLeft");
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains("axis is in action."), 20000);
        QVERIFY(sim->set("RS010_0", 0));

        // The door open, for a long one.
        QVERIFY(sim->set("RS010_5", 1));
        typeInto("headStep", "10");
        QTRY_VERIFY_WITH_TIMEOUT(item("headLeft")->isEnabled(), 20000);
        mouseOn("headLeft");
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains("Door is not in position."), 20000);
        QVERIFY(sim->set("RS010_5", 0));

        // A probe that fails on the machine.
        QCOMPARE(sim->command("fail on"), QString("ok"));
        mouseOn(buttonTitled("Probe tray"));
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains("Failed to probe tray height."), 20000);
        QCOMPARE(sim->command("fail off"), QString("ok"));
        QVERIFY(sim->set("RS010_1", 0));

        // A PLC that stops answering, then Open again.
        QCOMPARE(sim->command("mode * silent"), QString("ok"));
        mouseOn(buttonTitled("Read positions"));   // something asks, whether the refresh runs or not
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains("The link to the PLC was lost; press Open."), 30000);
        QCOMPARE(sim->command("clear"), QString("ok"));
        clearList();
        const QString opened = QString("Port %1 open.").arg(named("portField")->property("text").toString());
        mouseOn("openButton");
        QTRY_VERIFY(messageTexts().contains(opened));

        // A contact with no programming service to answer.
        clearList();
        showTab(settingsTab);
        connect(window(), SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
        mouseOn("contactButton");
        disconnect(window(), SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
        QTRY_VERIFY(messageTexts().contains("Failed to contact TQ8R5M"));

        const QList<QPair<QString, QByteArray>> expected{
            {"axis is in action.", "Critical"},
            {"Door is not in position.", "Critical"},
            {"Failed to probe tray height.", "Critical"},
            {"Serial port read error: 12", "Critical"},
            {"The link to the PLC was lost; press Open.", "Critical"},
            {opened, "Info"},
            {"Failed to contact TQ8R5M", "Critical"}};
        for (const auto &e : expected) {
            const QList<QByteArray> lines = linesOf(log, e.first);
            QVERIFY2(lines.size() == 1, qPrintable(QString("%1 lines of \"%2\"").arg(lines.size()).arg(e.first)));
            QVERIFY2(lines.first().contains(" " + e.second + ", "), lines.first().constData());
        }
        QCOMPARE(screen->warnings(), QStringList());
    }
};

QTEST_MAIN(TstOperatorHeader)
#include "tst_operator_header.moc"
