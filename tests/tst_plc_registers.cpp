// The register model with the port closed: loading saved texts, which file a register lives
// in, the write's three cases, signal sequences, log lines and their source positions.
#include "app/globals.h"
#include "app/settings_store.h"
#include "fixtures/plc_watch.h"
#include "fixtures/test_env.h"
#include "plc/qxplc.h"
#include "plc/registers/poll_answer.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>
#include <QThread>

namespace {
// A fresh model with the link set up and the port closed. Like the program's, it is never
// deleted (its link thread runs until the process ends).
QxPlc *freshPlc(SignalRecorder **recorder = nullptr)
{
    auto *plc = new QxPlc();
    // Connected before init, the recorder sees the signals in the order they are emitted.
    if (recorder)
        *recorder = new SignalRecorder(plc);
    plc->init();
    return plc;
}

QStringList bitNames(const QString &word)
{
    const QString prefix = (word.startsWith(QLatin1String("RW")) ? "RS" : "YS") + word.mid(3);
    QStringList out;
    for (int b = 0; b < 16; ++b)
        out << prefix + "_" + QString::number(b, 16).toUpper();
    return out;
}

const QString VedaRid = QStringLiteral("VedaRid");
}

class TstPlcRegisters : public QObject
{
    Q_OBJECT

private slots:
    // A poll takes only a good answer's proper value; an error reply's short data is no 0.
    void pollAnswers_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QVariant>("word");
        QTest::addColumn<QVariant>("bit");
        QTest::newRow("3412") << QByteArray("3412") << QVariant(4660) << QVariant();
        QTest::newRow("ffff") << QByteArray("ffff") << QVariant(-1) << QVariant();
        QTest::newRow("0080") << QByteArray("0080") << QVariant(-32768) << QVariant();
        QTest::newRow("0000") << QByteArray("0000") << QVariant(0) << QVariant();
        QTest::newRow("empty") << QByteArray() << QVariant() << QVariant();
        QTest::newRow("three") << QByteArray("123") << QVariant() << QVariant();
        QTest::newRow("five") << QByteArray("12345") << QVariant() << QVariant();
        QTest::newRow("not hex") << QByteArray("12G4") << QVariant() << QVariant();
        QTest::newRow("blank") << QByteArray(" 123") << QVariant() << QVariant();
        QTest::newRow("1") << QByteArray("1") << QVariant() << QVariant(true);
        QTest::newRow("0") << QByteArray("0") << QVariant() << QVariant(false);
        QTest::newRow("2") << QByteArray("2") << QVariant() << QVariant();
        QTest::newRow("10") << QByteArray("10") << QVariant() << QVariant();
    }

    void pollAnswers()
    {
        QFETCH(QByteArray, data);
        QFETCH(QVariant, word);
        QFETCH(QVariant, bit);
        const std::optional<qint16> w = polled_word(data);
        QCOMPARE(w.has_value(), word.isValid());
        if (w)
            QCOMPARE(int(*w), word.toInt());
        const std::optional<bool> b = polled_bit(data);
        QCOMPARE(b.has_value(), bit.isValid());
        if (b)
            QCOMPARE(*b, bit.toBool());
    }

    void savedTextLoads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("65535") << "65535" << -1;
        QTest::newRow("70000") << "70000" << 4464;
        QTest::newRow("65536") << "65536" << 0;
        QTest::newRow("32768") << "32768" << -32768;
        QTest::newRow("-1") << "-1" << -1;
        QTest::newRow("abc") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("3000000000") << "3000000000" << 0;
        QTest::newRow("7.5") << "7.5" << 0;
        QTest::newRow("blanks") << " 5 " << 5;
    }

    void savedTextLoads()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        TestDirs dirs;
        SignalRecorder *rec = nullptr;
        QxPlc *plc = freshPlc(&rec);
        for (const char *key : {"DD00510", "RW0005", "YW0005"})
            db_set("PLC", key, text);
        db_set_g("PLC", "DD12028", text);

        QCOMPARE(int(plc->get_DD00510()), value);
        QCOMPARE(int(plc->get_DD12028()), value);
        QVERIFY(!plc->sync_RW0005()); // the port is closed, but the load stands
        QCOMPARE(int(plc->get_RW0005()), value);
        plc->build_YW0005();
        QCOMPARE(int(plc->get_YW0005()), value);
        QCOMPARE(plc->property("YW0005").toInt(), value);
        // Reads load silently; the push and the load announce.
        QCOMPARE(rec->names.mid(0, 1), QStringList{"RW0005"});
        QCOMPARE(rec->names.mid(17, 1), QStringList{"YW0005"});
        // A load never corrects the saved text.
        QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", "DD00510"), text);
    }

    void eachRegisterUsesItsOwnFile()
    {
        TestDirs dirs;
        QxPlc *plc = freshPlc();
        db_set("PLC", "DD12028", "5");
        db_set_g("PLC", "DD12028", "7");
        db_set_g("PLC", "DD12027", "3");
        QCOMPARE(plc->get_DD12028(), short(7));
        QCOMPARE(plc->get_DD12027(), short(3));
        // Copied from the global file into the profile by the store's fall-back.
        QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", "DD12027"), QString("3"));
        plc->set_DD12028(9);
        plc->set_DD12027(4);
        QCOMPARE(ini_value(dirs.globalIni(), "PLC", "DD12028"), QString("9"));
        QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", "DD12028"), QString("5"));
        QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", "DD12027"), QString("4"));
        QCOMPARE(ini_value(dirs.globalIni(), "PLC", "DD12027"), QString("3"));
        // A key in neither file: the default "0" is written back to both.
        QCOMPARE(plc->get_RW0033(), short(0));
        QCOMPARE(plc->get_DD12100(), short(0));
        for (const char *key : {"RW0033", "DD12100"}) {
            QCOMPARE(ini_value(dirs.globalIni(), "PLC", key), QString("0"));
            QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", key), QString("0"));
        }
    }

    void writeCasesWithThePortClosed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("changedLine");
        QTest::newRow("data register") << "DD00500" << true;
        QTest::newRow("relay word") << "RW0021" << true;
        QTest::newRow("output word") << "YW0003" << false;
    }

    void writeCasesWithThePortClosed()
    {
        QFETCH(QString, name);
        QFETCH(bool, changedLine);
        TestDirs dirs;
        SignalRecorder *rec = nullptr;
        QxPlc *plc = freshPlc(&rec);
        const QString ini = dirs.profileIni(VedaRid);
        const QByteArray setter = "set_" + name.toLatin1();
        auto set = [&](short v) {
            bool result = true;
            QVERIFY(QMetaObject::invokeMethod(plc, setter.constData(), Q_RETURN_ARG(bool, result), Q_ARG(short, v)));
            QVERIFY(!result); // the port is closed
        };
        LogCapture log;

        // Empty: cached, saved (so a point taught before the profile loads is kept), announced.
        set(5);
        QCOMPARE(log.texts(), QStringList({name + "  =  5  ->  \"nothing\"", "loaded:  " + name}));
        QCOMPARE(ini_value(ini, "PLC", name), QString("5"));
        QCOMPARE(rec->names.value(0), name);
        const int perWord = name.startsWith(QLatin1String("DD")) ? 1 : 17;
        QCOMPARE(rec->names.size(), perWord);

        // Same value: only the first line; nothing saved or announced.
        db_set("PLC", name, "sentinel");
        log.clear();
        set(5);
        QCOMPARE(log.texts(), QStringList({name + "  =  5  ->  \"5\""}));
        QCOMPARE(ini_value(ini, "PLC", name), QString("sentinel"));
        QCOMPARE(rec->names.size(), perWord);

        // Another value: cached, saved, announced, and no rollback although the write failed.
        log.clear();
        set(-32768);
        QStringList expected{name + "  =  -32768  ->  \"5\""};
        if (changedLine)
            expected << "changed:  " + name;
        QCOMPARE(log.texts(), expected);
        QCOMPARE(ini_value(ini, "PLC", name), QString("-32768"));
        QCOMPARE(rec->names.size(), 2 * perWord);
        QCOMPARE(plc->property(name.toLatin1()).toInt(), -32768);
    }

    void loadPushAndPollLines()
    {
        TestDirs dirs;
        SignalRecorder *rec = nullptr;
        QxPlc *plc = freshPlc(&rec);
        LogCapture log;
        plc->build_DD00502();
        plc->get_DD00503();
        plc->get_DD00503();
        QVERIFY(!plc->sync_RW0007());
        QVERIFY(!plc->sync_RW0007());
        QCOMPARE(log.texts(), QStringList({"loaded:  DD00502", "loaded:  DD00503", "loaded:  RW0007"}));
        QCOMPARE(rec->names, QStringList{"DD00502"} + QStringList{"RW0007"} + bitNames("RW0007"));
        // A failed poll changes nothing, and an empty entry stays empty.
        log.clear();
        QVERIFY(!plc->update_RW0008());
        QVERIFY(!plc->update_DD00504());
        QVERIFY(!plc->update_RS008_1());
        QVERIFY(log.texts().isEmpty());
        plc->get_RW0008();
        QCOMPARE(log.texts(), QStringList{"loaded:  RW0008"});
        QCOMPARE(rec->names.size(), 18);
    }

    void eachRegisterLogsFromItsOwnLine()
    {
        TestDirs dirs;
        QxPlc *plc = freshPlc();
        LogCapture log;
        plc->build_DD00500();
        plc->set_DD00500(1);
        plc->build_DD00501();
        plc->build_RW0010();
        plc->set_RW0010(3);
        plc->get_RS010_3();
        plc->set_RS010_4(true);
        plc->build_RW0011();
        plc->get_RS011_F();
        const QList<LogLine> lines = log.lines();
        QCOMPARE(lines.size(), 12);
        for (const LogLine &l : lines)
            QCOMPARE(l.file, QString("qxplc.cpp"));
        const int dd500 = lines[0].line;
        QCOMPARE(lines[1].line, dd500);
        QCOMPARE(lines[2].line, dd500);
        QCOMPARE(lines[3].line, dd500 + 1);           // DD00501
        const int rw10 = lines[4].line;
        QVERIFY(rw10 > dd500 + 299);
        QCOMPARE(lines[5].line, rw10);
        QCOMPARE(lines[6].line, rw10);
        for (int k = 7; k <= 9; ++k)
            QCOMPARE(lines[k].line, rw10 + 1);       // the bits of RW0010
        QCOMPARE(lines[10].line, rw10 + 2);          // RW0011
        QCOMPARE(lines[11].line, rw10 + 3);          // its bits
    }

    void bitOperationsWithThePortClosed()
    {
        TestDirs dirs;
        SignalRecorder *rec = nullptr;
        QxPlc *plc = freshPlc(&rec);
        db_set("PLC", "YW0002", "10");
        LogCapture log;
        QVERIFY(plc->get_YS002_3());
        QCOMPARE(log.texts(), QStringList{"YW0002  b 3  =  true  with  10"});
        QVERIFY(rec->names.isEmpty());

        // A write on an empty word loads and announces it, then its own bit again.
        log.clear();
        QVERIFY(!plc->set_RS001_0(true));
        QCOMPARE(log.texts(), QStringList({"RW0001  b 0  =  true", "loaded:  RW0001", "changed:  RW0001  =>  1"}));
        QCOMPARE(rec->names, QStringList{"RW0001"} + bitNames("RW0001") + QStringList{"RS001_0"});
        QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", "RW0001"), QString("1"));
        // On a cached word only its own bit.
        rec->names.clear();
        QVERIFY(!plc->set_RS001_F(true));
        QCOMPARE(rec->names, QStringList{"RS001_F"});
        QCOMPARE(plc->get_RW0001(), short(-32767));
        QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", "RW0001"), QString("-32767"));
    }

    void wordSignalsFanOutOnceAfterASecondInit()
    {
        TestDirs dirs;
        SignalRecorder *rec = nullptr;
        QxPlc *plc = freshPlc(&rec);
        plc->init();
        plc->build_RW0010();
        plc->build_YW0002();
        QCOMPARE(rec->names, QStringList{"RW0010"} + bitNames("RW0010") + QStringList{"YW0002"} + bitNames("YW0002"));
    }

    void aWorkersChangeReachesTheGuiThreadQueued()
    {
        TestDirs dirs;
        SignalRecorder *rec = nullptr;
        QxPlc *plc = freshPlc(&rec);
        QThread *worker = QThread::create([plc] { plc->set_RW0021(0x0F0F); });
        worker->start();
        QVERIFY(worker->wait(10000));
        delete worker;
        QVERIFY(rec->names.isEmpty());
        QTRY_COMPARE(rec->names, QStringList{"RW0021"} + bitNames("RW0021"));
        QCOMPARE(plc->get_RW0021(), short(0x0F0F));
    }

    void qmlSeesTheSurface()
    {
        TestDirs dirs;
        QxPlc *plc = freshPlc();
        QQmlEngine engine;
        engine.rootContext()->setContextProperty("plc", plc);
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.0\n"
                          "QtObject {\n"
                          "  property bool bit: plc.RS022_8\n"
                          "  property int word: plc.DD12005\n"
                          "  property var polled\n"
                          "  function go() { plc.RS022_8 = true; plc.DD12005 = -7; polled = plc.update_RS014_A() }\n"
                          "}\n",
                          QUrl());
        QScopedPointer<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("bit").toBool(), false);
        QVERIFY(QMetaObject::invokeMethod(object.data(), "go"));
        QCOMPARE(object->property("bit").toBool(), true);
        QCOMPARE(object->property("word").toInt(), -7);
        QCOMPARE(object->property("polled"), QVariant(false));
        QCOMPARE(plc->get_DD12005(), short(-7));
    }
};

QTEST_MAIN(TstPlcRegisters)
#include "tst_plc_registers.moc"
