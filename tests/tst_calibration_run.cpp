// The calibration run with the machine and the vision client scripted: the order of its calls,
// the numbers of a measurement, every way a run ends, and the faults it must survive.
#include "app/globals.h"
#include "app/pause.h"
#include "fixtures/plc_watch.h"
#include "head/calibration_math.h"
#include "head/calibration_run.h"
#include "plc/head_hold.h"
#include "plc/last_word.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <limits>
#include <stdexcept>

Q_DECLARE_METATYPE(PairWrite)

namespace {
const double nan_ = std::numeric_limits<double>::quiet_NaN();
const double inf_ = std::numeric_limits<double>::infinity();

QVariantList located(double x, double y, double quality = 0.001)
{
    return {true, x, y, 0.0, quality};
}

// A head in front of sockets: it moves as the PLC would (moveright and moverear lower X and Y
// by the step), and the camera sees a socket at half the head's error in pixels, as the
// simulated camera and vision service do. Scripted answers, when given, come first.
struct Machine
{
    CalibrationRun run;
    QStringList events;
    int hx = 0, hy = 0;
    int sx = 0, sy = 0;                 // the true place of the socket being looked at
    QList<QVariantList> answers;        // scripted vision results, used before the head's
    std::function<void()> onLocate;     // runs inside each vision request
    bool cameratoOk = true;
    QList<bool> moveRightOk;            // results of the moves, in order (then true)
    int locates = 0;
    int endings = 0;                    // requests that have run or been dropped
    bool linkUp = true;
    int moveFailingWithTheLink = -1;    // this move (0 the camera's) and every later one fail, the port closed
    int moves = 0;
    QList<PairWrite> storeResults;      // what the stores come to, in order (then stored)
    // The call during which a stop comes ("with", "camerato", "moveright", "moverear", "pause",
    // "head_x", "store"), how it is given, and whether that call then fails (the stop overtook it).
    QString stopIn;
    std::function<void()> giveStop;
    bool stoppedCallFails = false;

    // At the call named by stopIn, once: the stop, and whether the call fails by it.
    bool stopHere(const QString &call)
    {
        if (call != stopIn)
            return false;
        stopIn.clear();
        events << "stop";
        giveStop();
        return stoppedCallFails;
    }

    bool moved(bool ok)
    {
        if (moveFailingWithTheLink >= 0 && moves++ >= moveFailingWithTheLink)
            linkUp = false;
        return ok && linkUp;
    }

    Machine()
    {
        run.with = [this](const QString &l) {
            events << "with " + l;
            stopHere("with");
        };
        run.error_at = [this](const QString &t) { events << "error " + t; };
        run.done = [this] { events << "done"; };
        run.ended = [this] { ++endings; };
        run.camerato = [this](short x, short y) {
            events << QStringLiteral("camerato %1 %2").arg(x).arg(y);
            const bool ok = moved(cameratoOk) && !stopHere("camerato");
            if (ok) {
                hx = x;
                hy = y;
            }
            return ok;
        };
        run.moveright = [this](short p) {
            events << QStringLiteral("moveright %1").arg(p);
            const bool ok = moved(moveRightOk.isEmpty() ? true : moveRightOk.takeFirst()) && !stopHere("moveright");
            if (ok)
                hx -= p;
            return ok;
        };
        run.moverear = [this](short p) {
            events << QStringLiteral("moverear %1").arg(p);
            const bool ok = moved(true) && !stopHere("moverear");
            if (ok)
                hy -= p;
            return ok;
        };
        run.link_up = [this] { return linkUp; };
        run.head_x = [this] { return stopHere("head_x") ? std::nullopt : std::optional<short>(hx); };
        run.head_y = [this] { return std::optional<short>(hy); };
        run.locate = [this] {
            ++locates;
            events << "locate";
            if (onLocate)
                onLocate();
            if (!answers.isEmpty())
                return answers.takeFirst();
            return located((hx - sx) / 2.0, (hy - sy) / 2.0);
        };
    }

    // An entry whose stored position is (x, y); its setters record what they store.
    FlEntry entry(const QByteArray &label, short x, short y)
    {
        FlEntry e;
        e.get_x = [x](QString &) { return std::optional<short>(x); };
        e.get_y = [y](QString &) { return std::optional<short>(y); };
        e.set_xy = [this](short x, short y) {
            events << QStringLiteral("store %1 %2").arg(x).arg(y);
            if (stopHere("store"))
                return PairWrite{PairWrite::Outcome::NotStored,
                                 "Stop was pressed after it was asked, so the write of DD12020 to DD12021 was not sent",
                                 {}, {}};
            return storeResults.isEmpty() ? PairWrite{PairWrite::Outcome::Stored, {}, {}, {}} : storeResults.takeFirst();
        };
        e.label = label;
        return e;
    }

    QStringList stores() const { return events.filter(QRegularExpression("^(store|done|error)")); }
    QStringList progress() const { return events.filter(QRegularExpression("^(with|done|error)")); }
};

QList<QVariantList> repeated(int n, const QVariantList &r)
{
    QList<QVariantList> out;
    for (int i = 0; i < n; ++i)
        out << r;
    return out;
}

bool mutexFree()
{
    if (!calc_mutex.try_lock())
        return false;
    calc_mutex.unlock();
    return true;
}
}

class TstCalibrationRun : public QObject
{
    Q_OBJECT
    QStringList pauses;

private slots:
    void init()
    {
        pauses.clear();
        set_pause([this](int ms) { pauses << QString::number(ms); });
    }

    void cleanup()
    {
        set_pause({});
        QVERIFY(mutexFree());
        QVERIFY(!head_held());
    }

    void measure_data()
    {
        QTest::addColumn<QVariantList>("result");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::newRow("1.9 is 3 counts") << located(1.9, -1.9) << true << 3 << -3;
        QTest::newRow("2.0 is 4 counts") << located(2.0, 0.0) << true << 4 << 0;
        QTest::newRow("quality just below") << located(1, 1, 0.0499) << true << 2 << 2;
        QTest::newRow("quality 0.05") << located(1, 1, 0.05) << false << 2 << 2;
        QTest::newRow("quality NaN") << located(1, 1, nan_) << false << 2 << 2;
        QTest::newRow("result false") << QVariantList{false, 1.0, 1.0, 0.0, 0.0} << false << 2 << 2;
        QTest::newRow("short list") << QVariantList{true, 1.0, 1.0, 0.0} << false << 0 << 0;
        QTest::newRow("empty list") << QVariantList{} << false << 0 << 0;
        QTest::newRow("lowest counts") << located(-16384, -16384) << true << -32768 << -32768;
        QTest::newRow("highest counts") << located(16383.9, 0) << true << 32767 << 0;
        QTest::newRow("counts above 16 bits") << located(16384, 0) << false << 0 << 0;
        QTest::newRow("counts below 16 bits") << located(0, -16384.5) << false << 0 << 0;
        QTest::newRow("x NaN") << located(nan_, 0) << false << 0 << 0;
        QTest::newRow("y infinite") << located(0, inf_) << false << 0 << 0;
    }

    void measure()
    {
        QFETCH(QVariantList, result);
        QFETCH(bool, usable);
        const CalibrationMeasure m = calibration_measure(result);
        QCOMPARE(m.usable, usable);
        if (usable) {
            QFETCH(int, dx);
            QFETCH(int, dy);
            QCOMPARE(m.dx, dx);
            QCOMPARE(m.dy, dy);
        }
    }

    void stepAndDistance()
    {
        QCOMPARE(calibration_step(4), short(1));
        QCOMPARE(calibration_step(3), short(1));
        QCOMPARE(calibration_step(2), short(0));
        QCOMPARE(calibration_step(-3), short(-1));
        QCOMPARE(calibration_step(-32768), short(-13107));
        QCOMPARE(calibration_distance(3, -4), int64_t(5));
        QCOMPARE(calibration_distance(-32768, -32768), int64_t(46340));   // no 16 or 32-bit wrap
    }

    // Within 3 counts at once: the small correction, the pause, the store of the head's
    // position after it, done; one iteration.
    void settledAtOnce()
    {
        Machine m;
        m.sx = 997;   // head 3 counts right of it
        m.sy = 2001;
        m.run.request({m.entry("A1/S1", 1000, 2000)});
        QCOMPARE(m.events, (QStringList{"with A1/S1", "camerato 1000 2000", "locate", "moveright 1", "moverear 0",
                                        "store 999 2000", "done"}));
        QCOMPARE(pauses, QStringList{"500"});
    }

    // The ideal loop from far off settles well within the cap; every socket ends within 3
    // counts and the stored value is where the head stands.
    void settlesFromFarOff_data()
    {
        QTest::addColumn<int>("ex");
        QTest::addColumn<int>("ey");
        QTest::addColumn<int>("sx");
        QTest::addColumn<int>("iterations");
        QTest::newRow("1000 right") << 1000 << 0 << 0 << 13;
        QTest::newRow("both ways") << -700 << 450 << 1000 << 12;
        QTest::newRow("32767 right") << 32767 << 0 << -32767 << 20;
    }

    void settlesFromFarOff()
    {
        QFETCH(int, ex);
        QFETCH(int, ey);
        QFETCH(int, sx);
        QFETCH(int, iterations);
        Machine m;
        m.sx = sx;
        m.sy = 0;
        m.run.request({m.entry("B2/S4", short(m.sx + ex), short(m.sy + ey))});
        QCOMPARE(m.stores().last(), QString("done"));
        QVERIFY(std::abs(m.hx - m.sx) <= 3 && std::abs(m.hy - m.sy) <= 3);
        QCOMPARE(m.stores().first(), QStringLiteral("store %1 %2").arg(m.hx).arg(m.hy));
        QCOMPARE(m.locates, iterations);
    }

    void distanceMayGrowByOneCount_data()
    {
        QTest::addColumn<double>("second");
        QTest::addColumn<QStringList>("ending");
        QTest::newRow("10 to 11") << 5.5 << QStringList{"store -8 0", "done"};
        QTest::newRow("10 to 12") << 6.0 << QStringList{"error Failed to converge: A1/S1"};
    }

    void distanceMayGrowByOneCount()
    {
        QFETCH(double, second);
        QFETCH(QStringList, ending);
        Machine m;
        m.answers = {located(5.0, 0), located(second, 0), located(0, 0)};
        m.run.request({m.entry("A1/S1", 0, 0)});
        QCOMPARE(m.stores(), ending);
    }

    // Every early end: its text with the label, the entry's registers untouched, nothing after.
    void earlyEnds_data()
    {
        QTest::addColumn<QList<QVariantList>>("answers");
        QTest::addColumn<bool>("cameratoOk");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("locates");
        const QList<QVariantList> none;
        QTest::newRow("not found") << QList<QVariantList>{{false, 0.0, 0.0, 0.0, 1.0}} << true << "Failed to calculate: A1/S2" << 1;
        QTest::newRow("quality 0.05") << QList<QVariantList>{located(0, 0, 0.05)} << true << "Failed to calculate: A1/S2" << 1;
        QTest::newRow("request failed") << QList<QVariantList>{{}} << true << "Failed to calculate: A1/S2" << 1;
        QTest::newRow("offset NaN") << QList<QVariantList>{located(nan_, 0)} << true << "Failed to calculate: A1/S2" << 1;
        QTest::newRow("offset past 16 bits") << QList<QVariantList>{located(3, 3), located(20000, 0)} << true << "Failed to calculate: A1/S2" << 2;
        QTest::newRow("camerato refused") << none << false << "Failed to calculate: A1/S2" << 0;
        // A frozen camera: the distance never grows, the cap ends it.
        QTest::newRow("frozen camera") << repeated(40, located(5, 5)) << true << "Failed to converge: A1/S2" << 30;
    }

    void earlyEnds()
    {
        QFETCH(QList<QVariantList>, answers);
        QFETCH(bool, cameratoOk);
        QFETCH(QString, text);
        QFETCH(int, locates);
        Machine m;
        m.run.request({m.entry("A1/S1", 0, 0)});   // a socket stored before the failing one
        m.events.clear();
        m.locates = 0;
        m.answers = answers;
        m.cameratoOk = cameratoOk;
        m.run.request({m.entry("A1/S2", 100, 100), m.entry("A1/S3", 200, 200)});
        QCOMPARE(m.stores(), QStringList{"error " + text});
        QCOMPARE(m.events.last(), "error " + text);
        QVERIFY(!m.events.contains("with A1/S3"));
        QCOMPARE(m.locates, locates);
    }

    // A refused correction in the settling iteration leaves the head short of the socket: nothing
    // is stored; a refused correction earlier only costs an iteration.
    void refusedCorrection()
    {
        Machine m;
        m.answers = {located(1, 1)};
        m.moveRightOk = {false};
        m.run.request({m.entry("A1/S1", 0, 0)});
        QCOMPARE(m.stores(), QStringList{"error Failed to converge: A1/S1"});

        Machine n;
        n.sx = 50;
        n.moveRightOk = {false};
        n.run.request({n.entry("A1/S1", 0, 0)});
        QCOMPARE(n.stores().last(), QString("done"));
    }

    // A move that fails with the port closed ends the socket at once, saying so; the socket
    // keeps its old position and no further move or measurement is made.
    void closedLinkEndsTheSocket_data()
    {
        QTest::addColumn<int>("failingMove");
        QTest::addColumn<int>("locates");
        QTest::newRow("camera to the socket") << 0 << 0;
        QTest::newRow("first correction in X") << 1 << 1;
        QTest::newRow("first correction in Y") << 2 << 1;
        QTest::newRow("a later correction in X") << 3 << 2;
    }

    void closedLinkEndsTheSocket()
    {
        QFETCH(int, failingMove);
        QFETCH(int, locates);
        Machine m;
        m.sx = m.sy = 200;
        m.moveFailingWithTheLink = failingMove;
        m.run.request({m.entry("A2/S3", 0, 0), m.entry("A2/S4", 0, 0)});
        QCOMPARE(m.stores(), QStringList{"error Failed to move, the link to the PLC is down: A2/S3"});
        QCOMPARE(m.locates, locates);
        QCOMPARE(m.moves, failingMove + 1);
    }

    // The head's position is read when it is stored; a read that fails ends the socket, which
    // keeps its old position.
    void unreadPositionEndsTheSocket_data()
    {
        QTest::addColumn<bool>("xRead");
        QTest::newRow("X") << false;
        QTest::newRow("Y") << true;
    }

    void unreadPositionEndsTheSocket()
    {
        QFETCH(bool, xRead);
        Machine m;
        m.sx = m.sy = 10;
        if (!xRead)
            m.run.head_x = [] { return std::nullopt; };
        m.run.head_y = [] { return std::nullopt; };
        m.run.request({m.entry("B1/S2", 10, 10), m.entry("B1/S3", 20, 20)});
        QCOMPARE(m.stores(), QStringList{"error Failed to read the head's position: B1/S2"});
        QVERIFY(!m.events.contains("with B1/S3"));
    }

    void exceptionEndsTheSocket_data()
    {
        QTest::addColumn<QString>("thrower");
        QTest::newRow("vision client") << "locate";
        QTest::newRow("getter") << "get_x";
        QTest::newRow("setter") << "set_xy";
        QTest::newRow("unknown type") << "other";
    }

    void exceptionEndsTheSocket()
    {
        QFETCH(QString, thrower);
        Machine m;
        FlEntry e = m.entry("B1/S3", 0, 0);
        if (thrower == "locate")
            m.run.locate = []() -> QVariantList { throw std::runtime_error("socket closed"); };
        else if (thrower == "get_x")
            e.get_x = [](QString &) -> std::optional<short> { throw std::runtime_error("no value"); };
        else if (thrower == "set_xy")
            e.set_xy = [](short, short) -> PairWrite { throw std::runtime_error("store failed"); };
        else
            m.run.locate = []() -> QVariantList { throw 42; };
        m.run.request({e});
        QCOMPARE(m.events.last(), QString("error Failed to calculate: B1/S3"));
        QVERIFY(mutexFree());
        QVERIFY(!head_held());
        // The worker is usable afterwards.
        Machine after;
        after.run.request({after.entry("B1/S3", 0, 0)});
        QCOMPARE(after.events.last(), QString("done"));
    }

    // A stop reaches the run before its next move: a stop during the settling iteration's request
    // stores nothing, for the head may not stand where it was measured once the machine stopped.
    void stop_data()
    {
        QTest::addColumn<int>("stopAt");   // the vision request during which the stop comes
        QTest::addColumn<QStringList>("ending");
        QTest::newRow("while settling") << 1 << QStringList{"error User stopped: A1/S1"};
        QTest::newRow("in the settling iteration") << 2 << QStringList{"error User stopped: A1/S1"};
    }

    void stop()
    {
        QFETCH(int, stopAt);
        QFETCH(QStringList, ending);
        Machine m;
        m.sx = m.sy = 100;
        m.answers = {located(5, 5), located(0, 0)};
        m.onLocate = [&] { if (m.locates == stopAt) m.run.stop(); };
        m.run.request({m.entry("A1/S1", 110, 110), m.entry("A1/S2", 300, 300)});
        QCOMPARE(m.stores(), ending);
        QCOMPARE(m.locates, stopAt);
        // No move after the request the stop came in.
        QVERIFY(m.events.last().startsWith("locate") || m.events.last().startsWith("error"));
        QCOMPARE(m.events.filter(QRegularExpression("^(camerato|moveright|moverear)")).size(), 1 + 2 * (stopAt - 1));
    }

    // A Stop or Reset ends the run as stopped wherever it comes, the operator's own stop or a press
    // that overtakes the run (whose writes the link then refuses): nothing of the socket is
    // stored, no machine call follows, and the next socket is not visited. A store the PLC took
    // before the stop stands: that socket is done.
    void stopEndsTheRunWhereverItIs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("ending");
        const QStringList stopped{"with A1/S1", "error User stopped: A1/S1"};
        for (const char *kind : {"stop", "Stop pressed", "Reset pressed"}) {
            const auto row = [&](const char *where) -> QTestData & {
                return QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(kind, where)));
            };
            row("before the move to the stored point") << kind << "with" << false << stopped;
            row("overtaking the move to the stored point") << kind << "camerato" << true << stopped;
            row("during the move to the stored point") << kind << "camerato" << false << stopped;
            row("overtaking the settling correction in X") << kind << "moveright" << true << stopped;
            row("overtaking the settling correction in Y") << kind << "moverear" << true << stopped;
            row("during the settling pause") << kind << "pause" << false << stopped;
            row("as the head's position is read") << kind << "head_x" << true << stopped;
            row("overtaking the store") << kind << "store" << true << stopped;
            row("during a store the PLC took") << kind << "store" << false
                                               << QStringList{"with A1/S1", "done", "with A1/S2", "error User stopped: A1/S2"};
        }
    }

    void stopEndsTheRunWhereverItIs()
    {
        QFETCH(QString, kind);
        QFETCH(QString, call);
        QFETCH(bool, fails);
        QFETCH(QStringList, ending);
        Machine m;
        m.sx = m.sy = 100;   // within a count of the stored point: the first iteration settles
        m.stopIn = call;
        m.stoppedCallFails = fails;
        m.giveStop = [&] {
            if (kind == "stop")
                m.run.stop_sent();
            else
                last_word::press(kind == "Reset pressed" ? Halt::Reset : Halt::Stop);
        };
        set_pause([&](int ms) {
            pauses << QString::number(ms);
            m.stopHere("pause");
        });
        m.run.request({m.entry("A1/S1", 101, 101), m.entry("A1/S2", 300, 300)});
        QCOMPARE(m.progress(), ending);
        QVERIFY2(m.events.contains("stop"), qPrintable(m.events.join(" | ")));
        const QStringList after = m.events.mid(m.events.indexOf("stop"));
        QCOMPARE(after.filter(QRegularExpression("^(camerato|move|locate|store)")), QStringList());
    }

    // "done" only once the PLC holds the socket's position; otherwise the run ends at that
    // socket, saying why and what the PLC holds when that was read back.
    void doneOnlyWhenStored_data()
    {
        const QString garbled = "the PLC's answer to the write of DD12020 to DD12021 was garbled, so the PLC may have taken it";
        QTest::addColumn<PairWrite>("store");
        QTest::addColumn<QStringList>("ending");
        QTest::newRow("taken") << PairWrite{PairWrite::Outcome::Stored, {}, {}, {}} << QStringList{"done", "done"};
        QTest::newRow("in doubt, read back as written")
            << PairWrite{PairWrite::Outcome::Stored, garbled, std::make_pair(qint16(101), qint16(101)), {}}
            << QStringList{"done", "done"};
        QTest::newRow("refused")
            << PairWrite{PairWrite::Outcome::NotStored, "the PLC refused the write of DD12020 to DD12021 (error 61)", {}, {}}
            << QStringList{"error Failed to store A1/S1: the PLC refused the write of DD12020 to DD12021 (error 61)."};
        QTest::newRow("in doubt, read back as before")
            << PairWrite{PairWrite::Outcome::NotStored, garbled, std::make_pair(qint16(111), qint16(-200)), {}}
            << QStringList{"error Failed to store A1/S1: " + garbled + "; read back, the PLC holds X 111, Y -200."};
        QTest::newRow("in doubt, not read back")
            << PairWrite{PairWrite::Outcome::Unconfirmed, garbled, {}, "the port to the PLC is not open"}
            << QStringList{"error Failed to confirm the store of A1/S1: " + garbled
                           + "; reading it back failed: the port to the PLC is not open."};
    }

    void doneOnlyWhenStored()
    {
        QFETCH(PairWrite, store);
        QFETCH(QStringList, ending);
        Machine m;
        m.sx = m.sy = 100;
        m.storeResults = {store};
        m.run.request({m.entry("A1/S1", 101, 101), m.entry("A1/S2", 101, 101)});
        QCOMPARE(m.events.filter(QRegularExpression("^(done|error)")), ending);
    }

    // A stop that cut the vision request short leaves no measure: the run says it was
    // stopped, not that the socket could not be calculated.
    void stopThatCutTheRequestIsAStop()
    {
        Machine m;
        m.answers = {QVariantList{false, 0.0, 0.0, 0.0, 0.0}};
        m.onLocate = [&] { m.run.stop(); };
        m.run.request({m.entry("A1/S1", 110, 110)});
        QCOMPARE(m.events.last(), QString("error User stopped: A1/S1"));
    }

    void stopWhileIdleDoesNothing()
    {
        Machine m;
        m.run.stop();
        m.run.request({m.entry("A1/S1", 0, 0)});
        QCOMPARE(m.events.last(), QString("done"));
    }

    void emptyListTakesTheLockAndSaysNothing()
    {
        Machine m;
        LogCapture log;
        m.run.stop();
        m.run.request({});
        QVERIFY(m.events.isEmpty());
        QVERIFY(log.messages().contains("D: calc ..."));
    }

    // A run request delivered inside the vision request's wait (its local event loop) must not
    // take the lock a second time on this thread: it runs after the current run, on its own.
    void requestDuringARunWaitsItsTurn()
    {
        Machine m;
        QObject receiver;
        bool activeInside = false;
        m.onLocate = [&] {
            activeInside = head_held();
            if (m.locates == 1) {
                QMetaObject::invokeMethod(&receiver, [&] { m.run.request({m.entry("B2/S1", 7, 7)}); }, Qt::QueuedConnection);
                QCoreApplication::processEvents();   // as the vision client's wait does
            }
        };
        m.run.request({m.entry("A1/S1", 0, 0), m.entry("A1/S2", 0, 0)});
        QVERIFY(activeInside);
        QCOMPARE(m.events.filter(QRegularExpression("^(with|done|error)")),
                 (QStringList{"with A1/S1", "done", "with A1/S2", "done", "with B2/S1", "done"}));

        // A stop delivered in the same wait drops the request that came before it and ends the
        // run; the request that came after it runs as usual.
        Machine s;
        s.sx = 40;
        s.onLocate = [&] {
            if (s.locates == 1) {
                QMetaObject::invokeMethod(&receiver, [&] { s.run.request({s.entry("B2/S2", 0, 0)}); }, Qt::QueuedConnection);
                QMetaObject::invokeMethod(&receiver, [&] { s.run.stop(); }, Qt::QueuedConnection);
                QMetaObject::invokeMethod(&receiver, [&] { s.run.request({s.entry("B2/S3", 0, 0)}); }, Qt::QueuedConnection);
                QCoreApplication::processEvents();
            }
        };
        s.run.request({s.entry("A1/S1", 0, 0)});
        QCOMPARE(s.events.filter(QRegularExpression("^(with|done|error)")),
                 (QStringList{"with A1/S1", "error User stopped: A1/S1", "with B2/S3", "done"}));
        QCOMPARE(m.endings, 2);
        QCOMPARE(s.endings, 3);   // each request ends once, the dropped one included
    }

    // The operator's stop given while the run moves the head (dispatching nothing), with a
    // request sent before it and one after it still queued: the run ends at its next step, the
    // earlier request is dropped when it arrives, the later one runs.
    void stopGivenWhileMoving()
    {
        Machine m;
        m.sx = 40;
        QObject receiver;
        const auto post = [&](std::function<void()> call) {
            QMetaObject::invokeMethod(&receiver, std::move(call), Qt::QueuedConnection);
        };
        m.run.moverear = [&](short) {
            if (m.locates == 1) {
                post([&] { m.run.request({m.entry("B1/S1", 0, 0)}); });
                m.run.stop_sent();
                post([&] { m.run.stop(); });
                post([&] { m.run.request({m.entry("B1/S2", 0, 0)}); });
            }
            return true;
        };
        m.run.request({m.entry("A1/S1", 0, 0)});
        QCoreApplication::processEvents();
        QCOMPARE(m.events.filter(QRegularExpression("^(with|done|error)")),
                 (QStringList{"with A1/S1", "error User stopped: A1/S1", "with B1/S2", "done"}));
        QCOMPARE(m.endings, 3);
    }

    // A stop (the machine's Stop or Reset gives one too) during the correction that settles
    // the socket: the head may not stand where it was measured, so nothing is stored.
    void stopDuringTheSettlingCorrectionStoresNothing()
    {
        Machine m;
        m.run.moverear = [&](short) {
            m.run.stop_sent();
            return true;
        };
        m.run.request({m.entry("A1/S1", 0, 0)});
        QCOMPARE(m.stores(), QStringList{"error User stopped: A1/S1"});
    }

    // A run that joined the queue inside an earlier run's vision wait, then the operator's stop
    // given while the head moves: the queued run never starts, although the stop itself reaches
    // the run's thread only after the earlier run has returned.
    void runQueuedInAVisionWaitDoesNotStartAfterStop()
    {
        Machine m;
        m.sx = 40;
        QObject receiver;
        m.onLocate = [&] {
            if (m.locates == 1) {
                QMetaObject::invokeMethod(&receiver, [&] { m.run.request({m.entry("B1/S1", 0, 0)}); }, Qt::QueuedConnection);
                QCoreApplication::processEvents();   // as the vision client's wait does
            }
        };
        m.run.moverear = [&](short) {
            if (m.locates == 1) {
                m.run.stop_sent();
                QMetaObject::invokeMethod(&receiver, [&] { m.run.stop(); }, Qt::QueuedConnection);
            }
            return true;
        };
        m.run.request({m.entry("A1/S1", 0, 0)});
        QCoreApplication::processEvents();
        QCOMPARE(m.events.filter(QRegularExpression("^(with|done|error)")),
                 (QStringList{"with A1/S1", "error User stopped: A1/S1"}));
        QCOMPARE(m.endings, 2);
        // The stop was used up: the next run goes ahead.
        m.run.request({m.entry("B1/S2", 0, 0)});
        QCOMPARE(m.events.filter(QRegularExpression("^(with|done|error)")).mid(2),
                 (QStringList{"with B1/S2", "done"}));
    }
};

QTEST_GUILESS_MAIN(TstCalibrationRun)
#include "tst_calibration_run.moc"
