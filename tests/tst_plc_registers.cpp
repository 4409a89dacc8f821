// The register model with the port closed: loading saved texts, which file a register lives
// in, the write's three cases, signal sequences, log lines and their source positions.
#include "app/globals.h"
#include "app/qxmeat.h"
#include "app/settings_store.h"
#include "fixtures/plc_watch.h"
#include "fixtures/test_env.h"
#include "plc/qxplc.h"
#include "plc/registers/poll_answer.h"
#include "plc/registers/value_text.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <optional>
#include <stdexcept>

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

// The word that holds a bit: "RS040_F" -> "RW0040", "YS002_3" -> "YW0002".
QString wordOf(const QString &bit)
{
    return (bit.startsWith(QLatin1String("RS")) ? "RW0" : "YW0") + bit.mid(2, 3);
}

// A QML object that sees plc as the context property "plc" (null, with the errors logged, when
// the text does not load).
QObject *qmlObject(QQmlEngine &engine, QxPlc *plc, const QByteArray &qml)
{
    engine.rootContext()->setContextProperty("plc", plc);
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.0\n" + qml, QUrl());
    QObject *object = component.create();
    if (!object)
        qWarning("%s", qPrintable(component.errorString()));
    return object;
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

    // A saved text is a register's value only when it is a whole decimal number that the word
    // holds as the program keeps it, signed; anything else is no value at all, never a guess.
    void valueTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("value");
        QTest::newRow("0") << "0" << true << 0;
        QTest::newRow("-1") << "-1" << true << -1;
        QTest::newRow("lowest") << "-32768" << true << -32768;
        QTest::newRow("highest") << "32767" << true << 32767;
        QTest::newRow("plus sign") << "+12" << true << 12;
        QTest::newRow("blanks around") << " \t5 " << true << 5;
        QTest::newRow("leading zeros") << "0042" << true << 42;
        QTest::newRow("one past the highest") << "32768" << false << 0;
        QTest::newRow("unsigned text") << "65535" << false << 0;
        QTest::newRow("one below the lowest") << "-32769" << false << 0;
        QTest::newRow("past 16 bits") << "70000" << false << 0;
        QTest::newRow("past 32 bits") << "4294967296" << false << 0;
        QTest::newRow("thousands separator") << "2,277" << false << 0;
        QTest::newRow("digits then letters") << "12ab" << false << 0;
        QTest::newRow("letters") << "abc" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blanks only") << "  " << false << 0;
        QTest::newRow("a fraction") << "7.5" << false << 0;
        QTest::newRow("an exponent") << "1e3" << false << 0;
        QTest::newRow("hexadecimal") << "0x10" << false << 0;
        QTest::newRow("two signs") << "+-1" << false << 0;
        QTest::newRow("a sign alone") << "-" << false << 0;
        QTest::newRow("a blank inside") << "1 2" << false << 0;
        QTest::newRow("other digits") << QString::fromUtf8("\u0661\u0662") << false << 0;
    }

    void valueTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(int, value);
        const std::optional<qint16> v = value_from_text(text);
        QCOMPARE(v.has_value(), taken);
        if (taken)
            QCOMPARE(int(*v), value);
    }

    void savedTextLoads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("-1") << "-1" << -1;
        QTest::newRow("-32768") << "-32768" << -32768;
        QTest::newRow("32767") << "32767" << 32767;
        QTest::newRow("plus sign") << "+7" << 7;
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

    // A saved text that is no register's number is said once, with its file, key and text, and
    // nothing is made of it: no load fills the word (it reads as 0, unread), a bit written goes
    // out alone with the rest of its word left unknown, a sync sends nothing, and the file keeps
    // the text for the person who wrote it.
    void savedTextThatIsNoNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("unsigned text") << "65535";
        QTest::newRow("past 16 bits") << "70000";
        QTest::newRow("below the lowest") << "-40000";
        QTest::newRow("letters") << "abc";
        QTest::newRow("empty") << "";
        QTest::newRow("past 32 bits") << "3000000000";
        QTest::newRow("a fraction") << "7.5";
    }

    void savedTextThatIsNoNumber()
    {
        QFETCH(QString, text);
        TestDirs dirs;
        QxPlc *plc = freshPlc();
        const QStringList keys{"DD00510", "RW0005", "RW0070", "YW0005"};
        for (const QString &key : keys)
            db_set("PLC", key, text);
        db_set_g("PLC", "DD12028", text);
        QSignalSpy said(the_meat, &QxMeat::messageRaised);
        LogCapture log;

        QCOMPARE(int(plc->get_DD00510()), 0);
        QCOMPARE(int(plc->get_DD12028()), 0);
        QCOMPARE(plc->read_age_ms("DD00510"), -1);
        QVERIFY(!plc->get_RS070_4());
        QVERIFY(!plc->sync_RW0005());
        plc->build_YW0005();
        QVERIFY(!plc->set_RS070_0(true));   // the port is closed; nothing of the word is kept
        QCOMPARE(int(plc->get_RW0070()), 0);
        QCOMPARE(int(plc->get_DD00510()), 0);   // read again: still nothing, said once

        for (const QString &key : keys)
            QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", key), text);
        QCOMPARE(ini_value(dirs.globalIni(), "PLC", "DD12028"), text);
        QStringList texts;
        for (const QList<QVariant> &args : said)
            texts << args.first().toString();
        const QString saying = QStringLiteral("Settings value refused: %1: PLC/%2 = \"%3\" is not a whole number from "
                                              "-32768 to 32767; it is not sent to the PLC.");
        QStringList expected;
        for (const QString &key : {"DD00510", "RW0070", "RW0005", "YW0005"})
            expected << saying.arg(dirs.profileIni(VedaRid), key, text);
        expected.insert(1, saying.arg(dirs.globalIni(), "DD12028", text));
        QCOMPARE(texts, expected);
        QVERIFY(log.texts().contains("not loaded:  YW0005"));
        QVERIFY(log.texts().contains("not stored:  RW0070 , its saved text is no register's number"));
        QVERIFY(log.texts().filter("changed").isEmpty());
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

    // A change logs its first line, the store's lines, "changed: ", then the encoding and the
    // request, in that order.
    void aChangeLogsInStepOrder()
    {
        TestDirs dirs;
        QxPlc *plc = freshPlc();
        QVERIFY(!plc->set_DD00500(5));
        LogCapture log;
        // A receiver finds the new value cached and saved, before the "changed: " line.
        QStringList seen;
        connect(plc, &QxPlc::DD00500_changed, plc, [&] {
            seen << QString("%1 %2 %3").arg(plc->get_DD00500())
                        .arg(ini_value(dirs.profileIni(VedaRid), "PLC", "DD00500")).arg(log.texts(true).size());
        });
        QVERIFY(!plc->set_DD00500(7));
        const QStringList all = log.texts(true);
        auto first = [&all](const QString &start) {
            for (int k = 0; k < all.size(); ++k)
                if (all[k].startsWith(start))
                    return k;
            return -1;
        };
        QCOMPARE(first("DD00500  =  7"), 0);
        const int store = first("settings: ");
        const int changed = first("changed:  DD00500");
        const int encoded = first("from:  7  to word:  \"0700\"");
        const int request = first("wdd: first: ");
        QVERIFY2(0 < store && store < changed && changed < encoded && encoded < request,
                 qPrintable(all.join('\n')));
        QCOMPARE(seen, QStringList{QString("7 7 %1").arg(changed)});
    }

    // A load takes the saved text whatever the cache holds, and announces every time.
    void aLoadReplacesTheCachedValue()
    {
        TestDirs dirs;
        SignalRecorder *rec = nullptr;
        QxPlc *plc = freshPlc(&rec);
        QVERIFY(!plc->set_RW0040(5));
        db_set("PLC", "RW0040", "8");
        LogCapture log;
        plc->build_RW0040();
        plc->build_RW0040();
        QCOMPARE(plc->get_RW0040(), short(8));
        QCOMPARE(log.texts(), QStringList({"loaded:  RW0040", "loaded:  RW0040"}));
        const QStringList once = QStringList{"RW0040"} + bitNames("RW0040");
        QCOMPARE(rec->names, once + once + once);
        QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", "RW0040"), QString("8"));
    }

    // With the port closed the profile push still takes every step: the site words cut and,
    // where they change, saved and announced; every register of the block loaded and announced.
    // A site word the program has not written since start is the word saved before the start
    // (nothing saved: 0); what was saved since (as a poll saves) does not count.
    void profilePushWithThePortClosed()
    {
        TestDirs dirs;
        db_set("PLC", "RW0023", "7");
        SignalRecorder *rec = nullptr;
        QxPlc *plc = freshPlc(&rec);
        the_meat->setMode("S1");
        QVERIFY(!plc->set_RW0021(3855));
        QVERIFY(!plc->set_RW0022(1));
        db_set("PLC", "RW0022", "0001");
        db_set("PLC", "RW0023", "6");
        rec->names.clear();
        // Only the nozzle-to-camera offset and the reference point come from the global file.
        const QStringList global{"DD12000", "DD12001", "DD12028", "DD12029"};
        for (const char *key : {"DD12000", "DD12001", "DD12002", "DD12027", "DD12028", "DD12029", "DD12030"}) {
            db_set("PLC", key, "5");
            db_set_g("PLC", key, "-3");
        }
        LogCapture log;
        plc->sync();

        QStringList lines{"RW0021  =  1  ->  \"3855\"", "changed:  RW0021",
                          "RW0022  =  1  ->  \"1\"",
                          "RW0023  =  1  ->  \"nothing\"", "loaded:  RW0023",
                          "RW0024  =  0  ->  \"nothing\"", "loaded:  RW0024"};
        QStringList announced;
        for (const char *word : {"RW0021", "RW0023", "RW0024"})
            announced << word << bitNames(word);
        for (int n = 12000; n <= 12059; ++n) {
            lines << "loaded:  DD" + QString::number(n);
            announced << "DD" + QString::number(n);
        }
        QCOMPARE(log.texts(), lines);
        QCOMPARE(rec->names, announced);
        QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", "RW0021"), QString("1"));
        QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", "RW0022"), QString("0001"));
        QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", "RW0023"), QString("1"));
        for (const char *key : {"DD12000", "DD12001", "DD12002", "DD12027", "DD12028", "DD12029", "DD12030"})
            QCOMPARE(plc->property(key).toInt(), global.contains(key) ? -3 : 5);
    }

    void loadPushAndPollLines()
    {
        TestDirs dirs;
        SignalRecorder *rec = nullptr;
        QxPlc *plc = freshPlc(&rec);
        LogCapture log;
        // The push announces first: its receivers run before its "loaded: " line.
        QList<int> linesAtAnnouncement;
        connect(plc, &QxPlc::RW0007_changed, plc, [&] { linesAtAnnouncement << log.texts().size(); });
        plc->build_DD00502();
        plc->get_DD00503();
        plc->get_DD00503();
        QVERIFY(!plc->sync_RW0007());
        QVERIFY(!plc->sync_RW0007());
        QCOMPARE(log.texts(), QStringList({"loaded:  DD00502", "loaded:  DD00503", "loaded:  RW0007"}));
        QCOMPARE(linesAtAnnouncement, QList<int>{2});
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

    // A bit write on a word not yet cached: its three lines, all from the word's one source
    // position; the folded word cached and saved; the word, its sixteen bits, then the bit again.
    void bitWritesFoldIntoTheirWord_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("bit");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("folded");
        QTest::newRow("set F on 0") << "0" << "RS040_F" << true << "-32768";
        QTest::newRow("clear F on -1") << "-1" << "RS060_F" << false << "32767";
        QTest::newRow("set F on 32767") << "32767" << "RS099_F" << true << "-1";
        QTest::newRow("clear 0 on -1") << "-1" << "RS001_0" << false << "-2";
        QTest::newRow("set A on 0") << "0" << "RS045_A" << true << "1024";
        QTest::newRow("set a set bit") << "8" << "RS020_3" << true << "8";
        QTest::newRow("output off") << "-1" << "YS002_3" << false << "-9";
        QTest::newRow("output on") << "8" << "YS002_1" << true << "10";
    }

    void bitWritesFoldIntoTheirWord()
    {
        QFETCH(QString, saved);
        QFETCH(QString, bit);
        QFETCH(bool, on);
        QFETCH(QString, folded);
        TestDirs dirs;
        SignalRecorder *rec = nullptr;
        QxPlc *plc = freshPlc(&rec);
        const QString word = wordOf(bit);
        db_set("PLC", word, saved);
        LogCapture log;
        bool result = true;
        QVERIFY(QMetaObject::invokeMethod(plc, ("set_" + bit).toLatin1().constData(),
                                          Q_RETURN_ARG(bool, result), Q_ARG(bool, on)));
        QVERIFY(!result); // the port is closed; what was done locally stands
        const QString onText = on ? "true" : "false";
        QCOMPARE(log.texts(), QStringList({word + "  b " + bit.right(1) + "  =  " + onText,
                                           "loaded:  " + word, "changed:  " + word + "  =>  " + folded}));
        const QList<LogLine> lines = log.lines();
        for (const LogLine &l : lines) {
            QCOMPARE(l.file, QString("qxplc.cpp"));
            QCOMPARE(l.line, lines.first().line);
        }
        QCOMPARE(rec->names, QStringList{word} + bitNames(word) + QStringList{bit});
        QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", word), folded);
        QCOMPARE(plc->property(word.toLatin1()).toInt(), folded.toInt());
    }

    // A saved text read through the bits: every bit from one load, which only the first read
    // makes, silently; one line per read, all from the word's one source position.
    void savedTextsReadAsBits_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("-1") << "RW0000" << "-1" << -1;
        QTest::newRow("-32768") << "RW0033" << "-32768" << -32768;
        QTest::newRow("25536") << "RW0049" << "25536" << 25536;
        QTest::newRow("5") << "RW0099" << "5" << 5;
        QTest::newRow("10") << "YW0002" << "10" << 10;
        QTest::newRow("no key") << "RW0050" << QString() << 0;
    }

    void savedTextsReadAsBits()
    {
        QFETCH(QString, word);
        QFETCH(QString, text);
        QFETCH(int, value);
        TestDirs dirs;
        SignalRecorder *rec = nullptr;
        QxPlc *plc = freshPlc(&rec);
        if (!text.isNull())
            db_set("PLC", word, text);
        LogCapture log;
        QStringList expected;
        for (const QString &bit : bitNames(word)) {
            const bool on = (value >> bit.right(1).toInt(nullptr, 16)) & 1;
            QCOMPARE(plc->property(bit.toLatin1()).toBool(), on);
            expected << word + "  b " + bit.right(1) + "  =  " + (on ? "true" : "false") + "  with  "
                            + QString::number(value);
        }
        QCOMPARE(log.texts(), expected);
        const QList<LogLine> lines = log.lines();
        for (const LogLine &l : lines)
            QCOMPARE(l.line, lines.first().line);
        QVERIFY(rec->names.isEmpty());
        // The load never corrects the saved text; a missing key is filled in with "0".
        QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", word), text.isNull() ? QString("0") : text);
        if (text.isNull())
            QCOMPARE(ini_value(dirs.globalIni(), "PLC", word), QString("0"));
        // Only the first read consulted the settings.
        db_set("PLC", word, "12345");
        QCOMPARE(plc->property(bitNames(word).first().toLatin1()).toBool(), bool(value & 1));
    }

    // The cached word, not reloaded, goes into the profile that is current at the save.
    void bitWritesSaveIntoTheCurrentProfile()
    {
        TestDirs dirs;
        QxPlc *plc = freshPlc();
        db_set("PLC", "RW0005", "2");
        QVERIFY(!plc->set_RS005_0(true));
        the_meat->setMeat("Other");
        QVERIFY(!plc->set_RS005_2(true));
        QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", "RW0005"), QString("3"));
        QCOMPARE(ini_value(dirs.profileIni("Other"), "PLC", "RW0005"), QString("7"));
    }

    // Nothing is caught: an exception from a receiver reaches the caller, the steps done before
    // it stay done and the later ones are not done.
    void anExceptionPassesToTheCaller()
    {
        TestDirs dirs;
        QxPlc *plc = freshPlc();
        db_set("PLC", "RW0091", "8");
        connect(plc, &QxPlc::RS091_1_changed, plc, [] { throw std::runtime_error("receiver failed"); });
        LogCapture log;
        // Thrown in the fan-out of the load: nothing folded or saved.
        QVERIFY_EXCEPTION_THROWN(plc->set_RS091_1(true), std::runtime_error);
        QCOMPARE(log.texts(), QStringList({"RW0091  b 1  =  true", "loaded:  RW0091"}));
        QCOMPARE(plc->get_RW0091(), short(8));
        QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", "RW0091"), QString("8"));
        // Thrown at the bit's own signal: folded, saved and logged already.
        log.clear();
        QVERIFY_EXCEPTION_THROWN(plc->set_RS091_1(true), std::runtime_error);
        QCOMPARE(log.texts(), QStringList({"RW0091  b 1  =  true", "changed:  RW0091  =>  10"}));
        QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", "RW0091"), QString("10"));
    }

    // QML writes a bit through its setter every time, re-reads it on its change signal, and
    // gets the results of the slots as booleans.
    void qmlReachesTheBits()
    {
        TestDirs dirs;
        SignalRecorder *rec = nullptr;
        QxPlc *plc = freshPlc(&rec);
        QQmlEngine engine;
        QScopedPointer<QObject> object(
            qmlObject(engine, plc,
                      "QtObject {\n"
                      "  property bool bit: plc.RS022_8\n"
                      "  property var written\n"
                      "  property var polled\n"
                      "  function assign(v) { plc.RS022_8 = v }\n"
                      "  function call() { written = plc.set_RS022_8(false); polled = plc.update_RS014_A() }\n"
                      "}\n"));
        QVERIFY(object);
        QCOMPARE(object->property("bit").toBool(), false);
        QVERIFY(rec->names.isEmpty()); // the binding's read loaded RW0022 silently

        QVERIFY(QMetaObject::invokeMethod(object.data(), "assign", Q_ARG(QVariant, true)));
        QCOMPARE(object->property("bit").toBool(), true);
        QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", "RW0022"), QString("256"));
        // The same value again still runs the setter.
        db_set("PLC", "RW0022", "sentinel");
        QVERIFY(QMetaObject::invokeMethod(object.data(), "assign", Q_ARG(QVariant, true)));
        QCOMPARE(ini_value(dirs.profileIni(VedaRid), "PLC", "RW0022"), QString("256"));
        QCOMPARE(rec->names, QStringList({"RS022_8", "RS022_8"}));

        // A change from elsewhere reaches the binding through the change signal.
        QVERIFY(!plc->set_RS022_8(false));
        QCOMPARE(object->property("bit").toBool(), false);
        QVERIFY(!plc->set_RS022_8(true));
        QCOMPARE(object->property("bit").toBool(), true);

        QVERIFY(QMetaObject::invokeMethod(object.data(), "call"));
        QCOMPARE(object->property("written"), QVariant(false));
        QCOMPARE(object->property("polled"), QVariant(false));
        QCOMPARE(object->property("bit").toBool(), false);
    }

    void qmlSeesTheSurface()
    {
        TestDirs dirs;
        QxPlc *plc = freshPlc();
        QQmlEngine engine;
        QScopedPointer<QObject> object(
            qmlObject(engine, plc,
                      "QtObject {\n"
                      "  property bool bit: plc.RS022_8\n"
                      "  property int word: plc.DD12005\n"
                      "  property var polled\n"
                      "  function go() { plc.RS022_8 = true; plc.DD12005 = -7; polled = plc.update_RS014_A() }\n"
                      "}\n"));
        QVERIFY(object);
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
