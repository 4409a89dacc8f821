// The Camera tab: the camera's state and picture, the template, and calibration runs started
// from the screen (no vision service answers here).
#include "fixtures/operator_screen.h"

#include "app/globals.h"
#include "fixtures/head_watch.h"
#include "fixtures/plc_sim.h"
#include "fixtures/screen_app.h"
#include "head/calibration_run.h"
#include "head/fl.h"
#include "head/qxhead.h"
#include "head/vision_worker.h"
#include "plc/head_hold.h"
#include "plc/qxplc.h"
#include "vision/eye.h"
#include "vision/qxvision.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <mutex>

class TstOperatorCamera : public OperatorScreenSuite
{
    Q_OBJECT

    // A message list entry that says a vision request found no service, as an error.
    static void expectServiceUnreached(const QJSValue &entry)
    {
        QCOMPARE(entry.property("message").toString(), QString("Unexpected failure."));
        QCOMPARE(entry.property("severity").toString(), QString("error"));
        const QString plain = entry.property("plain").toString();
        QVERIFY2(plain.startsWith("The vision service could not be reached: "), qPrintable(plain));
    }

    // A1/S1's calibration started with the mouse and under way: the run holds the head, in the
    // camera's long move to the stored point (stopped while it moves, not dropped before it began).
    void calibrateA1S1InALongMove()
    {
        QVERIFY(the_plc->is_port_ready());
        QVERIFY(sim->command("move_ms 8000") == "ok");
        mouseOn(item("clearMessages"));
        calibrateA1S1();
        if (!QTest::currentTestFailed())
            QTRY_VERIFY_WITH_TIMEOUT(head_held(), 60000);
    }

private slots:
    void initTestCase() { setUpOpenScreen(true); }

    // Calibrate with one socket chosen hands the worker that one socket; its progress is listed.
    void cameraTabCalibratesOneSocket()
    {
        QSignalSpy lists(the_head, &QxHead::calc_with);
        named("calibrationSite")->setProperty("currentIndex", 3);     // B1
        named("calibrationSocket")->setProperty("currentIndex", 2);   // S2
        click("calibrate");
        QCOMPARE(lists.size(), 1);
        const FL list = lists.first().first().value<FL>();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().label, QByteArray("B1/S2"));

        // No template and, here, no vision service: the run ends on its own or at the stop.
        QObject *outcomes = named("calibrationOutcomes");
        QVERIFY(outcomes);
        QTRY_COMPARE_WITH_TIMEOUT(outcomes->property("count").toInt(), 1, 20000);
        click("stopCalibration");
        QTRY_VERIFY_WITH_TIMEOUT(!head_held(), 60000);
        QObject *model = outcomes->property("model").value<QObject *>();
        const auto first = [model](const char *role) {
            QJSValue entry;
            QMetaObject::invokeMethod(model, "get", Q_RETURN_ARG(QJSValue, entry), Q_ARG(int, 0));
            return entry.property(QLatin1String(role)).toString();
        };
        QCOMPARE(first("label"), QString("B1/S2"));
        QTRY_VERIFY2(first("outcome").endsWith(": B1/S2"), qPrintable(first("outcome")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The camera's state shows beside the picture, which is blanked unless the camera is live;
    // Init and Uninit say in the list what they did, a failure shows as the state until the
    // next Init.
    void cameraStateShowsBesideThePicture()
    {
        TabShown shown(named("tabs"), kCameraTab);
        QCOMPARE(cameraShown(), QString("not initialised"));
        expectPicture(false);
        mouseOn(item("clearMessages"));
        cameraLive();
        expectPicture(true);
        QCOMPARE(messageTexts(), QStringList{"Camera initialised: the picture is live."});
        emit the_eye->errorFound(QStringLiteral("failed to grab;"));
        QCOMPARE(cameraShown(), QString("failed: failed to grab;"));
        expectPicture(false);
        cameraLive();
        cameraClosed();
        expectPicture(false);
        QCOMPARE(messageTexts().first(), QString("Camera closed: no live picture until Init camera."));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Save template takes the box from the live picture and says so; with the camera closed,
    // or a box larger than the picture, it refuses and says why, and the template stays.
    void saveTemplateSaysWhatItDid_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QSize>("saved");
        QTest::addColumn<QString>("message");
        QTest::newRow("saved") << true << "140" << QSize(140, 100)
                               << "Template saved: 140 x 100 pixels from the middle of the live picture.";
        QTest::newRow("camera closed") << false << "120" << QSize()
                                       << "Template not saved: the camera is not live; press Init camera first.";
        QTest::newRow("box wider than the picture")
            << true << "2000" << QSize()
            << "Template not saved: the box 2000 x 100 is larger than the camera picture (1024 x 1024).";
    }

    void saveTemplateSaysWhatItDid()
    {
        QFETCH(bool, live);
        QFETCH(QString, width);
        QFETCH(QSize, saved);
        QFETCH(QString, message);
        TabShown shown(named("tabs"), kCameraTab);
        if (live)
            cameraLive();
        the_vision->setWidth(100);
        the_vision->setHeight(100);
        const QSize before = the_vision->templ().size();
        typeAndReturn("boxHeight", "100");
        typeAndReturn("boxWidth", width);
        QCOMPARE(item("boxReason")->opacity() > 0, width == "2000");
        QCOMPARE(the_vision->width(), width == "2000" ? 100.0 : width.toDouble());
        mouseOn(item("saveTemplate"));
        QCOMPARE(newestMessage(), message);
        QCOMPARE(the_vision->templ().size(), saved.isValid() ? saved : before);
        typeAndReturn("boxWidth", "100");
        QCOMPARE(item("boxReason")->opacity(), 0.0);
        if (live)
            cameraClosed();
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The ends of a calibration run that the head relays reach the message list: the faults as
    // errors, counted as unread, the operator's own stop as information.
    void calibrationEndsAreListed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("severity");
        QTest::newRow("not located") << "Failed to calculate: A2/S1" << "error";
        QTest::newRow("not converging") << "Failed to converge: B1/S3" << "error";
        QTest::newRow("stopped") << "User stopped: B2/S4" << "info";
    }

    void calibrationEndsAreListed()
    {
        QFETCH(QString, text);
        QFETCH(QString, severity);
        mouseOn(item("clearMessages"));
        // As the calibration worker ends a run: with the text and whether the operator stopped it.
        auto *worker = qobject_cast<Vision *>(the_head->worker(calibrationWorker));
        QVERIFY(worker);
        worker->calibration_run().early_end(text, severity == "info");
        const QList<QJSValue> entries = messageEntries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].property("message").toString(), text);
        QCOMPARE(entries[0].property("severity").toString(), severity);
        QCOMPARE(named("unreadErrors")->property("text").toString(),
                 QString("%1 unread error(s)").arg(severity == "error" ? 1 : 0));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A run started on the screen, not located (no vision service here), ends in the message
    // list as an error, and Calibrate is offered again.
    void calibrationFaultReachesTheList()
    {
        QVERIFY(the_plc->is_port_ready());
        QVERIFY(sim->command("move_ms 0") == "ok");
        TabShown shown(named("tabs"), kCameraTab);
        mouseOn(item("clearMessages"));
        QSignalSpy lists(the_head, &QxHead::calc_with);
        calibrateA1S1();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(lists.size(), 1);
        QTRY_VERIFY2_WITH_TIMEOUT(messageTexts().contains("Failed to calculate: A1/S1"),
                                  qPrintable(messageTexts().join(" | ")), 60000);
        QCOMPARE(messageEntries().first().property("severity").toString(), QString("error"));
        // Why, before it: the vision service could not be reached.
        QVERIFY2(messageTexts().indexOf("Unexpected failure.") > messageTexts().indexOf("Failed to calculate: A1/S1"),
                 qPrintable(messageTexts().join(" | ")));
        expectServiceUnreached(messageEntries().at(messageTexts().indexOf("Unexpected failure.")));
        QVERIFY(named("unreadErrors")->property("text").toString() != QString("0 unread error(s)"));
        QTRY_VERIFY(named("calibrate")->property("enabled").toBool());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Locate pressed with the mouse while no vision service answers: the message list says the
    // box's text and why, and the panel shows no measure.
    void aFailedLocateIsListedWithItsReason()
    {
        TabShown shown(named("tabs"), kCameraTab);
        mouseOn(item("clearMessages"));
        mouseOn(item("locate"));
        QTRY_VERIFY2_WITH_TIMEOUT(messageTexts().contains("Unexpected failure."), qPrintable(messageTexts().join(" | ")),
                                  20000);
        expectServiceUnreached(messageEntries().first());
        QTRY_COMPARE(named("locateResult")->property("text").toString(), QString("request failed"));
        for (const char *name : {"locateX", "locateY", "locateAngle", "locateQuality"})
            QCOMPARE(named(name)->property("text").toString(), QString("\u2014"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // While a run is under way Calibrate is disabled and a second click queues nothing; Stop
    // stays enabled and ends the run, which the list shows as information, saying "Stopping…"
    // from the press until the run has ended. Stop is pressed at once, before the run has
    // announced its socket: it must not be lost when the run begins.
    void calibrateIsDisabledWhileARuns()
    {
        TabShown shown(named("tabs"), kCameraTab);
        QSignalSpy lists(the_head, &QxHead::calc_with);
        calibrateA1S1InALongMove();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(lists.size(), 1);
        QVERIFY(!named("calibrate")->property("enabled").toBool());
        mouseOn(item("calibrate"));
        QCOMPARE(lists.size(), 1);
        QVERIFY(named("stopCalibration")->property("enabled").toBool());
        mouseOn(item("stopCalibration"));
        QCOMPARE(named("stopCalibration")->property("text").toString(), QString("Stopping\u2026"));
        QTRY_VERIFY2_WITH_TIMEOUT(messageTexts().contains("User stopped: A1/S1"), qPrintable(messageTexts().join(" | ")),
                                  60000);
        QCOMPARE(messageEntries().first().property("severity").toString(), QString("info"));
        QTRY_VERIFY(named("calibrate")->property("enabled").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!head_held(), 60000);
        QCOMPARE(named("stopCalibration")->property("text").toString(), QString("Stop"));
        QVERIFY(sim->command("move_ms 0") == "ok");
        QCOMPARE(lists.size(), 1);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The machine's Stop in the header, pressed with the mouse while a calibration run moves the
    // head, with another run asked for before it: the run ends as stopped, the one asked before
    // the Stop never starts, and no socket position changes.
    void headerStopEndsTheCalibration()
    {
        TabShown shown(named("tabs"), kCameraTab);
        QSignalSpy withs(the_head, &QxHead::vision_with);
        const short s2x = the_plc->get_DD12022(), s2y = the_plc->get_DD12023();
        calibrateA1S1InALongMove();
        if (QTest::currentTestFailed())
            return;
        the_head->calc_a1s2();
        mouseOn(item("stopButton"));
        QTRY_VERIFY2_WITH_TIMEOUT(messageTexts().contains("User stopped: A1/S1"), qPrintable(messageTexts().join(" | ")),
                                  60000);
        QTRY_VERIFY_WITH_TIMEOUT(!the_head->calibrating(), 60000);
        QVERIFY(sim->command("move_ms 0") == "ok");
        QCOMPARE(spy_texts(withs), QStringList{"A1/S1"});
        for (const auto &reg : {std::make_pair("DD12020", 100), std::make_pair("DD12021", 100),
                                std::make_pair("DD12022", int(s2x)), std::make_pair("DD12023", int(s2y))}) {
            QCOMPARE(int(sim->get(reg.first)), reg.second);
            QCOMPARE(the_plc->property(reg.first).toInt(), reg.second);
        }
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A run's newest outcome shows whole in the calibration panel, however long and however many
    // came before it: wrapped, never cut, and in sight.
    void aLongOutcomeShowsWhole()
    {
        TabShown shown(named("tabs"), kCameraTab);
        for (const char *socket : {"A1/S1", "A1/S2", "A1/S3", "A1/S4"}) {
            emit the_head->vision_with(socket);
            emit the_head->vision_done();
        }
        const QString text = "Failed to confirm the store of B1/S1: the PLC did not answer the write of DD12040 to "
                             "DD12041, so the PLC may have taken it; reading it back failed: the port to the PLC is not open.";
        emit the_head->vision_with("B1/S1");
        emit the_head->vision_error(text);
        QQuickItem *list = item("calibrationOutcomes");
        QVERIFY(list);
        QQuickItem *outcome = nullptr;
        QTRY_VERIFY((outcome = textsHolding(text).value(0)) != nullptr && outcome->isVisible());
        QVERIFY(!outcome->property("truncated").toBool());
        const QRectF drawn = outcome->mapRectToScene(
            QRectF(0, 0, outcome->property("contentWidth").toReal(), outcome->property("contentHeight").toReal()));
        const QRectF seen = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()))
                            & QRectF(QPointF(0, 0), window()->size());
        QVERIFY2(seen.contains(drawn), qPrintable(QStringLiteral("drawn %1,%2 %3x%4 in %5,%6 %7x%8")
                                                      .arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height())
                                                      .arg(seen.x()).arg(seen.y()).arg(seen.width()).arg(seen.height())));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A calibration run shows the busy sign in the header until it has ended, also while it
    // waits and neither a command nor a move of the PLC object runs (here: held at its start).
    void aCalibrationShowsTheBusySign()
    {
        QVERIFY(the_plc->is_port_ready());
        QVERIFY(sim->command("move_ms 0") == "ok");
        TabShown shown(named("tabs"), kCameraTab);
        const auto busyShown = [this] { return named("busyIndicator")->property("running").toBool(); };
        bool shownWhileHeld = false;
        {
            std::unique_lock<std::mutex> busy(calc_mutex);
            calibrateA1S1();
            if (QTest::currentTestFailed())
                return;
            QTRY_VERIFY(the_head->calibrating());
            QTRY_VERIFY(!the_plc->is_busy() && !the_head->commanding());
            shownWhileHeld = busyShown();
            mouseOn(item("stopCalibration"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!the_head->calibrating(), 60000);
        QTRY_VERIFY(!busyShown());
        QVERIFY(shownWhileHeld);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A Stop pressed before the run has begun (the calibration is busy elsewhere): Calibrate
    // is offered again only once the head says the run has ended.
    void stopBeforeTheRunBegins()
    {
        QVERIFY(the_plc->is_port_ready());
        QVERIFY(sim->command("move_ms 0") == "ok");
        TabShown shown(named("tabs"), kCameraTab);
        mouseOn(item("clearMessages"));
        bool offeredAtStop = true;
        QSignalSpy ends(the_head, &QxHead::vision_error);
        {
            std::unique_lock<std::mutex> busy(calc_mutex);
            calibrateA1S1();
            if (QTest::currentTestFailed())
                return;
            QVERIFY(!named("calibrate")->property("enabled").toBool());
            mouseOn(item("stopCalibration"));
            offeredAtStop = named("calibrate")->property("enabled").toBool();
        }
        // The head drops the run if the Stop reached it first, or ends it as stopped.
        QVERIFY(QTest::qWaitFor([] {
            if (head_held() || !calc_mutex.try_lock())
                return false;
            calc_mutex.unlock();
            return true;
        }, 60000));
        QTRY_VERIFY_WITH_TIMEOUT(named("calibrate")->property("enabled").toBool(), 60000);
        // A run that had reached the worker (it ends as stopped) held Calibrate back until then;
        // one dropped before it got there may be offered again at once.
        if (!ends.isEmpty() && ends.first().first().toString() == "User stopped: A1/S1")
            QVERIFY(!offeredAtStop);
        QCOMPARE(screen->warnings(), QStringList());
    }
};

QTEST_MAIN(TstOperatorCamera)
#include "tst_operator_camera.moc"
