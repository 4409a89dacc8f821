// QxHead without a PLC link: its QML surface, the relays, the busy flags, the values it shows
// from the register cache, the refusals of values that are not counts, and the job lists. The
// teach slots, which read the head's position from the PLC, are tried in tst_head_motion.
#include "app/globals.h"
#include "app/pause.h"
#include "app/qxmeat.h"
#include "fixtures/head_watch.h"
#include "fixtures/plc_watch.h"
#include "fixtures/test_env.h"
#include "head/qxhead.h"
#include "head/stop_flag.h"
#include "plc/frames.h"
#include "plc/last_word.h"
#include "plc/qxplc.h"

#include <QMetaProperty>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

namespace {
// One expected link from a PLC register to a signal of the head. `reg` is the register name
// without the `_changed` suffix of its signal, and `head` is the bare signal name without
// parameters, which is the form AnySignal records.
struct Relay
{
    QString reg;
    QString head;
};

// The order matters: the index of a site is its step in the register arithmetic below, and the job
// lists are expected in this order too.
const QStringList sites = {"a1", "a2", "b1", "b2"};

// Register name padded to five digits, so dd(500) is "DD00500" and dd(12034) is "DD12034". The PLC
// object's slots and signals are looked up by this text, so the padding has to match exactly.
QString dd(int n)
{
    return QStringLiteral("DD%1").arg(n, 5, 10, QLatin1Char('0'));
}

// The 82 relays, from the register map: positions, teach points and tray, socket positions,
// job registers, counters.
QList<Relay> relays()
{
    // The registers that follow no regular pattern, 16 in all. The loops below add 32 socket
    // positions, 2 job registers and 32 counters, which makes the 82 the test checks for.
    QList<Relay> r = {{"DD00500", "xChanged"},   {"DD00502", "yChanged"},   {"DD00504", "cChanged"},
                      {"DD00506", "nChanged"},   {"DD12028", "refxChanged"}, {"DD12029", "refyChanged"},
                      {"DD12000", "offxChanged"}, {"DD12001", "offyChanged"}, {"DD12002", "ulxChanged"},
                      {"DD12003", "ulyChanged"}, {"DD12004", "urxChanged"}, {"DD12005", "uryChanged"},
                      {"DD12006", "lrxChanged"}, {"DD12007", "lryChanged"}, {"DD12008", "tray_rowChanged"},
                      {"DD12009", "tray_colChanged"}};
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 4; ++k) {
            const QString name = sites[s] + "s" + QString::number(k + 1);
            // Sites lie 10 registers apart and sockets 2 apart, x first and y right after it. For
            // b2 socket 4, s is 3 and k is 3, so x is 12020 + 30 + 6 = DD12056 and y is DD12057.
            r.append(Relay{dd(12020 + 10 * s + 2 * k), name + "xChanged"});
            r.append(Relay{dd(12021 + 10 * s + 2 * k), name + "yChanged"});
        }
    r.append(Relay{"DD12066", "job_qtyChanged"});
    r.append(Relay{"DD12067", "job_cntChanged"});
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 4; ++k) {
            const QString name = sites[s] + "s" + QString::number(k + 1);
            // Counters are packed without gaps, so a site takes 8 registers here and not 10. b1
            // socket 1 passes are at 12070 + 16 = DD12086, and the last register, b2 socket 4
            // fails, is DD12101.
            r.append(Relay{dd(12070 + 8 * s + 2 * k), name + "passChanged"});
            r.append(Relay{dd(12071 + 8 * s + 2 * k), name + "failChanged"});
        }
    return r;
}

// One row of the expected QML surface. The list is compared with the meta-object by index, so the
// position of a row counts as much as its content.
struct Prop
{
    QString name;
    QString type;
    QString notify;  // empty: constant
};

QList<Prop> properties()
{
    // Rows stand in the order in which QxHead declares its properties. A property added to or
    // moved in the class needs the same change here, and the count of 106 in the test has to
    // follow.
    QList<Prop> p = {{"pick_at_x", "short", ""},       {"pick_at_y", "short", ""},
                     {"place_at_x", "short", ""},      {"place_at_y", "short", ""},
                     {"x", "double", "xChanged"},      {"y", "double", "yChanged"},
                     {"n", "double", "nChanged"},      {"c", "double", "cChanged"},
                     {"door", "bool", "doorChanged"},  {"sucked", "bool", "suckedChanged"},
                     {"action", "bool", "actionChanged"}};
    const QList<QPair<QString, QString>> families = {{"x", "double"}, {"y", "double"}, {"pass", "int"}, {"fail", "int"}};
    // The family is the outer loop: x of all 16 sockets comes first, then y, then the passes, then
    // the fails. The property name has underscores and the signal name has none, as in a1_s1_x and
    // a1s1xChanged.
    for (const auto &family : families)
        for (const QString &s : sites)
            for (int k = 1; k <= 4; ++k)
                p.append(Prop{QStringLiteral("%1_s%2_%3").arg(s).arg(k).arg(family.first), family.second,
                          QStringLiteral("%1s%2%3Changed").arg(s).arg(k).arg(family.first)});
    // Here too the signal drops the underscore: ur_x goes with urxChanged. The plain names further
    // down keep theirs, as in tray_rowChanged.
    for (const QString &point : {"ur", "ul", "lr", "ref", "off"})
        for (const QString &axis : {"x", "y"})
            p.append(Prop{point + "_" + axis, "double", point + axis + "Changed"});
    p.append(Prop{"device_check", "bool", "device_checkChanged"});
    p.append(Prop{"enable_alarm", "bool", "enable_alarmChanged"});
    for (const QString &name : {"tray_row", "tray_col", "qty", "pass", "fail", "used", "uph"})
        p.append(Prop{name, "int", name + "Changed"});
    p.append(Prop{"ratio", "double", "ratioChanged"});
    for (const QString &name : {"job_qty", "job_cnt", "job_pass", "job_fail", "job_used", "job_uph"})
        p.append(Prop{name, "int", name + "Changed"});
    p.append(Prop{"job_ratio", "double", "job_ratioChanged"});
    // Whether a calibration run asked for has not ended yet (the screen binds it).
    p.append(Prop{"calibrating", "bool", "calibratingChanged"});
    // Whether one of the operator's commands has not ended yet (the busy sign binds it).
    p.append(Prop{"commanding", "bool", "commandingChanged"});
    // The totals Passed and Failed and the job count, [passed, failed, count], from one read.
    p.append(Prop{"tally", "QVariantList", "tallyChanged"});
    // Why the last read of those failed, in words.
    p.append(Prop{"tally_why", "QString", "tallyChanged"});
    return p;
}

// Reduces a job list to its labels, in order, so that it can be compared with a plain string list.
QStringList labels(const FL &list)
{
    QStringList out;
    for (const FlEntry &e : list)
        out << QString::fromLatin1(e.label);
    return out;
}
}

// Records every signal of an object by name, in order (automatic connection: queued ones
// arrive through this thread's event loop).
class AnySignal : public QObject
{
    Q_OBJECT
public:
    // Connects each signal of the source to hit(), which takes no arguments and therefore fits any
    // signal signature. Counting starts after QObject's own methods, so destroyed and
    // objectNameChanged are not recorded.
    explicit AnySignal(QObject *source)
    {
        const QMetaObject *mo = source->metaObject();
        // The overload of connect that takes QMetaMethod objects needs the slot in this form. It
        // is looked up by its normalized signature, so renaming hit() means changing this string
        // too.
        const QMetaMethod hit = staticMetaObject.method(staticMetaObject.indexOfSlot("hit()"));
        for (int i = QObject::staticMetaObject.methodCount(); i < mo->methodCount(); ++i)
            if (mo->method(i).methodType() == QMetaMethod::Signal)
                connect(source, mo->method(i), this, hit);
    }
    QStringList names;

public slots:
    // sender() and senderSignalIndex() mean something only while a signal is being delivered, so
    // this slot must not be called directly. Only the name is kept, so arguments and overloads
    // cannot be told apart.
    void hit() { names << QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name()); }
};

// The test functions share one head and one PLC object and run in the order declared. Cache
// contents, the mode and the global flags carry over from one to the next, so each test sets the
// registers it depends on and puts back the flags it changed.
class TstHeadObject : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    // Both are also published as the globals the_head and the_plc.
    QxHead *head = nullptr;
    QxPlc *plc = nullptr;

    // Puts a value into the register cache (the write to the PLC fails: there is no link).
    void cacheHas(const QString &reg, int value)
    {
        // Receives the setter's own result, which is left unchecked because the write fails here.
        // QVERIFY only confirms that a slot of that name and signature was found. The value is cut
        // to 16 bits: 40000 goes in as -25536.
        bool ok = true;
        QVERIFY(QMetaObject::invokeMethod(plc, qPrintable("set_" + reg), Q_RETURN_ARG(bool, ok),
                                          Q_ARG(short, short(value))));
    }
    // Reads the cache back through the getter slot as a signed 16-bit value, which is why callers
    // compare with short(...).
    short cached(const QString &reg)
    {
        short v = 0;
        QMetaObject::invokeMethod(plc, qPrintable("get_" + reg), Q_RETURN_ARG(short, v));
        return v;
    }

private slots:
    void initTestCase()
    {
        // The job lists travel as signal arguments, and QSignalSpy stores them in a QVariant,
        // which needs the type to be registered.
        qRegisterMetaType<FL>("FL");
        dirs = std::make_unique<TestDirs>();
        // The PLC object and its global come first: QxHead is constructed without being handed a
        // PLC, yet its relays are expected to follow this one.
        plc = the_plc = new QxPlc();
        head = the_head = new QxHead();
        // Has to run before the disconnect below. disconnect returns false when there is nothing
        // to remove, so that check also proves that calc_with was connected to worker 5.
        head->init_workers();
        // The job lists are looked at here, not run: no calibration beside the cache writes.
        QVERIFY(disconnect(head, &QxHead::calc_with, head->worker(5), nullptr));
    }

    void startUpIsNotVisibleToQml()
    {
        // QML reaches only what is in the meta-object, so an index of -1 shows that a plain C++
        // method stays out of its reach. The busy flags can thus be read from QML but not set.
        const QMetaObject *mo = head->metaObject();
        for (const char *m : {"init_workers()", "set_a1_busy(bool)", "set_b2_busy(bool)"})
            QCOMPARE(mo->indexOfMethod(m), -1);
        QVERIFY(mo->indexOfSlot("start_srv()") >= 0);
        QVERIFY(mo->indexOfSlot("a1_busy()") >= 0);
    }

    // What stops the machine runs alone on its lane: a step behind it (a read-back) would hold a
    // Stop pressed next. The screen asks for such steps apart.
    void whatStopsTheMachineTakesNoStepBehindIt()
    {
        // Builds a two-step list: the given command, then a register read-back. Each step is
        // itself a list that begins with the command's name.
        const auto steps = [](const QString &first) {
            return QVariantList{QVariant(QVariantList{first}), QVariant(QVariantList{"plc.update_RW0010"})};
        };
        // A refused list must not count as a press either, so the counter is compared again after
        // both refusals.
        const int presses = last_word::presses();
        for (const QString &halt : {"plc.stop", "plc.reset"}) {
            // Has to be announced before the call. It is also a check, since Qt Test fails the
            // function if the announced warning never comes.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("steps behind what stops the machine"));
            QCOMPARE(head->run(steps(halt)), -1);
        }
        QCOMPARE(last_word::presses(), presses);
        // The same read-back behind a command that does not stop the machine is accepted, so the
        // refusal depends on the first command and not on the length of the list.
        QVERIFY(head->run(steps("plc.clear")) >= 0);
    }

    // Fires each PLC signal by name and compares the whole record of head signals. A missing
    // relay, a doubled one and a stray extra signal all fail the same comparison. Everything runs
    // on one thread, so the record is complete when invokeMethod returns.
    void relaysEachRegisterToItsSignalOnce()
    {
        const QList<Relay> table = relays();
        QCOMPARE(table.size(), 82);
        AnySignal seen(head);
        for (const Relay &r : table) {
            seen.names.clear();
            QVERIFY(QMetaObject::invokeMethod(plc, qPrintable(r.reg + "_changed")));
            QCOMPARE(seen.names, QStringList{r.head});
        }
        // Registers the screen sees through the PLC object only.
        for (const QString &reg : {"DD12010", "DD12019", "DD12058", "DD12059", "DD12062", "DD12065", "DD12068",
                                   "DD12069", "RW0011", "RW0012", "RW0020", "RS010_5"}) {
            seen.names.clear();
            QVERIFY(QMetaObject::invokeMethod(plc, qPrintable(reg + "_changed")));
            QCOMPARE(seen.names, QStringList());
        }
        // The error register is relayed under a name of its own, so it is not in the table.
        seen.names.clear();
        QVERIFY(QMetaObject::invokeMethod(plc, "RW0010_changed"));
        QCOMPARE(seen.names, QStringList{"errorChanged"});
        seen.names.clear();
        // Relayed as is, and with its kind for the screen.
        emit plc->errorFound("from the PLC");
        QCOMPARE(seen.names, (QStringList{"errorFound", "messageRaised"}));
    }

    // A change announced on a worker thread reaches the screen on the GUI thread.
    void relayFromAnotherThreadArrivesOnTheGuiThread()
    {
        // Filled by a direct connection, so it holds the thread on which the head emitted the
        // signal. With a queued connection the lambda would run on the GUI thread in any case, and
        // the test would prove nothing.
        QThread *seenOn = nullptr;
        auto c = connect(head, &QxHead::job_cntChanged, this, [&] { seenOn = QThread::currentThread(); },
                         Qt::DirectConnection);
        std::unique_ptr<QThread> t(QThread::create([this] { emit plc->DD12067_changed(); }));
        t->start();
        // Waiting does not run the event loop, so a queued relay is still pending here.
        // QTRY_COMPARE then processes events until it has arrived.
        QVERIFY(t->wait(5000));
        QTRY_COMPARE(seenOn, QThread::currentThread());
        // The lambda refers to a local variable, so the connection must not outlive this function.
        disconnect(c);
    }

    void iChangedAnnouncesFourSignalsInOrder()
    {
        AnySignal seen(head);
        head->iChanged();
        QCOMPARE(seen.names, (QStringList{"errorChanged", "indexChanged", "passChanged", "failChanged"}));
        seen.names.clear();
        // These two are callable but announce nothing.
        head->rChanged();
        head->wChanged();
        QCOMPARE(seen.names, QStringList());
        head->vision_stop();
        QCOMPARE(seen.names, QStringList{"vision_cancel"});
    }

    // At exit a loop's pause ends at once, however long it was.
    void pauseWakesWhenQuitting()
    {
        std::atomic<bool> woke{false};
        std::unique_ptr<QThread> sleeper(QThread::create([&] {
            pause_ms(600000);
            woke = true;
        }));
        sleeper->start();
        // Gives the thread time to enter its pause. If it is late, the test still holds, because a
        // pause begun while quitting returns at once.
        QTest::qWait(20);
        set_quitting(true);
        QTRY_VERIFY_WITH_TIMEOUT(woke.load(), 10000);
        QVERIFY(sleeper->wait(5000));
        pause_ms(600000);   // returns at once while quitting
        // The flag is global. Left set, it would cut short the pauses of the tests that follow.
        set_quitting(false);
    }

    // Stop wakes a pause that waits for it (a cycle's status pause), however long it was.
    void pauseWakesAtStop()
    {
        // Cleared first, because a flag left over from before would satisfy the condition at once
        // and the pause would never be tried.
        stop_flag = 0;
        std::atomic<bool> woke{false};
        std::unique_ptr<QThread> sleeper(QThread::create([&] {
            pause_ms_until(600000, [] { return stop_flag.load() != 0; });
            woke = true;
        }));
        sleeper->start();
        QTest::qWait(20);
        // Has to do two things for this to pass: make the condition true and get the sleeper to
        // look at it again, long before the ten minutes are over.
        head->stop_srv();
        QTRY_VERIFY_WITH_TIMEOUT(woke.load(), 10000);
        QVERIFY(sleeper->wait(5000));
        stop_flag = 0;
    }

    void busyFlags()
    {
        QCOMPARE(head->a1_busy() || head->a2_busy() || head->b1_busy() || head->b2_busy(), false);
        // One flag is raised while the other three are checked, so setters or getters that share a
        // flag would show up.
        head->set_b1_busy(true);
        QCOMPARE(head->b1_busy(), true);
        QCOMPARE(head->a1_busy() || head->a2_busy() || head->b2_busy(), false);
        head->set_b1_busy(false);
        QCOMPARE(head->b1_busy(), false);
    }

    void propertiesByNameTypeAndNotify()
    {
        const QList<Prop> want = properties();
        QCOMPARE(want.size(), 106);
        const QMetaObject *mo = head->metaObject();
        // The offset leaves out the inherited objectName, so only QxHead's own properties are
        // counted and indexed.
        QCOMPARE(mo->propertyCount() - mo->propertyOffset(), want.size());
        for (int i = 0; i < want.size(); ++i) {
            const QMetaProperty p = mo->property(mo->propertyOffset() + i);
            QCOMPARE(QString::fromLatin1(p.name()), want[i].name);
            QCOMPARE(QString::fromLatin1(p.typeName()), want[i].type);
            QVERIFY2(!p.isWritable(), p.name());
            // A constant property has no notify signal. Its notifySignal() is then an invalid
            // method with an empty name, which matches the empty `notify` of the row.
            QCOMPARE(p.isConstant(), want[i].notify.isEmpty());
            QCOMPARE(QString::fromLatin1(p.notifySignal().name()), want[i].notify);
            // Every READ function is a slot of the same name.
            QVERIFY2(mo->indexOfSlot(QByteArray(p.name()) + "()") >= 0
                         || mo->indexOfSlot("get_" + QByteArray(p.name()) + "()") >= 0,
                     p.name());
        }
        // For a signal, typeName() is the return type, so these three are expected to be declared
        // with bool and not void.
        for (const char *s : {"doorChanged()", "suckedChanged()", "actionChanged()"})
            QCOMPARE(QString::fromLatin1(mo->method(mo->indexOfSignal(s)).typeName()), QString("bool"));
        for (const char *s : {"dx()", "dy()", "dc()", "dn()", "idleChanged()"})
            QVERIFY2(mo->indexOfSignal(s) >= 0, s);
    }

    // Positions are shown as counts divided by 25, so 1001 becomes 40.04 and -50 becomes -2.0.
    // Pick and place points, tray sizes, quantities and counters are shown as they are.
    void valuesFromTheCache_data()
    {
        QTest::addColumn<QString>("reg");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("shown");
        QTest::newRow("x in user units") << "DD00500" << 1001 << "x" << QVariant(40.04);
        QTest::newRow("y") << "DD00502" << -50 << "y" << QVariant(-2.0);
        QTest::newRow("clamp by 25, not 318") << "DD00504" << 318 << "c" << QVariant(12.72);
        QTest::newRow("nozzle by 25") << "DD00506" << 999 << "n" << QVariant(39.96);
        QTest::newRow("pick point in counts") << "DD12062" << 1234 << "pick_at_x" << QVariant(short(1234));
        QTest::newRow("place point") << "DD12065" << -7 << "place_at_y" << QVariant(short(-7));
        // Site a2 is index 1 and socket 3 is index 2, so the register is 12020 + 10 + 4 = 12034.
        QTest::newRow("socket x") << "DD12034" << 250 << "a2_s3_x" << QVariant(10.0);
        QTest::newRow("socket y") << "DD12057" << 25 << "b2_s4_y" << QVariant(1.0);
        QTest::newRow("reference") << "DD12028" << 100 << "ref_x" << QVariant(4.0);
        QTest::newRow("upper right") << "DD12005" << 50 << "ur_y" << QVariant(2.0);
        QTest::newRow("tray rows") << "DD12008" << 12 << "tray_row" << QVariant(12);
        QTest::newRow("quantity") << "DD12059" << 77 << "qty" << QVariant(77);
        QTest::newRow("job count") << "DD12067" << 9 << "job_cnt" << QVariant(9);
        QTest::newRow("pass counter") << "DD12086" << 5 << "b1_s1_pass" << QVariant(5);
        // The cache holds this as -25536, so the counter has to be read back as unsigned to show
        // 40000.
        QTest::newRow("counter past 32767") << "DD12101" << 40000 << "b2_s4_fail" << QVariant(40000);
    }

    void valuesFromTheCache()
    {
        QFETCH(QString, reg);
        QFETCH(int, value);
        QFETCH(QString, property);
        QFETCH(QVariant, shown);
        cacheHas(reg, value);
        const QVariant got = head->property(qPrintable(property));
        // Doubles go through QCOMPARE's tolerant comparison, because a quotient such as 1001 / 25
        // need not match the literal 40.04 to the last bit.
        if (shown.type() == QVariant::Double)
            QCOMPARE(got.toDouble(), shown.toDouble());
        else
            QCOMPARE(got, shown);
    }

    void totalsAndRatio()
    {
        // Clears all 32 counters, since the rows of valuesFromTheCache leave some of them set,
        // such as 40000 in DD12101.
        for (int r = 12070; r <= 12101; ++r)
            cacheHas(dd(r), 0);
        // With nothing counted the ratio is 0 and not the result of 0 / 0.
        QCOMPARE(head->get_ratio(), 0.0);
        // Even registers count passes and odd ones fails: 2 + 1 = 3 passes, 1 fail, and 3 / 4 =
        // 0.75.
        cacheHas("DD12070", 2);
        cacheHas("DD12100", 1);
        cacheHas("DD12083", 1);
        QCOMPARE(head->get_pass(), 3);
        QCOMPARE(head->get_fail(), 1);
        QCOMPARE(head->get_ratio(), 0.75);
        // Counters past 32767 must not turn the totals negative.
        cacheHas("DD12072", 40000);
        // Read as signed values these two would be -25536 and -5536. Read as unsigned they give 3
        // + 40000 passes and 1 + 60000 fails, 100004 in all.
        cacheHas("DD12073", 60000);
        QCOMPARE(head->get_pass(), 40003);
        QCOMPARE(head->get_fail(), 60001);
        QCOMPARE(head->get_ratio(), 40003.0 / 100004.0);
        // The total is the sum of the counters, so setting it changes nothing.
        head->set_pass(5);
        QCOMPARE(head->get_pass(), 40003);
    }

    // These do not follow the cache: after totalsAndRatio it holds large pass and fail counts, yet
    // job_pass and job_fail still read 0.
    void fixedValues()
    {
        QCOMPARE(head->property("sucked").toBool(), true);
        QCOMPARE(head->property("action").toBool(), true);
        QCOMPARE(head->property("device_check").toBool(), true);
        QCOMPARE(head->property("enable_alarm").toBool(), true);
        for (const char *p : {"used", "uph", "job_pass", "job_fail", "job_used", "job_uph"})
            QCOMPARE(head->property(p).toInt(), 0);
        QCOMPARE(head->property("job_ratio").toDouble(), 0.0);
    }

    // Each value setter writes its own register and no other.
    void valueSetters_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("reg");
        QTest::newRow("tray rows") << "set_tray_row" << "DD12008";
        QTest::newRow("tray columns") << "set_tray_col" << "DD12009";
        QTest::newRow("quantity") << "set_qty" << "DD12059";
        QTest::newRow("job count") << "set_job_cnt" << "DD12067";
    }

    void valueSetters()
    {
        QFETCH(QString, slot);
        QFETCH(QString, reg);
        // DD12066 is watched although no row writes it, so a setter that also touches the job
        // quantity is caught.
        const QStringList targets = {"DD12008", "DD12009", "DD12059", "DD12066", "DD12067"};
        // -1 marks a register as untouched, and it differs from the 321 that is written.
        for (const QString &r : targets)
            cacheHas(r, -1);
        QVERIFY(QMetaObject::invokeMethod(head, qPrintable(slot), Q_ARG(int, 321)));
        for (const QString &r : targets)
            QCOMPARE(cached(r), short(r == reg ? 321 : -1));
    }

    // Values that cannot be a 16-bit count are refused before anything is written.
    void outOfRangeIsRefused()
    {
        // Collects the refusals of the whole function. The final comparison expects ten, one for
        // each refused call and all with the same text, so a call added here changes that number.
        QSignalSpy errors(head, &QxHead::errorFound);
        cacheHas("DD12067", 33);
        cacheHas("DD12066", 44);
        head->set_job_qty(40000);
        QCOMPARE(cached("DD12067"), short(33));
        QCOMPARE(cached("DD12066"), short(44));
        // One below the smallest 16-bit value, and on the next line one above the largest.
        head->set_tray_row(-32769);
        head->set_qty(32768);

        // NaN compares false with every bound, so a check written only as "too large or too small"
        // would let it through. It has to be refused explicitly or by requiring that the value
        // lies in range.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QCOMPARE(head->moveleft(nan), false);
        QCOMPARE(head->movefront(inf), false);
        QCOMPARE(head->moverear(1310.8), false);      // 32770 counts
        // The clamp moves by 318 counts per unit (104 * 318), although its position is shown
        // divided by 25.
        QCOMPARE(head->clamp_descend(104), false);    // 33072 counts
        QCOMPARE(head->nozzle_ascend(-1e300), false);
        QCOMPARE(head->camerato(1.0, nan), false);
        // The x offset is added to the target before the range check. 1300 * 25 = 32500 would fit
        // on its own, but with 1000 more it is 33500, above 32767.
        cacheHas("DD12000", 1000);
        QCOMPARE(head->nozzleto(1300.0, 0.0), false); // 32500 + 1000
        QCOMPARE(spy_texts(errors), QStringList(QVector<QString>(10, "Value out of range.").toList()));
    }

    void jobLists_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QStringList>("want");
        // Site by site with four sockets each, A1/S1 to B2/S4, which is the order expected when
        // every socket is calibrated.
        QStringList all;
        for (const QString &s : sites)
            for (int k = 1; k <= 4; ++k)
                all << s.toUpper() + "/S" + QString::number(k);
        QTest::newRow("S4 all") << "S4" << "calc" << all;
        QTest::newRow("S4 one site") << "S4" << "calc_b1" << QStringList{"B1/S1", "B1/S2", "B1/S3", "B1/S4"};
        QTest::newRow("S1 all") << "S1" << "calc" << QStringList{"A1/S1", "A2/S1", "B1/S1", "B2/S1"};
        QTest::newRow("S1 one site") << "S1" << "calc_a2" << QStringList{"A2/S1"};
        // Only the exact text "S4" selects four sockets per site. Any other mode tried here gives
        // socket 1 alone, except for the slots that name a socket themselves.
        QTest::newRow("lower case is not S4") << "s4" << "calc_b2" << QStringList{"B2/S1"};
        QTest::newRow("one socket, any mode") << "S1" << "calc_a2s3" << QStringList{"A2/S3"};
        QTest::newRow("one socket in S4") << "S4" << "calc_b2s4" << QStringList{"B2/S4"};
    }

    void jobLists()
    {
        QFETCH(QString, mode);
        QFETCH(QString, slot);
        QFETCH(QStringList, want);
        // The list is built from the mode at the moment of the call, so the mode has to be set
        // before the slot is invoked.
        the_meat->setMode(mode);
        QSignalSpy lists(head, &QxHead::calc_with);
        QVERIFY(QMetaObject::invokeMethod(head, qPrintable(slot)));
        QCOMPARE(lists.size(), 1);
        QCOMPARE(labels(lists.first().first().value<FL>()), want);
        the_meat->setMode("S4");
    }

    // Each entry reads its own socket's registers and writes both in one request, which, with no
    // link here, stores nothing.
    void jobListEntriesAreBoundToTheirRegisters()
    {
        the_meat->setMode("S4");
        QSignalSpy lists(head, &QxHead::calc_with);
        head->calc();
        const FL list = lists.first().first().value<FL>();
        QCOMPARE(list.size(), 16);
        for (int i = 0; i < 16; ++i) {
            // Entry 6 gives s = 1 and k = 2, that is A2/S3, with x in DD12034 and y in DD12035.
            const int s = i / 4, k = i % 4;
            const int xr = 12020 + 10 * s + 2 * k;
            const QString x = dd(xr), y = dd(xr + 1);
            // Each entry gets its own pair of values, so a getter bound to another socket's
            // registers would return the wrong number.
            cacheHas(x, 7 * i);
            cacheHas(y, -7 * i);
            QString why;
            QCOMPARE(list[i].get_x(why), std::optional<short>(7 * i));
            QCOMPARE(list[i].get_y(why), std::optional<short>(-7 * i));
            // A fresh capture for each entry, so the search below sees only the warnings of this
            // one write.
            LogCapture log;
            const PairWrite w = list[i].set_xy(short(100 + i), short(-100 - i));
            // One frame names the first and last register and carries both words. Finding it
            // exactly once in the warnings shows that x and y went out together and not as two
            // requests.
            const QString frame = QStringLiteral("#WDD%1%2%3%4").arg(xr).arg(xr + 1).arg(
                QString::fromLatin1(u162word(short(100 + i)).toUpper()), QString::fromLatin1(u162word(short(-100 - i)).toUpper()));
            QVERIFY2(log.warnings().filter(frame).size() == 1, qPrintable(frame + " not in: " + log.warnings().join(" | ")));
            QCOMPARE(int(w.outcome), int(PairWrite::Outcome::NotStored));
            // The cache still holds the values from before, so a write that was not stored does
            // not appear on the screen as if it had been.
            QCOMPARE(cached(x), short(7 * i));
            QCOMPARE(cached(y), short(-7 * i));
        }
    }
};

// Supplies main() and runs the test class. The moc output is included after it because AnySignal
// and TstHeadObject use Q_OBJECT inside a .cpp file.
QTEST_MAIN(TstHeadObject)
#include "tst_head_object.moc"
