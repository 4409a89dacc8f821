// The Manual tab: jogs and moves, their fields and refusals, the commands that ask first, the
// outputs, and what waits for the port.
#include "fixtures/operator_screen.h"

#include "app/globals.h"
#include "fixtures/plc_sim.h"
#include "fixtures/screen_app.h"
#include "fixtures/screen_mouse.h"
#include "fixtures/screen_state.h"
#include "plc/qxplc.h"

#include <QColor>
#include <QQuickItem>
#include <QRegularExpression>
#include <QQuickWindow>
#include <QTest>

class TstOperatorManual : public OperatorScreenSuite
{
    Q_OBJECT

    // The nozzle's offsets are the profile's: set as the operator sets them, into the profile and
    // the PLC (a read keeps them only while the PLC holds the profile pushed). `reg` gets
    // `position`, the other offset 0.
    void setNozzleOffsets(const QString &reg, int position)
    {
        for (const char *name : {"DD12000", "DD12001"}) {
            const int value = reg == name ? position : 0;
            QVERIFY(the_plc->setProperty(name, QVariant::fromValue(short(value))));
            QCOMPARE(int(sim->get(name)), value);
        }
    }

private slots:
    void initTestCase() { setUpOpenScreen(true); }

    // A click switches the bit on the PLC and the box goes on showing the cached bit.
    void bitBoxesSwitchTheMachine_data()
    {
        QTest::addColumn<QString>("bit");
        QTest::newRow("light") << "YS002_3";
        QTest::newRow("suction") << "YS002_1";
        QTest::newRow("buzzer") << "RS091_1";
    }

    void bitBoxesSwitchTheMachine()
    {
        QFETCH(QString, bit);
        TabShown shown(named("tabs"), manualTab);
        QObject *box = findBit(bit);
        QVERIFY(box);
        for (int i = 0; i < 2; ++i) {
            const bool on = !box->property("checked").toBool();
            press(box);
            QVERIFY(commandsEnded());
            QCOMPARE(sim->get(bit), qint16(on));
            QCOMPARE(box->property("checked").toBool(), on);
        }
        // The binding is still there: a change from elsewhere shows.
        QVERIFY(QMetaObject::invokeMethod(the_plc, qPrintable("set_" + bit), Q_ARG(bool, true)));
        QCOMPARE(box->property("checked").toBool(), true);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A jog that cannot go says why beside its field, as a step past the travel does: an empty
    // step, and a long jog with the clamp down (which the head or the PLC object would refuse).
    void jogRefusalsShowBesideTheField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("clamp");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("jog");
        QTest::addColumn<QString>("reason");
        QTest::newRow("user units, empty step") << "headStep" << "" << 0 << "headJogRefusal" << "headLeft"
                                                << "X, Y step: type the step the jogs take.";
        QTest::newRow("counts, empty step") << "machineStep" << "" << 0 << "machineJogRefusal" << "machineLeft"
                                            << "Step: type the step the jogs take.";
        QTest::newRow("user units, long jog, clamp down")
            << "headStep" << "10" << 20 << "headJogRefusal" << "headFront"
            << "Clamp is not in position: jogs over 5.00 user units need it up.";
        QTest::newRow("counts, long jog, clamp down")
            << "machineStep" << "200" << 20 << "machineJogRefusal" << "machineRight"
            << "Clamp is not in position: jogs over 125 counts need it up.";
    }

    void jogRefusalsShowBesideTheField()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(int, clamp);
        QFETCH(QString, refusal);
        QFETCH(QString, jog);
        QFETCH(QString, reason);
        TabShown shown(named("tabs"), manualTab);
        fillManualFields();
        for (const char *name : {"DD00500", "DD00502", "DD00506"})
            QVERIFY(sim->set(name, 1000));
        QVERIFY(sim->set("DD00504", clamp) && sim->set("DD00506", 0));
        QVERIFY(the_plc->pos() && the_plc->update_DD00506());
        typeInto(field, typed);
        QTRY_VERIFY2(item(refusal)->property("text").toString().split('\n').contains(reason),
                     qPrintable(item(refusal)->property("text").toString()));
        QVERIFY(!item(jog)->isEnabled());
        QVERIFY(sim->set("DD00504", 0));
        QVERIFY(the_plc->pos());
        fillManualFields();
        QTRY_VERIFY(item(jog)->isEnabled());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The manual tab jogs the head in user units.
    void manualTabJogsInUserUnits()
    {
        QVERIFY(sim->command("move_ms 0") == "ok");
        QVERIFY(sim->set("DD00500", 1000));
        named("headStep")->setProperty("text", "4");
        click("headLeft");
        QTRY_COMPARE(sim->get("DD00500"), qint16(1100));
        QVERIFY(commandsEnded());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A long move started from the screen: the screen stays live and shows itself busy; a second
    // jog is refused and sends nothing; Reset reaches the PLC while the move's wait still runs,
    // and ends the move.
    void resetReachesThePlcDuringALongMove()
    {
        QVERIFY(sim->command("move_ms 600000") == "ok");
        QVERIFY(sim->set("DD00500", 1000));
        named("headStep")->setProperty("text", "4");
        bool busyShown = false;
        QStringList jogFrames, resetFrames;
        QString refusal;
        whileWaiting([&] { click("headLeft"); }, [&] {
            busyShown = named("busyIndicator")->property("running").toBool();
            named("headStep")->setProperty("text", "10");   // a long jog, with its interlock checks
            sim->clearRequests();
            click("headLeft");
            (void)QTest::qWaitFor([&] { return newestMessage() == "axis is in action."; }, 10000);
            // Less the first move's polls of the status word, which go on beside the screen.
            jogFrames = sim->requests().filter(QRegularExpression("#W|#RDD"));
            refusal = newestMessage();
            sim->clearRequests();
            click("resetButton");   // asks first; its dialog works while the move waits
            QVERIFY(named("resetConfirm")->property("opened").toBool());
            QVERIFY(QMetaObject::invokeMethod(named("resetConfirm"), "accept"));
            (void)QTest::qWaitFor([&] { return !sim->requests().filter("WCSR02021").isEmpty(); }, 10000);
            resetFrames = sim->requests();
        });
        QVERIFY(busyShown);
        QCOMPARE(jogFrames, QStringList());
        QCOMPARE(refusal, QString("axis is in action."));
        QCOMPARE(resetFrames.filter("WCSR02021").size(), 1);
        QCOMPARE(sim->get("RW0010"), qint16(0));
        QCOMPARE(sim->get("DD00500"), qint16(1100));
        QVERIFY(!named("busyIndicator")->property("running").toBool());
        QVERIFY(sim->command("move_ms 0") == "ok");
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A jog started with the mouse leaves the jog button before the machine is waited for: the
    // operator's very next click, on Stop, on Reset (and its OK) or on a tab, goes there, and
    // the PLC gets Stop or Reset at once.
    void firstClickDuringAMoveGoesWhereClicked_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("frame");
        QTest::newRow("stop") << "stopButton" << "#WCSR02000";
        QTest::newRow("reset") << "resetButton" << "#WCSR02021";
        QTest::newRow("production tab") << "" << "";
    }

    void firstClickDuringAMoveGoesWhereClicked()
    {
        QFETCH(QString, target);
        QFETCH(QString, frame);
        quietLink();
        TabShown shown(named("tabs"), manualTab);
        for (const char *name : {"DD00500", "DD00502", "DD00504", "DD00506", "RS010_5", "RS020_0"})
            QVERIFY(sim->set(name, 0));
        QVERIFY(the_plc->pos() && the_plc->update_DD00506() && the_plc->update_RW0020());
        QVERIFY(sim->command("move_ms 600000") == "ok");
        fillManualFields();

        QStringList frames;
        int tabAfter = -1;
        whileWaiting([&] { QVERIFY(clickOn(window(), "machineLeft")); }, [&] {
            sim->clearRequests();
            if (target.isEmpty()) {
                QObject *tabs = named("tabs");
                QQuickItem *production = nullptr;
                QMetaObject::invokeMethod(tabs, "itemAt", Q_RETURN_ARG(QQuickItem *, production), Q_ARG(int, 0));
                clickOn(window(), production);
                tabAfter = tabs->property("currentIndex").toInt();
            } else {
                clickOn(window(), target);
                if (target == "resetButton" && QTest::qWaitFor([this] { return okOf("resetConfirm"); }, 10000))
                    clickOn(window(), okOf("resetConfirm"));
                (void)QTest::qWaitFor([&] { return !sim->requests().filter(frame).isEmpty(); }, 5000);
                frames = sim->requests();
            }
            if (the_plc->is_busy())
                the_plc->reset();   // ends the long move
        });
        QVERIFY(sim->command("move_ms 0") == "ok");
        if (target.isEmpty())
            QCOMPARE(tabAfter, 0);
        else
            QCOMPARE(frames.filter(frame).size(), 1);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A jog or move whose target, in counts, falls outside 0 to 32767 on any axis is refused
    // with its reason beside the field (a jog's as a plain note), and a click on it sends
    // nothing: the PLC adds in 16 bits and would wrap the head to the other end. The other
    // direction still goes.
    void targetsOutsideTheTravelAreRefused_data()
    {
        QTest::addColumn<QString>("reg");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("accepted");
        QTest::addColumn<QString>("refusal");   // where the reason shows
        QTest::addColumn<QString>("reason");
        QTest::newRow("+X past the end, counts") << "DD00500" << 9503 << "machineStep" << "32767" << "machineLeft"
                                                 << "" << "machineJogNote" << "Left (+X): X would go to 42270";
        QTest::newRow("-Y below 0, counts") << "DD00502" << 100 << "machineStep" << "200" << "machineRear"
                                            << "machineFront" << "machineJogNote" << "Y would go to -100";
        QTest::newRow("clamp past the end, counts") << "DD00504" << 32700 << "machineStep" << "100"
                                                    << "machineClampDown" << "machineClampUp" << "machineJogNote"
                                                    << "the clamp would go to 32800";
        QTest::newRow("+X past the end, user units") << "DD00500" << 9503 << "headStep" << "1310.68" << "headLeft"
                                                     << "" << "headJogNote"
                                                     << "X would go to 1690.80 user units, outside 0.00 to 1310.71 user units.";
        QTest::newRow("-X below 0, user units") << "DD00500" << 10 << "headStep" << "1" << "headRight"
                                                << "headLeft" << "headJogNote" << "X would go to -0.60 user units";
        QTest::newRow("nozzle past the end, user units") << "DD00506" << 32000 << "nozzleStep" << "100"
                                                         << "headNozzleDown" << "headNozzleUp" << "headJogNote"
                                                         << "the nozzle would go to 2979.99 degrees";
        // A point inside the travel whose nozzle offset takes it below 0 (the fields take only
        // points inside it).
        QTest::newRow("negative point, counts") << "DD12000" << -10 << "machinePointX" << "5" << "machineNozzleTo"
                                                << "machineCameraTo" << "machinePointRefusal"
                                                << "X would go to -5, outside 0 to 32767.";
        QTest::newRow("negative point, user units") << "DD12001" << -25 << "headPointY" << "0" << "headNozzleTo"
                                                    << "headCameraTo" << "headPointRefusal"
                                                    << "Y would go to -1.00 user units";
    }

    void targetsOutsideTheTravelAreRefused()
    {
        QFETCH(QString, reg);
        QFETCH(int, position);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, refused);
        QFETCH(QString, accepted);
        QFETCH(QString, refusal);
        QFETCH(QString, reason);
        quietLink();
        TabShown shown(named("tabs"), manualTab);
        QVERIFY(sim->command("move_ms 0") == "ok");
        for (const char *name : {"DD00500", "DD00502", "DD00504", "DD00506", "RS010_5"})
            QVERIFY(sim->set(name, 0));
        setNozzleOffsets(reg, position);
        if (!reg.startsWith("DD120"))
            QVERIFY(sim->set(reg, position));
        QVERIFY(the_plc->pos() && the_plc->update_DD00506());
        fillManualFields();
        named(qPrintable(field))->setProperty("text", text);
        QVERIFY(named(qPrintable(field))->property("acceptable").toBool());

        QObject *button = named(qPrintable(refused));
        QVERIFY(!button->property("enabled").toBool());
        QVERIFY2(named(qPrintable(refusal))->property("text").toString().contains(reason),
                 qPrintable(named(qPrintable(refusal))->property("text").toString()));
        sim->clearRequests();
        QVERIFY(clickOn(window(), refused));
        QVERIFY(commandsEnded());
        // Nothing written; the screen's own reads go on off its thread.
        QCOMPARE(sim->requests().filter("#W"), QStringList());
        QCOMPARE(int(sim->get(reg)), position);
        if (!accepted.isEmpty())
            QVERIFY(named(qPrintable(accepted))->property("enabled").toBool());

        setNozzleOffsets(reg, 0);
        if (!reg.startsWith("DD120"))
            QVERIFY(sim->set(reg, 0));
        QVERIFY(the_plc->pos() && the_plc->update_DD00506());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // "Move to a point": the values a field takes, shown while it is pointed at, and why a point
    // is refused say one range, the head's travel, the same way; and neither the values nor a
    // refusal of two lines moves the fields or the buttons under the pointer.
    void aPointsRangeIsTheTravel_data()
    {
        QTest::addColumn<QString>("panel");    // the prefix of its items' names
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("below");    // typed into X: just below the travel
        QTest::addColumn<QString>("beyond");   // typed into Y: just past it
        QTest::newRow("user units") << "head" << "0.00 to 1310.71 user units" << "-0.01" << "1310.72";
        QTest::newRow("counts") << "machine" << "0 to 32767 counts" << "-1" << "32768";
    }

    void aPointsRangeIsTheTravel()
    {
        QFETCH(QString, panel);
        QFETCH(QString, range);
        QFETCH(QString, below);
        QFETCH(QString, beyond);
        TabShown shown(named("tabs"), manualTab);
        for (const char *offset : {"DD12000", "DD12001"})
            QVERIFY(sim->set(offset, 0));
        QVERIFY(the_plc->update_DD12000() && the_plc->update_DD12001());
        fillManualFields();
        const QString x = panel + "PointX", y = panel + "PointY", refusal = panel + "PointRefusal";
        const QStringList still{x, y, panel + "CameraTo", panel + "NozzleTo"};
        // Within their group: a click scrolls the page, which moves the group as a whole.
        QQuickItem *group = item(panel + "Point");
        const auto places = [&] {
            QList<QPointF> at;
            for (const QString &name : still)
                at << item(name)->mapToItem(group, QPointF(0, 0));
            return at;
        };
        QTRY_COMPARE(item(refusal)->property("text").toString(), QString());
        const QList<QPointF> before = places();

        mouseOn(textInputOf(item(x)));   // pointed at: in the field
        QTRY_COMPARE(item(refusal + "Range")->property("text").toString(), range);
        QCOMPARE(places(), before);

        typeInto(x, below);
        typeInto(y, beyond);
        QTRY_COMPARE(item(refusal)->property("text").toString(),
                     QStringList({QStringLiteral("X: %1 is outside %2.").arg(below, range),
                                  QStringLiteral("Y: %1 is outside %2.").arg(beyond, range)}).join('\n'));
        QCOMPARE(item(refusal + "Range")->property("text").toString(), range);
        QVERIFY(!item(panel + "CameraTo")->isEnabled() && !item(panel + "NozzleTo")->isEnabled());
        QTest::qWait(100);   // a layout that moved them would have done so by now
        QCOMPARE(places(), before);
        fillManualFields();
        QCOMPARE(screen->warnings(), QStringList());
    }

    // With the head at 0, 0 right after Open, a jog that cannot go its way says so in a plain
    // note beside the jogs, not in the error colour, and nothing is refused: the operator has
    // done nothing yet. A click on that jog sends nothing.
    void aJogAtTheTravelsEndIsAPlainNote_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("jog");
        QTest::addColumn<QString>("said");
        QTest::newRow("counts") << "machineJogNote" << "machineJogRefusal" << "machineRight"
                                << "Right (\u2212X): X would go to -100, outside 0 to 32767.";
        QTest::newRow("user units") << "headJogNote" << "headJogRefusal" << "headRear"
                                    << "Rear (\u2212Y): Y would go to -1.00 user units, outside 0.00 to 1310.71 user units.";
    }

    void aJogAtTheTravelsEndIsAPlainNote()
    {
        QFETCH(QString, note);
        QFETCH(QString, refusal);
        QFETCH(QString, jog);
        QFETCH(QString, said);
        TabShown shown(named("tabs"), manualTab);
        closeThePort();
        for (const char *name : {"DD00500", "DD00502", "DD00504", "DD00506", "RS010_5", "RS010_0"})
            QVERIFY(sim->set(name, 0));
        fillManualFields();
        openThePort();
        QTRY_VERIFY_WITH_TIMEOUT(named(qPrintable(jog))->property("note").toString().contains("would go to"), 15000);
        QQuickItem *shownNote = item(note);
        QVERIFY2(shownNote && shownNote->isVisible(), qPrintable(note));
        QVERIFY2(shownNote->property("text").toString().split('\n').contains(said),
                 qPrintable(shownNote->property("text").toString()));
        QCOMPARE(shownNote->property("color").value<QColor>(), QColor("#404040"));
        QCOMPARE(item(refusal)->property("text").toString(), QString());
        QVERIFY(!item(jog)->isEnabled());
        sim->clearRequests();
        QVERIFY(clickOn(window(), jog));
        QVERIFY(commandsEnded());
        QCOMPARE(sim->requests().filter("#W"), QStringList());
        quietLink();
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A field that is empty, a sign alone, a step that rounds to no count, or a value that is no
    // 16-bit count (alone or with the nozzle offset added) leaves its commands disabled, and
    // a click that reaches them anyway sends nothing.
    void manualFieldsRefuseWhatIsNoCount_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QStringList>("accepted");
        const QStringList countJogs{"machineLeft", "machineRight", "machineRear", "machineFront",
                                    "machineClampUp", "machineClampDown", "machineNozzleUp", "machineNozzleDown"};
        const QStringList headJogs{"headLeft", "headRight", "headRear", "headFront"};
        const QStringList countPoint{"machineCameraTo", "machineNozzleTo"};
        const QStringList headPoint{"headCameraTo", "headNozzleTo"};
        QTest::newRow("empty X, counts") << "machinePointX" << "" << countPoint << QStringList();
        QTest::newRow("sign alone, counts") << "machinePointX" << "-" << countPoint << QStringList();
        QTest::newRow("empty X, user units") << "headPointX" << "" << headPoint << QStringList();
        QTest::newRow("X beyond a count, user units") << "headPointX" << "1310.76" << headPoint << QStringList();
        QTest::newRow("X with the offset beyond a count, counts")
            << "machinePointX" << "32700" << QStringList{"machineNozzleTo"} << QStringList{"machineCameraTo"};
        QTest::newRow("X with the offset beyond a count, user units")
            << "headPointX" << "1310" << QStringList{"headNozzleTo"} << QStringList{"headCameraTo"};
        QTest::newRow("empty step, counts") << "machineStep" << "" << countJogs << QStringList();
        QTest::newRow("zero step, counts") << "machineStep" << "0" << countJogs << QStringList();
        QTest::newRow("empty step, user units") << "headStep" << "" << headJogs << QStringList{"headClampDown", "headNozzleDown"};
        QTest::newRow("zero step, user units") << "headStep" << "0" << headJogs << QStringList();
        QTest::newRow("negative step") << "headStep" << "-1" << headJogs << QStringList();
        QTest::newRow("step under one count") << "headStep" << "0.03" << headJogs << QStringList();
        QTest::newRow("step beyond a count") << "headStep" << "1310.72" << headJogs << QStringList();
        QTest::newRow("clamp step under one count")
            << "clampStep" << "0.003" << QStringList{"headClampUp", "headClampDown"} << QStringList{"headLeft"};
        QTest::newRow("nozzle step under one count")
            << "nozzleStep" << "0.09" << QStringList{"headNozzleUp", "headNozzleDown"} << QStringList{"headLeft"};
        QTest::newRow("nozzle step beyond a count")
            << "nozzleStep" << "2949.13" << QStringList{"headNozzleUp", "headNozzleDown"} << QStringList();
    }

    void manualFieldsRefuseWhatIsNoCount()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QStringList, refused);
        QFETCH(QStringList, accepted);
        quietLink();
        QVERIFY(the_plc->set_DD12000(100));   // the nozzle offset, in counts
        QVERIFY(the_plc->set_DD12001(0));
        fillManualFields();
        named(qPrintable(field))->setProperty("text", text);
        for (const QString &name : refused) {
            QObject *button = named(qPrintable(name));
            QVERIFY2(button, qPrintable(name));
            QVERIFY2(!button->property("enabled").toBool(), qPrintable(name));
            sim->clearRequests();
            QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
            QVERIFY(commandsEnded());
            // Nothing written; the screen's own reads go on off its thread.
            QCOMPARE(sim->requests().filter("#W"), QStringList());
        }
        for (const QString &name : accepted)
            QVERIFY2(named(qPrintable(name))->property("enabled").toBool(), qPrintable(name));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The smallest and largest steps a field takes move the axis by one count and by the
    // largest count: the screen's factors are the head's. The position shown afterwards is the
    // one read back from the machine.
    void manualStepsAtTheirLimitsMove_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("reg");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("reading");
        QTest::newRow("smallest X step") << "headStep" << "0.04" << "headLeft" << "DD00500" << 1000 << 1001 << "machineX";
        QTest::newRow("largest X step") << "headStep" << "1310.71" << "headLeft" << "DD00500" << 0 << 32767 << "machineX";
        QTest::newRow("smallest clamp step")
            << "clampStep" << "0.004" << "headClampDown" << "DD00504" << 0 << 1 << "machineClamp";
        QTest::newRow("smallest nozzle step")
            << "nozzleStep" << "0.10" << "headNozzleDown" << "DD00506" << 0 << 1 << "machineNozzle";
        QTest::newRow("largest nozzle step")
            << "nozzleStep" << "2949.12" << "headNozzleDown" << "DD00506" << 0 << 32767 << "machineNozzle";
        QTest::newRow("smallest count step") << "machineStep" << "1" << "machineLeft" << "DD00500" << 1000 << 1001 << "machineX";
        QTest::newRow("largest count step")
            << "machineStep" << "32767" << "machineFront" << "DD00502" << 0 << 32767 << "machineY";
    }

    void manualStepsAtTheirLimitsMove()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, button);
        QFETCH(QString, reg);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, reading);
        quietLink();
        QVERIFY(sim->command("move_ms 0") == "ok");
        for (const char *name : {"DD00500", "DD00502", "DD00504", "DD00506", "RS010_5"})   // interlocks clear
            QVERIFY(sim->set(name, 0));
        QVERIFY(sim->set(reg, from));
        fillManualFields();
        named(qPrintable(field))->setProperty("text", text);
        QVERIFY(named(qPrintable(field))->property("acceptable").toBool());
        QVERIFY(named(qPrintable(button))->property("enabled").toBool());
        sim->clearRequests();
        click(qPrintable(button));
        QTRY_COMPARE(sim->requests().filter("#RDD0050700507").size(), 1);   // the positions read back
        QVERIFY(commandsEnded());
        QCOMPARE(int(sim->get(reg)), to);
        QTRY_COMPARE(named(qPrintable(reading))->property("text").toString(), QString::number(to));
        for (const char *name : {"DD00500", "DD00502", "DD00504", "DD00506"})
            QVERIFY(sim->set(name, 0));
        QVERIFY(the_plc->pos() && the_plc->update_DD00506());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // "Read positions" reads every axis, the nozzle included.
    void readPositionsReadsTheNozzle()
    {
        QVERIFY(sim->set("DD00506", 77));
        click("readPositions");
        QTRY_COMPARE(named("machineNozzle")->property("text").toString(), QString("77"));
        QVERIFY(sim->set("DD00506", 0));
        click("readPositions");
        QVERIFY(commandsEnded());
    }

    // A command that did not reach the PLC says so in the message list, once, naming itself and
    // what it could not do.
    void aCommandThatFailsSaysSo_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("target");   // refused by the PLC with error 61, or answered with garbage
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("step");   // of the jogs in user units
        QTest::newRow("read positions") << "readPositions" << "DD00506"
                                        << "Read positions failed: the PLC refused the read of DD00506 (error 61)."
                                        << "1";
        QTest::newRow("jog in counts") << "machineLeft" << "WDD"
                                       << "Left (+X) failed: the PLC refused the write of DD00500 (error 61)." << "1";
        QTest::newRow("jog in user units") << "headFront" << "WDD"
                                           << "Front (+Y) failed: the PLC refused the write of DD00502 (error 61)."
                                           << "1";
        // 5.01 units (125 counts): the head checks the clamp, the PLC object does not. Garbage, not
        // an error answer: the screen's own read of the positions after the jog says an error
        // answer too.
        QTest::newRow("long jog, clamp not read")
            << "headFront" << "DD00504 garbage"
            << "Front (+Y) not sent: the clamp's position could not be read: the PLC's answer to the read of "
               "DD00504 was garbled."
            << "5.01";
        QTest::newRow("teach a socket") << "teachSocketX" << "WDD"
                                        << "Teach X (A1 S1) failed: the PLC refused the write of DD12020 (error 61)."
                                        << "1";
        QTest::newRow("teach a point") << "teach_ur_y" << "WDD"
                                       << "Teach Y (Upper right) failed: the PLC refused the write of DD12005 "
                                          "(error 61)."
                                       << "1";
        QTest::newRow("teach the offset") << "teach_off_x" << "WDD"
                                          << "Teach X (Nozzle offset) failed: the PLC refused the write of DD12000 "
                                             "(error 61)."
                                          << "1";
        QTest::newRow("teach, position not read")
            << "teachSocketY" << "DD00502 garbage"
            << "Teach Y (A1 S1) not sent: the head's position could not be read: the PLC's answer to the read of "
               "DD00502 was garbled."
            << "1";
    }

    void aCommandThatFailsSaysSo()
    {
        QFETCH(QString, button);
        QFETCH(QString, target);
        QFETCH(QString, said);
        QFETCH(QString, step);
        quietLink();
        fillManualFields();
        named("headStep")->setProperty("text", step);
        TabShown shown(named("tabs"), manualTab);
        const QString failure = target.section(' ', 1, 1);
        target = target.section(' ', 0, 0);
        QVERIFY(failure.isEmpty() ? sim->mode(target, "error", "61") : sim->mode(target, failure));
        mouseOn(button);
        // Every message about the PLC, "Port ... open." of the Open before aside.
        QTRY_VERIFY_WITH_TIMEOUT(!messageTexts().filter("PLC").isEmpty(), 15000);
        QTRY_VERIFY(!the_plc->property("busy").toBool());
        QVERIFY(commandsEnded());
        QVERIFY(sim->mode(target, "none"));
        QCOMPARE(messageTexts().filter("PLC"), QStringList{said});
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Clear shows the failure flag cleared at once, without waiting for the refresh loop.
    void clearShowsTheFlagCleared()
    {
        quietLink();
        QVERIFY(sim->set("RS010_1", 1));
        QVERIFY(the_plc->update_RW0010());
        QCOMPARE(named("lastOperation")->property("text").toString(), QString("failed"));
        click("clearButton");   // runs once the busy sign has shown
        QTRY_COMPARE(sim->get("RS010_1"), qint16(0));
        QTRY_COMPARE(named("lastOperation")->property("text").toString(), QString("ok"));
    }

    // Home and Reset ask first: Cancel sends nothing, the button named after the action sends the
    // request.
    void homeAndResetAskFirst_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("frame");
        QTest::newRow("home") << "homeButton" << "homeConfirm" << "#WCSR05001";
        QTest::newRow("reset") << "resetButton" << "resetConfirm" << "#WCSR02021";
    }

    void homeAndResetAskFirst()
    {
        QFETCH(QString, button);
        QFETCH(QString, dialog);
        QFETCH(QString, frame);
        quietLink();
        QVERIFY(sim->set("RS020_0", 0));   // a running machine refuses both
        QObject *asking = named(qPrintable(dialog));
        QVERIFY(asking);
        sim->clearRequests();
        click(qPrintable(button));
        QVERIFY(asking->property("opened").toBool());
        // The screen's own reads (the positions read back after the last command) go on.
        QCOMPARE(sim->requests().filter(frame), QStringList());
        QVERIFY(QMetaObject::invokeMethod(asking, "reject"));
        QTRY_VERIFY(!asking->property("visible").toBool());
        QCOMPARE(sim->requests().filter(frame), QStringList());

        click(qPrintable(button));
        QVERIFY(QMetaObject::invokeMethod(asking, "accept"));
        QTRY_COMPARE(sim->requests().filter(frame).size(), 1);
        QTRY_VERIFY(!asking->property("visible").toBool());
        QVERIFY(commandsEnded());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A refused write leaves the box showing the PLC's bit, read back, and says so.
    void aRefusedOutputWriteIsReadBack()
    {
        TabShown shown(named("tabs"), manualTab);
        QObject *light = findBit("YS002_3");
        QVERIFY(light);
        QVERIFY(sim->set("YS002_3", 0));
        QVERIFY(the_plc->update_YS002_3());
        // The box looks at its word's age on the screen's next tick (each 0.5 s).
        QTRY_COMPARE(light->property("checkState").toInt(), int(Qt::Unchecked));
        QVERIFY(sim->mode("WCSY", "error", "41"));
        press(light);
        QVERIFY(commandsEnded());
        QVERIFY(sim->mode("WCSY", "none"));
        QCOMPARE(sim->get("YS002_3"), qint16(0));
        QVERIFY(!the_plc->get_YS002_3());
        QCOMPARE(light->property("checkState").toInt(), int(Qt::Unchecked));
        QCOMPARE(messageTexts().value(0), QString("Light could not be switched on: the PLC did not take the write."));
        QVERIFY(the_plc->is_port_ready());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // With the port closed, what needs the PLC is disabled; the camera's own controls are not.
    void controlsWaitForThePort_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("enabled");
        for (const char *group : {"machineSequences", "machinePosition", "machineJog", "machinePoint", "machineRun",
                                  "headPosition", "headJog", "headPoint", "teachSockets", "teachPoints"})
            QTest::newRow(group) << group << false;
        QTest::newRow("start service") << "startService" << false;
        QTest::newRow("job quantity") << "jobQuantity" << false;
        QTest::newRow("set job quantity") << "setJobQuantity" << false;
        QTest::newRow("calibrate") << "calibrate" << false;
        QTest::newRow("stop service") << "stopService" << false;   // production stands
        QTest::newRow("stop calibration") << "stopCalibration" << true;
        QTest::newRow("init camera") << "initCamera" << true;
        QTest::newRow("save template") << "saveTemplate" << true;
        QTest::newRow("locate") << "locate" << true;
    }

    void controlsWaitForThePort()
    {
        QFETCH(QString, control);
        QFETCH(bool, enabled);
        closeThePort();
        QObject *item = named(qPrintable(control));
        QVERIFY(item);
        QCOMPARE(item->property("enabled").toBool(), enabled);
    }

    // With the port closed the machine's values are unknown, not what the cache remembers.
    void readingsAreUnknownWhileClosed_data()
    {
        QTest::addColumn<QString>("reading");
        for (const char *name : {"machineX", "machineY", "machineClamp", "machineNozzle", "machineAxis", "machineDoor",
                                 "machineRunState", "trayHeight", "socketHeight", "lastOperation", "headX", "headY",
                                 "headClamp", "headNozzle"})
            QTest::newRow(name) << name;
    }

    void readingsAreUnknownWhileClosed()
    {
        QFETCH(QString, reading);
        closeThePort();
        QCOMPARE(named(qPrintable(reading))->property("text").toString(), QString("\u2014"));
    }

    // A click on the light with the port closed changes nothing, not even the cached bit; after
    // Open the box shows the PLC's bit and switches it.
    void lightWaitsForThePort()
    {
        TabShown shown(named("tabs"), manualTab);
        closeThePort();
        QObject *light = findBit("YS002_3");
        QCOMPARE(light->property("checkState").toInt(), int(Qt::PartiallyChecked));
        const bool cached = the_plc->get_YS002_3();
        press(light);
        QCOMPARE(the_plc->get_YS002_3(), cached);
        QCOMPARE(light->property("checkState").toInt(), int(Qt::PartiallyChecked));

        QVERIFY(sim->set("YS002_3", 1));
        click("openButton");
        QTRY_VERIFY(named("machineJog")->property("enabled").toBool());
        QTRY_COMPARE(light->property("checkState").toInt(), int(Qt::Checked));
        QVERIFY(named("machineX")->property("text").toString() != QString("\u2014"));
        // The heights are the profile's: the PLC holds no known profile after Open, so its read
        // of them is not the profile's and shows nothing until Start pushes it.
        QCOMPARE(named("trayHeight")->property("text").toString(), QString("\u2014"));
        press(light);
        QVERIFY(commandsEnded());
        QCOMPARE(sim->get("YS002_3"), qint16(0));
        QCOMPARE(screen->warnings(), QStringList());
    }
};

QTEST_MAIN(TstOperatorManual)
#include "tst_operator_manual.moc"
