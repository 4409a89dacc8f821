// The camera driver over the simulated camera: the SDK calls it makes and their order, every
// failure row with its texts, halt, and the frame callback's checks.
#include "app/settings_store.h"
#include "fixtures/plc_watch.h"
#include "fixtures/test_env.h"
#include "platform/sim_camera.h"
#include "vision/frame.h"
#include "vision/mercurius.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {
using Calls = QList<QPair<int, qint64>>;   // ordinal, feature

// The journal's calls of one ordinal as (feature, value).
QList<QPair<quint32, qint64>> calls_of(int ordinal)
{
    // Entries keep the order of the journal, so comparing the whole list checks the sequence of
    // calls as well as their content. An ordinal that was not called gives an empty list.
    QList<QPair<quint32, qint64>> out;
    for (const sim_camera::Call &c : sim_camera::journal())
        if (c.ordinal == ordinal)
            out.append({c.feature, c.value});
    return out;
}

// Repeated calls stay repeated, which lets a test count them as well as check their order.
QList<int> ordinals()
{
    QList<int> out;
    for (const sim_camera::Call &c : sim_camera::journal())
        out << c.ordinal;
    return out;
}

// Captured messages start with a level letter, a colon and a space; cutting three characters turns
// "C: GXInitLib() failed." into the bare text the failure rows list.
QStringList criticals(const LogCapture &log)
{
    QStringList out;
    for (const QString &m : log.messages())
        if (m.startsWith("C: "))
            out << m.mid(3);
    return out;
}

// Reads the first argument of every emission, so the spied signal must carry its text there.
QStringList texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString();
    return out;
}

// A record over bytes the test owns.
GX_FRAME_CALLBACK_PARAM record(const void *image, int32_t size, int32_t width, int32_t height, int32_t status = 0)
{
    // The record only points at the bytes, so they must outlive the callback that reads them. The
    // size is passed apart from width and height so that a test can make them disagree.
    GX_FRAME_CALLBACK_PARAM r;
    r.status = status;
    r.image = image;
    r.size = size;
    r.width = width;
    r.height = height;
    return r;
}

// Takes frame_mutex itself: a caller already holding it would deadlock, as std::mutex is not
// recursive.
QSize frame_size()
{
    std::lock_guard<std::mutex> lock(frame_mutex);
    return frame_image.size();
}
}

// Every test gets a new driver and a reset simulator, but frame_image belongs to the process and
// carries over from one test to the next. Qt Test runs the slots in the order of declaration, so
// the startup frame test has to stay first.
class TstCameraDriver : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    std::unique_ptr<Mercurius> driver;

private slots:
    void initTestCase()
    {
        dirs = std::make_unique<TestDirs>();
    }

    // Runs before each test and each data row. The preferred region of 1024 x 1024 set here is
    // what the expected offsets and region writes below are worked out from.
    void init()
    {
        sim_camera::reset();
        sim_camera::pause_frames(true);   // these tests look at calls, not at frames
        db_set_g("CONF", "cam_width", "1024");
        db_set_g("CONF", "cam_height", "1024");
        driver = std::make_unique<Mercurius>();
    }

    // Also runs after a test that failed half way, since a failed QCOMPARE only returns from the
    // test function. Halting first closes a camera left open before its driver and the simulator's
    // state go away.
    void cleanup()
    {
        driver->halt();
        driver.reset();
        sim_camera::reset();
    }

    // Runs first: no frame has been taken in this process yet.
    void startupFrameIsBlack512()
    {
        // Held for the whole scan because frame_image is read directly here, not through
        // frame_size().
        std::lock_guard<std::mutex> lock(frame_mutex);
        QCOMPARE(frame_image.size(), QSize(512, 512));
        QCOMPARE(frame_image.format(), QImage::Format_Indexed8);
        for (int y = 0; y < 512; ++y) {
            const uchar *row = frame_image.constScanLine(y);
            for (int x = 0; x < 512; ++x)
                QCOMPARE(int(row[x]), 0);
        }
    }

    // The offsets centre the region and are then rounded down. For 1292 the spare half is (1292 -
    // 1024) / 2 = 134, giving 128; for 1304 it is 140, also giving 128, where a step of 8 would
    // have given 136. The height 1100 leaves 38, giving 32.
    void upWritesTheRegionInOrder_data()
    {
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<int>("maxHeight");
        QTest::addColumn<int>("offsetX");
        QTest::addColumn<int>("offsetY");
        QTest::newRow("1280 x 1024") << 1280 << 1024 << 128 << 0;
        QTest::newRow("1292 rounds down") << 1292 << 1024 << 128 << 0;
        QTest::newRow("1304 rounds down") << 1304 << 1100 << 128 << 32;
    }

    void upWritesTheRegionInOrder()
    {
        QFETCH(int, maxWidth);
        QFETCH(int, maxHeight);
        QFETCH(int, offsetX);
        QFETCH(int, offsetY);
        sim_camera::set_scene(QStringLiteral(R"({"max_width": %1, "max_height": %2})").arg(maxWidth).arg(maxHeight).toUtf8());
        LogCapture log;
        QSignalSpy errors(driver.get(), &Mercurius::errorFound);
        QCOMPARE(driver->up(), 0);
        QCOMPARE(errors.count(), 0);
        // Both offsets go to 0 before the size is written and get their final values last. The
        // region thus sits in the sensor's corner while its size changes, and an offset left from
        // earlier cannot push it over the edge.
        const QList<QPair<quint32, qint64>> expected{{0x100003EC, 0},       {0x100003ED, 0},
                                                     {0x100003EE, 1024},    {0x100003EF, 1024},
                                                     {0x100003EC, offsetX}, {0x100003ED, offsetY}};
        QCOMPARE(calls_of(405), expected);
        // The callback (500) is registered before the start command (421), so no frame can arrive
        // without a receiver. The three 404 reads are the ready flag, the maximum width and the
        // maximum height, which must be known before the 405 writes.
        QCOMPARE(ordinals(), (QList<int>{100, 200, 301, 201, 411, 411, 404, 404, 404, 405, 405, 405, 405, 405, 405, 500, 421}));
        QCOMPARE(calls_of(200), (QList<QPair<quint32, qint64>>{{0, 1000}}));
        QCOMPARE(calls_of(201), (QList<QPair<quint32, qint64>>{{0, 672}}));
        // The journal packs two 32-bit arguments of the open call into one value: 3 in the high
        // half, 4 in the low half.
        QCOMPARE(calls_of(301), (QList<QPair<quint32, qint64>>{{0, (qint64(3) << 32) | 4}}));
        QCOMPARE(calls_of(421), (QList<QPair<quint32, qint64>>{{0x70000BB9, 0}}));
        const QStringList debug = log.texts(true);
        QVERIFY2(debug.contains(QString("max width: %1 / %2").arg(maxWidth).arg(offsetX)), qPrintable(debug.join('\n')));
        // Taking the slice from the first line's index checks that the lines are adjacent and in
        // order. If the line is missing the index is -1 and the comparison fails.
        const int first = debug.indexOf("start mercurius.");
        QCOMPARE(debug.mid(first, 2), (QStringList{"start mercurius.", "found camera: 1"}));
        const int prefer = debug.indexOf("prefer width: 1024");
        QCOMPARE(debug.mid(prefer, 4), (QStringList{"prefer width: 1024", "prefer height: 1024",
                                                    QString("max width: %1 / %2").arg(maxWidth).arg(offsetX),
                                                    QString("max height: %1 / %2").arg(maxHeight).arg(offsetY)}));
        // Holds although init() paused the frames: delivering tells that the capture was started,
        // not that a frame has come.
        QVERIFY(sim_camera::delivering());
    }

    // Each failure row: where up stops, what it logs and what it emits. Statuses the driver
    // does not test leave up successful.
    void failureRows_data()
    {
        // In a scene, "fail" maps an SDK ordinal, or an ordinal and a hexadecimal feature with or
        // without 0x, to the status that call returns. An empty "emitted" marks a row where up
        // must succeed.
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<QString>("emitted");
        QTest::addColumn<int>("lastOrdinal");
        const QString operate = "Failed to operate camera.";
        const QString setInt = "Camera GXSetInt() failed.";
        QTest::newRow("1 init") << R"({"fail": {"100": 7}})" << QStringList{"GXInitLib() failed."} << operate << 100;
        QTest::newRow("2 open") << R"({"fail": {"301": 7}})" << QStringList{"GXOpenDevice() failed."} << operate << 301;
        // With no camera the driver still tries to open one, and it is the open that fails.
        QTest::newRow("2 no camera") << R"({"cameras": 0})" << QStringList{"GXOpenDevice() failed."} << operate << 301;
        QTest::newRow("3 info") << R"({"fail": {"201": 7}})" << QStringList{"GXGetAllDeviceBaseInfo() failed."} << operate << 201;
        // An unusable count gives the same text as a failed 201, but the last ordinal is 301: the
        // driver refuses the count before it asks for the device infos. A count of 65 is already
        // too many.
        QTest::newRow("3 absurd count") << R"({"cameras": 4000000000})" << QStringList{"GXGetAllDeviceBaseInfo() failed."} << operate << 301;
        QTest::newRow("3 count 65") << R"({"cameras": 65})" << QStringList{"GXGetAllDeviceBaseInfo() failed."} << operate << 301;
        QTest::newRow("4 ready read") << R"({"fail": {"404:100007D0": 7}})" << QStringList{operate, "GXGetInt() failed."} << operate << 404;
        // A read that succeeds but returns 0 is treated exactly like a read that failed.
        QTest::newRow("4 not ready") << R"({"ready": 0})" << QStringList{operate, "GXGetInt() failed."} << operate << 404;
        // The quotes and the double space come from QDebug, which quotes a QString and puts a
        // space between items, here after a literal that already ends in one.
        QTest::newRow("5 max width") << R"({"fail": {"404:100003E8": 7}})" << QStringList{"errorFound:  \"Camera Init() failed.\""} << "Camera Init() failed." << 404;
        QTest::newRow("5 max height") << R"({"fail": {"404:0x100003e9": 7}})" << QStringList{"errorFound:  \"Camera Init() failed.\""} << "Camera Init() failed." << 404;
        QTest::newRow("6 width write") << R"({"fail": {"405:100003EE": 7}})" << QStringList{"errorFound:  \"" + setInt + "\""} << setInt << 405;
        QTest::newRow("6 region too wide") << R"({"max_width": 800})" << QStringList{"errorFound:  \"" + setInt + "\""} << setInt << 405;
        // From here the emitted text is the same as for a failed region write; only the log line
        // tells the steps apart.
        QTest::newRow("7 callback") << R"({"fail": {"500": 7}})" << QStringList{"GXRegisterCaptureCallback() failed."} << setInt << 500;
        QTest::newRow("8 start") << R"({"fail": {"421": 7}})" << QStringList{"GXSendCommand() failed."} << setInt << 421;
        QTest::newRow("device list status ignored") << R"({"fail": {"200": 7}})" << QStringList{} << QString() << 421;
        QTest::newRow("unused reads ignored") << R"({"fail": {"411": 7}})" << QStringList{} << QString() << 421;
    }

    void failureRows()
    {
        QFETCH(QString, scene);
        QFETCH(QStringList, logged);
        QFETCH(QString, emitted);
        QFETCH(int, lastOrdinal);
        sim_camera::set_scene(scene.toUtf8());
        LogCapture log;
        QSignalSpy errors(driver.get(), &Mercurius::errorFound);
        QCOMPARE(driver->up(), emitted.isEmpty() ? 0 : -1);
        QCOMPARE(criticals(log), logged);
        QCOMPARE(texts(errors), emitted.isEmpty() ? QStringList() : QStringList{emitted});
        // Failing calls are journalled too, so the last ordinal is the step that failed.
        QCOMPARE(ordinals().last(), lastOrdinal);   // nothing after the failing step
        QCOMPARE(sim_camera::delivering(), emitted.isEmpty());
    }

    // The width written first fails: neither the height nor the offsets are written.
    void firstFailedRegionWriteStopsTheRest()
    {
        sim_camera::set_scene(R"({"fail": {"405:100003EE": 7}})");
        QCOMPARE(driver->up(), -1);
        // The two zeroed offsets and the failed width; a complete up makes six writes.
        QCOMPARE(calls_of(405).size(), 3);
    }

    // A failed up leaves the camera open; the next up closes it first, halt closes it all.
    void failedUpLeavesTheCameraForTheNextUp()
    {
        // The list form gives each up its own failures: the first fails at the callback
        // registration, the second meets none.
        sim_camera::set_scene(R"({"fail": [{"500": 7}, {}]})");
        QCOMPARE(driver->up(), -1);
        sim_camera::clear_journal();
        QCOMPARE(driver->up(), 0);
        // The old handle is closed (302) after the library is initialised and the cameras are
        // listed, but before the new open (301).
        QCOMPARE(ordinals().mid(0, 4), (QList<int>{100, 200, 302, 301}));
        sim_camera::clear_journal();
        driver->halt();
        QCOMPARE(ordinals(), (QList<int>{302, 101}));
        QVERIFY(!sim_camera::delivering());
    }

    // cleanup() relies on this: it halts after every test, whether or not the camera was opened.
    void haltWithNothingOpenOnlyLogs()
    {
        LogCapture log;
        driver->halt();
        driver->halt();
        QCOMPARE(log.messages(), (QStringList{"D: ~mercurius", "D: ~mercurius"}));
        QVERIFY(sim_camera::journal().empty());
    }

    void haltReportsEachFailedCloseAndGoesOn()
    {
        // Only the two closing calls fail, so up is not affected.
        sim_camera::set_scene(R"({"fail": {"302": 7, "101": 7}})");
        QCOMPARE(driver->up(), 0);
        sim_camera::clear_journal();
        LogCapture log;
        QSignalSpy errors(driver.get(), &Mercurius::errorFound);
        driver->halt();
        // The library is still closed (101) after closing the device (302) has failed, and each
        // failure is reported on its own.
        QCOMPARE(ordinals(), (QList<int>{302, 101}));
        QCOMPARE(criticals(log), (QStringList{"Failed to operate camera.", "Failed to operate camera."}));
        QCOMPARE(texts(errors), (QStringList{"Failed to operate camera.", "Failed to operate camera."}));
        sim_camera::clear_journal();
        driver->halt();   // the handle was dropped: nothing more to close
        QVERIFY(sim_camera::journal().empty());
    }

    // Capture is governed by up and halt, so these two must not reach the SDK.
    void startAndStopOnlyLog()
    {
        LogCapture log;
        driver->start();
        driver->stop();
        QCOMPARE(log.messages(), (QStringList{"D: start", "D: stop"}));
        QVERIFY(sim_camera::journal().empty());
    }

    // The callback's verdict on each kind of record; a refused record keeps the last frame.
    void callbackChecks_data()
    {
        QTest::addColumn<int>("kind");   // 0 null record
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("image");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("message");
        QTest::newRow("null record") << 0 << 0 << true << 0 << 0 << 0 << "C: errorFound:  \"failed to grab;\"";
        QTest::newRow("bad status") << 1 << -1 << true << 64 << 8 << 8 << "C: errorFound:  \"failed to grab;\"";
        QTest::newRow("no image") << 1 << 0 << false << 64 << 8 << 8 << "C: wtf, invalid buffer";
        // The size agrees with the product, 0 x 8 = 0, so only a check of the width itself can
        // refuse this record.
        QTest::newRow("zero width") << 1 << 0 << true << 0 << 0 << 8 << "C: wtf, invalid buffer";
        // -8 x -8 = 64 matches the size, so the sign has to be tested apart from the product.
        QTest::newRow("negative height") << 1 << 0 << true << 64 << -8 << -8 << "C: wtf, invalid buffer";
        QTest::newRow("size not w x h") << 1 << 0 << true << 63 << 8 << 8 << "C: wtf, invalid buffer";
        // 65536 x 65536 wraps to 0 in 32 bits: it must not pass as an empty frame.
        QTest::newRow("product wraps") << 1 << 0 << true << 0 << 65536 << 65536 << "C: wtf, invalid buffer";
        // 5 x 838861 = 4194305 agrees with the size and is one byte above 2048 x 2048 = 4194304,
        // so nothing but the limit refuses it.
        QTest::newRow("above the buffer") << 1 << 0 << true << 4194305 << 5 << 838861 << "C: wtf, invalid buffer size";
        QTest::newRow("2048 x 2048 fits") << 1 << 0 << true << 4194304 << 2048 << 2048 << "";
    }

    void callbackChecks()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(bool, image);
        QFETCH(int, size);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, message);
        // Large enough for the biggest size in the table, and static so that the rows share one
        // allocation.
        static QByteArray bytes(4194305, '\x7f');
        const uchar known[6] = {1, 2, 3, 4, 5, 6};
        GX_FRAME_CALLBACK_PARAM first = record(known, 6, 3, 2);
        // A good 3 x 2 frame goes in first, a size no row uses, so a refused record is recognised
        // by 3 x 2 still being there. The spy and the log start afterwards and see only the record
        // under test.
        Mercurius::OnFrameCallbackFun(&first);
        QSignalSpy errors(driver.get(), &Mercurius::errorFound);
        LogCapture log;
        GX_FRAME_CALLBACK_PARAM r = record(image ? bytes.constData() : nullptr, size, width, height, status);
        Mercurius::OnFrameCallbackFun(kind == 0 ? nullptr : &r);
        QCOMPARE(log.messages(), message.isEmpty() ? QStringList() : QStringList{message});
        // Only a failed grab is emitted through the driver's signal; refused buffers are just
        // logged. The callback is static and gets no driver, yet the signal must come from the
        // current one.
        const bool grabbed = message.contains("failed to grab;");
        QCOMPARE(texts(errors), grabbed ? QStringList{"failed to grab;"} : QStringList());
        QCOMPARE(frame_size(), message.isEmpty() ? QSize(width, height) : QSize(3, 2));
    }

    // Rows are packed: with an odd width the second row starts right after the first.
    void oddWidthRowsAreNotSkewed()
    {
        // QImage aligns rows to 4 bytes unless told the stride, so a width of 5 would be read as 8
        // bytes per row and the second row would start with 9 instead of 6.
        const uchar bytes[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        GX_FRAME_CALLBACK_PARAM r = record(bytes, 15, 5, 3);
        Mercurius::OnFrameCallbackFun(&r);
        std::lock_guard<std::mutex> lock(frame_mutex);
        QCOMPARE(frame_image.size(), QSize(5, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                QCOMPARE(int(frame_image.constScanLine(y)[x]), 1 + 5 * y + x);
        // Converting goes through the colour table, which must map each index to the same grey:
        // pixel (0, 2) holds 1 + 5 * 2 + 0 = 11, and pixel (4, 1) holds 1 + 5 + 4 = 10.
        const QImage grey = frame_image.convertToFormat(QImage::Format_RGB32);
        QCOMPARE(grey.pixel(0, 2), qRgb(11, 11, 11));
        QCOMPARE(grey.pixel(4, 1), qRgb(10, 10, 10));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated .moc has to be included
// after it.
QTEST_MAIN(TstCameraDriver)
#include "tst_camera_driver.moc"
