// The register operations against the simulated PLC: every member's request bytes, the group
// operations, and the failures of the line.
#include "app/disk_after.h"
#include "app/globals.h"
#include "app/qxmeat.h"
#include "app/settings_store.h"
#include "fixtures/plc_sim.h"
#include "fixtures/head_watch.h"
#include "fixtures/plc_watch.h"
#include "fixtures/register_names.h"
#include "fixtures/test_env.h"
#include "plc/answer_frames.h"
#include "plc/link_failures.h"
#include "plc/qxplc.h"
#include "plc/registers/read_stamps.h"
#include "plc/registers/register_table.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <utility>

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

// A word's load as its receivers see it: the word, then its sixteen bits.
QStringList wordThenBits(const RegisterName &word)
{
    QStringList out{word.name};
    for (const RegisterName &b : bits_of(word))
        out << b.name;
    return out;
}

// The ways the line to the PLC fails, as a test's data rows.
void lineFailureRows()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("port closed") << "closed";
    QTest::newRow("silent PLC") << "silent";
    QTest::newRow("error answer") << "error";
    QTest::newRow("garbage") << "garbage";
    QTest::newRow("wrong check code") << "badbcc";
}

// Makes the line fail as `how` says: the port closed, or the simulator's mode for every request.
bool breakTheLine(PlcSim &sim, QxPlc *plc, const QString &how)
{
    if (how == QLatin1String("closed")) {
        plc->closePort();
        return QTest::qWaitFor([plc] { return !plc->is_port_ready(); }, 5000);
    }
    return how == QLatin1String("error") ? sim.mode("*", "error", "41") : sim.mode("*", how);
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

    // Every write, poll and push names its own register, and the property reads and writes it;
    // each register is saved under its own key in its own file.
    void everyWordMemberTalksAboutItsOwnRegister()
    {
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QxPlc *plc = plcOn(sim);
        const QStringList global{"DD12000", "DD12001", "DD12028", "DD12029"};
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
                // A word of the profile block (DD12000 to DD12059) read with no push of the
                // profile in this run: the profile keeps its own, which the PLC gets again.
                const int number = r.name.mid(2).toInt();
                const bool block = r.name.startsWith("DD") && number >= 12000 && number <= 12059;
                const qint16 kept = block ? written : polled;
                QCOMPARE(plc->property(name).toInt(), int(kept));
                const bool shared = global.contains(r.name);
                const QString own = shared ? dirs.globalIni() : dirs.profileIni("VedaRid");
                const QString other = shared ? dirs.profileIni("VedaRid") : dirs.globalIni();
                QCOMPARE(ini_value(own, "PLC", r.name), QString::number(kept));
                QVERIFY2(!ini_has(other, "PLC", r.name), name);
                QVERIFY2(call(plc, "sync_" + name), name);
                QCOMPARE(sim.requests(), QStringList({frame(f.write, r.wire, r.wire, wireWord(written)),
                                                      frame(f.read, r.wire, r.wire),
                                                      frame(f.write, r.wire, r.wire, wireWord(kept))}));
            }
        }
    }

    // A poll caches, saves and announces a value new to the cache, and nothing else; it writes
    // no line of its own.
    void pollStoresOnlyWhatChanged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("global");
        QTest::newRow("DD12028") << "DD12028" << true;
        QTest::newRow("DD12030") << "DD12030" << false;
        QTest::newRow("RW0010") << "RW0010" << false;
        QTest::newRow("YW0002") << "YW0002" << false;
    }

    void pollStoresOnlyWhatChanged()
    {
        QFETCH(QString, name);
        QFETCH(bool, global);
        TestDirs dirs;
        PlcSim sim(slowMachine);
        const QString own = global ? dirs.globalIni() : dirs.profileIni("VedaRid");
        const QString other = global ? dirs.profileIni("VedaRid") : dirs.globalIni();
        auto save = [&](const QString &text) {
            global ? db_set_g("PLC", name, text) : db_set("PLC", name, text);
        };
        save("16");
        SignalRecorder *rec = nullptr;
        QxPlc *plc = plcOn(sim, &rec);
        // The PLC holds the profile (pushed whole in this run): a read of its block is kept in it.
        QCOMPARE(plc->push_profile().failed, 0);
        rec->names.clear();
        // Then the PLC changes the word (as a probe does).
        QVERIFY(sim.set(name, 17));
        save("0017"); // the value the PLC holds, in other words
        const QByteArray poll = "update_" + name.toLatin1();
        const QStringList once = name.startsWith(QLatin1String("DD")) ? QStringList{name}
                                                                     : wordThenBits({name, name.mid(2), {}, {}});
        LogCapture log;
        // What the announcement's receivers find: the value cached and saved.
        const QHash<QString, void (QxPlc::*)()> changed{{"DD12028", &QxPlc::DD12028_changed},
                                                        {"DD12030", &QxPlc::DD12030_changed},
                                                        {"RW0010", &QxPlc::RW0010_changed},
                                                        {"YW0002", &QxPlc::YW0002_changed}};
        QStringList seen;
        connect(plc, changed.value(name), plc, [&] {
            seen << QString("%1 %2").arg(plc->property(name.toLatin1()).toInt()).arg(ini_value(own, "PLC", name));
        });

        // New to the cache: saved and announced, although the file held the same value.
        QVERIFY(call(plc, poll));
        QCOMPARE(rec->names, once);
        QCOMPARE(ini_value(own, "PLC", name), QString("17"));
        QCOMPARE(seen, QStringList{"17 17"});
        QVERIFY(!ini_has(other, "PLC", name));

        // The cached value again: nothing saved, nothing announced.
        save("sentinel");
        QVERIFY(call(plc, poll));
        QCOMPARE(rec->names, once);
        QCOMPARE(ini_value(own, "PLC", name), QString("sentinel"));

        // Bit 15 set: cached negative, saved as negative text, announced once.
        QVERIFY(sim.set(name, -32768));
        QVERIFY(call(plc, poll));
        QCOMPARE(rec->names, once + once);
        QCOMPARE(ini_value(own, "PLC", name), QString("-32768"));
        QCOMPARE(plc->property(name.toLatin1()).toInt(), -32768);
        QVERIFY(log.texts().isEmpty());
    }

    // The request bytes of a bit write and a bit poll, relay and output.
    void exactBitRequests()
    {
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QxPlc *plc = plcOn(sim);
        QVERIFY(plc->set_RS020_0(true));
        QVERIFY(plc->set_RS039_F(false));
        QVERIFY(plc->update_RS014_A());
        QVERIFY(plc->set_YS002_3(true));
        QVERIFY(plc->update_YS002_3());
        QCOMPARE(sim.requests(), QStringList({"%01#WCSR02001**\\r", "%01#WCSR039F0**\\r", "%01#RCSR014A**\\r",
                                              "%01#WCSY00231**\\r", "%01#RCSY0023**\\r"}));
    }

    // What each signal's receivers find: a write announces the loaded word before it folds, and
    // its bit after the save and the line but before the PLC write; a poll (of relay words 32
    // to 65 here) reads first, then loads and announces, folds, saves, logs and announces.
    void bitStepsComeInOrder()
    {
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QVERIFY(sim.set("RS040_1", 1));
        QxPlc *plc = plcOn(sim);
        const QString ini = dirs.profileIni("VedaRid");
        db_set("PLC", "RW0001", "4");
        db_set("PLC", "RW0040", "4");
        sim.clearRequests();
        LogCapture log;
        QStringList seen;
        auto note = [&](const QString &signal, short word, const char *key) {
            seen << QString("%1 %2 %3 %4 %5").arg(signal).arg(word).arg(ini_value(ini, "PLC", key))
                        .arg(log.texts().size()).arg(sim.requests().size());
        };
        connect(plc, &QxPlc::RW0001_changed, plc, [&] { note("RW0001", plc->get_RW0001(), "RW0001"); });
        connect(plc, &QxPlc::RS001_0_changed, plc, [&] { note("RS001_0", plc->get_RW0001(), "RW0001"); });
        connect(plc, &QxPlc::RW0040_changed, plc, [&] { note("RW0040", plc->get_RW0040(), "RW0040"); });
        connect(plc, &QxPlc::RS040_1_changed, plc, [&] { note("RS040_1", plc->get_RW0040(), "RW0040"); });

        QVERIFY(plc->set_RS001_0(true));
        // The fan-out, connected by init, runs before this test's own receivers of the word.
        QCOMPARE(seen, QStringList({"RS001_0 4 4 2 0", "RW0001 4 4 2 0", "RS001_0 5 5 3 0"}));
        QCOMPARE(sim.requests().size(), 1);

        seen.clear();
        log.clear();
        sim.clearRequests();
        QVERIFY(plc->update_RS040_1());
        QCOMPARE(seen, QStringList({"RS040_1 4 4 1 1", "RW0040 4 4 1 1", "RS040_1 6 6 2 1"}));

        // A receiver of the load that sets another bit: the write folds into the word as it
        // stands after the load, so neither bit is lost.
        db_set("PLC", "RW0050", "4");
        connect(plc, &QxPlc::RW0050_changed, plc, [plc] { plc->set_RS050_1(true); });
        QVERIFY(plc->set_RS050_0(true));
        QCOMPARE(plc->get_RW0050(), short(7));
        QCOMPARE(ini_value(ini, "PLC", "RW0050"), QString("7"));
    }

    // Each bit member polls and writes its own bit of its own word: it folds only that bit, the
    // getter reads it back, the word is saved under its own key, and only the bit is announced
    // (a poll that loads relay words 32 to 65 announces the word first).
    void everyBitMemberTalksAboutItsOwnBit()
    {
        TestDirs dirs;
        PlcSim sim(slowMachine);
        SignalRecorder *rec = nullptr;
        QxPlc *plc = plcOn(sim, &rec);
        const QString ini = dirs.profileIni("VedaRid");
        int k = 0;
        for (const RegisterName &w : words("RW") + words("YW")) {
            const QByteArray word = w.name.toLatin1();
            const bool relay = w.name.startsWith(QLatin1String("RW"));
            const QString area = relay ? "R" : "Y";
            const bool loud = relay && w.wire.toInt() >= 32 && w.wire.toInt() <= 65;
            const qint16 atPlc = qint16(0x5A3C ^ (0x1111 * (++k % 16)));
            QVERIFY(sim.set(w.name, atPlc));
            sim.clearRequests();
            rec->names.clear();
            QStringList frames;
            QStringList announced;
            int cached = 0; // no saved text: the poll loads 0
            for (const RegisterName &b : bits_of(w)) {
                const QByteArray name = b.name.toLatin1();
                const int n = b.bit.toInt(nullptr, 16);
                const bool on = (atPlc >> n) & 1;
                QVERIFY2(call(plc, "update_" + name), name);
                cached = on ? (cached | (1 << n)) : (cached & ~(1 << n));
                if (loud && n == 0)
                    announced << wordThenBits(w);
                announced << b.name;
                QCOMPARE(plc->property(word).toInt(), int(qint16(cached)));
                QCOMPARE(plc->property(name).toBool(), on);

                QVERIFY2(plc->setProperty(name, !on), name);
                cached ^= 1 << n;
                announced << b.name;
                QCOMPARE(plc->property(word).toInt(), int(qint16(cached)));
                QCOMPARE(plc->property(name).toBool(), !on);
                QCOMPARE(ini_value(ini, "PLC", w.name), QString::number(qint16(cached)));
                frames << frame("RCS" + area, b.wire, b.bit) << frame("WCS" + area, b.wire, b.bit, on ? "0" : "1");
            }
            QCOMPARE(sim.requests(), frames);
            QCOMPARE(rec->names, announced);
            QCOMPARE(qint16(cached), qint16(~atPlc));
        }
    }

    // A bit write keeps what it did locally when the line fails; a bit poll changes nothing,
    // and a word it would have loaded stays unloaded.
    void bitFailuresOfTheLine_data()
    {
        lineFailureRows();
    }

    void bitFailuresOfTheLine()
    {
        QFETCH(QString, how);
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QVERIFY(sim.set("RS026_1", 1) && sim.set("RS040_1", 1) && sim.set("YS004_1", 1));
        SignalRecorder *rec = nullptr;
        QxPlc *plc = plcOn(sim, &rec);
        QVERIFY(breakTheLine(sim, plc, how));
        const QString ini = dirs.profileIni("VedaRid");
        QVERIFY(!plc->update_RS026_1());
        QVERIFY(!plc->update_RS040_1());
        QVERIFY(!plc->update_YS004_1());
        QCoreApplication::processEvents();
        QVERIFY(rec->names.isEmpty());
        for (const char *key : {"RW0026", "RW0040", "YW0004"})
            QVERIFY2(!ini_has(ini, "PLC", key), key);

        // Kept as the program's own unless the PLC answered that it refused it: then the bit comes
        // out again, and says so.
        const bool refused = how == QLatin1String("error");
        QVERIFY(!plc->set_RS025_3(true));
        QVERIFY(!plc->set_YS003_A(true));
        const QStringList again = refused ? QStringList{"RS025_3"} : QStringList();
        QCOMPARE(rec->names, wordThenBits({"RW0025", "0025", {}, {}}) + QStringList{"RS025_3"} + again
                                 + wordThenBits({"YW0003", "0003", {}, {}}) + QStringList{"YS003_A"}
                                 + (refused ? QStringList{"YS003_A"} : QStringList()));
        QCOMPARE(ini_value(ini, "PLC", "RW0025"), QString(refused ? "0" : "8"));
        QCOMPARE(ini_value(ini, "PLC", "YW0003"), QString(refused ? "0" : "1024"));
        QCOMPARE(plc->get_RS025_3(), !refused);
        QCOMPARE(plc->get_YS003_A(), !refused);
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
        for (const LogLine &l : log.lines())
            QCOMPARE(l.line, log.lines().first().line); // the word's one source position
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

    // Each site's status word as the program last wrote it, whole or a bit of it, cut by the
    // mode; one it has not written since start is the word saved before the start. A poll that
    // stored another word in the cache, and saved it, does not count.
    void pushCutsTheSiteStatusWordsByMode()
    {
        QFETCH(QString, mode);
        QFETCH(int, kept);
        TestDirs dirs;
        PlcSim sim(slowMachine);
        for (int s = 0; s < 4; ++s)
            db_set("PLC", QString("RW002%1").arg(1 + s), QString::number(0x00F2));
        QxPlc *plc = plcOn(sim);
        the_meat->setMode(mode);
        db_set_g("PLC", "DD12028", "300");
        db_set("PLC", "DD12030", "-5");
        plc->build();
        QVERIFY(plc->set_RW0021(0x0F0F));
        QVERIFY(plc->set_RW0022(-1));
        QVERIFY(plc->set_RW0024(0));
        QVERIFY(plc->set_RS024_1(true));
        for (const QByteArray name : {"RW0021", "RW0023"}) {
            QVERIFY(sim.set(name, 0x00F0));
            QVERIFY(call(plc, "update_" + name));
        }
        const int written[4] = {0x0F0F, -1, 0x00F2, 0x0002};
        sim.clearRequests();
        plc->sync();

        QStringList expected;
        for (int s = 0; s < 4; ++s) {
            const QString wire = QString("002%1").arg(1 + s);
            expected << frame("WCCR", wire, wire, wireWord(qint16(written[s] & kept)));
        }
        QCOMPARE(plc->get_RW0022(), short(kept));
        for (int n = 12000; n <= 12059; ++n) {
            const QString wire = QString::number(n);
            const qint16 v = n == 12028 ? 300 : n == 12030 ? -5 : 0;
            expected << frame("WDD", wire, wire, wireWord(v));
        }
        QCOMPARE(sim.requests(), expected);
        QCOMPARE(sim.get("RW0021"), qint16(0x0F0F & kept));
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "PLC", "RW0021"), QString::number(0x0F0F & kept));
        QCOMPARE(sim.get("DD12030"), qint16(-5));
    }

    // After a restart a site's own word is the one saved in the profile, then what the program
    // writes; never what a poll saved. A push in mode S1 writes 1, and the next one, in S4,
    // writes 1 again, whether or not the program was restarted in between and a poll saved
    // the PLC's word since.
    void pushAfterARestartStartsFromTheSavedWord_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("poll");
        QTest::newRow("one program") << false << false;
        QTest::newRow("restarted") << true << false;
        QTest::newRow("restarted, then polled") << true << true;
    }

    void pushAfterARestartStartsFromTheSavedWord()
    {
        QFETCH(bool, restart);
        QFETCH(bool, poll);
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QxPlc *plc = plcOn(sim);
        QVERIFY(plc->set_RW0021(0x000F));
        the_meat->setMode("S1");
        plc->sync();
        QCOMPARE(sim.get("RW0021"), qint16(1));
        if (restart) {
            plc->closePort();
            QTRY_VERIFY(!plc->is_port_ready());
            plc = plcOn(sim);
        }
        if (poll) {
            QVERIFY(sim.set("RW0021", 0x00F3));
            QVERIFY(plc->update_RW0021());
        }
        the_meat->setMode("S4");
        sim.clearRequests();
        plc->sync();
        QCOMPARE(sim.requests().value(0), frame("WCCR", "0021", "0021", wireWord(1)));
        QCOMPARE(sim.get("RW0021"), qint16(1));
    }

    // A receiver of a push's announcement that stores another value: the push sends what the
    // register holds afterwards, so the PLC and the cache agree.
    void pushSendsTheValueHeldAfterItsAnnouncement_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("data register") << "DD12020";
        QTest::newRow("relay word") << "RW0021";
        QTest::newRow("output word") << "YW0004";
    }

    void pushSendsTheValueHeldAfterItsAnnouncement()
    {
        QFETCH(QString, name);
        const QHash<QString, void (QxPlc::*)()> changed{{"DD12020", &QxPlc::DD12020_changed},
                                                        {"RW0021", &QxPlc::RW0021_changed},
                                                        {"YW0004", &QxPlc::YW0004_changed}};
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QxPlc *plc = plcOn(sim);
        const QByteArray member = name.toLatin1();
        db_set("PLC", name, "5");
        bool once = false;
        connect(plc, changed.value(name), plc, [&] {
            if (!std::exchange(once, true))
                QVERIFY(callSet(plc, "set_" + member, 9));
        });
        sim.clearRequests();
        QVERIFY(call(plc, "sync_" + member));
        QVERIFY(once);
        QCOMPARE(plc->property(member).toInt(), 9);
        QCOMPARE(sim.get(name), qint16(9));
        QCOMPARE(sim.requests().size(), 2);
        QVERIFY2(sim.requests().last().endsWith(wireWord(9) + "**\\r"), qPrintable(sim.requests().join(' ')));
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

    // A machine parameter the global file holds as text no register can take is said (file, key,
    // text) and not copied: the profile keeps its own value, which the push sends.
    void aMachineParameterTheGlobalFileCannotHoldIsNotCopied_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");   // the profile's and the PLC's after the push
        QTest::addColumn<bool>("refused");
        QTest::newRow("taken") << "222" << 222 << false;
        QTest::newRow("a sign and blanks") << " +222" << 222 << false;
        QTest::newRow("past 16 bits") << "70000" << 300 << true;
        QTest::newRow("digits then letters") << "12ab" << 300 << true;
        QTest::newRow("thousands separator") << "2,277" << 300 << true;
        QTest::newRow("unsigned text") << "65535" << 300 << true;
    }

    void aMachineParameterTheGlobalFileCannotHoldIsNotCopied()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QFETCH(bool, refused);
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QxPlc *plc = plcOn(sim);
        QVERIFY(sim.set("DD12013", 557));
        db_set("PLC", "DD12013", "300");
        db_set_g("PLC", "DD12013", "1");
        QVERIFY(edit_ini_by_hand(dirs.globalIni(), "PLC", {{"DD12013", text}}));
        QSignalSpy said(the_meat, &QxMeat::messageRaised);
        plc->build_g();
        QCOMPARE(int(plc->get_DD12013()), value);
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "PLC", "DD12013"), QString::number(value));
        const QxPlc::ProfilePush push = plc->push_profile();
        QCOMPARE(push.failed, 0);
        QCOMPARE(push.tried, QxPlc::profile_writes);
        QCOMPARE(int(sim.get("DD12013")), value);
        QStringList texts;
        for (const QList<QVariant> &args : said)
            texts << args.first().toString();
        QCOMPARE(texts.filter("DD12013"),
                 refused ? QStringList{QStringLiteral("Settings value refused: %1: PLC/DD12013 = \"%2\" is not a whole "
                                                      "number from -32768 to 32767; it is not copied into the profile.")
                                           .arg(dirs.globalIni(), text)}
                         : QStringList());
    }

    // A command's write of a word or a bit that the PLC did not carry out (refused with an error
    // answer) leaves the cache and the settings file as they were, and the read before still
    // stands; one whose answer did not come may have been carried out (late) or not (silent): the
    // value asked for stays the program's, but is no reading until the word is read again. A
    // site's status word the PLC refused keeps the site's result all the same, until it is taken.
    void aFailedWriteKeepsOnlyWhatThePlcMayHold_data()
    {
        QTest::addColumn<QString>("word");   // the job quantity, the light's bit of YW0002, A1's status word
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<bool>("plcTakes");
        QTest::addColumn<bool>("kept");      // the cache and the profile's file keep the value asked for
        QTest::addColumn<bool>("read");      // the read before still stands
        for (const char *word : {"DD12066", "YW0002"}) {
            QTest::addRow("%s refused", word) << word << "error" << "61" << false << false << true;
            QTest::addRow("%s carried out, answered late", word) << word << "late" << "600" << true << true << false;
            QTest::addRow("%s not carried out, no answer", word) << word << "silent" << "" << false << true << false;
        }
        QTest::newRow("site's status word refused") << "RW0021" << "error" << "61" << false << true << false;
    }

    void aFailedWriteKeepsOnlyWhatThePlcMayHold()
    {
        QFETCH(QString, word);
        QFETCH(QString, mode);
        QFETCH(QString, arg);
        QFETCH(bool, plcTakes);
        QFETCH(bool, kept);
        QFETCH(bool, read);
        const bool bit = word == "YW0002";
        const int before = bit ? 0 : 100;
        const int asked = bit ? 8 : 250;
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QVERIFY(sim.set(word, before));
        QxPlc *plc = plcOn(sim);
        QCOMPARE(plc->read_now(registers::index_of(word)), std::optional<qint16>(before));
        QVERIFY(sim.mode(word, mode, arg));
        bool written = true;
        if (bit)
            QVERIFY(QMetaObject::invokeMethod(plc, "set_YS002_3", Q_RETURN_ARG(bool, written), Q_ARG(bool, true)));
        else
            written = callSet(plc, "set_" + word.toLatin1(), short(asked));
        QVERIFY(!written);
        QTRY_COMPARE(int(sim.get(word)), plcTakes ? asked : before);
        QVERIFY(DiskAfterFrame::written(20000));
        const QString keeps = QStringList{plc->property(word.toLatin1()).toString(),
                                          ini_value(dirs.profileIni("VedaRid"), "PLC", word)}.join(" / ");
        QCOMPARE(keeps, QString("%1 / %1").arg(kept ? asked : before));
        QCOMPARE(plc->read_age_ms(word) >= 0, read);
    }

    // A value typed over a file text that is no number: the PLC getting it (or perhaps getting
    // it) leaves it in the file; the PLC refusing it puts the file's own text back, not a value
    // the file never held.
    void aWriteOverATextThatIsNoNumber_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<int>("plc");        // what the PLC holds after
        QTest::addColumn<QString>("file");   // what the profile's file holds after
        QTest::newRow("taken") << "none" << "" << 250 << "250";
        QTest::newRow("refused") << "error" << "61" << 100 << "12ab";
        QTest::newRow("carried out, answered late") << "late" << "600" << 250 << "250";
        QTest::newRow("not carried out, no answer") << "silent" << "" << 100 << "250";
    }

    void aWriteOverATextThatIsNoNumber()
    {
        QFETCH(QString, mode);
        QFETCH(QString, arg);
        QFETCH(int, plc);
        QFETCH(QString, file);
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QVERIFY(sim.set("DD12066", 100));
        QxPlc *model = plcOn(sim);
        QCOMPARE(model->read_now(registers::index_of("DD12066")), std::optional<qint16>(100));
        QVERIFY(edit_ini_by_hand(dirs.profileIni("VedaRid"), "PLC", {{"DD12066", "12ab"}}));
        QVERIFY(sim.mode("DD12066", mode, arg));
        QCOMPARE(callSet(model, "set_DD12066", 250), mode == "none");
        QTRY_COMPARE(int(sim.get("DD12066")), plc);
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "PLC", "DD12066"), file);
    }

    // The PLC's error answer to a read, as the refresh and the screen's reads meet it, is said
    // once, however often the read is repeated, and once more only after the register has been
    // read well in between. Other registers' error answers are their own.
    void anErrorAnswerToAReadIsSaidOnce()
    {
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QxPlc *plc = plcOn(sim);
        QSignalSpy errors(plc, &QxPlc::errorFound);
        const QString rw0010 = QStringLiteral("The PLC refused the read of RW0010 (error 41).");
        QVERIFY(sim.mode("RW0010", "error", "41"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!plc->update_RW0010());
        QVERIFY(!plc->update_RS010_5());   // a read of its own
        QVERIFY(!plc->update_RS010_5());
        QVERIFY(sim.mode("DD00502", "error", "61"));
        QVERIFY(!plc->update_DD00502());
        QVERIFY(!plc->update_DD00502());
        QVERIFY(sim.mode("RW0010", "none"));
        QVERIFY(plc->update_RW0010());
        QVERIFY(sim.mode("RW0010", "error", "41"));
        QVERIFY(!plc->update_RW0010());
        QVERIFY(!plc->update_RW0010());
        QCOMPARE(spy_texts(errors),
                 (QStringList{rw0010, "The PLC refused the read of RS010_5 (error 41).",
                              "The PLC refused the read of DD00502 (error 61).", rw0010}));
    }

    // The counters' read, answered in two frames: a failure of its second frame (asked for once)
    // fails the read as a whole, noted as the link's failures are, and stores nothing of it; the
    // next read takes the answer whole.
    void aSplitAnswerFailingInItsSecondFrameFailsTheRead_data()
    {
        QTest::addColumn<QString>("mode");   // the simulator's for the ask for the second frame
        QTest::addColumn<QString>("arg");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("open");      // the port after it
        QTest::newRow("garbled") << "garbage" << "" << int(LinkFault::Garbled) << true;
        QTest::newRow("wrong check code") << "badbcc" << "" << int(LinkFault::Garbled) << true;
        QTest::newRow("cut short") << "drop" << "" << int(LinkFault::Cut) << true;
        QTest::newRow("an error answer") << "error" << "43" << int(LinkFault::Refused) << true;
        QTest::newRow("lost") << "silent" << "" << int(LinkFault::Lost) << false;
        QTest::newRow("too late") << "late" << "600" << int(LinkFault::Lost) << false;
    }

    void aSplitAnswerFailingInItsSecondFrameFailsTheRead()
    {
        QFETCH(QString, mode);
        QFETCH(QString, arg);
        QFETCH(int, fault);
        QFETCH(bool, open);
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QVERIFY(sim.set("DD12067", 7) && sim.set("DD12070", 3) && sim.set("DD12100", 2));
        QxPlc *plc = plcOn(sim);
        const int first = registers::dd(12067);
        const auto all = [](int) { return true; };
        QVERIFY(sim.mode("&", mode, arg));
        const quint64 before = faults_noted();
        QVERIFY(!plc->read_block(first, 35, all));
        QCOMPARE(faults_noted(), before + 1);
        QCOMPARE(int(last_fault()), fault);
        QCOMPARE(sim.requests(), (QStringList{"%01#RDD1206712101**\\r", "%01**&\\r"}));
        QCOMPARE(plc->read_age_ms("DD12070"), qint64(-1));
        QTRY_COMPARE(plc->is_port_ready(), open);
        QVERIFY(sim.mode("&", "none"));
        if (!open)
            plc->openPort(sim.port());
        QTRY_VERIFY(plc->is_port_ready());
        const auto read = plc->read_block(first, 35, all);
        QVERIFY(read);
        QCOMPARE(int(read->at(0)), 7);
        QCOMPARE(int(read->at(3)), 3);
        QCOMPARE(int(read->at(33)), 2);
        QCOMPARE(plc->get_DD12100(), short(2));
    }

    // A pair write of the profile's words whose answer came garbled: read back, what the PLC
    // holds goes into the profile only where it is what was written (the PLC took it); otherwise
    // the PLC may hold another profile's words there, and the profile keeps its own. So too for a
    // new profile that holds no value of its own for the pair: the read-back came across the
    // write, and what it found is not taken as the profile's.
    void aPairWriteInDoubtKeepsOnlyWhatThePlcTook_data()
    {
        QTest::addColumn<bool>("owned");
        QTest::addColumn<bool>("carriedOut");
        QTest::newRow("carried out") << true << true;
        QTest::newRow("not carried out, the PLC holding another profile's") << true << false;
        QTest::newRow("new profile, carried out") << false << true;
        QTest::newRow("new profile, not carried out, the PLC holding another profile's") << false << false;
    }

    void aPairWriteInDoubtKeepsOnlyWhatThePlcTook()
    {
        QFETCH(bool, owned);
        QFETCH(bool, carriedOut);
        TestDirs dirs;
        PlcSim sim(slowMachine);
        if (owned) {
            db_set("PLC", "DD12020", "500");
            db_set("PLC", "DD12021", "600");
        }
        // Another profile's socket, as after a switch with no Start.
        QVERIFY(sim.set("DD12020", 900) && sim.set("DD12021", 901));
        QxPlc *plc = plcOn(sim);
        plc->build();
        const int x0 = plc->get_DD12020(), y0 = plc->get_DD12021();
        QVERIFY(sim.mode("WDD", "garbage"));
        // As if the PLC had not taken the write: its words as they were, before the read-back.
        rw_caller_hook = [&](const QByteArray &request) {
            if (!carriedOut && request.contains("#RDD1202012020"))
                QVERIFY(sim.set("DD12020", 900) && sim.set("DD12021", 901));
        };
        const auto unhooked = qScopeGuard([] { rw_caller_hook = nullptr; });
        const PairWrite w = plc->set_pair(registers::dd(12020), 111, 222);
        rw_caller_hook = nullptr;
        const int x = carriedOut ? 111 : x0, y = carriedOut ? 222 : y0;
        QCOMPARE(int(w.outcome), int(carriedOut ? PairWrite::Outcome::Stored : PairWrite::Outcome::NotStored));
        QCOMPARE(w.held, std::make_optional(carriedOut ? std::make_pair(qint16(111), qint16(222))
                                                       : std::make_pair(qint16(900), qint16(901))));
        QVERIFY(DiskAfterFrame::written(20000));
        const QString keeps = QStringList{QString::number(plc->get_DD12020()), QString::number(plc->get_DD12021()),
                                          ini_value(dirs.profileIni("VedaRid"), "PLC", "DD12020"),
                                          ini_value(dirs.profileIni("VedaRid"), "PLC", "DD12021")}.join(" / ");
        QCOMPARE(keeps, QString("%1 / %2 / %1 / %2").arg(x).arg(y));
    }

    // Every request the program sends fits one frame: each register's read and write, a bit's of
    // each word, the pair write, the motion write and the counters' read.
    void everyRequestFitsAFrame()
    {
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QxPlc *plc = plcOn(sim);
        QStringList asked;
        rw_caller_hook = [&asked](const QByteArray &request) { asked << QString::fromLatin1(request); };
        const auto unhooked = qScopeGuard([] { rw_caller_hook = nullptr; });
        QStringList failed;
        for (const Family &f : wordFamilies())
            for (const RegisterName &r : f.registers) {
                if (!call(plc, "update_" + r.name.toLatin1()) || !callSet(plc, "set_" + r.name.toLatin1(), 1000))
                    failed << r.name;
                if (r.name.startsWith("DD"))
                    continue;
                const RegisterName bit = bits_of(r).last();
                bool set = false;
                if (!call(plc, "update_" + bit.name.toLatin1())
                    || !QMetaObject::invokeMethod(plc, qPrintable("set_" + bit.name), Q_RETURN_ARG(bool, set),
                                                  Q_ARG(bool, true))
                    || !set)
                    failed << bit.name;
            }
        if (plc->set_pair(registers::dd(12120), 1000, 2000).outcome != PairWrite::Outcome::Stored)
            failed << "the pair DD12120, DD12121";
        if (!plc->wdd("00500", "00503", "E8030000D0070000"))
            failed << "the motion write";
        if (!plc->read_block(registers::dd(12067), 35, [](int) { return true; }))
            failed << "the counters";
        QCOMPARE(failed, QStringList());
        QVERIFY(asked.size() >= 2 * registers::count + 2 * (100 + 10) + 3);
        for (const QString &request : asked)
            QVERIFY2(request.size() <= frame_limit, qPrintable(request));
    }

    // Writes keep their local effects when the line fails; polls change nothing.
    void failuresOfTheLine_data()
    {
        lineFailureRows();
    }

    void failuresOfTheLine()
    {
        QFETCH(QString, how);
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QVERIFY(sim.set("DD00504", 44) && sim.set("RW0025", 17));
        SignalRecorder *rec = nullptr;
        QxPlc *plc = plcOn(sim, &rec);
        QVERIFY(breakTheLine(sim, plc, how));
        QVERIFY(!plc->update_DD00504());
        QVERIFY(!plc->update_RW0025());
        QCoreApplication::processEvents();
        QVERIFY(rec->names.isEmpty());
        QVERIFY(!ini_has(dirs.profileIni("VedaRid"), "PLC", "RW0025"));

        // Kept as the program's own unless the PLC answered that it refused it.
        const bool refused = how == QLatin1String("error");
        QVERIFY(!plc->set_DD00504(9));
        QVERIFY(!plc->sync_RW0025());
        QCOMPARE(plc->get_DD00504(), short(refused ? 0 : 9));
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "PLC", "DD00504"), QString(refused ? "0" : "9"));
        QCOMPARE(rec->names.first(), QString("DD00504"));
        QVERIFY(rec->names.contains("RW0025"));
        QCOMPARE(plc->get_RW0025(), short(0));
    }
    // A refused write of one of the profile's words is undone whole: the PLC still holds the
    // profile, so a read of another of its words is kept, as after no write at all. One left in
    // doubt (carried out with its answer lost, not carried out, answered garbled) may have left
    // the PLC with a word of the block that is not the profile's: a read of another word is then
    // the PLC's, not the profile's, and the profile keeps its own.
    void aProfileWriteKeepsOrDropsThePlcsHold_data()
    {
        QTest::addColumn<QString>("mode");   // of the write of DD12008; "" for no write
        QTest::addColumn<QString>("arg");
        QTest::addColumn<bool>("closes");    // the port, the answer lost
        QTest::addColumn<bool>("held");
        QTest::newRow("no write") << "" << "" << false << true;
        QTest::newRow("a refused write first") << "error" << "61" << false << true;
        QTest::newRow("a write carried out, its answer lost") << "late" << "600" << true << false;
        QTest::newRow("a write not carried out, no answer") << "silent" << "" << true << false;
        QTest::newRow("a write answered garbled") << "garbage" << "" << false << false;
    }

    void aProfileWriteKeepsOrDropsThePlcsHold()
    {
        QFETCH(QString, mode);
        QFETCH(QString, arg);
        QFETCH(bool, closes);
        QFETCH(bool, held);
        TestDirs dirs;
        PlcSim sim(slowMachine);
        db_set("PLC", "DD12009", "16");
        db_set("PLC", "DD12008", "3");
        QxPlc *plc = plcOn(sim);
        plc->build();
        QCOMPARE(plc->push_profile().failed, 0);
        if (!mode.isEmpty()) {
            QVERIFY(sim.mode("DD12008", mode, arg));
            QVERIFY(!callSet(plc, "set_DD12008", 7));
            // A lost answer closes the port: open again, as the operator would.
            QTRY_COMPARE(plc->is_port_ready(), !closes);
            QVERIFY(sim.mode("DD12008", "none"));
            if (closes)
                plc->openPort(sim.port());
            QTRY_VERIFY(plc->is_port_ready());
        }
        QVERIFY(sim.set("DD12009", 17));
        QVERIFY(plc->update_DD12009());
        QVERIFY(DiskAfterFrame::written(20000));
        const QString keeps = QStringList{QString::number(plc->get_DD12009()),
                                          ini_value(dirs.profileIni("VedaRid"), "PLC", "DD12009")}.join(" / ");
        QCOMPARE(keeps, held ? QString("17 / 17") : QString("16 / 16"));
    }

    // The same write of a word a new profile holds no value of its own for: the word still takes
    // the PLC's at its first read, and Start sends that, not a default.
    void aRefusedWriteLeavesANewProfilesWordTakingThePlcs_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("no write") << false;
        QTest::newRow("a refused write first") << true;
    }

    void aRefusedWriteLeavesANewProfilesWordTakingThePlcs()
    {
        QFETCH(bool, refused);
        TestDirs dirs;
        PlcSim sim(slowMachine);
        QVERIFY(sim.set("DD12008", 10));
        QxPlc *plc = plcOn(sim);
        plc->build();
        if (refused) {
            QVERIFY(sim.mode("DD12008", "error", "61"));
            QVERIFY(!callSet(plc, "set_DD12008", 5));
            QVERIFY(sim.mode("DD12008", "none"));
        }
        QVERIFY(plc->update_DD12008());
        QVERIFY(DiskAfterFrame::written(20000));
        const QString keeps = QStringList{QString::number(plc->get_DD12008()),
                                          ini_value(dirs.profileIni("VedaRid"), "PLC", "DD12008")}.join(" / ");
        QCOMPARE(plc->push_profile().failed, 0);
        QCOMPARE(keeps + " -> " + QString::number(sim.get("DD12008")), QString("10 / 10 -> 10"));
    }
};

QTEST_GUILESS_MAIN(TstPlcRegistersSim)
#include "tst_plc_registers_sim.moc"
