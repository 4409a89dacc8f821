// The operator screen as shipped in qml/: it loads without a QML warning against the program's
// own objects, and its controls reach the simulated machine.
#include "app/globals.h"
#include "app/qxabout.h"
#include "app/qxmeat.h"
#include "app/qxpolaris.h"
#include "app/qxwitchdoctor.h"
#include "fixtures/head_watch.h"
#include "fixtures/plc_sim.h"
#include "fixtures/test_env.h"
#include "head/fl.h"
#include "head/qxhead.h"
#include "plc/qxplc.h"
#include "vision/eye.h"
#include "vision/qxvision.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTest>
#include <memory>

class TstOperatorScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    std::unique_ptr<PlcSim> sim;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QList<QQmlError> warnings;

    QObject *findBit(const QString &bitName)
    {
        for (QObject *o : engine->rootObjects().first()->findChildren<QObject *>())
            if (o->property("bitName").toString() == bitName)
                return o;
        return nullptr;
    }

    QObject *named(const char *name)
    {
        return engine->rootObjects().first()->findChild<QObject *>(QLatin1String(name));
    }

    void click(const char *name)
    {
        QObject *button = named(name);
        QVERIFY2(button, name);
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    }

private slots:
    void initTestCase()
    {
        dirs = std::make_unique<TestDirs>();
        sim = std::make_unique<PlcSim>(QStringList{"--stars"});
        QVERIFY(sim->isReady());
        the_eye = new Eye();
        the_head = new QxHead();
        the_plc = new QxPlc();
        the_vision = new QxVision();
        the_plc->init();
        qRegisterMetaType<FL>("FL");
        the_head->init_workers();
        qmlRegisterType<QxAbout>("about", 1, 0, "Aix");

        engine = std::make_unique<QQmlApplicationEngine>();
        connect(engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &w) { warnings += w; });
        QQmlContext *root = engine->rootContext();
        root->setContextProperty("debug", nullptr);
        root->setContextProperty("polaris", the_polaris);
        root->setContextProperty("wd", the_wd);
        root->setContextProperty("meat", the_meat);
        root->setContextProperty("head", the_head);
        root->setContextProperty("vision", the_vision);
        root->setContextProperty("eye", the_eye);
        root->setContextProperty("plc", the_plc);
        engine->load(QUrl::fromLocalFile(KR71_SOURCE_QML_DIR "/main.qml"));
    }

    void loadsAsWindowWithoutWarnings()
    {
        QCOMPARE(engine->rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
        QVERIFY(window->metaObject()->indexOfSignal("submitContact()") >= 0);
        QStringList texts;
        for (const QQmlError &e : qAsConst(warnings))
            texts << e.toString();
        QCOMPARE(texts, QStringList());
    }

    void portOpensFromTheScreen()
    {
        QVERIFY(QMetaObject::invokeMethod(the_plc, "openPort", Q_ARG(QString, sim->port())));
        QTRY_VERIFY(the_plc->is_port_ready());
    }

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
        QObject *box = findBit(bit);
        QVERIFY(box);
        for (const bool on : {true, false}) {
            box->setProperty("checked", on);
            QVERIFY(QMetaObject::invokeMethod(box, "clicked"));
            QCOMPARE(sim->get(bit), qint16(on));
            QCOMPARE(box->property("checked").toBool(), on);
        }
        // The binding is still there: a change from elsewhere shows.
        QVERIFY(QMetaObject::invokeMethod(the_plc, qPrintable("set_" + bit), Q_ARG(bool, true)));
        QCOMPARE(box->property("checked").toBool(), true);
        QCOMPARE(warnings.size(), 0);
    }

    // The production tab follows the counters and sets the job quantity on the PLC.
    void productionTabShowsTheJob()
    {
        QVERIFY(sim->set("DD12070", 3));
        QVERIFY(sim->set("DD12101", 1));
        QVERIFY(the_plc->update_DD12070());
        QVERIFY(the_plc->update_DD12101());
        QVERIFY(QMetaObject::invokeMethod(the_head, "iChanged"));   // as every refresh does
        QTRY_COMPARE(named("totalPass")->property("text").toString(), QString("3"));
        QCOMPARE(named("totalFail")->property("text").toString(), QString("1"));
        QCOMPARE(named("yield")->property("text").toString(), QString("75.0 %"));

        QVERIFY(sim->set("DD12067", 12));
        QVERIFY(the_plc->update_DD12067());
        named("jobQuantity")->setProperty("text", "500");
        click("setJobQuantity");
        QCOMPARE(sim->get("DD12066"), qint16(500));
        QCOMPARE(sim->get("DD12067"), qint16(0));
        QTRY_COMPARE(named("jobCount")->property("text").toString(), QString("0"));
        QCOMPARE(warnings.size(), 0);
    }

    // Start pushes the profile to the PLC and starts the loops; Stop ends them.
    void productionTabStartsAndStopsTheService()
    {
        QVERIFY(sim->set("RW0021", 0x0F35));
        sim->clearRequests();
        click("startService");
        QVERIFY(!sim->requests().filter("WCCR00210021").isEmpty());   // the status words, cut
        QTRY_VERIFY_WITH_TIMEOUT(!sim->requests().filter("RCCR00250025").isEmpty(), 20000);
        click("stopService");
        for (int worker = 0; worker < 5; ++worker)
            QVERIFY(loop_ended(the_head, worker));
        QCOMPARE(warnings.size(), 0);
    }

    // The manual tab jogs the head in user units.
    void manualTabJogsInUserUnits()
    {
        QVERIFY(sim->command("move_ms 0") == "ok");
        QVERIFY(sim->set("DD00500", 1000));
        named("headStep")->setProperty("text", "4");
        click("headLeft");
        QCOMPARE(sim->get("DD00500"), qint16(1100));
        QCOMPARE(warnings.size(), 0);
    }

    void cleanupTestCase()
    {
        engine.reset();
        the_plc->closePort();
        QTRY_VERIFY(!the_plc->is_port_ready());
        sim.reset();
    }
};

QTEST_MAIN(TstOperatorScreen)
#include "tst_operator_screen.moc"
