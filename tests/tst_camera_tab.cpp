// The Camera tab against the program's camera objects, the simulated camera and a recording
// stand-in of the vision service: it loads without a QML warning and its controls work.
#include "app/critical_box.h"
#include "app/globals.h"
#include "app/qxmeat.h"
#include "app/shutdown.h"
#include "fixtures/fake_vision.h"
#include "fixtures/screen_mouse.h"
#include "fixtures/test_env.h"
#include "head/qxhead.h"
#include "platform/sim_camera.h"
#include "plc/qxplc.h"
#include "vision/capture.h"
#include "vision/eye.h"
#include "vision/qxvision.h"
#include "vision/templ.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
constexpr int kWaitMs = 15000;
const char *const kWrapper = R"(import QtQuick 2.15
import QtQuick.Window 2.15
Window { width: 1000; height: 760; visible: true; CameraTab { objectName: "tab" } }
)";
}

class TstCameraTab : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    QTemporaryDir work;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QList<QQmlError> warnings;

    QObject *child(const char *name)
    {
        QObject *o = engine->rootObjects().first()->findChild<QObject *>(QString::fromLatin1(name));
        if (!o)
            qWarning() << "no child" << name;
        return o;
    }

    QQuickWindow *window() { return qobject_cast<QQuickWindow *>(engine->rootObjects().first()); }

    // The texts the tab has reported since the spy began.
    static QStringList reported(const QSignalSpy &spy)
    {
        QStringList texts;
        for (const QList<QVariant> &r : spy)
            texts << r.at(0).toString();
        return texts;
    }

    void click(const char *name)
    {
        QObject *button = child(name);
        QVERIFY(button);
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    }

private slots:
    void initTestCase()
    {
        dirs = std::make_unique<TestDirs>();
        QVERIFY(QDir::setCurrent(work.path()));
        set_critical_box([](const QString &, const QString &) {});
        the_eye = new Eye();
        the_vision = new QxVision();
        the_eye->setup();
        // The calibration panel shows the stored socket positions, from the PLC's cache.
        the_plc = new QxPlc();
        the_head = new QxHead();
        engine = std::make_unique<QQmlApplicationEngine>();
        connect(engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &w) { warnings += w; });
        engine->rootContext()->setContextProperty("vision", the_vision);
        engine->rootContext()->setContextProperty("eye", the_eye);
        engine->rootContext()->setContextProperty("head", the_head);
        // The calibration panel's record belongs to the profile.
        engine->rootContext()->setContextProperty("meat", the_meat);
        engine->addImageProvider("templ", new Templ());
        engine->addImageProvider("capture", new Capture());
        engine->loadData(kWrapper, QUrl::fromLocalFile(KR71_SOURCE_QML_DIR "/wrapper.qml"));
        QCOMPARE(engine->rootObjects().size(), 1);
    }

    void cleanupTestCase()
    {
        engine.reset();
        QCOMPARE(stop_worker_threads(), 0);
        sim_camera::reset();
    }

    void cleanup()
    {
        sim_camera::pause_frames(false);
    }

    void loadsWithoutWarnings()
    {
        QVERIFY(child("tab"));
        QStringList texts;
        for (const QQmlError &e : qAsConst(warnings))
            texts << e.toString();
        QCOMPARE(texts, QStringList());
    }

    // The camera is live when its first frame after Init has come, however long that takes;
    // until then Save template is refused and the template stays as it was.
    void saveTemplateWaitsForTheFirstFrame()
    {
        QSignalSpy reports(child("tab"), SIGNAL(report(QString, QString)));
        const QImage before = the_vision->templ().toImage();
        sim_camera::pause_frames(true);
        QVERIFY(clickOn(window(), "initCamera"));
        QTRY_VERIFY_WITH_TIMEOUT(sim_camera::delivering(), kWaitMs);
        QTest::qWait(2000);   // longer than the camera was once given to report a failure
        QCOMPARE(child("cameraState")->property("text").toString(), QString("opening\u2026"));
        QVERIFY(clickOn(window(), "saveTemplate"));
        QCOMPARE(reported(reports).filter("Template saved"), QStringList());
        QCOMPARE(reported(reports).filter("Template not saved: the camera is still opening").size(), 1);
        QCOMPARE(the_vision->templ().toImage(), before);

        sim_camera::pause_frames(false);
        QTRY_COMPARE_WITH_TIMEOUT(child("cameraState")->property("text").toString(), QString("live"), kWaitMs);
        QVERIFY(clickOn(window(), "saveTemplate"));
        QCOMPARE(reported(reports).filter("Template saved").size(), 1);
        QVERIFY(the_vision->templ().toImage() != before);
    }

    // Init camera opens it; the live picture is asked for again and again and shows frames.
    void liveViewFollowsTheCamera()
    {
        click("initCamera");
        QTRY_VERIFY_WITH_TIMEOUT(sim_camera::delivering(), kWaitMs);
        QObject *live = child("liveImage");
        QVERIFY(live);
        const QUrl first = live->property("source").toUrl();
        QTRY_VERIFY_WITH_TIMEOUT(live->property("source").toUrl() != first, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(live->property("status").toInt(), 1, kWaitMs);   // Image.Ready
        QCOMPARE(live->property("implicitWidth").toReal(), 512.0);
        QCOMPARE(the_eye->snap().size(), QSize(1024, 1024));
        QTRY_COMPARE_WITH_TIMEOUT(child("cameraState")->property("text").toString(), QString("live"), kWaitMs);
    }

    void boxSizeGoesToTheVisionObject()
    {
        QObject *w = child("boxWidth");
        QVERIFY(w);
        QCOMPARE(w->property("value").toInt(), 100);
        w->setProperty("value", 140);
        QVERIFY(QMetaObject::invokeMethod(w, "valueModified"));
        QCOMPARE(the_vision->width(), 140.0);
        QObject *h = child("boxHeight");
        h->setProperty("value", 90);
        QVERIFY(QMetaObject::invokeMethod(h, "valueModified"));
        QCOMPARE(the_vision->height(), 90.0);
    }

    void saveTemplateShowsTheNewTemplate()
    {
        QObject *templ = child("templImage");
        const QUrl before = templ->property("source").toUrl();
        click("saveTemplate");
        QCOMPARE(the_vision->templ().size(), QSize(140, 90));
        QVERIFY(templ->property("source").toUrl() != before);
        QTRY_COMPARE_WITH_TIMEOUT(templ->property("status").toInt(), 1, kWaitMs);
    }

    // A template the vision object could not store (a picture wider than JPEG allows) is not
    // said to be saved.
    void refusedSaveIsNotSaidSaved()
    {
        QSignalSpy reports(child("tab"), SIGNAL(report(QString, QString)));
        sim_camera::pause_frames(true);
        QByteArray wide(4194304, '\x40');
        GX_FRAME_CALLBACK_PARAM r;
        r.status = 0;
        r.image = wide.constData();
        r.size = wide.size();
        r.width = wide.size();
        r.height = 1;
        QVERIFY(sim_camera::inject(&r));
        // The save takes the injected frame, not one the camera delivered around the pause.
        QTRY_COMPARE_WITH_TIMEOUT(the_eye->snap().size(), QSize(wide.size(), 1), kWaitMs);
        the_vision->setWidth(0);   // the whole picture
        QVERIFY(clickOn(window(), "saveTemplate"));
        sim_camera::pause_frames(false);
        the_vision->setWidth(140);
        QCOMPARE(reported(reports).filter("Template saved"), QStringList());
        QCOMPARE(reported(reports).filter("Template not saved").size(), 1);
    }

    // Before any vision request the results are unknown: a dash, not "not found" and zeros.
    void locateShowsNothingBeforeARequest()
    {
        for (const char *name : {"locateResult", "locateX", "locateY", "locateAngle", "locateQuality"})
            QCOMPARE(child(name)->property("text").toString(), QString("\u2014"));
    }

    // A template found with a quality the calibration does not take (0.05 and above) is said
    // to be not usable.
    void locateSaysWhetherTheCalibrationTakesIt_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("quality");
        QTest::newRow("usable") << QByteArray(R"({"result": true, "quality": 0.049})") << "found" << "0.049";
        QTest::newRow("at the limit") << QByteArray(R"({"result": true, "quality": 0.05})") << "found, not usable"
                                      << "0.050, not below 0.05";
        QTest::newRow("poor") << QByteArray(R"({"result": true, "quality": 0.4})") << "found, not usable"
                              << "0.400, not below 0.05";
        QTest::newRow("not found") << QByteArray(R"({"result": false, "quality": 0.01})") << "not found" << "0.010";
    }

    void locateSaysWhetherTheCalibrationTakesIt()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, result);
        QFETCH(QString, quality);
        FakeVision service;
        QVERIFY(service.isListening());
        service.answer(200, reply);
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        auto *locate = qobject_cast<QQuickItem *>(child("locate"));
        QVERIFY(window && locate);
        const QPoint at = locate->mapToScene(QPointF(locate->width() / 2, locate->height() / 2)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
        QTRY_COMPARE_WITH_TIMEOUT(service.requests().size(), 1, kWaitMs);
        QTRY_COMPARE(child("locateResult")->property("text").toString(), result);
        QCOMPARE(child("locateQuality")->property("text").toString(), quality);
    }

    void locateShowsTheResult()
    {
        FakeVision service;
        QVERIFY(service.isListening());
        service.answer(200, R"({"result": true, "offset": {"x": 1.5, "y": -2}, "angle": 0.3, "quality": 0.01})");
        click("locate");
        QCOMPARE(service.requests().size(), 1);
        QCOMPARE(child("locateResult")->property("text").toString(), QString("found"));
        // The vision service measures the offset in pixels of the camera's picture.
        QCOMPARE(child("locateX")->property("text").toString(), QString("1.50 px"));
        QCOMPARE(child("locateY")->property("text").toString(), QString("-2.00 px"));
        QCOMPARE(child("locateAngle")->property("text").toString(), QString("0.30"));
        QCOMPARE(child("locateQuality")->property("text").toString(), QString("0.010"));
    }

    // A Locate whose request failed (the service stopped, or an error status) shows no measure:
    // a dash for the offset, the angle and the quality in place of the earlier result, not the
    // failed match's zeros (a quality of 0 reads as a perfect match), and says that it failed.
    void aFailedLocateShowsNoMeasure_data()
    {
        QTest::addColumn<int>("status");   // 0: no service listens
        QTest::newRow("service stopped") << 0;
        QTest::newRow("HTTP 500") << 500;
    }

    void aFailedLocateShowsNoMeasure()
    {
        QFETCH(int, status);
        const QByteArray found = R"({"result": true, "offset": {"x": 1.5, "y": -2}, "angle": 0.3, "quality": 0.01})";
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        {
            FakeVision service;
            service.answer(200, found);
            QVERIFY(clickOn(window(), "locate"));
            QTRY_COMPARE_WITH_TIMEOUT(child("locateX")->property("text").toString(), QString("1.50 px"), kWaitMs);
        }
        std::unique_ptr<FakeVision> service;
        if (status) {
            service = std::make_unique<FakeVision>();
            service->answer(status, found);
        }
        QSignalSpy results(the_vision, &QxVision::rChanged);
        QVERIFY(clickOn(window(), "locate"));
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, kWaitMs);
        QTRY_COMPARE(child("locateResult")->property("text").toString(), QString("request failed"));
        for (const char *name : {"locateX", "locateY", "locateAngle", "locateQuality"})
            QCOMPARE(child(name)->property("text").toString(), QString("\u2014"));
    }

    void uninitClosesTheCamera()
    {
        click("uninitCamera");
        QTRY_VERIFY_WITH_TIMEOUT(!sim_camera::delivering(), kWaitMs);
        QCOMPARE(warnings.size(), 0);
    }
};

QTEST_MAIN(TstCameraTab)
#include "tst_camera_tab.moc"
