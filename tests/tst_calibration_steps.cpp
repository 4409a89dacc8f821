// The README's calibration steps, done word for word on the operator screen with the mouse and
// the keyboard, from a fresh start against the simulated PLC, camera and vision service: they
// end with the socket calibrated, not with "Failed to calculate".
#include "app/globals.h"
#include "app/settings_store.h"
#include "fixtures/plc_sim.h"
#include "fixtures/screen_app.h"
#include "fixtures/screen_mouse.h"
#include "fixtures/test_env.h"
#include "fixtures/vision_service.h"
#include "head/calibration_run.h"
#include "head/qxhead.h"
#include "platform/sim_camera.h"
#include "plc/head_hold.h"
#include "plc/qxplc.h"
#include "vision/eye.h"

#include <QDir>
#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <mutex>

namespace {
constexpr int kWaitMs = 20000;
constexpr int kManualTab = 1;
constexpr int kCameraTab = 2;
}

class TstCalibrationSteps : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    QTemporaryDir work;   // the program's working folder, where the template copies go
    std::unique_ptr<PlcSim> sim;
    VisionService vision;
    std::unique_ptr<ScreenApp> screen;

    QQuickWindow *window() const { return screen->window(); }

    void showTab(int index)
    {
        QObject *tabs = window()->findChild<QObject *>("tabs");
        QVERIFY(tabs);
        QQuickItem *button = nullptr;
        QMetaObject::invokeMethod(tabs, "itemAt", Q_RETURN_ARG(QQuickItem *, button), Q_ARG(int, index));
        QVERIFY(clickOn(window(), button));
        QTRY_COMPARE(tabs->property("currentIndex").toInt(), index);
    }

    void click(const char *name) { QVERIFY2(clickOn(window(), QLatin1String(name)), name); }

    void type(const char *field, const QString &text)
    {
        QQuickItem *input = textInputOf(screenItem(window(), QLatin1String(field)));
        QVERIFY2(input && typeInto(window(), input, text), field);
        QCOMPARE(input->property("text").toString(), text);
    }

    // Until the camera shows the head where the PLC has it (it asks the simulator, with a lag).
    bool cameraShowsHead(int x, int y)
    {
        const uint64_t from = sim_camera::frames_delivered();
        return QTest::qWaitFor([&] {
            int shownX = 0, shownY = 0;
            sim_camera::last_frame_head(&shownX, &shownY);
            return sim_camera::frames_delivered() > from + 1 && shownX == x && shownY == y;
        }, kWaitMs);
    }

private slots:
    void initTestCase()
    {
        dirs = std::make_unique<TestDirs>();
        QVERIFY(QDir::setCurrent(work.path()));
        sim = std::make_unique<PlcSim>(QStringList{"--move-ms", "50"});
        QVERIFY(sim->isReady());
        QVERIFY(vision.start());
        // As scripts/run starts the program: the port names the simulator, the camera follows it.
        db_set_g("CONF", "serial_port", sim->port());
        qputenv("KR71_CAMERA_PLC", sim->controlPath().toLocal8Bit());
        sim_camera::set_scene("{}");
        screen = std::make_unique<ScreenApp>();
        QVERIFY(window());
        the_eye->setup();
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
    }

    void readmeStepsCalibrateASocket()
    {
        QCOMPARE(the_head->property("a1_s1_x").toDouble(), 0.0);   // a fresh start

        // 1. Open.
        click("openButton");
        QTRY_VERIFY_WITH_TIMEOUT(the_plc->is_port_ready(), kWaitMs);
        // 2. Init camera.
        showTab(kCameraTab);
        click("initCamera");
        QTRY_VERIFY_WITH_TIMEOUT(sim_camera::frames_delivered() > 0, kWaitMs);
        // 3. Camera to 160, 120 in user units.
        showTab(kManualTab);
        type("headPointX", "160");
        type("headPointY", "120");
        click("headCameraTo");
        QTRY_VERIFY_WITH_TIMEOUT(sim->get("DD00500") == 4000 && sim->get("DD00502") == 3000, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!the_plc->is_busy(), kWaitMs);
        QVERIFY(cameraShowsHead(4000, 3000));
        // 4. Save template.
        showTab(kCameraTab);
        click("saveTemplate");
        // 5. Teach A1/S1 (the boxes start on A1 and S1).
        showTab(kManualTab);
        QCOMPARE(screenItem(window(), "teachSite")->property("currentText").toString(), QString("A1"));
        QCOMPARE(screenItem(window(), "teachSocket")->property("currentText").toString(), QString("S1"));
        click("teachSocketX");
        click("teachSocketY");
        QTRY_COMPARE(screenItem(window(), "taughtSocketX")->property("text").toString(), QString("X 160.00"));
        QTRY_COMPARE(screenItem(window(), "taughtSocketY")->property("text").toString(), QString("Y 120.00"));
        // 6. Calibrate A1/S1.
        showTab(kCameraTab);
        screenItem(window(), "calibrationSite")->setProperty("currentIndex", 1);     // A1
        screenItem(window(), "calibrationSocket")->setProperty("currentIndex", 1);   // S1
        click("calibrate");
        QObject *outcomes = screenItem(window(), "calibrationOutcomes");
        QVERIFY(outcomes);
        QObject *model = outcomes->property("model").value<QObject *>();
        const auto first = [model](const char *role) {
            QJSValue entry;
            QMetaObject::invokeMethod(model, "get", Q_RETURN_ARG(QJSValue, entry), Q_ARG(int, 0));
            return entry.property(QLatin1String(role)).toString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(outcomes->property("count").toInt() > 0 && !first("outcome").isEmpty(), 60000);
        QCOMPARE(first("label"), QString("A1/S1"));
        QCOMPARE(first("outcome"), QString("done"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // From Calibrate until the head says the run has ended, a Stop before the run announced
    // its first socket included, Calibrate stays disabled and the Manual tab shows that a
    // calibration run holds the head.
    void calibrateStaysDisabledUntilTheRunEnds()
    {
        showTab(kCameraTab);
        screenItem(window(), "calibrationSite")->setProperty("currentIndex", 1);     // A1
        screenItem(window(), "calibrationSocket")->setProperty("currentIndex", 1);   // S1
        QQuickItem *calibrate = screenItem(window(), "calibrate");
        QVERIFY(calibrate && calibrate->isEnabled());
        QSignalSpy ends(the_head, &QxHead::vision_error);
        bool offeredAtStop = true;
        {
            // The run cannot begin its first socket while the test holds this.
            std::unique_lock<std::mutex> held(calc_mutex);
            click("calibrate");
            QVERIFY(!calibrate->isEnabled());
            showTab(kManualTab);
            QQuickItem *hold = screenItem(window(), "calibrationHold");
            QVERIFY(hold);
            QCOMPARE(hold->property("text").toString(), QString("A calibration run holds the head."));
            showTab(kCameraTab);
            click("stopCalibration");
            offeredAtStop = calibrate->isEnabled();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!the_head->property("calibrating").toBool(), 60000);
        QVERIFY(!head_held());
        QVERIFY(calibrate->isEnabled());
        // A run that had reached the worker ends as stopped: Calibrate waited for that end. (One
        // dropped before it got there may be offered again at once.)
        if (!ends.isEmpty() && ends.first().first().toString() == "User stopped: A1/S1")
            QVERIFY(!offeredAtStop);
        showTab(kManualTab);
        QCOMPARE(screenItem(window(), "calibrationHold")->property("text").toString(), QString());
        QCOMPARE(screen->warnings(), QStringList());
    }

    void cleanupTestCase()
    {
        if (the_eye)
            the_eye->uninit();
        (void)QTest::qWaitFor([] { return !sim_camera::delivering(); }, kWaitMs);
        screen.reset();   // closes the port and stops the workers
        sim.reset();
        qunsetenv("KR71_CAMERA_PLC");
    }
};

QTEST_MAIN(TstCalibrationSteps)
#include "tst_calibration_steps.moc"
