// The template and the vision-service client against a recording stand-in of the service on
// port 9001: the exact request, the reply's reading, failed requests, the box, the template's
// saving and restoring.
#include "app/critical_box.h"
#include "app/curl_request.h"
#include "app/globals.h"
#include "app/settings_store.h"
#include "fixtures/fake_vision.h"
#include "fixtures/plc_watch.h"
#include "fixtures/test_env.h"
#include "fixtures/unreachable_proxy.h"
#include "vision/eye.h"
#include "vision/mercurius.h"
#include "vision/qxvision.h"
#include "vision/vision_post.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {
// One call of the critical-box handler. The thread is kept so that a test can tell a box shown on
// the GUI thread from one shown on a worker.
struct Box
{
    QString title;
    QString text;
    QThread *thread;
};

// A grey frame with a pattern that differs everywhere: (x * 7 + y * 13) mod 256.
QImage pattern(int w, int h)
{
    // QImage pads the scan lines of this format to a multiple of four bytes, so rows are reached
    // through scanLine() and not by x + y * w.
    QImage img(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uchar((x * 7 + y * 13) % 256);
    return img;
}

// Publishes img as the camera's last frame, through the driver's own callback.
void show_frame(const QImage &img)
{
    QByteArray bytes;
    // Copying width() bytes per row leaves the scan line padding out: a 10-pixel row takes 12
    // bytes in the QImage but adds 10 here, so the buffer holds exactly width * height bytes.
    for (int y = 0; y < img.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(img.constScanLine(y)), img.width());
    GX_FRAME_CALLBACK_PARAM r;
    // The pixels belong to bytes, which dies when this function returns, so the pointer handed to
    // the callback is valid only for the length of that call.
    r.image = bytes.constData();
    r.size = bytes.size();
    r.width = img.width();
    r.height = img.height();
    Mercurius::OnFrameCallbackFun(&r);
}

// Encodes in memory at Qt's default quality. JPEG is lossy, so a decoded copy matches img in size
// but only roughly in pixel values.
QByteArray jpeg_of(const QImage &img)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG");
    return bytes;
}

// Relative names resolve against the temporary directory that initTestCase makes current. A file
// that can't be opened yields "<missing>", so a comparison fails with a readable value and isn't
// mistaken for an empty file.
QByteArray read_file(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The list's order is result, x, y, angle, quality. A new QxVision starts with this value as well,
// so equality alone doesn't prove that a calc ran; the tests also look at signals, boxes or the
// log.
const QVariantList kFailed{false, 0.0, 0.0, 0.0, 0.0};
}

// Each test gets a fresh QxVision in the global the_vision, whose signals and boxes are recorded
// in signalOrder and boxes. A test sets up a FakeVision, runs calc() or save(), then compares the
// returned list, the records and the captured log. The service is a local of the test, so it is
// gone again before the next one starts and a "no service" row finds nothing listening.
class TstQxVision : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    // Made the current directory in initTestCase; the tests read templ.JPEG and _templ.JPEG back
    // from here by relative name.
    QTemporaryDir work;
    QList<Box> boxes;
    // Property names without "Changed", in the order the signals arrived. Tests clear and read it
    // without the mutex, which holds because those that start a worker don't look at it.
    QStringList signalOrder;
    std::mutex signalMutex;

    // Routes ten signals to the single slot hit(), looking them up by name at run time. It has to
    // run again for every new QxVision, because the connections belong to the object.
    void watchSignals()
    {
        signalOrder.clear();
        for (const char *name : {"aChanged", "xChanged", "yChanged", "qChanged", "rChanged", "tChanged",
                                 "widthChanged", "heightChanged", "rxChanged", "ryChanged"}) {
            // "Changed" has seven letters, so "widthChanged" is recorded as "width" and "aChanged"
            // as "a".
            const QString n = QString::fromLatin1(name).chopped(7);
            const int index = the_vision->metaObject()->indexOfSignal(QByteArray(name) + "()");
            // A failed check leaves only this helper, with the later signals unconnected. Without
            // it a renamed signal would go unnoticed in tests that expect silence.
            QVERIFY(index >= 0);
            // A direct connection runs hit() inside the emit, so the order is complete when calc()
            // returns, with no need to process events first.
            connect(the_vision, the_vision->metaObject()->method(index), this,
                    metaObject()->method(metaObject()->indexOfSlot("hit()")), Qt::DirectConnection);
            // The key is the signal's absolute index in the meta-object, the same number
            // senderSignalIndex() gives inside the slot.
            hitNames[index] = n;
        }
    }

    // Signal index to recorded name. The indices belong to the class and not to the object, so
    // refilling the table for a new QxVision writes the same keys again.
    QHash<int, QString> hitNames;

    // Installs the recording handler, which is program-wide and stays until replaced. A test that
    // sets its own handler must call this again, or later tests count no boxes. The append takes
    // no lock, so it relies on the handler running on the GUI thread.
    void recordBoxes()
    {
        set_critical_box([this](const QString &title, const QString &text) {
            boxes.append({title, text, QThread::currentThread()});
        });
    }

    // The parts of a multipart body split at the boundary, each as (headers, content).
    static QList<QPair<QByteArray, QByteArray>> parts(const QByteArray &body)
    {
        QList<QPair<QByteArray, QByteArray>> out;
        // The line break is part of the separator so that the closing "--margin--" doesn't match
        // and ends the loop.
        const QByteArray sep = "--margin\r\n";
        int at = 0;
        // mid() past the end of the body gives an empty array, so a body that stops after a part
        // ends the loop too.
        while (body.mid(at, sep.size()) == sep) {
            at += sep.size();
            const int headEnd = body.indexOf("\r\n\r\n", at);
            // The search starts behind the blank line, so a part with empty content is found with
            // next == headEnd + 4 and length 0.
            int next = body.indexOf("\r\n--margin", headEnd + 4);
            out.append({body.mid(at, headEnd - at), body.mid(headEnd + 4, next - headEnd - 4)});
            // The line break before a boundary belongs to the boundary and not to the content;
            // skipping its two bytes puts at on the next "--margin".
            at = next + 2;
        }
        return out;
    }

public slots:
    // Calls from two threads at once announce from both.
    void hit()
    {
        std::lock_guard<std::mutex> lock(signalMutex);
        signalOrder << hitNames.value(senderSignalIndex());
    }

private slots:
    // Runs once before all tests. The settings directories and the current directory are in place
    // before any QxVision exists; the_eye is set here and kept, while the_vision is rebuilt for
    // each test.
    void initTestCase()
    {
        // The save tests find the profile's ini file through this object, so it has to outlive
        // them.
        dirs = std::make_unique<TestDirs>();
        QVERIFY(QDir::setCurrent(work.path()));
        the_eye = new Eye();
        recordBoxes();
    }

    // The order matters: the signals are watched once construction is over, so nothing emitted by
    // the constructor could be counted, and the records are empty when the test starts.
    void init()
    {
        the_vision = new QxVision();
        watchSignals();
        boxes.clear();
        // Some tests publish frames of other sizes. Showing 64 x 48 again each time keeps the
        // capture size that requestIsExact expects, whatever ran before.
        show_frame(pattern(64, 48));
    }

    void cleanup()
    {
        // Deleting the object also drops its connections to hit(), so the next watchSignals()
        // can't lead to double entries.
        delete the_vision;
        the_vision = nullptr;
    }

    void constructedValues()
    {
        QCOMPARE(the_vision->width(), 100.0);
        QCOMPARE(the_vision->height(), 100.0);
        QCOMPARE(the_vision->rx(), 0.019);
        QCOMPARE(the_vision->ry(), 0.019);
        QCOMPARE(the_vision->result(), kFailed);
        const QImage t = the_vision->templ().toImage();
        QCOMPARE(t.size(), QSize(100, 100));
        // The built-in template is still the image as drawn, so the colour is compared exactly.
        // After a trip through JPEG the first-start test allows a margin.
        QCOMPARE(t.pixel(50, 50), qRgb(0, 0, 20));
    }

    // Writes through the setters and through the property system, and reads back both ways, so a
    // property wired to another field would show.
    void settersStoreSilently()
    {
        the_vision->setWidth(120.5);
        the_vision->setHeight(80);
        the_vision->setRx(1.5);
        the_vision->setRy(2.5);
        QCOMPARE(the_vision->property("width").toDouble(), 120.5);
        QCOMPARE(the_vision->property("height").toDouble(), 80.0);
        QCOMPARE(the_vision->rx(), 1.5);
        QCOMPARE(the_vision->ry(), 2.5);
        // setProperty() returns true only for a declared property that took the value; for an
        // unknown name it would add a dynamic property and return false.
        QVERIFY(the_vision->setProperty("width", 33.0));
        QCOMPARE(the_vision->width(), 33.0);
        QCOMPARE(signalOrder, QStringList());
    }

    // The request as the service sees it, byte for byte.
    void requestIsExact()
    {
        FakeVision service;
        // If another process holds the port, the test stops here with a clear cause and not at a
        // puzzling comparison later.
        QVERIFY(service.isListening());
        service.answer(200, "{}");
        the_vision->calc();
        const QList<FakeRequest> seen = service.requests();
        QCOMPARE(seen.size(), 1);
        // libcurl counts the body itself and writes its Content-Length after the client's lines.
        QCOMPARE(seen[0].head, "POST /scenarios/socket_cell HTTP/1.1\r\n"
                               "Host: 127.0.0.1:9001\r\n"
                               "Content-Type: multipart/form-data; boundary=margin\r\n"
                               "Connection: close\r\n"
                               "Content-Length: " + QByteArray::number(seen[0].body.size()));

        const QByteArray body = seen[0].body;
        const auto p = parts(body);
        QCOMPARE(p.size(), 3);
        // The JPEG bytes depend on the encoder, so they are cut out of the body and put back into
        // the expected text. What the comparison checks is every byte around them; the images
        // themselves are checked by decoding below.
        const QByteArray capture = p[1].second, templ = p[2].second;
        const QByteArray expected = QByteArray("--margin\r\n"
                                               "Content-Disposition: form-data; name=\"unique\"\r\n\r\n"
                                               "id\r\n"
                                               "--margin\r\n"
                                               "Content-Disposition: form-data; name=\"capture\"; filename=\"capture.jpg\"\r\n"
                                               "Content-Type: image/jpeg\r\n\r\n")
                                    + capture
                                    + "\r\n--margin\r\n"
                                      "Content-Disposition: form-data; name=\"template\"; filename=\"template.jpg\"\r\n"
                                      "Content-Type: image/jpeg\r\n\r\n"
                                    + templ + "\r\n--margin--\r\n";
        QCOMPARE(body, expected);
        // 301 is the sum of the fixed bytes: 63 for the first part, 110 up to the capture, 114
        // between the two images and 14 for the closing boundary.
        QCOMPARE(body.size(), capture.size() + templ.size() + 301);
        QImage c, t;
        QVERIFY(c.loadFromData(capture, "JPEG"));
        QVERIFY(t.loadFromData(templ, "JPEG"));
        QCOMPARE(c.size(), QSize(64, 48));
        QCOMPARE(t.size(), QSize(100, 100));
        // JPEG changes values slightly, hence the margin of 12. The expected grey is (70 + 260)
        // mod 256 = 74; with x and y swapped it would be (140 + 130) mod 256 = 14, far outside the
        // margin.
        QVERIFY(std::abs(qGray(c.pixel(10, 20)) - (10 * 7 + 20 * 13) % 256) < 12);
    }

    // The rows fix how strictly the reply is read: a missing field or one of the wrong JSON type
    // counts as false or 0 by itself, without spoiling the others.
    void replyIsRead_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QVariantList>("expected");
        QTest::newRow("full") << QByteArray(R"({"result": true, "offset": {"x": 1.5, "y": -2}, "angle": 0.3, "quality": 0.01})")
                              << QVariantList{true, 1.5, -2.0, 0.3, 0.01};
        // Only the JSON literal true is a match. The number 1 gives false, while the four numbers
        // beside it are still taken.
        QTest::newRow("1 is not true") << QByteArray(R"({"result": 1, "offset": {"x": 1, "y": 2}, "angle": 3, "quality": 4})")
                                       << QVariantList{false, 1.0, 2.0, 3.0, 4.0};
        QTest::newRow("no offset") << QByteArray(R"({"result": true, "quality": 0.2})") << QVariantList{true, 0.0, 0.0, 0.0, 0.2};
        // Neither wrong type is converted: the array yields no x or y, and the text "0.5" gives an
        // angle of 0, not 0.5.
        QTest::newRow("offset not an object") << QByteArray(R"({"offset": [1, 2], "angle": "0.5"})") << kFailed;
        QTest::newRow("text numbers") << QByteArray(R"({"result": "true", "offset": {"x": "1"}, "quality": null})") << kFailed;
        // From here on the body is no JSON object at all. The request itself succeeded, so the
        // outcome is a failed match without a box.
        QTest::newRow("empty") << QByteArray() << kFailed;
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << kFailed;
        QTest::newRow("an array") << QByteArray(R"([true, 1, 2])") << kFailed;
    }

    void replyIsRead()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QVariantList, expected);
        FakeVision service;
        service.answer(200, reply);
        QCOMPARE(the_vision->calc(), expected);
        QCOMPARE(the_vision->result(), expected);
        // Five signals come even when no value differs from before, as in the rows that expect
        // kFailed on a new object. Their order, with r last, is not the order of the list.
        QCOMPARE(signalOrder, (QStringList{"a", "x", "y", "q", "r"}));
        // The getters read the same list by position, so these lines tie each one to its index.
        QCOMPARE(the_vision->get_r(), expected[0].toBool());
        QCOMPARE(the_vision->get_x(), expected[1].toDouble());
        QCOMPARE(the_vision->get_y(), expected[2].toDouble());
        QCOMPARE(the_vision->get_a(), expected[3].toDouble());
        QCOMPARE(the_vision->get_q(), expected[4].toDouble());
        QCOMPARE(boxes.size(), 0);
    }

    // An answer that is no JSON object (cut short, an array, no JSON at all) is a failed match
    // like a failed request, without a box: the log says so in one warning line with the
    // answer's first 64 bytes.
    void answerThatIsNoObjectIsSaid_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("why");      // a pattern: the parser's own words
        QTest::addColumn<QString>("begins");   // the first bytes as the log shows them
        // The reply is shorter than 64 bytes and so is shown whole, in quotes, with its own quotes
        // escaped by a backslash.
        QTest::newRow("cut short") << QByteArray("{\"result\": true, \"offset\": {\"x\": 1.5, \"y")
                                   << "unterminated \\w+ at byte \\d+"
                                   << "\"{\\\"result\\\": true, \\\"offset\\\": {\\\"x\\\": 1.5, \\\"y\"";
        QTest::newRow("an array") << QByteArray("[true, 1, 2]") << "a JSON array" << "\"[true, 1, 2]\"";
        QTest::newRow("a string") << QByteArray("\"found\"") << "illegal value at byte \\d+" << "\"\\\"found\\\"\"";
        QTest::newRow("empty") << QByteArray() << "an empty answer" << "\"\"";
        // The limit counts bytes of the answer, not characters of the log: the first five bytes
        // plus 59 of the 100 z make 64, although each control byte is written with four
        // characters.
        QTest::newRow("long, with control bytes") << QByteArray("\x01\x7f<p>") + QByteArray(100, 'z')
                                                  << "illegal value at byte \\d+"
                                                  << "\"\\x01\\x7F<p>" + QString(59, 'z') + "\"";
    }

    void answerThatIsNoObjectIsSaid()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, why);
        QFETCH(QString, begins);
        FakeVision service;
        service.answer(200, reply);
        LogCapture log;
        QCOMPARE(the_vision->calc(), kFailed);
        QCOMPARE(boxes.size(), 0);
        QCOMPARE(signalOrder, (QStringList{"a", "x", "y", "q", "r"}));
        const QStringList said = log.messages().filter("W: vision request:");
        QCOMPARE(said.size(), 1);
        // why goes in as a pattern because byte positions and the parser's wording may vary;
        // begins is escaped because it is full of characters that mean something in a pattern. The
        // anchors reject any extra text.
        const QRegularExpression line("^W: vision request: the answer is no JSON object \\(" + why
                                      + "\\), taken as not found; it begins " + QRegularExpression::escape(begins) + "$");
        QVERIFY2(line.match(said[0]).hasMatch(), qPrintable(said[0]));
    }

    // A failed request is a failed match whatever its body says; one box, five signals.
    void failedRequests_data()
    {
        QTest::addColumn<QString>("how");
        // A redirect status such as 302 is treated like 404 and 500. Only these status rows carry
        // a readable body.
        QTest::newRow("500 saying true") << "500";
        QTest::newRow("404") << "404";
        QTest::newRow("302") << "302";
        QTest::newRow("no service") << "none";
        QTest::newRow("body above 1 MiB") << "huge";
        QTest::newRow("body above 1 MiB, no length") << "huge-unsized";
    }

    void failedRequests()
    {
        QFETCH(QString, how);
        std::unique_ptr<FakeVision> service;
        // The body claims a match with values that all differ from 0, so reading it in spite of
        // the status would show up in the comparison.
        const QByteArray saysTrue = R"({"result": true, "offset": {"x": 5, "y": 6}, "angle": 1, "quality": 0.001})";
        // Without a service nothing listens on the port, and the connection is refused.
        if (how != "none") {
            service = std::make_unique<FakeVision>();
            if (how == "huge")
                service->answerHuge(2 * 1024 * 1024, true);
            else if (how == "huge-unsized")
                service->answerHuge(2 * 1024 * 1024, false);
            else
                service->answer(how.toInt(), saysTrue);
        }
        QCOMPARE(the_vision->calc(), kFailed);
        QCOMPARE(the_vision->result(), kFailed);
        QCOMPARE(signalOrder, (QStringList{"a", "x", "y", "q", "r"}));
        // The box is there as soon as calc() returns, with no events processed in between: on the
        // GUI thread it is shown directly and not queued.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QString("Critical"));
        QCOMPARE(boxes[0].text, QString("Unexpected failure."));
        QCOMPARE(boxes[0].thread, QThread::currentThread());
    }

    // Beside the box, a failed request is said for the message list: the box's text, then why
    // in plain words; it marks the result as failed until a request is answered again. A
    // request cut short by a stop says nothing (the stop is said where it is pressed).
    void aFailedRequestIsSaidWithItsReason_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("plain");   // the reason; empty when nothing is said
        // In fixed words, so that a failure repeated folds into one entry of the list.
        QTest::newRow("no service") << "none"
                                    << "The vision service could not be reached: Couldn't connect to server (curl error 7).";
        QTest::newRow("HTTP status")
            << "500" << "The vision request failed: the service answered with HTTP status 500.";
        // An empty reason makes the test expect no message at all; the result is still marked as
        // failed.
        QTest::newRow("cut short by a stop") << "stop" << "";
        // The service answered: never "could not be reached".
        const QString overCap = QStringLiteral("The vision request failed: the service answered, but its answer was "
                                               "larger than the cap of %1 bytes.").arg(kVisionMaxReply);
        QTest::newRow("over the cap, announced") << "huge" << overCap;
        QTest::newRow("over the cap, to the close") << "huge to the close" << overCap;
        QTest::newRow("head and body one byte over the cap") << "total" << overCap;
        QTest::newRow("endless chunks") << "chunks" << overCap;
        // 27 is libcurl's out-of-memory code. The expected text names the header because a line of
        // 200,000 bytes exceeds the library's limit on one header line, which has nothing to do
        // with free memory.
        QTest::newRow("a header line over libcurl's limit")
            << "long header line" << "The vision request failed: no answer: answer header too large (curl error 27).";
    }

    void aFailedRequestIsSaidWithItsReason()
    {
        QFETCH(QString, how);
        QFETCH(QString, plain);
        std::unique_ptr<FakeVision> service;
        if (how != "none") {
            service = std::make_unique<FakeVision>();
            if (how == "stop")
                service->hold();
            else if (how == "huge")
                service->answerHuge(2 * 1024 * 1024, true);
            else if (how == "huge to the close")
                service->answerHuge(2 * 1024 * 1024, false);
            else if (how == "chunks")
                service->answerEndlessChunks();
            else if (how == "long header line")
                service->answerRaw("HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(200 * 1000, 'y') + "\r\n\r\n{}", false);
            else if (how == "total")
                service->answerTotal(kVisionMaxReply + 1, R"({"result": true, "quality": 0.5})", true);
            else
                service->answer(how.toInt(), R"({"result": true, "quality": 0.001})");
        }
        // The spies must exist before the call, since they record from their construction on. Both
        // connect to the object that init() made for this test.
        QSignalSpy said(the_vision, &QxVision::messageRaised);
        QSignalSpy results(the_vision, &QxVision::rChanged);
        // The condition turns true once the service holds the request, so the stop falls into the
        // wait for the answer and not before the request went out.
        const QVariantList r = how == "stop" ? the_vision->calc_until([&] { return service->requests().size() == 1; })
                                             : the_vision->calc();
        QCOMPARE(r, kFailed);
        QCOMPARE(results.size(), 1);
        // result() can't tell a failed request from an answer of "not found", as both have false
        // in front; this property does.
        QVERIFY(the_vision->property("failed").toBool());
        if (plain.isEmpty()) {
            QCOMPARE(said.size(), 0);
        } else {
            QCOMPARE(said.size(), 1);
            QCOMPARE(said[0][0].toString(), QString("Unexpected failure."));
            QCOMPARE(said[0][1].toString(), QString("error"));
            // Argument 3 is the reason, beside the box's text in 0 and the severity in 1.
            QCOMPARE(said[0][3].toString(), plain);
        }

        // In the "no service" row the service starts only now, so the same QxVision sees the
        // connection fail first and succeed afterwards.
        if (!service)
            service = std::make_unique<FakeVision>();
        // An answer of false clears the mark as well: what counts is that the request was
        // answered, not that something was found.
        service->answer(200, R"({"result": false, "quality": 0.5})");
        QCOMPARE(the_vision->calc(), (QVariantList{false, 0.0, 0.0, 0.0, 0.5}));
        QVERIFY(!the_vision->property("failed").toBool());
        // The good answer adds no message; the count stays as the failure left it.
        QCOMPARE(said.size(), plain.isEmpty() ? 0 : 1);
    }

    // An exception on the way from the request to the list: the list is emptied, nothing is
    // announced, and the getters read the missing entries as false and 0.
    void anExceptionEmptiesTheList()
    {
        FakeVision service;
        service.answer(200, R"({"result": true, "offset": {"x": 5, "y": 6}, "angle": 1, "quality": 0.001})");
        // A good answer first, so that the list holds values that must disappear. On a new object
        // the getters would read 0 anyway.
        QCOMPARE(the_vision->calc().size(), 5);
        QVERIFY(the_vision->get_r());
        signalOrder.clear();
        service.answer(500, "{}");
        // Status 500 makes calc() show a box on this thread, and so the exception is thrown inside
        // calc() itself.
        set_critical_box([](const QString &, const QString &) { throw std::runtime_error("the box failed"); });
        LogCapture log;
        const QVariantList r = the_vision->calc();
        // Restored before any check, because a failing check returns at once and would leave the
        // throwing handler in place for the tests that follow.
        recordBoxes();
        QCOMPARE(r, QVariantList());
        QCOMPARE(the_vision->result(), QVariantList());
        QCOMPARE(signalOrder, QStringList());
        QCOMPARE(the_vision->get_r(), false);
        for (double v : {the_vision->get_x(), the_vision->get_y(), the_vision->get_a(), the_vision->get_q()})
            QCOMPARE(v, 0.0);
        // The exception doesn't leave calc(); its text appears in the log on the debug level.
        QVERIFY2(log.messages().contains("D: the box failed"), qPrintable(log.messages().join('\n')));
    }

    // A service that takes the request and never answers: abandoned after 10 s.
    void silentServiceIsAbandoned()
    {
        FakeVision service;
        service.hold();
        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(the_vision->calc(), kFailed);
        // Deliberately far above the 10 s bound, so a slow machine doesn't fail here. The log line
        // below proves that the time bound ended the wait.
        QVERIFY(clock.elapsed() < 60000);
        QCOMPARE(boxes.size(), 1);
        QVERIFY(!log.messages().filter("W: vision request: no complete answer within the time bound of 10000 ms").isEmpty());
    }

    // A service that misbehaves in the shape of its answer: calc keeps its bound and its cap,
    // and the log says in one line which one ended the request (libcurl's own limit on a head,
    // 300 KB, comes before the cap).
    void misbehavingAnswersAreCut_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("line");
        // The sizes and times are written out in full here and not built from the constants, so
        // changing a limit makes these rows fail.
        const QString cap = "W: vision request: the answer passed the size cap of 1048576 bytes; abandoned.";
        const QString bound = "W: vision request: no complete answer within the time bound of 10000 ms; abandoned.";
        QTest::newRow("endless chunks") << "chunks" << cap;
        QTest::newRow("20 MB of headers") << "head" << "W: vision request: no answer: Too large response headers";
        // Data keeps trickling in, so a timeout on silence would never end this request. The bound
        // has to cover the request as a whole.
        QTest::newRow("one byte every 200 ms") << "drip" << bound;
    }

    void misbehavingAnswersAreCut()
    {
        QFETCH(QString, shape);
        QFETCH(QString, line);
        FakeVision service;
        if (shape == "chunks")
            service.answerEndlessChunks();
        else if (shape == "head")
            service.answerHugeHead(20 * 1000 * 1000);
        else
            service.answerDrip(200);
        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(the_vision->calc(), kFailed);
        const qint64 took = clock.elapsed();
        QVERIFY2(took < 13000, qPrintable(QString::number(took)));   // the 10 s bound, with room for a loaded machine
        // Shows that the request really lasted until the bound; 100 ms are allowed for timer
        // inaccuracy.
        if (shape == "drip")
            QVERIFY2(took >= 9900, qPrintable(QString::number(took)));
        // What the service got onto the network: the cap, the read buffer and the system's
        // socket buffers, not an unbounded stream.
        QVERIFY2(service.bytesSent() < 64 * 1024 * 1024, qPrintable(QString::number(service.bytesSent())));
        const QStringList said = log.messages().filter("W: vision request:");
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].startsWith(line), qPrintable(said[0]));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(signalOrder, (QStringList{"a", "x", "y", "q", "r"}));
        // This shape is ended by time and not by size, so repeating it below would cost another 10
        // s and say nothing about the cap.
        if (shape == "drip")
            return;
        // The client itself never takes in more than the cap and one callback's worth.
        CurlRequest request;
        request.url = "http://127.0.0.1:9001/scenarios/socket_cell";
        request.body = "{}";
        request.timeoutMs = kVisionTimeoutMs;
        request.cap = kVisionMaxReply;
        const CurlResult r = curl_request(request);
        QCOMPARE(r.code == CURLE_OK, false);
        QVERIFY2(r.taken <= kVisionMaxReply + CURL_MAX_WRITE_SIZE, qPrintable(QString::number(r.taken)));
        // taken counts what came in and may overshoot by one callback, while body is what was kept
        // and stays within the cap.
        QVERIFY(r.body.size() <= kVisionMaxReply);
    }

    // The cap counts the whole answer, head and body: an answer of exactly the cap is taken,
    // one byte more is not, whether its length is announced or it runs to the close.
    void answerAtTheCap_data()
    {
        // Qt checks at run time that a row's value has exactly the column's type. kVisionMaxReply
        // must therefore stay a qint64, and a plain int literal wouldn't fit here.
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("withLength");
        QTest::addColumn<bool>("taken");
        QTest::newRow("exactly the cap, announced") << kVisionMaxReply << true << true;
        QTest::newRow("one byte over, announced") << kVisionMaxReply + 1 << true << false;
        QTest::newRow("exactly the cap, to the close") << kVisionMaxReply << false << true;
        QTest::newRow("one byte over, to the close") << kVisionMaxReply + 1 << false << false;
    }

    void answerAtTheCap()
    {
        QFETCH(qint64, total);
        QFETCH(bool, withLength);
        QFETCH(bool, taken);
        FakeVision service;
        // The four rows send the same JSON, so the size of the answer alone decides whether the
        // match counts.
        service.answerTotal(total, R"({"result": true, "quality": 0.5})", withLength);
        LogCapture log;
        const QVariantList matched{true, 0.0, 0.0, 0.0, 0.5};
        QCOMPARE(the_vision->calc(), taken ? matched : kFailed);
        QCOMPARE(boxes.size(), taken ? 0 : 1);
        const QStringList said = log.messages().filter("W: vision request:");
        QCOMPARE(said, taken ? QStringList()
                             : QStringList{"W: vision request: the answer passed the size cap of 1048576 bytes; abandoned."});
    }

    // A connection reset within a body that runs to the close is no answer, even when what came
    // reads as a whole reply; the log says why in one line.
    void resetWithinTheBodyIsNoAnswer()
    {
        // With no Content-Length the end of the connection is the end of the body. An orderly
        // close would make this a valid match; the last argument asks for a reset, after which it
        // can't be known whether more was to come.
        FakeVision service;
        service.answerRaw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n"
                          R"({"result": true, "offset": {"x": 1, "y": 2}, "angle": 0, "quality": 0.01})",
                          true);
        LogCapture log;
        QCOMPARE(the_vision->calc(), kFailed);
        QCOMPARE(boxes.size(), 1);
        const QStringList said = log.messages().filter("W: vision request:");
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].startsWith("W: vision request: no answer: ") && said[0].contains("reset"), qPrintable(said[0]));
    }

    // Every failed request says why in one warning line of the default log.
    void failureReasonIsLogged_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("line");
        QTest::newRow("HTTP status") << "500" << "W: vision request: the service answered with HTTP status 500.";
        QTest::newRow("no service") << "none" << "W: vision request: no answer: ";
        // The head announces 12 bytes and the body "{}" has 2, which leaves the 10 named in the
        // line.
        QTest::newRow("closed within the announced body")
            << "short" << "W: vision request: no answer: transfer closed with 10 bytes remaining to read";
        // "zz" is no hexadecimal chunk size. Here and for "no service" only the beginning is
        // fixed, as the rest is libcurl's wording.
        QTest::newRow("broken chunk framing") << "chunk" << "W: vision request: no answer: ";
        QTest::newRow("a header line over libcurl's limit")
            << "long header line" << "W: vision request: no answer: answer header too large (curl error 27).";
    }

    void failureReasonIsLogged()
    {
        QFETCH(QString, how);
        QFETCH(QString, line);
        std::unique_ptr<FakeVision> service;
        if (how != "none")
            service = std::make_unique<FakeVision>();
        // The chain has no final else: for "none" no branch is taken, so the empty pointer isn't
        // used.
        if (how == "500")
            service->answer(500, "{}");
        else if (how == "short")
            service->answerRaw("HTTP/1.1 200 OK\r\nContent-Length: 12\r\nConnection: close\r\n\r\n{}", false);
        else if (how == "chunk")
            service->answerRaw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n", false);
        else if (how == "long header line")
            service->answerRaw("HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(200 * 1000, 'y') + "\r\n\r\n{}", false);
        LogCapture log;
        QCOMPARE(the_vision->calc(), kFailed);
        const QStringList said = log.messages().filter("W: vision request:");
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].startsWith(line), qPrintable(said[0]));
    }

    // A stop while the service holds the request cuts it short: a failed match, no box, and
    // the log says so (the 10 s bound would say otherwise).
    void stopCutsTheRequestShort()
    {
        FakeVision service;
        service.hold();
        LogCapture log;
        // Stopping before the service has the request would test another path, so the condition
        // waits for its arrival.
        const QVariantList r = the_vision->calc_until([&] { return service.requests().size() == 1; });
        QCOMPARE(r, kFailed);
        QCOMPARE(boxes.size(), 0);
        QCOMPARE(log.messages().filter("W: vision request:"), QStringList{"W: vision request: cancelled by a stop."});
        QCOMPARE(signalOrder, (QStringList{"a", "x", "y", "q", "r"}));
    }

    // A worker thread asked to end while its request waits (the calibration thread at
    // shutdown): the request is cut short, the thread ends, no box.
    void threadEndingCutsTheRequestShort()
    {
        FakeVision service;
        service.hold();
        LogCapture log;
        // The starting value differs from every list calc() returns, so a worker that never got
        // that far can't pass for a failed match.
        QVariantList got{"not yet"};
        std::unique_ptr<QThread> worker(QThread::create([&] { got = the_vision->calc(); }));
        worker->start();
        // Handles events on this thread while it waits, and gives a slow start up to 20 s.
        QTRY_COMPARE_WITH_TIMEOUT(service.requests().size(), 1, 20000);
        // quit() speaks to event loops of the thread. The worker's function starts none of its
        // own, so it is the waiting inside calc() that has to notice.
        worker->quit();
        QVERIFY(worker->wait(20000));
        QCOMPARE(got, kFailed);
        // A box from a worker arrives as an event on this thread. Without handling events first,
        // the count below would be 0 even if one had been queued.
        QCoreApplication::processEvents();
        QCOMPARE(boxes.size(), 0);
        QCOMPARE(log.messages().filter("W: vision request:"), QStringList{"W: vision request: cancelled, the program is quitting."});
    }

    // A proxy named in the environment is never used: the service is on this machine.
    void proxyIsNeverUsed()
    {
        FakeVision service;
        service.answer(200, R"({"result": true, "quality": 0.03})");
        QVariantList r;
        {
            // The block limits the proxy to the one call; it is gone again before the checks.
            UnreachableProxy proxy;
            r = the_vision->calc();
        }
        QCOMPARE(r, (QVariantList{true, 0.0, 0.0, 0.0, 0.03}));
        QCOMPARE(service.requests().size(), 1);
    }

    // Pressed again while the first request waits: refused at once, no second request.
    void reenteredCalcIsRefused()
    {
        FakeVision service;
        // The answer is held back for 1500 ms, which leaves the timer at 20 ms plenty of room to
        // fire while the first request waits.
        service.answer(200, R"({"result": true, "quality": 0.02})", 1500);
        LogCapture log;
        QVariantList inner;
        // calc() handles events while it waits, so the timer runs on this thread inside the outer
        // call. That is the way a second press of a button would come in.
        QTimer::singleShot(20, this, [&] { inner = the_vision->calc(); });
        const QVariantList outer = the_vision->calc();
        QCOMPARE(inner, kFailed);
        QCOMPARE(outer, (QVariantList{true, 0.0, 0.0, 0.0, 0.02}));
        QCOMPARE(service.requests().size(), 1);
        QCOMPARE(log.messages().filter("W: calc: a vision request is already waiting on this thread; refused.").size(), 1);
        // Five signals and not ten: the refused call announces nothing, and it doesn't disturb the
        // values of the call still running.
        QCOMPARE(signalOrder, (QStringList{"a", "x", "y", "q", "r"}));
    }

    // From another thread the box is handed to the GUI thread and not waited for.
    void boxFromAnotherThreadIsHandedOver()
    {
        FakeVision service;
        service.answer(500, "{}");
        QVariantList got;
        std::unique_ptr<QThread> worker(QThread::create([&] { got = the_vision->calc(); }));
        worker->start();
        // If the worker waited for the box to be closed, both threads would wait for each other
        // and this would time out.
        QVERIFY(worker->wait(60000));   // the GUI thread handles no event meanwhile
        QCOMPARE(got, kFailed);
        QCOMPARE(boxes.size(), 0);
        // QTRY_COMPARE handles events, which lets the queued box through.
        QTRY_COMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].thread, QThread::currentThread());
    }

    void twoThreadsAtOnceEachGetTheirAnswer()
    {
        FakeVision service;
        // The delay of 100 ms makes the two requests likely to overlap.
        service.answer(200, R"({"result": true, "quality": 0.01})", 100);
        QVariantList fromWorker;
        std::unique_ptr<QThread> worker(QThread::create([&] { fromWorker = the_vision->calc(); }));
        worker->start();
        const QVariantList here = the_vision->calc();
        QVERIFY(worker->wait(60000));
        QCOMPARE(here, (QVariantList{true, 0.0, 0.0, 0.0, 0.01}));
        QCOMPARE(fromWorker, here);
        // The refusal in reenteredCalcIsRefused applies per thread: two threads may wait at the
        // same time, each with its own request.
        QCOMPARE(service.requests().size(), 2);
    }

    // The box is centred in a 1024 x 1024 frame. A box without a usable size means the whole
    // frame, and one that is too large is cut to the frame.
    void saveCutsTheBox_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<QRect>("cut");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("100") << 100.0 << 100.0 << QRect(462, 462, 100, 100);
        // (1024 - 101) / 2 = 461.5, rounded down to 461.
        QTest::newRow("101") << 101.0 << 101.0 << QRect(461, 461, 101, 101);
        // The offset comes from the width before it is cut to a whole number: (1024 - 100.9) / 2 =
        // 461.55 gives 461, whereas a width of 100 would give 462. The height gives (1024 - 50) /
        // 2 = 487.
        QTest::newRow("100.9 x 50") << 100.9 << 50.0 << QRect(461, 487, 100, 50);
        QTest::newRow("empty: whole frame") << 0.0 << 0.0 << QRect(0, 0, 1024, 1024);
        // One side that isn't positive is enough; the usable height of 10 is then ignored too.
        QTest::newRow("negative: whole frame") << -5.0 << 10.0 << QRect(0, 0, 1024, 1024);
        QTest::newRow("NaN: whole frame") << nan << 100.0 << QRect(0, 0, 1024, 1024);
        QTest::newRow("infinite: whole frame") << inf << -inf << QRect(0, 0, 1024, 1024);
        // 1e300 fits no integer type, so the limit has to be applied before the conversion.
        QTest::newRow("beyond the frame: cut to it") << 1e300 << 2000.0 << QRect(0, 0, 1024, 1024);
    }

    void saveCutsTheBox()
    {
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(QRect, cut);
        const QImage frame = pattern(1024, 1024);
        show_frame(frame);
        the_vision->setWidth(w);
        the_vision->setHeight(h);
        the_vision->save();
        // A pixmap may hold its pixels in another format, so the image is brought back to 8-bit
        // grey. The comparison is exact because the template in memory comes from the frame and
        // not from the JPEG.
        const QImage t = the_vision->templ().toImage().convertToFormat(QImage::Format_Grayscale8);
        QCOMPARE(t, frame.copy(cut));
        // The setters called above stay silent, so the template's signal is the only one.
        QCOMPARE(signalOrder, QStringList{"t"});
        const QByteArray stored = QByteArray::fromBase64(ini_value(dirs->profileIni("VedaRid"), "VISION", "templ").toLatin1());
        QImage decoded;
        QVERIFY(decoded.loadFromData(stored, "JPEG"));
        // Only the size is compared, since the stored picture went through JPEG. The file in the
        // current directory must hold the very same bytes as the setting.
        QCOMPARE(decoded.size(), cut.size());
        QCOMPARE(read_file("templ.JPEG"), stored);
        // NaN is not equal to itself and needs its own test. Either way save() leaves the width as
        // it was set, even where the cut was smaller.
        QVERIFY(std::isnan(w) ? std::isnan(the_vision->width()) : the_vision->width() == w);
    }

    // A cut that does not encode (wider than JPEG allows) keeps the stored template.
    void saveWithoutJpegKeepsTheStoredTemplate()
    {
        db_set("VISION", "templ", "kept");
        // A single row of 4194304 pixels; JPEG stores a side in 16 bits and ends at 65535.
        QByteArray wide(4194304, '\x40');
        GX_FRAME_CALLBACK_PARAM r;
        r.image = wide.constData();
        r.size = wide.size();
        r.width = wide.size();
        r.height = 1;
        Mercurius::OnFrameCallbackFun(&r);
        // A width of 0 selects the whole frame, so the cut has the full length and the encoder
        // refuses it.
        the_vision->setWidth(0);
        LogCapture log;
        the_vision->save();
        QCOMPARE(ini_value(dirs->profileIni("VedaRid"), "VISION", "templ"), QString("kept"));
        // The failure comes before anything is replaced: the template in memory, the stored text
        // and the signals are all as before.
        QCOMPARE(the_vision->templ().size(), QSize(100, 100));
        QCOMPARE(signalOrder, QStringList());
        QVERIFY2(!log.messages().filter(QRegularExpression("^C: template not saved")).isEmpty(), qPrintable(log.messages().join('\n')));
    }

    void registerTemplFirstStartStoresTheDarkSquare()
    {
        // Separate directories for this test, read through fresh and not through dirs, so that a
        // template stored by an earlier test isn't found.
        TestDirs fresh;
        // An older file could otherwise satisfy the comparison below without register_templ()
        // having written one.
        QFile::remove("_templ.JPEG");
        the_vision->register_templ();
        const QString text = ini_value(fresh.profileIni("VedaRid"), "VISION", "templ");
        QCOMPARE(ini_value(fresh.globalIni(), "VISION", "templ"), text);
        const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
        QCOMPARE(text.toLatin1(), bytes.toBase64());   // plain base64, no line breaks
        QImage img;
        QVERIFY(img.loadFromData(bytes, "JPEG"));
        QCOMPARE(img.size(), QSize(100, 100));
        // The square was drawn with blue 20 and no red; after JPEG the values may move a little,
        // so only a limit of 10 on either side is checked.
        QVERIFY(qBlue(img.pixel(50, 50)) > 10 && qRed(img.pixel(50, 50)) < 10);
        QCOMPARE(read_file("_templ.JPEG"), bytes);
        QCOMPARE(signalOrder, QStringList{"t"});
        QCOMPARE(the_vision->width(), 100.0);
    }

    void registerTemplRestoresTheStoredOne()
    {
        QString text = QString::fromLatin1(jpeg_of(pattern(40, 30)).toBase64());
        // Qt's base64 decoder skips characters outside its alphabet by default, so these three
        // change nothing in the decoded bytes.
        text.insert(20, "\n !");   // not base64: skipped
        db_set("VISION", "templ", text);
        the_vision->register_templ();
        QCOMPARE(the_vision->templ().size(), QSize(40, 30));
        // The box takes the size of the restored template, 40 x 30 in place of 100 x 100, without
        // a signal for width or height.
        QCOMPARE(the_vision->width(), 40.0);
        QCOMPARE(the_vision->height(), 30.0);
        QCOMPARE(signalOrder, QStringList{"t"});
    }

    void registerTemplIgnoresWhatIsNoJpeg()
    {
        // The text is valid base64 but decodes to "hello", so the failure lies in reading the
        // image and not in decoding the text.
        db_set("VISION", "templ", "aGVsbG8=");
        the_vision->setWidth(70);
        the_vision->register_templ();
        // The decoded bytes reach the file even though they are no image; the template, the box
        // size and the signals stay untouched.
        QCOMPARE(read_file("_templ.JPEG"), QByteArray("hello"));
        QCOMPARE(the_vision->templ().size(), QSize(100, 100));
        QCOMPARE(the_vision->width(), 70.0);
        QCOMPARE(signalOrder, QStringList());
    }
};

// The macro also creates the application object, which the pixmaps, the timers and the queued box
// depend on. The moc output is included below because a class with Q_OBJECT is defined in this
// source file.
QTEST_MAIN(TstQxVision)
#include "tst_qxvision.moc"
