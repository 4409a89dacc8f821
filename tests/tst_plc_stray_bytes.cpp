// Bytes nobody asked for, against the simulated PLC: a line that babbles between exchanges, and
// the rest of a reply that came too late for its own exchange. Neither may fill memory nor pass
// for the answer to a later request.
#include "fixtures/plc_sim.h"
#include "fixtures/plc_watch.h"
#include "fixtures/slow_log.h"
#include "fixtures/test_env.h"
#include "plc/frames.h"
#include "plc/plc.h"
#include "plc/qxplc.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace {
// Far more noise than any buffer of the link may hold, and what "bounded" means for it.
constexpr qint64 kNoiseBytes = 4 << 20;
constexpr qint64 kHeldBound = 64 << 10;

// The calls below reach the link's thread through Qt's event queue, whose locks
// ThreadSanitizer cannot see: their lambdas capture nothing and hand over through atomics.
std::atomic<Plc *> ownLink{nullptr};
std::atomic<qint64> ownHeld{0};

// A link of the test's own on a thread of its own, so that its buffer can be looked at.
class OwnLink
{
public:
    OwnLink()
    {
        link = new Plc();
        link->moveToThread(&thread);
        ownLink = link;
        thread.start();
    }
    ~OwnLink()
    {
        QMetaObject::invokeMethod(link, [] { delete ownLink.exchange(nullptr); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    qint64 held()
    {
        QMetaObject::invokeMethod(link, [] { ownHeld = ownLink.load()->bytesAvailable(); },
                                  Qt::BlockingQueuedConnection);
        return ownHeld.load();
    }

    QThread thread;
    Plc *link;
};
}

class TstPlcStrayBytes : public QObject
{
    Q_OBJECT

    TestDirs dirs;
    std::unique_ptr<LogCapture> log;    // the link's warnings, from its thread too
    std::unique_ptr<PlcSim> sim;
    QxPlc *plc = nullptr;           // lives as long as the process, as in the program

    qint64 babbled() { return sim->command(QStringLiteral("babbled")).section(' ', 1).toLongLong(); }

    bool warned(const QString &text) { return !log->warnings().filter(text).isEmpty(); }
    QByteArray warnings() { return log->warnings().join(QLatin1Char('\n')).toUtf8(); }

    void readsRw0011()
    {
        QByteArray data;
        QVERIFY2(plc->rccr("0011", "0011", data), warnings());
        QCOMPARE(int(word2u16(data)), 2222);
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        log.reset(new LogCapture());    // after the test library's own handler
        sim.reset(new PlcSim());
        QVERIFY(sim->isReady());
        plc = new QxPlc();
        plc->init();
    }

    void init()
    {
        QCOMPARE(sim->command(QStringLiteral("clear")), QStringLiteral("ok"));
        QVERIFY(sim->set(QStringLiteral("RW0010"), 1111));
        QVERIFY(sim->set(QStringLiteral("RW0011"), 2222));
        if (!plc->is_port_ready()) {
            plc->openPort(sim->port());
            QTRY_VERIFY(plc->is_port_ready());
        }
        readsRw0011();      // the line is in step before each case
        sim->clearRequests();
        log->clear();
    }

    // Between exchanges nobody reads: the link drops what comes and holds little of it.
    void babbleBetweenExchangesIsDropped()
    {
        plc->closePort();                   // a port opens for one owner at a time
        QTRY_VERIFY(!plc->is_port_ready());
        OwnLink own;
        // The link's signals come from its own thread: taken queued on this one.
        QObject receiver;
        QList<bool> opened;
        QStringList errors;
        connect(own.link, &Plc::portChanged, &receiver, [&opened](bool up) { opened << up; });
        connect(own.link, &Plc::errorFound, &receiver, [&errors](const QString &e) { errors << e; });
        QMetaObject::invokeMethod(own.link, "O", Q_ARG(QString, sim->port()));
        QTRY_COMPARE(opened.count() + errors.count(), 1);
        QCOMPARE(errors, QStringList());
        QCOMPARE(opened.at(0), true);

        const qint64 before = babbled();
        QCOMPARE(sim->command(QStringLiteral("babble on")), QStringLiteral("ok"));
        qint64 most = 0;
        const QDeadlineTimer bound(60000);
        while (babbled() < before + kNoiseBytes && !bound.hasExpired())
            most = qMax(most, own.held());
        QCOMPARE(sim->command(QStringLiteral("babble off")), QStringLiteral("ok"));
        QVERIFY2(babbled() >= before + kNoiseBytes, "the link stopped taking the noise off the line");
        QVERIFY2(most <= kHeldBound, qPrintable(QString::number(most)));
    }

    // A line that never goes quiet gets no request; once it does, the next exchange works.
    void noRequestIntoABabblingLine()
    {
        QSignalSpy changed(plc, &QxPlc::portChanged);
        const qint64 before = babbled();
        QCOMPARE(sim->command(QStringLiteral("babble on")), QStringLiteral("ok"));
        QTRY_VERIFY(babbled() > before + 100000);     // and the link is taking it off the line
        QByteArray data("stale");
        QVERIFY(!plc->rccr("0011", "0011", data));
        QVERIFY(data.isEmpty());
        QVERIFY2(warned(QStringLiteral("request not sent")), warnings());
        QVERIFY(sim->requests().isEmpty());

        QCOMPARE(sim->command(QStringLiteral("babble off")), QStringLiteral("ok"));
        readsRw0011();
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 0);       // noise is no reason to close the port
    }

    void lateReplyIsNotTheNextAnswer_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<bool>("reopen");
        QTest::addColumn<bool>("answered");    // whether RW0010's own exchange takes its answer
        // Silent for the first wait (100 ms after the request's 20 ms on the wire at 9600 baud):
        // the port closes, and is opened again at once. The answer comes while the reopened
        // link waits, or would come during the next exchange. The link holds the next request
        // for 1 s after the silent wait: 1000 ms is the edge of what it keeps apart (see
        // kLateAnswerMs in plc/plc.cpp).
        for (const char *ms : {"140", "150", "300", "500", "700", "900", "1000"})
            QTest::addRow("late %s ms, after a reopen", ms) << "late" << ms << true << false;
        // Noise fills the first wait; the answer itself comes 300 ms after the request.
        QTest::newRow("noise, then the answer late") << "noisy_late" << "300" << false << false;
        // The reply's end comes 280 ms after its start: the exchange gave up on it at 250 ms,
        // and the port stays open.
        QTest::newRow("cut, port still open") << "pieces" << "140" << false << false;
        // A whole frame that is not RW0010's answer fills the first wait (a late answer of an
        // earlier exchange); the answer itself comes 200 ms after the request, later than a
        // quiet line's 150 ms.
        QTest::newRow("another command's answer, then the answer late") << "other_late" << "200" << false << false;
        QTest::newRow("one register too many, then the answer late") << "wide_late" << "200" << false << false;
        // The answer is whole, with noise right behind it in the same read, and more noise
        // for 300 ms.
        QTest::newRow("noise right behind the answer") << "junk_after" << "300" << false << true;
    }

    // The rest of RW0010's reply comes while RW0011 is asked for: it must not be RW0011's value.
    void lateReplyIsNotTheNextAnswer()
    {
        QFETCH(QString, mode);
        QFETCH(QString, arg);
        QFETCH(bool, reopen);
        QFETCH(bool, answered);
        QVERIFY(sim->mode(QStringLiteral("RW0010"), mode, arg));
        QByteArray data;
        QCOMPARE(plc->rccr("0010", "0010", data), answered);
        if (answered)
            QCOMPARE(int(word2u16(data)), 1111);
        if (reopen)
            plc->openPort(sim->port());     // queued before the read below: it runs first
        readsRw0011();
        // Where the port stayed open, the log says why the line was not in step. (After a
        // reopen, the rest may have come while the port was closed, and nobody saw it.)
        if (!reopen)
            QVERIFY2(warned(QStringLiteral("dropped")), warnings());
    }

    // A late answer whose start comes apart right after its "%01": seen all the same, so the
    // next request waits only for the line's quiet (150 ms after the answer's end), not for the
    // whole 1-s hold that waits for an answer not yet seen.
    void answerSplitAfterItsStartEndsTheHold()
    {
        QVERIFY(sim->mode(QStringLiteral("RW0010"), QStringLiteral("noisy_split"), QStringLiteral("150")));
        QByteArray data;
        QVERIFY(!plc->rccr("0010", "0010", data));
        readsRw0011();
        const QList<QPair<int, QString>> sent = sim->timedRequests();
        QCOMPARE(sent.size(), 2);
        // The answer ends about 180 ms after the first request, the line is quiet 150 ms later;
        // the hold would keep the next request back for at least 1000 ms.
        const int gap = sent.at(1).first - sent.at(0).first;
        QVERIFY2(gap < 700, qPrintable(QStringLiteral("next request %1 ms after the first").arg(gap)));
    }

    // Noise on the line up to just after a request is asked for, and a disk that holds the log's
    // writes: the frame reaches the PLC while the disk still holds, and the log says what the
    // wait for a quiet line dropped once the disk writes again.
    void aHeldLogHoldsBackNoFrame()
    {
        SlowLog log(dirs.path() + QStringLiteral("/held.log"));
        log.file().hold();
        const qint64 before = babbled();
        QCOMPARE(sim->command(QStringLiteral("babble on")), QStringLiteral("ok"));
        QTRY_VERIFY(babbled() > before + 200);
        std::atomic<bool> read{false};
        std::thread caller([this, &read] {
            QByteArray data;
            read = plc->rccr("0011", "0011", data) && word2u16(data) == 2222;
        });
        QTest::qWait(100);
        QCOMPARE(sim->command(QStringLiteral("babble off")), QStringLiteral("ok"));
        const bool sent = QTest::qWaitFor([this] { return !sim->requests().isEmpty(); }, 5000);
        const bool held = log.file().waiting(0);
        log.file().release();
        caller.join();
        QVERIFY2(sent, "the frame waited for the log");
        QVERIFY(held);
        const QList<QByteArray> lines = log.lines();
        QVERIFY2(read, lines.join('\n').right(3000).constData());
        bool said = false;
        for (const QByteArray &line : lines)
            said = said || line.contains("line not quiet before the request, dropped");
        QVERIFY(said);
    }
};

QTEST_GUILESS_MAIN(TstPlcStrayBytes)
#include "tst_plc_stray_bytes.moc"
