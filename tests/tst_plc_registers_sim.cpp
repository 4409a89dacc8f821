// The register operations against the simulated PLC: every member's request bytes, the group
// operations, and the failures of the line.
#include "app/globals.h"
#include "app/qxmeat.h"
#include "app/settings_store.h"
#include "fixtures/plc_sim.h"
#include "fixtures/plc_watch.h"
#include "fixtures/register_names.h"
#include "fixtures/test_env.h"
#include "plc/qxplc.h"

#include <QTest>

namespace {
// Moves and operations that the sweeps start must not end while a test runs.
const QStringList slowMachine{"--move-ms", "600000", "--op-ms", "600000"};

// The model on the simulator's port. Never deleted: its link thread runs until the process ends.
QxPlc *plcOn(PlcSim &sim, SignalRecorder **recorder = nullptr)
{
    auto *plc = new QxPlc();
    if (recorder)
        *recorder = new SignalRecorder(plc);
    plc->init();
    plc->openPort(sim.port());
    if (!QTest::qWaitFor([plc] { return plc->is_port_ready(); }, 5000))
        qWarning("the simulator's port did not open");
    return plc;
}

// Four hexadecimal digits, low byte first, upper case.
QString wireWord(qint16 v)
{
    const quint16 u = quint16(v);
    return QString::asprintf("%02X%02X", u & 0xFF, u >> 8);
}

QString frame(const QString &command, const QString &first, const QString &last, const QString &data = {})
{
    return "%01#" + command + first + last + data + "**\\r";
}

bool call(QxPlc *plc, const QByteArray &method)
{
    bool result = false;
    if (!QMetaObject::invokeMethod(plc, method.constData(), Q_RETURN_ARG(bool, result)))
        qWarning("no such slot: %s", method.constData());
    return result;
}

bool callSet(QxPlc *plc, const QByteArray &method, qint16 v)
{
    bool result = false;
    if (!QMetaObject::invokeMethod(plc, method.constData(), Q_RETURN_ARG(bool, result), Q_ARG(short, v)))
        qWarning("no such slot: %s", method.constData());
    return result;
}

struct Family
{
    QList<RegisterName> registers;
    QString read, write;
};

QList<Family> wordFamilies()
{
    return {{dd_registers(), "RDD", "WDD"}, {words("RW"), "RCCR", "WCCR"}, {words("YW"), "RCCY", "WCCY"}};
}
}

class TstPlcRegistersSim : public QObject
{
    Q_OBJECT

private slots:
    void exactRequests()
    {
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QxPlc *plc = plcOn(sim);
        QVERIFY(plc->set_DD12134(171));
        QVERIFY(plc->update_RW0010());
        QVERIFY(plc->set_YW0009(-1));
        QCOMPARE(sim.requests(), QStringList({"%01#WDD1213412134AB00**\\r", "%01#RCCR00100010**\\r",
                                              "%01#WCCY00090009FFFF**\\r"}));
    }

    // Every write, poll and push names its own register, and the property reads and writes it.
    void everyWordMemberTalksAboutItsOwnRegister()
    {
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QxPlc *plc = plcOn(sim);
        int k = 0;
        for (const Family &f : wordFamilies()) {
            for (const RegisterName &r : f.registers) {
                const QByteArray name = r.name.toLatin1();
                const qint16 written = qint16(0x1234 + 97 * ++k);
                const qint16 polled = qint16(-written);
                sim.clearRequests();
                QVERIFY2(plc->setProperty(name, QVariant::fromValue(short(written))), name);
                QCOMPARE(sim.get(r.name), written);
                QVERIFY(sim.set(r.name, polled));
                QVERIFY2(call(plc, "update_" + name), name);
                QCOMPARE(plc->property(name).toInt(), int(polled));
                QVERIFY2(call(plc, "sync_" + name), name);
                QCOMPARE(sim.requests(), QStringList({frame(f.write, r.wire, r.wire, wireWord(written)),
                                                      frame(f.read, r.wire, r.wire),
                                                      frame(f.write, r.wire, r.wire, wireWord(polled))}));
            }
        }
    }

    // Each bit member writes and reads its own bit of its own word, and folds only that bit.
    void everyBitMemberTalksAboutItsOwnBit()
    {
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QxPlc *plc = plcOn(sim);
        QList<RegisterName> all = words("RW") + words("YW");
        for (const RegisterName &w : all) {
            const QString area = w.name.startsWith(QLatin1String("RW")) ? "R" : "Y";
            sim.clearRequests();
            QStringList expected;
            for (const RegisterName &b : bits_of(w)) {
                const QByteArray name = b.name.toLatin1();
                const int before = plc->property(w.name.toLatin1()).toInt();
                QVERIFY2(plc->setProperty(name, true), name);
                const int after = plc->property(w.name.toLatin1()).toInt();
                QCOMPARE(after, int(qint16(before | (1 << b.bit.toInt(nullptr, 16)))));
                QVERIFY2(call(plc, "update_" + name), name);
                expected << frame("WCS" + area, b.wire, b.bit, "1") << frame("RCS" + area, b.wire, b.bit);
            }
            QCOMPARE(sim.requests(), expected);
        }
    }

    // Relay words 32 to 65 announce a load made by a bit poll; the other words load silently.
    void bitPollOnAnEmptyWord_data()
    {
        QTest::addColumn<QString>("bit");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("loud");
        QTest::newRow("RS031_F") << "RS031_F" << "RW0031" << false;
        QTest::newRow("RS032_0") << "RS032_0" << "RW0032" << true;
        QTest::newRow("RS065_1") << "RS065_1" << "RW0065" << true;
        QTest::newRow("RS066_1") << "RS066_1" << "RW0066" << false;
        QTest::newRow("YS002_1") << "YS002_1" << "YW0002" << false;
    }

    void bitPollOnAnEmptyWord()
    {
        QFETCH(QString, bit);
        QFETCH(QString, word);
        QFETCH(bool, loud);
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QVERIFY(sim.set(bit, 1));
        db_set("PLC", word, "4");
        SignalRecorder *rec = nullptr;
        QxPlc *plc = plcOn(sim, &rec);
        const QByteArray poll = "update_" + bit.toLatin1();
        LogCapture log;
        QVERIFY(call(plc, poll));
        const qint16 folded = qint16(4 | (1 << bit.right(1).toInt(nullptr, 16)));
        const QString changed = "changed:  " + word + "  =>  " + QString::number(folded);
        QStringList lines{changed};
        QStringList signalNames{bit};
        if (loud) {
            lines.prepend("loaded:  " + word);
            signalNames.prepend(word);
            for (int b = 0; b < 16; ++b)
                signalNames.insert(b + 1, bit.left(6) + QString::number(b, 16).toUpper());
        }
        QCOMPARE(log.texts(), lines);
        QCOMPARE(rec->names, signalNames);
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "PLC", word), QString::number(folded));

        // A refused answer changes nothing: no line, no signal, no save.
        QVERIFY(sim.mode(bit, "error", "41"));
        db_set("PLC", word, "sentinel");
        log.clear();
        rec->names.clear();
        QVERIFY(!call(plc, poll));
        QVERIFY(log.texts().isEmpty());
        QVERIFY(rec->names.isEmpty());
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "PLC", word), QString("sentinel"));
    }

    void pollEndsEachChainAtItsFirstFailure_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("dd");
        QTest::addColumn<int>("rw");
        QTest::addColumn<int>("yw");
        QTest::newRow("DD00503") << "DD00503" << 4 << 100 << 10;
        QTest::newRow("DD12050") << "DD12050" << 151 << 100 << 10;
        QTest::newRow("RW0050") << "RW0050" << 300 << 51 << 10;
        QTest::newRow("YW0000") << "YW0000" << 300 << 100 << 1;
        QTest::newRow("none") << "" << 300 << 100 << 10;
    }

    void pollEndsEachChainAtItsFirstFailure()
    {
        QFETCH(QString, failing);
        QFETCH(int, dd);
        QFETCH(int, rw);
        QFETCH(int, yw);
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QVERIFY(sim.set("DD00500", 7) && sim.set("RW0099", -2) && sim.set("YW0009", 3));
        SignalRecorder *rec = nullptr;
        QxPlc *plc = plcOn(sim, &rec);
        if (!failing.isEmpty())
            QVERIFY(sim.mode(failing, "error", "41"));
        plc->update();

        QStringList expected;
        auto add = [&expected](const QList<RegisterName> &regs, const QString &command, int n) {
            for (int k = 0; k < n; ++k)
                expected << frame(command, regs[k].wire, regs[k].wire);
        };
        add(dd_registers(), "RDD", dd);
        add(words("RW"), "RCCR", rw);
        add(words("YW"), "RCCY", yw);
        QCOMPARE(sim.requests(), expected);

        // Every register read is new to the cache: announced once; the failed one and those
        // after it in its chain stay silent.
        QCOMPARE(rec->names.count("DD00500"), 1);
        QCOMPARE(rec->names.contains("DD12199"), dd == 300);
        QCOMPARE(rec->names.contains("RW0099"), rw == 100);
        QCOMPARE(rec->names.contains("YW0000"), yw > 1);
        QCOMPARE(rec->names.contains(failing), false);
        QCOMPARE(plc->get_DD00500(), short(7));
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "PLC", "DD00500"), QString("7"));
    }

    void pushCutsTheSiteStatusWordsByMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("kept");
        QTest::newRow("S4") << "S4" << 0x0F;
        QTest::newRow("S1") << "S1" << 0x01;
        QTest::newRow("S2") << "S2" << 0x0F;
    }

    void pushCutsTheSiteStatusWordsByMode()
    {
        QFETCH(QString, mode);
        QFETCH(int, kept);
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QxPlc *plc = plcOn(sim);
        the_meat->setMode(mode);
        const int saved[4] = {0x0F0F, -1, 0x00F2, 0};
        for (int s = 0; s < 4; ++s)
            db_set("PLC", QString("RW002%1").arg(1 + s), QString::number(saved[s]));
        db_set_g("PLC", "DD12028", "300");
        db_set("PLC", "DD12030", "-5");
        plc->build();
        sim.clearRequests();
        plc->sync();

        QStringList expected;
        for (int s = 0; s < 4; ++s) {
            const QString wire = QString("002%1").arg(1 + s);
            expected << frame("WCCR", wire, wire, wireWord(qint16(saved[s] & kept)));
        }
        QCOMPARE(plc->get_RW0022(), short(kept));
        for (int n = 12000; n <= 12059; ++n) {
            const QString wire = QString::number(n);
            const qint16 v = n == 12028 ? 300 : n == 12030 ? -5 : 0;
            expected << frame("WDD", wire, wire, wireWord(v));
        }
        QCOMPARE(sim.requests(), expected);
        QCOMPARE(sim.get("RW0021"), qint16(0x0F0F & kept));
        QCOMPARE(sim.get("DD12030"), qint16(-5));
    }

    void machineParametersComeFromTheGlobalFile()
    {
        TestDirs dirs;
        SignalRecorder *rec = nullptr;
        auto *plc = new QxPlc();
        rec = new SignalRecorder(plc);
        plc->init();
        db_set_g("PLC", "DD12013", "222");
        plc->build_g();
        const QStringList keys{"DD12010", "DD12011", "DD12012", "DD12013", "DD12014",
                               "DD12015", "DD12016", "DD12017", "DD12018"};
        const QStringList values{"1000", "1000", "6000", "222", "200", "200", "200", "50", "50"};
        for (int k = 0; k < keys.size(); ++k) {
            QCOMPARE(ini_value(dirs.globalIni(), "PLC", keys[k]), values[k]);
            QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "PLC", keys[k]), values[k]);
        }
        QCOMPARE(plc->get_DD12012(), short(6000));
        QStringList block;
        for (int n = 12000; n <= 12059; ++n)
            block << "DD" + QString::number(n);
        QCOMPARE(rec->names, block);
    }

    // Writes keep their local effects when the line fails; polls change nothing.
    void failuresOfTheLine_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("port closed") << "closed";
        QTest::newRow("silent PLC") << "silent";
        QTest::newRow("error answer") << "error";
    }

    void failuresOfTheLine()
    {
        QFETCH(QString, how);
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QVERIFY(sim.set("DD00504", 44) && sim.set("RW0025", 17));
        SignalRecorder *rec = nullptr;
        QxPlc *plc = plcOn(sim, &rec);
        if (how == "closed") {
            plc->closePort();
            QTRY_VERIFY(!plc->is_port_ready());
        } else if (how == "silent") {
            QVERIFY(sim.mode("*", "silent"));
        } else {
            QVERIFY(sim.mode("*", "error", "41"));
        }
        QVERIFY(!plc->update_DD00504());
        QVERIFY(!plc->update_RW0025());
        QCoreApplication::processEvents();
        QVERIFY(rec->names.isEmpty());
        QVERIFY(!ini_has(dirs.profileIni("VedaRid"), "PLC", "RW0025"));

        QVERIFY(!plc->set_DD00504(9));
        QVERIFY(!plc->sync_RW0025());
        QCOMPARE(plc->get_DD00504(), short(9));
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "PLC", "DD00504"), QString("9"));
        QCOMPARE(rec->names.first(), QString("DD00504"));
        QVERIFY(rec->names.contains("RW0025"));
        QCOMPARE(plc->get_RW0025(), short(0));
    }
};

QTEST_GUILESS_MAIN(TstPlcRegistersSim)
#include "tst_plc_registers_sim.moc"
