// The camera controller with its driver on EyeThread over the simulated camera: frames flow,
// failures reach Eye::errorFound, refused frames keep the last picture, snap hands out copies,
// and the simulated camera follows the head of the simulated PLC.
#include "app/settings_store.h"
#include "app/shutdown.h"
#include "fixtures/plc_sim.h"
#include "fixtures/plc_watch.h"
#include "fixtures/test_env.h"
#include "platform/sim_camera.h"
#include "vision/eye.h"
#include "vision/frame.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <memory>

namespace {
constexpr int kWaitMs = 15000;

QStringList texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString();
    return out;
}

int grey(const QPixmap &p, int x, int y)
{
    return qGray(p.toImage().pixel(x, y));
}
}

class TstCameraEye : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    Eye *eye = nullptr;

    // Opens the camera with the scene and waits for frames to flow.
    void open(const QByteArray &scene)
    {
        sim_camera::set_scene(scene);
        sim_camera::clear_journal();
        eye->init();
        QTRY_VERIFY_WITH_TIMEOUT(!sim_camera::journal().empty() && sim_camera::journal().back().ordinal == 421, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(sim_camera::frames_delivered() >= 2, kWaitMs);
    }

    void close()
    {
        eye->uninit();
        QTRY_VERIFY_WITH_TIMEOUT(!sim_camera::delivering(), kWaitMs);
    }

private slots:
    void initTestCase()
    {
        dirs = std::make_unique<TestDirs>();
        qunsetenv("KR71_CAMERA_PLC");
        eye = new Eye();
        eye->setup();
    }

    void cleanupTestCase()
    {
        QCOMPARE(stop_worker_threads(), 0);
        QVERIFY(!sim_camera::delivering());   // the camera was closed on its own thread
    }

    void cleanup()
    {
        close();
        sim_camera::reset();
    }

    void snapBeforeAnyFrameIs512()
    {
        const QPixmap p = eye->snap();
        QCOMPARE(p.size(), QSize(512, 512));
        QCOMPARE(grey(p, 100, 100), 0);
    }

    void initDeliversFramesOfTheRegion()
    {
        open("{}");
        QCOMPARE(eye->snap().size(), QSize(1024, 1024));
    }

    void initThenUninitEndsClosed()
    {
        sim_camera::set_scene("{}");
        eye->init();
        eye->uninit();
        QTRY_VERIFY_WITH_TIMEOUT(sim_camera::journal().size() > 0 && sim_camera::journal().back().ordinal == 101, kWaitMs);
        QVERIFY(!sim_camera::delivering());
    }

    // start and stop reach the driver's own start and stop, which only log: the camera is
    // neither opened nor closed by them.
    void startAndStopReachTheirDriverCalls()
    {
        open("{}");
        sim_camera::clear_journal();
        LogCapture log;
        eye->start();
        eye->stop();
        QTRY_VERIFY_WITH_TIMEOUT(log.messages().contains("D: stop"), kWaitMs);
        QCOMPARE(log.messages().filter(QRegularExpression("^D: (start|stop)$")), (QStringList{"D: start", "D: stop"}));
        QVERIFY(sim_camera::journal().empty());
        QVERIFY(sim_camera::delivering());
    }

    void driverFailureReachesEye()
    {
        QSignalSpy errors(eye, &Eye::errorFound);
        sim_camera::set_scene(R"({"fail": {"100": 3}})");
        eye->init();
        QTRY_COMPARE_WITH_TIMEOUT(texts(errors), QStringList{"Failed to operate camera."}, kWaitMs);
    }

    // Frames the driver refuses: the picture stays the last good one, the screen hears of a
    // failed grab once per frame, the other two only reach the log.
    void refusedFramesKeepTheLastPicture_data()
    {
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("emitted");
        QTest::newRow("bad status") << "bad_status" << "C: errorFound:  \"failed to grab;\"" << true;
        QTest::newRow("bad size") << "bad_size" << "C: wtf, invalid buffer" << false;
        QTest::newRow("oversize") << "oversize" << "C: wtf, invalid buffer size" << false;
    }

    void refusedFramesKeepTheLastPicture()
    {
        QFETCH(QString, frames);
        QFETCH(QString, logged);
        QFETCH(bool, emitted);
        open("{}");
        close();
        const QImage before = eye->snap().toImage();
        QSignalSpy errors(eye, &Eye::errorFound);
        LogCapture log;
        open(QStringLiteral(R"({"frames": "%1"})").arg(frames).toUtf8());
        close();
        const uint64_t delivered = sim_camera::frames_delivered();
        QVERIFY(log.messages().count(logged) >= int(delivered));
        QCOMPARE(eye->snap().toImage(), before);
        if (emitted) {
            QTRY_COMPARE_WITH_TIMEOUT(errors.count(), int(delivered), kWaitMs);
            QStringList distinct = texts(errors);
            distinct.removeDuplicates();
            QCOMPARE(distinct, QStringList{"failed to grab;"});
        } else {
            QCOMPARE(errors.count(), 0);
        }
    }

    void oddWidthFramesShowUnskewed()
    {
        open(R"({"frames": "odd_width", "noise": 0})");
        QTRY_COMPARE_WITH_TIMEOUT(eye->snap().width(), 1023, kWaitMs);
    }

    // A snap is a copy: frames arriving later do not change it.
    void snapIsACopy()
    {
        open(R"({"noise": 2})");
        const QPixmap held = eye->snap();
        const QImage copy = held.toImage().copy();
        const uint64_t now = sim_camera::frames_delivered();
        QTRY_VERIFY_WITH_TIMEOUT(sim_camera::frames_delivered() >= now + 3, kWaitMs);
        QVERIFY(eye->snap().toImage() != copy);   // the noise changed the frame...
        QCOMPARE(held.toImage(), copy);           // ...but not the copy held
    }

    // The camera sees the socket at half the head's error in counts: 2 counts per pixel,
    // x right and y down; it follows the PLC's position, and keeps the last one when the PLC
    // goes away.
    void followsTheHeadOfThePlc()
    {
        auto sim = std::make_unique<PlcSim>();
        QVERIFY(sim->isReady());
        QVERIFY(sim->set("DD00500", 4000 + 40));
        QVERIFY(sim->set("DD00502", 3000 - 20));
        qputenv("KR71_CAMERA_PLC", sim->controlPath().toLocal8Bit());
        open(R"({"noise": 0})");
        // Region 1024 x 1024 at (128, 0) of a 1280 x 1024 sensor: socket A1/S1's centre at
        // (640 + 20 - 128, 512 - 10); its pin-1 mark 29 pixels up and left of it.
        QTRY_COMPARE_WITH_TIMEOUT(grey(eye->snap(), 532 - 29, 502 - 29), 250, kWaitMs);
        QVERIFY(grey(eye->snap(), 532 - 36 + 1, 502) < 60);   // body, left edge
        QVERIFY(sim->set("DD00500", 4000));
        QVERIFY(sim->set("DD00502", 3000));
        QTRY_COMPARE_WITH_TIMEOUT(grey(eye->snap(), 512 - 29, 512 - 29), 250, kWaitMs);

        LogCapture log;
        sim.reset();
        const uint64_t now = sim_camera::frames_delivered();
        QTRY_VERIFY_WITH_TIMEOUT(sim_camera::frames_delivered() >= now + 3, kWaitMs);
        QCOMPARE(grey(eye->snap(), 512 - 29, 512 - 29), 250);
        QTRY_VERIFY_WITH_TIMEOUT(!log.messages().filter("W: simulated camera: no head position").isEmpty(), kWaitMs);
        // One warning for the loss, not one per frame (a slow answer just before it may add one).
        const uint64_t later = sim_camera::frames_delivered();
        QTRY_VERIFY_WITH_TIMEOUT(sim_camera::frames_delivered() >= later + 10, kWaitMs);
        QVERIFY(log.messages().filter("W: simulated camera").size() <= 2);
        qunsetenv("KR71_CAMERA_PLC");
    }

    // The convention the calibration relies on: a template cut at the frame's centre over a
    // socket is found, after the head moved by (X, Y) counts, at (X/2, Y/2) pixels from the
    // frame's centre (normalised squared difference, searched near the centre).
    void templateOffsetIsHalfTheHeadsError()
    {
        open(R"({"head": [4000, 3000]})");
        const QImage grey = eye->snap().toImage().convertToFormat(QImage::Format_Grayscale8);
        const QImage templ = grey.copy(462, 462, 100, 100);
        close();
        open(R"({"head": [4040, 2976]})");
        const QImage frame = eye->snap().toImage().convertToFormat(QImage::Format_Grayscale8);
        double tt = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                tt += double(templ.constScanLine(y)[x]) * templ.constScanLine(y)[x];
        double best = 1e300;
        QPoint at;
        for (int my = 462 - 40; my <= 462 + 40; ++my)
            for (int mx = 462 - 40; mx <= 462 + 40; ++mx) {
                double ss = 0, ii = 0;
                for (int y = 0; y < 100; ++y) {
                    const uchar *f = frame.constScanLine(my + y) + mx;
                    const uchar *t = templ.constScanLine(y);
                    for (int x = 0; x < 100; ++x) {
                        const double d = double(f[x]) - t[x];
                        ss += d * d;
                        ii += double(f[x]) * f[x];
                    }
                }
                const double score = ss / std::sqrt(ii * tt);
                if (score < best) {
                    best = score;
                    at = QPoint(mx, my);
                }
            }
        QCOMPARE(at + QPoint(50, 50) - QPoint(512, 512), QPoint(20, -12));
        QVERIFY2(best < 0.01, qPrintable(QString::number(best)));
    }

    void withoutPlcTheSceneHeadCounts()
    {
        open(R"({"noise": 0, "head": [1000, 1000], "sockets": [[1000, 1000]]})");
        QCOMPARE(grey(eye->snap(), 512 - 29, 512 - 29), 250);
    }
};

QTEST_MAIN(TstCameraEye)
#include "tst_camera_eye.moc"
