// The template and the vision-service client against a recording stand-in of the service on
// port 9001: the exact request, the reply's reading, failed requests, the box, the template's
// saving and restoring.
#include "app/critical_box.h"
#include "app/globals.h"
#include "app/settings_store.h"
#include "fixtures/fake_vision.h"
#include "fixtures/plc_watch.h"
#include "fixtures/test_env.h"
#include "vision/eye.h"
#include "vision/mercurius.h"
#include "vision/http_answer.h"
#include "vision/http_post.h"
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
struct Box
{
    QString title;
    QString text;
    QThread *thread;
};

// A grey frame with a pattern that differs everywhere: (x * 7 + y * 13) mod 256.
QImage pattern(int w, int h)
{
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
    for (int y = 0; y < img.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(img.constScanLine(y)), img.width());
    GX_FRAME_CALLBACK_PARAM r;
    r.image = bytes.constData();
    r.size = bytes.size();
    r.width = img.width();
    r.height = img.height();
    Mercurius::OnFrameCallbackFun(&r);
}

QByteArray jpeg_of(const QImage &img)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG");
    return bytes;
}

QByteArray read_file(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

const QVariantList kFailed{false, 0.0, 0.0, 0.0, 0.0};
}

class TstQxVision : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    QTemporaryDir work;
    QList<Box> boxes;
    QStringList signalOrder;
    std::mutex signalMutex;

    void watchSignals()
    {
        signalOrder.clear();
        for (const char *name : {"aChanged", "xChanged", "yChanged", "qChanged", "rChanged", "tChanged",
                                 "widthChanged", "heightChanged", "rxChanged", "ryChanged"}) {
            const QString n = QString::fromLatin1(name).chopped(7);
            const int index = the_vision->metaObject()->indexOfSignal(QByteArray(name) + "()");
            QVERIFY(index >= 0);
            connect(the_vision, the_vision->metaObject()->method(index), this,
                    metaObject()->method(metaObject()->indexOfSlot("hit()")), Qt::DirectConnection);
            hitNames[index] = n;
        }
    }

    QHash<int, QString> hitNames;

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
        const QByteArray sep = "--margin\r\n";
        int at = 0;
        while (body.mid(at, sep.size()) == sep) {
            at += sep.size();
            const int headEnd = body.indexOf("\r\n\r\n", at);
            int next = body.indexOf("\r\n--margin", headEnd + 4);
            out.append({body.mid(at, headEnd - at), body.mid(headEnd + 4, next - headEnd - 4)});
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
    void initTestCase()
    {
        dirs = std::make_unique<TestDirs>();
        QVERIFY(QDir::setCurrent(work.path()));
        the_eye = new Eye();
        recordBoxes();
    }

    void init()
    {
        the_vision = new QxVision();
        watchSignals();
        boxes.clear();
        show_frame(pattern(64, 48));
    }

    void cleanup()
    {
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
        QCOMPARE(t.pixel(50, 50), qRgb(0, 0, 20));
    }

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
        QVERIFY(the_vision->setProperty("width", 33.0));
        QCOMPARE(the_vision->width(), 33.0);
        QCOMPARE(signalOrder, QStringList());
    }

    // The request as the service sees it, byte for byte.
    void requestIsExact()
    {
        FakeVision service;
        QVERIFY(service.isListening());
        service.answer(200, "{}");
        the_vision->calc();
        const QList<FakeRequest> seen = service.requests();
        QCOMPARE(seen.size(), 1);
        const QList<QByteArray> head = seen[0].head.split('\n');
        QCOMPARE(head[0], QByteArray("POST /scenarios/socket_cell HTTP/1.1\r"));
        QVERIFY(head.contains("Content-Type: multipart/form-data; boundary=margin\r"));
        QVERIFY(head.contains("Content-Length: " + QByteArray::number(seen[0].body.size()) + "\r"));
        QVERIFY(head.contains("Host: 127.0.0.1:9001\r"));
        QVERIFY(!seen[0].head.contains("MIME-Version"));

        const QByteArray body = seen[0].body;
        const auto p = parts(body);
        QCOMPARE(p.size(), 3);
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
        QCOMPARE(body.size(), capture.size() + templ.size() + 301);
        QImage c, t;
        QVERIFY(c.loadFromData(capture, "JPEG"));
        QVERIFY(t.loadFromData(templ, "JPEG"));
        QCOMPARE(c.size(), QSize(64, 48));
        QCOMPARE(t.size(), QSize(100, 100));
        QVERIFY(std::abs(qGray(c.pixel(10, 20)) - (10 * 7 + 20 * 13) % 256) < 12);
    }

    void replyIsRead_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QVariantList>("expected");
        QTest::newRow("full") << QByteArray(R"({"result": true, "offset": {"x": 1.5, "y": -2}, "angle": 0.3, "quality": 0.01})")
                              << QVariantList{true, 1.5, -2.0, 0.3, 0.01};
        QTest::newRow("1 is not true") << QByteArray(R"({"result": 1, "offset": {"x": 1, "y": 2}, "angle": 3, "quality": 4})")
                                       << QVariantList{false, 1.0, 2.0, 3.0, 4.0};
        QTest::newRow("no offset") << QByteArray(R"({"result": true, "quality": 0.2})") << QVariantList{true, 0.0, 0.0, 0.0, 0.2};
        QTest::newRow("offset not an object") << QByteArray(R"({"offset": [1, 2], "angle": "0.5"})") << kFailed;
        QTest::newRow("text numbers") << QByteArray(R"({"result": "true", "offset": {"x": "1"}, "quality": null})") << kFailed;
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
        QCOMPARE(signalOrder, (QStringList{"a", "x", "y", "q", "r"}));
        QCOMPARE(the_vision->get_r(), expected[0].toBool());
        QCOMPARE(the_vision->get_x(), expected[1].toDouble());
        QCOMPARE(the_vision->get_y(), expected[2].toDouble());
        QCOMPARE(the_vision->get_a(), expected[3].toDouble());
        QCOMPARE(the_vision->get_q(), expected[4].toDouble());
        QCOMPARE(boxes.size(), 0);
    }

    // A failed request is a failed match whatever its body says; one box, five signals.
    void failedRequests_data()
    {
        QTest::addColumn<QString>("how");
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
        const QByteArray saysTrue = R"({"result": true, "offset": {"x": 5, "y": 6}, "angle": 1, "quality": 0.001})";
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
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QString("Critical"));
        QCOMPARE(boxes[0].text, QString("Unexpected failure."));
        QCOMPARE(boxes[0].thread, QThread::currentThread());
    }

    // An exception on the way from the request to the list: the list is emptied, nothing is
    // announced, and the getters read the missing entries as false and 0.
    void anExceptionEmptiesTheList()
    {
        FakeVision service;
        service.answer(200, R"({"result": true, "offset": {"x": 5, "y": 6}, "angle": 1, "quality": 0.001})");
        QCOMPARE(the_vision->calc().size(), 5);
        QVERIFY(the_vision->get_r());
        signalOrder.clear();
        service.answer(500, "{}");
        set_critical_box([](const QString &, const QString &) { throw std::runtime_error("the box failed"); });
        LogCapture log;
        const QVariantList r = the_vision->calc();
        recordBoxes();
        QCOMPARE(r, QVariantList());
        QCOMPARE(the_vision->result(), QVariantList());
        QCOMPARE(signalOrder, QStringList());
        QCOMPARE(the_vision->get_r(), false);
        for (double v : {the_vision->get_x(), the_vision->get_y(), the_vision->get_a(), the_vision->get_q()})
            QCOMPARE(v, 0.0);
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
        QVERIFY(clock.elapsed() < 60000);
        QCOMPARE(boxes.size(), 1);
        QVERIFY(!log.messages().filter("W: vision request: no complete answer within the time bound of 10000 ms").isEmpty());
    }

    // A service that misbehaves in the shape of its answer: calc keeps its bound and its cap,
    // and the log says which one ended the request.
    void misbehavingAnswersAreCut_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("line");
        const QString cap = "W: vision request: the answer passed the size cap of 1048576 bytes; abandoned.";
        const QString bound = "W: vision request: no complete answer within the time bound of 10000 ms; abandoned.";
        QTest::newRow("endless chunks") << "chunks" << cap;
        QTest::newRow("20 MB of headers") << "head" << cap;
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
        if (shape == "drip")
            QVERIFY2(took >= 9900, qPrintable(QString::number(took)));
        // What the service got onto the network: the cap, the read buffer and the system's
        // socket buffers, not an unbounded stream.
        QVERIFY2(service.bytesSent() < 64 * 1024 * 1024, qPrintable(QString::number(service.bytesSent())));
        QVERIFY2(log.messages().contains(line), qPrintable(log.messages().join('\n')));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(signalOrder, (QStringList{"a", "x", "y", "q", "r"}));
        if (shape == "drip")
            return;
        // The client itself never holds more than the cap and one read of the socket.
        const HttpPostResult r = http_post(QUrl("http://127.0.0.1:9001/scenarios/socket_cell"), {}, "{}",
                                           kVisionTimeoutMs, kVisionMaxReply);
        QVERIFY(r.oversize);
        QVERIFY2(r.peakHeld <= kVisionMaxReply + 64 * 1024, qPrintable(QString::number(r.peakHeld)));
    }

    // The answer's reader, fed as the network hands the bytes over.
    void answersAreRead_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<bool>("thenClosed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");   // "!" + a word of the error when it fails
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << false << 200 << QByteArray("hello");
        QTest::newRow("length, bytes after it ignored") << QByteArray("HTTP/1.1 200 OK\r\ncontent-length:2\r\n\r\n{}junk") << false << 200 << QByteArray("{}");
        QTest::newRow("chunks with an extension and a trailer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n")
            << false << 200 << QByteArray("abc0123456789");
        QTest::newRow("to the close") << QByteArray("HTTP/1.0 500 Busy\r\n\r\nno") << true << 500 << QByteArray("no");
        QTest::newRow("an interim answer first") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 No\r\nContent-Length: 0\r\n\r\n") << false << 404 << QByteArray();
        QTest::newRow("bare line feeds") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\n\n{}") << false << 200 << QByteArray("{}");
        QTest::newRow("no content") << QByteArray("HTTP/1.1 204 None\r\n\r\n") << false << 204 << QByteArray();
        QTest::newRow("no status line") << QByteArray("<html>\r\n\r\n") << false << 0 << QByteArray("!status");
        QTest::newRow("status of two digits") << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << false << 0 << QByteArray("!status");
        QTest::newRow("chunk size not hexadecimal") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n") << false << 200 << QByteArray("!hexadecimal");
        QTest::newRow("chunk longer than its size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n") << false << 200 << QByteArray("!longer");
        QTest::newRow("two lengths") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n") << false << 200 << QByteArray("!Content-Length");
        QTest::newRow("length above the cap") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 101\r\n\r\n") << false << 200 << QByteArray("!101");
        QTest::newRow("chunk above the cap") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n65\r\n") << false << 200 << QByteArray("!101");
        QTest::newRow("head above the cap") << QByteArray("HTTP/1.1 200 OK\r\nX: " + QByteArray(100, 'y')) << false << 0 << QByteArray("!passed");
        QTest::newRow("body to the close above the cap") << QByteArray("HTTP/1.1 200 OK\r\n\r\n" + QByteArray(90, 'y')) << false << 200 << QByteArray("!passed");
        QTest::newRow("closed within the body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel") << true << 200 << QByteArray("!closed");
        QTest::newRow("closed at once") << QByteArray() << true << 0 << QByteArray("!without");
    }

    void answersAreRead()
    {
        QFETCH(QByteArray, stream);
        QFETCH(bool, thenClosed);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const bool fails = body.startsWith('!');
        // Whole and a byte at a time: the same outcome.
        for (int size : {qMax(int(stream.size()), 1), 1}) {
            HttpAnswer a(100);
            for (int at = 0; at < stream.size(); at += size)
                a.take(stream.mid(at, size));
            if (thenClosed)
                a.closed();
            QCOMPARE(a.state(), fails ? HttpAnswer::State::Failed : HttpAnswer::State::Done);
            QCOMPARE(a.status(), status);
            if (fails) {
                QVERIFY2(a.error().contains(QString::fromLatin1(body.mid(1))), qPrintable(a.error()));
                QCOMPARE(a.oversize(), body == "!101" || body == "!passed");
                QCOMPARE(a.held(), qint64(0));
            } else {
                QCOMPARE(a.body(), body);
            }
        }
    }

    // Pressed again while the first request waits: refused at once, no second request.
    void reenteredCalcIsRefused()
    {
        FakeVision service;
        service.answer(200, R"({"result": true, "quality": 0.02})", 1500);
        LogCapture log;
        QVariantList inner;
        QTimer::singleShot(20, this, [&] { inner = the_vision->calc(); });
        const QVariantList outer = the_vision->calc();
        QCOMPARE(inner, kFailed);
        QCOMPARE(outer, (QVariantList{true, 0.0, 0.0, 0.0, 0.02}));
        QCOMPARE(service.requests().size(), 1);
        QCOMPARE(log.messages().filter("W: calc: a vision request is already waiting on this thread; refused.").size(), 1);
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
        QVERIFY(worker->wait(60000));   // the GUI thread handles no event meanwhile
        QCOMPARE(got, kFailed);
        QCOMPARE(boxes.size(), 0);
        QTRY_COMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].thread, QThread::currentThread());
    }

    void twoThreadsAtOnceEachGetTheirAnswer()
    {
        FakeVision service;
        service.answer(200, R"({"result": true, "quality": 0.01})", 100);
        QVariantList fromWorker;
        std::unique_ptr<QThread> worker(QThread::create([&] { fromWorker = the_vision->calc(); }));
        worker->start();
        const QVariantList here = the_vision->calc();
        QVERIFY(worker->wait(60000));
        QCOMPARE(here, (QVariantList{true, 0.0, 0.0, 0.0, 0.01}));
        QCOMPARE(fromWorker, here);
        QCOMPARE(service.requests().size(), 2);
    }

    void saveCutsTheBox_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<QRect>("cut");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("100") << 100.0 << 100.0 << QRect(462, 462, 100, 100);
        QTest::newRow("101") << 101.0 << 101.0 << QRect(461, 461, 101, 101);
        QTest::newRow("100.9 x 50") << 100.9 << 50.0 << QRect(461, 487, 100, 50);
        QTest::newRow("empty: whole frame") << 0.0 << 0.0 << QRect(0, 0, 1024, 1024);
        QTest::newRow("negative: whole frame") << -5.0 << 10.0 << QRect(0, 0, 1024, 1024);
        QTest::newRow("NaN: whole frame") << nan << 100.0 << QRect(0, 0, 1024, 1024);
        QTest::newRow("infinite: whole frame") << inf << -inf << QRect(0, 0, 1024, 1024);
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
        const QImage t = the_vision->templ().toImage().convertToFormat(QImage::Format_Grayscale8);
        QCOMPARE(t, frame.copy(cut));
        QCOMPARE(signalOrder, QStringList{"t"});
        const QByteArray stored = QByteArray::fromBase64(ini_value(dirs->profileIni("VedaRid"), "VISION", "templ").toLatin1());
        QImage decoded;
        QVERIFY(decoded.loadFromData(stored, "JPEG"));
        QCOMPARE(decoded.size(), cut.size());
        QCOMPARE(read_file("templ.JPEG"), stored);
        QVERIFY(std::isnan(w) ? std::isnan(the_vision->width()) : the_vision->width() == w);
    }

    // A cut that does not encode (wider than JPEG allows) keeps the stored template.
    void saveWithoutJpegKeepsTheStoredTemplate()
    {
        db_set("VISION", "templ", "kept");
        QByteArray wide(4194304, '\x40');
        GX_FRAME_CALLBACK_PARAM r;
        r.image = wide.constData();
        r.size = wide.size();
        r.width = wide.size();
        r.height = 1;
        Mercurius::OnFrameCallbackFun(&r);
        the_vision->setWidth(0);
        LogCapture log;
        the_vision->save();
        QCOMPARE(ini_value(dirs->profileIni("VedaRid"), "VISION", "templ"), QString("kept"));
        QCOMPARE(the_vision->templ().size(), QSize(100, 100));
        QCOMPARE(signalOrder, QStringList());
        QVERIFY2(!log.messages().filter(QRegularExpression("^C: template not saved")).isEmpty(), qPrintable(log.messages().join('\n')));
    }

    void registerTemplFirstStartStoresTheDarkSquare()
    {
        TestDirs fresh;
        QFile::remove("_templ.JPEG");
        the_vision->register_templ();
        const QString text = ini_value(fresh.profileIni("VedaRid"), "VISION", "templ");
        QCOMPARE(ini_value(fresh.globalIni(), "VISION", "templ"), text);
        const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
        QCOMPARE(text.toLatin1(), bytes.toBase64());   // plain base64, no line breaks
        QImage img;
        QVERIFY(img.loadFromData(bytes, "JPEG"));
        QCOMPARE(img.size(), QSize(100, 100));
        QVERIFY(qBlue(img.pixel(50, 50)) > 10 && qRed(img.pixel(50, 50)) < 10);
        QCOMPARE(read_file("_templ.JPEG"), bytes);
        QCOMPARE(signalOrder, QStringList{"t"});
        QCOMPARE(the_vision->width(), 100.0);
    }

    void registerTemplRestoresTheStoredOne()
    {
        QString text = QString::fromLatin1(jpeg_of(pattern(40, 30)).toBase64());
        text.insert(20, "\n !");   // not base64: skipped
        db_set("VISION", "templ", text);
        the_vision->register_templ();
        QCOMPARE(the_vision->templ().size(), QSize(40, 30));
        QCOMPARE(the_vision->width(), 40.0);
        QCOMPARE(the_vision->height(), 30.0);
        QCOMPARE(signalOrder, QStringList{"t"});
    }

    void registerTemplIgnoresWhatIsNoJpeg()
    {
        db_set("VISION", "templ", "aGVsbG8=");
        the_vision->setWidth(70);
        the_vision->register_templ();
        QCOMPARE(read_file("_templ.JPEG"), QByteArray("hello"));
        QCOMPARE(the_vision->templ().size(), QSize(100, 100));
        QCOMPARE(the_vision->width(), 70.0);
        QCOMPARE(signalOrder, QStringList());
    }
};

QTEST_MAIN(TstQxVision)
#include "tst_qxvision.moc"
