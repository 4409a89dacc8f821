// The two image providers: exact sizes, refused sizes, and the box and cross that Capture draws.
#include "app/globals.h"
#include "fixtures/plc_watch.h"
#include "vision/capture.h"
#include "vision/eye.h"
#include "vision/mercurius.h"
#include "vision/qxvision.h"
#include "vision/templ.h"

#include <QTest>

namespace {
// Hands a made-up camera frame, one byte per pixel, straight to the frame callback, so no camera
// is needed. The pixels live in a local array, so the callback must be finished with them when it
// returns.
void show_grey_frame(int w, int h, uchar value)
{
    QByteArray bytes(w * h, char(value));
    GX_FRAME_CALLBACK_PARAM r;
    r.image = bytes.constData();
    r.size = bytes.size();
    r.width = w;
    r.height = h;
    Mercurius::OnFrameCallbackFun(&r);
}

// Asks for pure red. A grey pixel has three equal channels and can never match, so red tells drawn
// lines from the frame.
bool red(const QImage &img, int x, int y)
{
    const QRgb p = img.pixel(x, y);
    return qRed(p) == 255 && qGreen(p) == 0 && qBlue(p) == 0;
}

// Returns a null image when the size reported through the pointer differs from the picture's real
// size, so one return value covers both.
QImage capture(int w, int h)
{
    Capture provider;
    QSize size;
    const QImage img = provider.requestPixmap("any", &size, QSize(w, h)).toImage();
    return size == img.size() ? img : QImage();
}
}

// The tests share the_eye and the_vision, so the last frame and the box size carry over from one
// test to the next. Qt Test runs the slots in declaration order, and the start-up image can be
// seen only before the first frame is shown.
class TstImageProviders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        the_eye = new Eye();
        the_vision = new QxVision();
    }

    // Runs first: before any frame Capture paints on the 512 x 512 start-up image.
    void captureBeforeAnyFrame()
    {
        const QImage img = capture(512, 512);
        // The picture's centre is 256, so a box 100 wide starts at 256 - 50 = 206. Row 230 lies
        // within the box's height but off the cross at 256, so the red comes from the box's edge.
        QVERIFY(red(img, 206, 230));    // left edge of the box
        QVERIFY(red(img, 305, 230));    // right edge
        QVERIFY(red(img, 256, 20));     // vertical line
        QVERIFY(red(img, 20, 256));     // horizontal line
        QCOMPARE(img.pixel(100, 100), qRgb(0, 0, 0));
    }

    void captureDrawsBoxAndCross_data()
    {
        QTest::addColumn<double>("box");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::newRow("100") << 100.0 << 462 << 562;
        // Half of 101 is 50.5, which puts the edges at 461.5 and 562.5. They are expected at 461
        // and 562, so the odd pixel widens the box to the left.
        QTest::newRow("101") << 101.0 << 461 << 562;
    }

    void captureDrawsBoxAndCross()
    {
        QFETCH(double, box);
        QFETCH(int, left);
        QFETCH(int, right);
        show_grey_frame(1024, 1024, 100);
        the_vision->setWidth(box);
        the_vision->setHeight(box);
        const QImage img = capture(1024, 1024);
        QVERIFY(red(img, left, 480));
        QVERIFY(red(img, right, 480));
        QVERIFY(red(img, 480, left));
        QVERIFY(red(img, 480, right));
        // Five pixels inside and four outside the edge must not be red: the box is an outline with
        // a thin line, not a filled area.
        QVERIFY(!red(img, left + 5, 480));
        QVERIFY(!red(img, left - 4, 480));
        // The first and last pixels are included because the cross has to reach from border to
        // border.
        for (int t : {0, 300, 1023}) {
            QVERIFY(red(img, 512, t));
            QVERIFY(red(img, t, 512));
        }
        QCOMPARE(img.pixel(300, 300), qRgb(100, 100, 100));
        // Drawn on the provider's own copy: the frame itself is untouched.
        QCOMPARE(the_eye->snap().toImage().pixel(512, 512), qRgb(100, 100, 100));
    }

    void boxSizesThatAreNoNumbersDrawNoBox()
    {
        show_grey_frame(1024, 1024, 100);
        the_vision->setWidth(std::numeric_limits<double>::quiet_NaN());
        the_vision->setHeight(std::numeric_limits<double>::infinity());
        const QImage img = capture(1024, 1024);
        QVERIFY(red(img, 512, 100));
        QCOMPARE(img.pixel(300, 300), qRgb(100, 100, 100));
        // Puts back a usable size, since later tests use the same the_vision.
        the_vision->setWidth(100);
        the_vision->setHeight(100);
    }

    // Both give exactly the size asked for, whatever the picture's proportions; empty and
    // oversized requests give an empty pixmap and the size 0 x 0.
    void exactSizes_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("served");
        QTest::newRow("200 x 100") << QSize(200, 100) << QSize(200, 100);
        QTest::newRow("1 x 700") << QSize(1, 700) << QSize(1, 700);
        // The longest side served is 8192; the small height keeps the picture cheap.
        QTest::newRow("8192 x 2") << QSize(8192, 2) << QSize(8192, 2);
        QTest::newRow("no size") << QSize(-1, -1) << QSize(0, 0);
        QTest::newRow("zero width") << QSize(0, 100) << QSize(0, 0);
        QTest::newRow("8193 wide") << QSize(8193, 10) << QSize(0, 0);
        QTest::newRow("huge") << QSize(100000, 100000) << QSize(0, 0);
    }

    void exactSizes()
    {
        QFETCH(QSize, requested);
        QFETCH(QSize, served);
        show_grey_frame(640, 480, 50);
        Templ templ;
        Capture capture;
        for (QQuickImageProvider *p : {static_cast<QQuickImageProvider *>(&templ), static_cast<QQuickImageProvider *>(&capture)}) {
            // No row expects -7, so a provider that leaves the size unset fails here.
            QSize size(-7, -7);
            const QPixmap pixmap = p->requestPixmap("x", &size, requested);
            QCOMPARE(size, served);
            QCOMPARE(pixmap.isNull(), served.isEmpty());
            if (!pixmap.isNull())
                QCOMPARE(pixmap.size(), served);
        }
    }

    void templServesTheTemplateAndLogsEachRequest()
    {
        Templ templ;
        // Capturing starts after the provider is built, so the list holds what the request logs,
        // exactly one line.
        LogCapture log;
        QSize size;
        const QImage img = templ.requestPixmap("t", &size, QSize(10, 20)).toImage();
        QCOMPARE(img.size(), QSize(10, 20));
        QCOMPARE(img.pixel(5, 5), qRgb(0, 0, 20));
        QCOMPARE(log.messages(), QStringList{"D: templ:  QSize(10, 20)"});
    }
};

// QPixmap needs a GUI application, which this macro provides.
QTEST_MAIN(TstImageProviders)
#include "tst_image_providers.moc"
