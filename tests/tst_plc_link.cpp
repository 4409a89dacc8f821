// The PLC link against the simulated PLC on a pseudo-terminal: frames on the wire, the port,
// silent and faulty PLCs, concurrent callers, exceptions and the caller's time bound.
#include "fixtures/endless_read.h"
#include "fixtures/head_watch.h"
#include "fixtures/plc_sim.h"
#include "fixtures/test_env.h"
#include "plc/answer_frames.h"
#include "plc/frames.h"
#include "plc/link_failures.h"
#include "plc/link_handoff.h"
#include "plc/plc.h"
#include "plc/qxplc.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <mutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
// The warnings since the last forgetWarnings(), from every thread (QtTest's own list of expected
// messages is not meant for the link thread), and the program's debug lines while they are on.
std::mutex warningsMutex;   // standard, so that ThreadSanitizer sees it
QStringList warnings;
QStringList debugLines;
QtMessageHandler testHandler = nullptr;

void keepMessages(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    {
        std::lock_guard<std::mutex> lock(warningsMutex);
        if (type == QtWarningMsg)
            warnings << msg;
        if (type == QtDebugMsg && qstrcmp(context.category, "default") == 0)
            debugLines << msg;
    }
    testHandler(type, context, msg);
}

// The debug lines of one call, with the milliseconds taken shown as "N".
QStringList debugLinesOf(const std::function<void()> &call)
{
    {
        std::lock_guard<std::mutex> lock(warningsMutex);
        debugLines.clear();
    }
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\ndefault.debug=true"));
    call();
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    std::lock_guard<std::mutex> lock(warningsMutex);
    QStringList lines = debugLines;
    lines.replaceInStrings(QRegularExpression(QStringLiteral("^(cost|read with error):  \\d+$")),
                           QStringLiteral("\\1:  N"));
    return lines;
}

QString warningsSoFar()
{
    std::lock_guard<std::mutex> lock(warningsMutex);
    return warnings.join(QLatin1Char('\n'));
}

void forgetWarnings()
{
    std::lock_guard<std::mutex> lock(warningsMutex);
    warnings.clear();
}

bool warned(const QString &pattern)
{
    return warningsSoFar().contains(QRegularExpression(pattern));
}

// As in the program, a QxPlc lives as long as the process: its link thread never stops.
QxPlc *lasting(QxPlc *plc)
{
    static QList<QxPlc *> all;
    all << plc;
    return plc;
}

using Read = bool (QxPlc::*)(const QByteArray &, const QByteArray &, QByteArray &);
using Write = bool (QxPlc::*)(const QByteArray &, const QByteArray &, const QByteArray &);

const QHash<QString, Read> kReads{{"rccr", &QxPlc::rccr}, {"rccy", &QxPlc::rccy},
                                  {"rcsr", &QxPlc::rcsr}, {"rcsy", &QxPlc::rcsy},
                                  {"rdd", &QxPlc::rdd}};
const QHash<QString, Write> kWrites{{"wccr", &QxPlc::wccr}, {"wccy", &QxPlc::wccy},
                                    {"wcsr", &QxPlc::wcsr}, {"wcsy", &QxPlc::wcsy},
                                    {"wdd", &QxPlc::wdd}};

// "RW0010=4660 DD12000=1" as (name, value) pairs.
QList<QPair<QString, int>> assignments(const QString &text)
{
    QList<QPair<QString, int>> out;
    for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out << qMakePair(item.section(QLatin1Char('='), 0, 0), item.section(QLatin1Char('='), 1).toInt());
    return out;
}
}

class TstPlcLink : public QObject
{
    Q_OBJECT

    TestDirs dirs;
    std::unique_ptr<PlcSim> sim;
    QxPlc *plc = nullptr;

    void openPort(QxPlc &target)
    {
        target.openPort(sim->port());
        QTRY_VERIFY(target.is_port_ready());
    }

    // Whether the link thread has ended every exchange handed to it.
    static bool linkIdle()
    {
        std::lock_guard<std::mutex> lock(io_mutex);
        return io_served == io_asked;
    }

    // A read of RW0011 after a fault: it must work, and with the PLC's value.
    void readWorks()
    {
        QVERIFY(sim->set(QStringLiteral("RW0011"), 1234));
        QByteArray data;
        QVERIFY(plc->rccr("0011", "0011", data));
        QCOMPARE(int(word2u16(data)), 1234);
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        testHandler = qInstallMessageHandler(keepMessages);
        sim.reset(new PlcSim());
        QVERIFY(sim->isReady());
        plc = lasting(new QxPlc());
        plc->init();
    }

    void init()
    {
        plc_exchange_hook = nullptr;
        QCOMPARE(sim->command(QStringLiteral("clear")), QStringLiteral("ok"));
        QCOMPARE(sim->command(QStringLiteral("stars off")), QStringLiteral("ok"));
        if (!plc->is_port_ready())
            openPort(*plc);
        sim->clearRequests();
    }

    void cleanupTestCase()
    {
        plc_exchange_hook = nullptr;
    }

    void requestOnTheWire_data()
    {
        QTest::addColumn<QString>("builder");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<QByteArray>("data");      // sent by a write, expected from a read
        QTest::addColumn<QString>("frame");        // as the simulator logs it
        QTest::addColumn<QString>("registers");    // set before a read, checked after a write

        QTest::newRow("rccr") << "rccr" << QByteArray("0010") << QByteArray("0010")
                              << QByteArray("3412") << "%01#RCCR00100010**\\r" << "RW0010=4660";
        QTest::newRow("rccy") << "rccy" << QByteArray("0002") << QByteArray("0002")
                              << QByteArray("0A00") << "%01#RCCY00020002**\\r" << "YW0002=10";
        QTest::newRow("rcsr") << "rcsr" << QByteArray("010") << QByteArray("1") << QByteArray("1")
                              << "%01#RCSR0101**\\r" << "RW0010=2";
        QTest::newRow("rcsy") << "rcsy" << QByteArray("002") << QByteArray("3") << QByteArray("0")
                              << "%01#RCSY0023**\\r" << "YW0002=7";
        QTest::newRow("rdd") << "rdd" << QByteArray("12000") << QByteArray("12000")
                             << QByteArray("FFFF") << "%01#RDD1200012000**\\r" << "DD12000=-1";
        QTest::newRow("wccr") << "wccr" << QByteArray("0020") << QByteArray("0020")
                              << u162word(250) << "%01#WCCR00200020FA00**\\r" << "RW0020=250";
        QTest::newRow("wccy") << "wccy" << QByteArray("0002") << QByteArray("0002")
                              << u162word(-2) << "%01#WCCY00020002FEFF**\\r" << "YW0002=-2";
        QTest::newRow("wcsr") << "wcsr" << QByteArray("012") << QByteArray("a") << QByteArray("1")
                              << "%01#WCSR012A1**\\r" << "RS012_A=1";
        QTest::newRow("wcsy") << "wcsy" << QByteArray("002") << QByteArray("3") << QByteArray("1")
                              << "%01#WCSY00231**\\r" << "YS002_3=1";
        QTest::newRow("wdd, two registers")
            << "wdd" << QByteArray("12000") << QByteArray("12001")
            << (u162word(1) + u162word(-1)) << "%01#WDD12000120010100FFFF**\\r"
            << "DD12000=1 DD12001=-1";
    }

    void requestOnTheWire()
    {
        QFETCH(QString, builder);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, last);
        QFETCH(QByteArray, data);
        QFETCH(QString, frame);
        QFETCH(QString, registers);
        if (kReads.contains(builder)) {
            for (const auto &r : assignments(registers))
                QVERIFY(sim->set(r.first, r.second));
            QByteArray got("stale");
            QVERIFY((plc->*kReads.value(builder))(first, last, got));
            QCOMPARE(got.toUpper(), data);
        } else {
            QVERIFY((plc->*kWrites.value(builder))(first, last, data));
            for (const auto &r : assignments(registers))
                QCOMPARE(int(sim->get(r.first)), r.second);
        }
        QCOMPARE(sim->requests(), QStringList{frame});
    }

    void openReopenClose()
    {
        QxPlc &p = *plc;
        QList<bool> states;
        connect(&p, &QxPlc::portChanged, this, [&] { states << p.is_port_ready(); });
        QSignalSpy errors(&p, &QxPlc::errorFound);

        p.openPort(sim->port());        // open already: closed first, then opened again
        QTRY_COMPARE(states, (QList<bool>{false, true}));
        p.closePort();
        QTRY_COMPARE(states, (QList<bool>{false, true, false}));
        p.closePort();                  // closed already: nothing happens

        // A transaction on the closed port fails at once, sends nothing and reports nothing.
        QByteArray reply("stale");
        QVERIFY(!p.rw("%01#RCCR00100010**\r", reply));
        QVERIFY(reply.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(states, (QList<bool>{false, true, false}));
        QCOMPARE(errors.count(), 0);
        QVERIFY(sim->requests().isEmpty());

        p.openPort(QStringLiteral("com1"));
        QTRY_COMPARE(errors.count(), 1);
        // One message, in words: the screen shows it as it is.
        QCOMPARE(errors.at(0).at(0).toString(),
                 QStringLiteral("PLC port com1 could not be opened: the serial port does not exist: check its "
                                "name and the cable or adapter."));
        QVERIFY(!p.is_port_ready());
        disconnect(&p, &QxPlc::portChanged, this, nullptr);
    }

    void silentPlcClosesThePort()
    {
        QSignalSpy changed(plc, &QxPlc::portChanged);
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QVERIFY(sim->mode(QStringLiteral("*"), QStringLiteral("silent")));
        QElapsedTimer watch;
        watch.start();
        QByteArray data("stale");
        QVERIFY(!plc->rccr("0010", "0010", data));
        const qint64 waited = watch.elapsed();
        QVERIFY2(waited >= 95 && waited < 2000, qPrintable(QString::number(waited)));
        QVERIFY(data.isEmpty());
        // The link's reports are queued to this thread: they arrive after the call.
        QVERIFY(plc->is_port_ready());
        QCOMPARE(errors.count(), 0);
        QTRY_VERIFY(!plc->is_port_ready());
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Serial port read error: 12"));

        // Nothing reopens it: later calls fail without touching the line.
        QVERIFY(sim->mode(QStringLiteral("*"), QStringLiteral("none")));
        sim->clearRequests();
        QVERIFY(!plc->rccr("0010", "0010", data));
        QVERIFY(sim->requests().isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(errors.count(), 1);
    }

    void faultyReplies_data()
    {
        QTest::addColumn<bool>("stars");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("warning");   // empty: the read succeeds
        QTest::addColumn<QString>("said");      // on errorFound; empty: nothing

        QTest::newRow("error answer") << false << "error" << "61" << "reply refused: .*error answer 61"
                                      << "The PLC refused the read of RW0010 (error 61).";
        QTest::newRow("error answer, stars") << true << "error" << "40" << "reply refused: .*error answer 40"
                                             << "The PLC refused the read of RW0010 (error 40).";
        QTest::newRow("wrong check code") << false << "badbcc" << "" << "reply refused: .*wrong block check code" << "";
        QTest::newRow("garbage") << false << "garbage" << "" << "reply refused: .*garbled reply" << "";
        QTest::newRow("garbage, stars") << true << "garbage" << "" << "reply refused: .*garbled reply" << "";
        QTest::newRow("cut") << false << "drop" << "" << "reply stopped short of its CR" << "";
        QTest::newRow("cut, stars") << true << "drop" << "" << "reply stopped short of its CR" << "";
        QTest::newRow("pieces with gaps") << false << "pieces" << "40" << "" << "";
        QTest::newRow("pieces with gaps, stars") << true << "pieces" << "40" << "" << "";
        QTest::newRow("pieces past the first wait") << false << "pieces" << "80" << "" << "";
        QTest::newRow("late, within the first wait") << false << "late" << "50" << "" << "";
        QTest::newRow("stars") << true << "none" << "" << "" << "";
    }

    // Never a wrong success, never a hang, and the port stays open. The PLC's error answer is
    // the one said (the line's troubles show in the header).
    void faultyReplies()
    {
        QFETCH(bool, stars);
        QFETCH(QString, mode);
        QFETCH(QString, arg);
        QFETCH(QString, warning);
        QFETCH(QString, said);
        QSignalSpy changed(plc, &QxPlc::portChanged);
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QVERIFY(sim->set(QStringLiteral("RW0010"), 4660));
        if (stars)
            QCOMPARE(sim->command(QStringLiteral("stars on")), QStringLiteral("ok"));
        QVERIFY(sim->mode(QStringLiteral("RCCR"), mode, arg));
        forgetWarnings();

        QByteArray data("stale");
        const bool ok = plc->rccr("0010", "0010", data);
        QCOMPARE(ok, warning.isEmpty());
        QVERIFY2(warning.isEmpty() ? warningsSoFar().isEmpty() : warned(warning),
                 qPrintable(warningsSoFar()));
        QCOMPARE(data, ok ? QByteArray("3412") : QByteArray());

        QVERIFY(sim->mode(QStringLiteral("RCCR"), QStringLiteral("none")));
        readWorks();
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(spy_texts(errors), said.isEmpty() ? QStringList() : QStringList{said});
    }

    // A healthy answer that comes a while after a long request on a line at 9600 baud: the wait
    // for its first byte counts from the request's last byte on the wire, so a request's own time
    // on the wire never makes its answer late.
    void aSlowAnswerToALongRequestIsTaken_data()
    {
        QTest::addColumn<int>("registers");
        QTest::addColumn<QString>("late");
        QTest::newRow("ten registers, answer 50 ms late") << 10 << "50";
        QTest::newRow("twenty registers, answer 40 ms late") << 20 << "40";
    }

    void aSlowAnswerToALongRequestIsTaken()
    {
        QFETCH(int, registers);
        QFETCH(QString, late);
        QCOMPARE(sim->command(QStringLiteral("pace on")), QStringLiteral("ok"));
        const auto unpaced = qScopeGuard([this] { sim->command(QStringLiteral("pace off")); });
        QVERIFY(sim->mode(QStringLiteral("WDD"), QStringLiteral("late"), late));
        QSignalSpy changed(plc, &QxPlc::portChanged);
        QSignalSpy errors(plc, &QxPlc::errorFound);
        QByteArray data;
        for (int k = 0; k < registers; ++k)
            data += u162word(short(100 + k));
        QVERIFY(plc->wdd("12000", QByteArray::number(12000 + registers - 1), data));
        QCOMPARE(int(sim->get(QStringLiteral("DD%1").arg(12000 + registers - 1))), 100 + registers - 1);
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(spy_texts(errors), QStringList());
    }

    void faultyWriteIsRefused()
    {
        QVERIFY(sim->mode(QStringLiteral("WCSR"), QStringLiteral("error"), QStringLiteral("61")));
        forgetWarnings();
        QVERIFY(!plc->wcsr("020", "1", "1"));
        QVERIFY(warned("reply refused: .*error answer 61"));
        QVERIFY(sim->mode(QStringLiteral("WCSR"), QStringLiteral("none")));
        QVERIFY(plc->wcsr("020", "1", "1"));
    }

    // What became of a write, as its caller learns it: taken only on the PLC's own answer; not
    // taken when the frame never went out or the PLC refused it; in doubt whenever the frame
    // went out and its answer was lost, since the PLC may well have carried it out.
    void writeFate_data()
    {
        QTest::addColumn<bool>("portOpen");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<int>("fate");   // WriteFate
        QTest::addColumn<bool>("carriedOut");
        const int taken = int(WriteFate::Taken), notTaken = int(WriteFate::NotTaken), doubt = int(WriteFate::InDoubt);
        QTest::newRow("answered") << true << "none" << "" << taken << true;
        QTest::newRow("port closed") << false << "none" << "" << notTaken << false;
        QTest::newRow("refused") << true << "error" << "61" << notTaken << false;
        QTest::newRow("no answer") << true << "silent" << "" << doubt << false;
        QTest::newRow("answer late") << true << "late" << "1500" << doubt << true;
        QTest::newRow("answer cut") << true << "drop" << "" << doubt << true;
        QTest::newRow("answer garbled") << true << "garbage" << "" << doubt << true;
        QTest::newRow("wrong check code") << true << "badbcc" << "" << doubt << true;
    }

    void writeFate()
    {
        QFETCH(bool, portOpen);
        QFETCH(QString, mode);
        QFETCH(QString, arg);
        QFETCH(int, fate);
        QFETCH(bool, carriedOut);
        QVERIFY(sim->set(QStringLiteral("RW0020"), 0));
        // An earlier row's lost answer closed the port: open it again once that has been said.
        QTRY_COMPARE(plc->is_port_ready(), plc->link_is_open());
        if (!plc->is_port_ready())
            openPort(*plc);
        if (!portOpen) {
            plc->closePort();
            QTRY_VERIFY(!plc->is_port_ready());
        }
        QVERIFY(sim->mode(QStringLiteral("WCCR"), mode, arg));
        const WriteFate got = QxPlc::fate_of([this] { return plc->wccr("0020", "0020", u162word(250)); });
        QVERIFY(sim->mode(QStringLiteral("WCCR"), QStringLiteral("none")));
        QCOMPARE(int(got), fate);
        QCOMPARE(sim->get(QStringLiteral("RW0020")), qint16(carriedOut ? 250 : 0));
        QTRY_COMPARE_WITH_TIMEOUT(sim->command(QStringLiteral("unsent")), QStringLiteral("ok 0"), 5000);
        // No request at all: nothing was sent.
        QCOMPARE(QxPlc::fate_of([] { return false; }), WriteFate::NotTaken);
    }

    // An answer that comes after its exchange gave up lands in a later one: never a wrong success.
    void lateAnswerOfAnEarlierExchange()
    {
        QVERIFY(sim->set(QStringLiteral("RW0011"), 1234));
        QVERIFY(sim->mode(QStringLiteral("WCSR"), QStringLiteral("late"), QStringLiteral("400")));
        QVERIFY(!plc->wcsr("020", "1", "1"));
        QVERIFY(sim->mode(QStringLiteral("WCSR"), QStringLiteral("none")));
        QTRY_VERIFY(!plc->is_port_ready());     // the link's report of the silent exchange
        openPort(*plc);
        // Either the buffer clear took the late answer away, or the read refuses it.
        forgetWarnings();
        QByteArray data;
        if (plc->rccr("0011", "0011", data))
            QCOMPARE(int(word2u16(data)), 1234);
        else
            QVERIFY2(warned("answer to another command"), qPrintable(warningsSoFar()));
        // Once the late answer is on the line, it must not disturb the next exchange.
        QTRY_COMPARE(sim->command(QStringLiteral("unsent")), QStringLiteral("ok 0"));
        readWorks();
    }

    void concurrentCallersTakeTurns()
    {
        constexpr int kThreads = 4;
        constexpr int kReads = 25;
        QVERIFY(sim->mode(QStringLiteral("*"), QStringLiteral("pieces"), QStringLiteral("2")));
        for (int t = 0; t < kThreads; ++t)
            QVERIFY(sim->set(QStringLiteral("RW00%1").arg(30 + t), 1000 + t));
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;   // joined by the standard library, seen by sanitizers
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([this, t, &wrong] {
                const QByteArray word = QByteArray::number(30 + t).rightJustified(4, '0');
                for (int i = 0; i < kReads; ++i) {
                    QByteArray data;
                    if (!plc->rccr(word, word, data) || word2u16(data) != 1000 + t)
                        ++wrong;
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
        // Each request reached the simulator whole: no frame was written into another.
        const QStringList frames = sim->requests();
        QCOMPARE(frames.size(), kThreads * kReads);
        for (int t = 0; t < kThreads; ++t)
            QCOMPARE(frames.count("%01#RCCR00" + QString::number(30 + t) + "00"
                                  + QString::number(30 + t) + "**\\r"),
                     kReads);
    }

    void exceptionOnTheLinkThread_data()
    {
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("text");
        QTest::newRow("standard") << true << "Caught standard exception: link fault";
        QTest::newRow("unknown") << false << "Caught unknown exception";
    }

    void exceptionOnTheLinkThread()
    {
        QFETCH(bool, standard);
        QFETCH(QString, text);
        QSignalSpy errors(plc, &QxPlc::errorFound);
        plc_exchange_hook = [standard](const QByteArray &) {
            if (standard)
                throw std::runtime_error("link fault");
            throw 71;
        };
        QByteArray data("stale");
        QVERIFY(!plc->rccr("0010", "0010", data));
        QVERIFY(data.isEmpty());
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), text);
        plc_exchange_hook = nullptr;
        readWorks();
        QVERIFY(plc->is_port_ready());
    }

    void logLines_data()
    {
        QTest::addColumn<QString>("builder");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("lines");

        const QString rw = QStringLiteral(".................. rw .................. ");
        const QString rccr = QStringLiteral("\"%01#RCCR00100010**\\r\"");
        const QStringList start{rw, "locked.", "slot called with:  " + rccr};
        const QStringList sent{"transferred:  " + rccr, "transferred:  19", "cost:  N"};
        QTest::newRow("read") << "rccr" << ""
                              << start + sent + QStringList{"receved:  \"%01$RC3412**\\r\"",
                                                            "cost:  N", "unlocked."};
        QTest::newRow("output word: relay label")
            << "wccy" << ""
            << QStringList{"wccr: first:  \"0002\"  last:  \"0002\"  data:  \"fa00\"", rw,
                           "locked.", "slot called with:  \"%01#WCCY00020002FA00**\\r\"",
                           "transferred:  \"%01#WCCY00020002FA00**\\r\"", "transferred:  23",
                           "cost:  N", "receved:  \"%01$WC**\\r\"", "cost:  N", "unlocked."};
        QTest::newRow("output bit: relay label")
            << "wcsy" << ""
            << QStringList{"wcsr: first:  \"002\"  last:  \"3\"  data:  \"1\"", rw, "locked.",
                           "slot called with:  \"%01#WCSY00231**\\r\"",
                           "transferred:  \"%01#WCSY00231**\\r\"", "transferred:  16",
                           "cost:  N", "receved:  \"%01$WC**\\r\"", "cost:  N", "unlocked."};
        QTest::newRow("silent") << "rccr" << "silent"
                                << start + sent
                                       + QStringList{"read with error:  QSerialPort::TimeoutError",
                                                     "read with error:  " + rccr, "receved:  \"\"",
                                                     "read with error:  N",
                                                     "read with error:  QSerialPort::TimeoutError",
                                                     "unlocked."};
        QTest::newRow("closed port") << "rccr" << "closed" << start + QStringList{"unlocked."};
        QTest::newRow("standard exception")
            << "rccr" << "standard"
            << start + QStringList{"Caught standard exception:  link fault", "unlocked."};
        QTest::newRow("unknown exception")
            << "rccr" << "unknown" << start + QStringList{"Caught unknown exception", "unlocked."};
    }

    // Each line as its pieces give it: one blank between pieces, byte strings quoted.
    void logLines()
    {
        QFETCH(QString, builder);
        QFETCH(QString, fault);
        QFETCH(QStringList, lines);
        QCOMPARE(sim->command(QStringLiteral("stars on")), QStringLiteral("ok"));
        QVERIFY(sim->set(QStringLiteral("RW0010"), 4660));
        if (fault == "silent")
            QVERIFY(sim->mode(QStringLiteral("*"), QStringLiteral("silent")));
        if (fault == "closed") {
            plc->closePort();
            QTRY_VERIFY(!plc->is_port_ready());
        }
        if (fault == "standard")
            plc_exchange_hook = [](const QByteArray &) { throw std::runtime_error("link fault"); };
        if (fault == "unknown")
            plc_exchange_hook = [](const QByteArray &) { throw 71; };

        const QStringList got = debugLinesOf([&] {
            QByteArray data;
            if (builder == "rccr")
                plc->rccr("0010", "0010", data);
            else if (builder == "wccy")
                plc->wccy("0002", "0002", "fa00");
            else
                plc->wcsy("002", "3", "1");
        });
        plc_exchange_hook = nullptr;
        QCoreApplication::processEvents();      // the call's reports land here, not in a later test
        QCOMPARE(got, lines);
        QCOMPARE(plc->is_port_ready(), fault != "silent" && fault != "closed");
    }

    // A PLC whose answer never ends: the link asks for no more frames than the request's answer
    // fills, then takes it as not understood, well within the exchange's bound, and asks nothing
    // more. The port stays open and the next read works.
    void anAnswerThatNeverEndsFailsAtTheFramesItFills_data()
    {
        QTest::addColumn<QString>("target");    // of the simulator's endless answers
        QTest::addColumn<QString>("builder");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<QString>("frame");     // as the simulator logs it
        QTest::addColumn<int>("asks");          // for a next frame: those the answer fills, less one
        const QString counters = "%01#RDD1206712101**\\r";
        QTest::newRow("35 registers, each ask answered by a frame saying more")
            << "&" << "rdd" << QByteArray("12067") << QByteArray("12101") << counters << 1;
        QTest::newRow("35 registers, every frame saying more")
            << "RDD" << "rdd" << QByteArray("12067") << QByteArray("12101") << counters << 1;
        QTest::newRow("27 registers, one frame saying more")
            << "RDD" << "rdd" << QByteArray("12000") << QByteArray("12026") << "%01#RDD1200012026**\\r" << 0;
        QTest::newRow("a word") << "RCCR" << "rccr" << QByteArray("0010") << QByteArray("0010")
                                << "%01#RCCR00100010**\\r" << 0;
        QTest::newRow("a bit") << "RCSR" << "rcsr" << QByteArray("010") << QByteArray("1")
                               << "%01#RCSR0101**\\r" << 0;
        QTest::newRow("a write") << "WCSR" << "wcsr" << QByteArray("012") << QByteArray("a")
                                 << "%01#WCSR012A1**\\r" << 0;
    }

    void anAnswerThatNeverEndsFailsAtTheFramesItFills()
    {
        QFETCH(QString, target);
        QFETCH(QString, builder);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, last);
        QFETCH(QString, frame);
        QFETCH(int, asks);
        QSignalSpy changed(plc, &QxPlc::portChanged);
        QVERIFY(sim->mode(target, QStringLiteral("endless")));
        QElapsedTimer watch;
        watch.start();
        QByteArray data("stale");
        const bool ok = kReads.contains(builder) ? (plc->*kReads.value(builder))(first, last, data)
                                                 : (plc->*kWrites.value(builder))(first, last, "1");
        const qint64 took = watch.elapsed();
        QVERIFY(!ok);
        QCOMPARE(int(last_fault()), int(LinkFault::Garbled));
        QVERIFY2(took < QxPlc::transaction_bound_ms / 2, qPrintable(QString::number(took)));
        QVERIFY(sim->mode(target, QStringLiteral("none")));
        readWorks();
        QStringList expected{frame};
        for (int k = 0; k < asks; ++k)
            expected << QStringLiteral("%01**&\\r");
        expected << QStringLiteral("%01#RCCR00110011**\\r");
        QCOMPARE(sim->requests(), expected);
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 0);
    }

    // Close during a read whose answer never ends closes the port promptly: the read ends at the
    // frames its answer fills, and its caller learns it failed.
    void closeEndsAnAnswerThatNeverEnds()
    {
        EndlessRead endless(plc, *sim);
        QVERIFY(endless.asking());
        QElapsedTimer watch;
        watch.start();
        plc->closePort();
        QTRY_VERIFY_WITH_TIMEOUT(!plc->is_port_ready(), 1000);
        QVERIFY2(watch.elapsed() < 1000, qPrintable(QString::number(watch.elapsed())));
        bool read = true;
        QVERIFY(endless.ended(2000, read));
        QVERIFY(!read);
    }

    // Nothing more is asked for a caller that has given up: the link stops between two frames of
    // the answer, short of those it fills.
    void noFrameIsAskedForACallerThatHasGivenUp()
    {
        QVERIFY(sim->mode(QStringLiteral("&"), QStringLiteral("endless")));
        QSemaphore release;
        plc_written_hook = [&release](const QByteArray &sent) {
            if (sent == next_frame_request())
                release.tryAcquire(1, 30000);
        };
        QByteArray data("stale");
        QVERIFY(!plc->rdd("12000", "12055", data));   // 56 registers: three frames
        QCOMPARE(int(last_fault()), int(LinkFault::Stuck));
        release.release(2);
        QVERIFY(sim->mode(QStringLiteral("&"), QStringLiteral("none")));
        readWorks();
        plc_written_hook = nullptr;     // only now: the link thread is done with it
        QCOMPARE(sim->requests(), (QStringList{QStringLiteral("%01#RDD1200012055**\\r"), QStringLiteral("%01**&\\r"),
                                               QStringLiteral("%01#RCCR00110011**\\r")}));
    }

    // A stuck link thread: the caller gives up after its bound, before the link took its request
    // up, and that request is never sent: a write of it was not taken, and is said so.
    void callerGivesUpOnAStuckLink()
    {
        QSemaphore release;
        plc_exchange_hook = [&release](const QByteArray &) { release.tryAcquire(1, 30000); };
        forgetWarnings();
        QByteArray data("stale");
        QVERIFY(!plc->rccr("0010", "0010", data));
        QVERIFY(data.isEmpty());
        QCOMPARE(int(last_fault()), int(LinkFault::NoTurn));
        QVERIFY(warned("link busy past +5000 +ms, not sent"));
        QCOMPARE(QxPlc::fate_of([this] { return plc->wccr("0020", "0020", u162word(250)); }), WriteFate::NotTaken);
        QCOMPARE(last_fault_text(), QStringLiteral("the link to the PLC could not send the write of RW0020 in time, so it "
                                                   "was not sent"));
        release.release(3);             // the stuck exchange and the next ones go on
        readWorks();
        QVERIFY(warned("not sent, its caller has given up"));
        QCOMPARE(sim->requests(), QStringList{QStringLiteral("%01#RCCR00110011**\\r")});
        plc_exchange_hook = nullptr;    // only now: the link thread is done with it
    }

    // A caller that gives up while the link waits for a babbling line to go quiet frees the link
    // then, not at the end of the quiet's own bound: what is asked next (a Stop's repeat above
    // all) is not kept waiting, and the request is said given up, not "line not quiet".
    void aRequestGivenUpWhileTheLineBabblesEndsThen()
    {
        using Clock = std::chrono::steady_clock;
        auto asked = std::make_shared<std::atomic<Clock::rep>>(0);
        auto held = std::make_shared<std::atomic<bool>>(false);
        // Its exchange begins some 600 ms before its caller's bound: inside the quiet's bound.
        plc_exchange_hook = [asked, held](const QByteArray &frame) {
            if (!frame.contains("RCCR00110011") || held->exchange(true))
                return;
            const auto begin = Clock::time_point(Clock::duration(asked->load()))
                               + std::chrono::milliseconds(QxPlc::transaction_bound_ms - 600);
            std::this_thread::sleep_until(begin);
        };
        const auto unhooked = qScopeGuard([this] {
            sim->command(QStringLiteral("babble off"));
            plc_exchange_hook = nullptr;
        });
        QCOMPARE(sim->command(QStringLiteral("babble on")), QStringLiteral("ok"));
        QTRY_VERIFY(sim->command(QStringLiteral("babbled")).section(' ', 1).toLongLong() > 4096);
        forgetWarnings();
        asked->store(Clock::now().time_since_epoch().count());
        QByteArray data("stale");
        QVERIFY(!plc->rccr("0011", "0011", data));
        QCOMPARE(int(last_fault()), int(LinkFault::NoTurn));
        // The noise goes on until the link has ended that exchange.
        QTRY_VERIFY_WITH_TIMEOUT(linkIdle(), 10000);
        QCOMPARE(sim->command(QStringLiteral("babble off")), QStringLiteral("ok"));
        readWorks();
        QVERIFY(warned("not sent, its caller has given up: +\"%01#RCCR00110011"));
        // Never the quiet's bound: the link was free once its caller gave up.
        QVERIFY2(!warned("line not quiet for"), qPrintable(warningsSoFar()));
    }

    // A line that hangs up is closed and reported, not left spinning the link thread.
    void hangUpClosesThePort()
    {
        PlcSim own;
        QVERIFY(own.isReady());
        QxPlc *p = lasting(new QxPlc());
        p->init();
        p->openPort(own.port());
        QTRY_VERIFY(p->is_port_ready());
        QSignalSpy errors(p, &QxPlc::errorFound);
        QVERIFY(own.command(QStringLiteral("quit")).startsWith(QStringLiteral("ok")));
        QTRY_VERIFY_WITH_TIMEOUT(!p->is_port_ready(), 5000);
        // The link says the close before the error: a busy link thread may post the error later.
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 5000);
        QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("Serial port read error: ")));
    }

    void secondInitAddsNothing()
    {
        plc->closePort();               // the port opens for one owner at a time
        QTRY_VERIFY(!plc->is_port_ready());
        QxPlc &other = *lasting(new QxPlc());
        QByteArray reply;
        forgetWarnings();
        QVERIFY(!other.rw("%01#RCCR00100010**\r", reply));    // no link yet: false at once
        QVERIFY(warned("rw before the link is set up"));
        other.init();
        other.init();
        QSignalSpy changed(&other, &QxPlc::portChanged);
        openPort(other);
        QByteArray data;
        QVERIFY(other.rccr("0011", "0011", data));
        // The link ran every open it was asked for before this exchange, so the reports of a
        // doubled open or a doubled relay are queued here by now.
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(sim->requests().size(), 1);
        other.closePort();
        QTRY_VERIFY(!other.is_port_ready());
    }
};

QTEST_GUILESS_MAIN(TstPlcLink)
#include "tst_plc_link.moc"
