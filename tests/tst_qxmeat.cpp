// The profile object: name, mode, the stored service configuration and the profile switch.
#include "app/globals.h"
#include "fixtures/curl_handle.h"
#include "app/qxmeat.h"
#include "app/settings_store.h"
#include "fixtures/prog_service.h"
#include "fixtures/test_env.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {
const char *const kConfPath = "/api/v1/json/device/conf";

// Every settings file below the data folder, relative to it.
QStringList ini_files(const QString &root)
{
    QStringList files;
    QDirIterator it(root, {"*.ini"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}
}

class TstQxMeat : public QObject
{
    Q_OBJECT

    CurlHandle curl;

private slots:
    void initTestCase()
    {
        QVERIFY(the_curl);
    }

    void setMeatWithCurrentNameDoesNothing()
    {
        TestDirs dirs;
        QSignalSpy changed(the_meat, &QxMeat::meatChanged);
        QCOMPARE(the_meat->getMeat(), QString("VedaRid"));
        the_meat->setMeat("VedaRid");
        QCOMPARE(changed.count(), 0);
        the_meat->setMeat("Job7");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(ini_value(dirs.globalIni(), "CONF", "Meat"), QString("Job7"));
    }

    void settersBeforeFirstLoadOnlyCache()
    {
        TestDirs dirs;
        db_set("CONF", "Mode", "S1"); // loads the name as a side effect: start again
        the_meat = new QxMeat();
        QSignalSpy modeChanged(the_meat, &QxMeat::modeChanged);
        the_meat->setMode("S4");
        QCOMPARE(the_meat->getMode(), QString("S4"));
        QCOMPARE(modeChanged.count(), 0);
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "CONF", "Mode"), QString("S1"));
        // A restart shows the stored mode again.
        the_meat = new QxMeat();
        QCOMPARE(the_meat->getMode(), QString("S1"));
        // Once loaded, a change is written to the current profile and announced.
        QSignalSpy loadedChanged(the_meat, &QxMeat::modeChanged);
        the_meat->setMode("S4");
        QCOMPARE(loadedChanged.count(), 1);
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "CONF", "Mode"), QString("S4"));
    }

    void confIsReadOnce()
    {
        TestDirs dirs;
        db_set("P7", "alpha", "1");
        db_set("P7", "beta", "two");
        const QVariantMap first = the_meat->conf();
        QCOMPARE(first, (QVariantMap{{"alpha", "1"}, {"beta", "two"}}));
        db_set("P7", "gamma", "3");
        QCOMPARE(the_meat->conf(), first);
    }

    void contact_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("meat");
        QTest::addColumn<QStringList>("p7");
        QTest::newRow("mode and name") << QByteArray(R"({"name":"Job9","mode":"S1","chip":"X42","rev":3})")
                                       << "S1" << "Job9" << QStringList{"chip", "mode", "name", "rev"};
        QTest::newRow("neither") << QByteArray(R"({"chip":"X42"})") << "S4" << "VedaRid" << QStringList{"chip"};
        QTest::newRow("not an object") << QByteArray("[1,2]") << "S4" << "VedaRid" << QStringList();
    }

    void contact()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, mode);
        QFETCH(QString, meat);
        QFETCH(QStringList, p7);
        TestDirs dirs;
        db_set("P7", "stale", "old");
        QCOMPARE(the_meat->getMode(), QString("S4"));
        ProgService service;
        QVERIFY(service.start());
        service.setReply(kConfPath, 200, body);

        QSignalSpy errors(the_meat, &QxMeat::errorFound);
        QSignalSpy reloaded(the_meat, &QxMeat::reloaded);
        QSignalSpy meatChanged(the_meat, &QxMeat::meatChanged);
        the_meat->handleContact();

        QCOMPARE(errors.count(), 0);
        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(the_meat->getMode(), mode);
        QCOMPARE(the_meat->getMeat(), meat);
        QCOMPARE(meatChanged.count(), meat == "VedaRid" ? 0 : 1);
        QCOMPARE(ini_value(dirs.globalIni(), "CONF", "Meat"), meat);
        // The configuration lands in the profile that was current when the contact began.
        QSettings old(dirs.profileIni("VedaRid"), QSettings::IniFormat);
        old.beginGroup("P7");
        QCOMPARE(old.childKeys(), p7);
        QCOMPARE(the_meat->conf().keys(), p7);
        if (p7.contains("rev"))
            QCOMPARE(the_meat->conf().value("rev").toString(), QString()); // a number is no text
    }

    // A service that is down and one whose answer is larger than a request takes: both fail
    // the contact the same way.
    void contactFails_data()
    {
        QTest::addColumn<bool>("serviceUp");
        QTest::newRow("service down") << false;
        QTest::newRow("answer over the cap") << true;
    }

    void contactFails()
    {
        QFETCH(bool, serviceUp);
        TestDirs dirs;
        db_set("P7", "stale", "old");
        ProgService service;
        if (serviceUp) {
            QVERIFY(service.start());
            QVERIFY(service.setMadeReply(kConfPath, 2 << 20));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^reply body over 1048576 bytes "));
        }
        QSignalSpy errors(the_meat, &QxMeat::errorFound);
        QSignalSpy reloaded(the_meat, &QxMeat::reloaded);
        the_meat->handleContact();
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), QString("Failed to contact TQ8R5M"));
        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(the_meat->conf(), QVariantMap());
        QCOMPARE(db_get_keys("P7"), QStringList());
        QCOMPARE(the_meat->getMeat(), QString("VedaRid"));
        QCOMPARE(the_meat->getMode(), QString("S4"));
    }

    void refusedProfileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("climbs") << "../../escaped";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("absolute") << "/tmp/escaped";
    }

    void refusedProfileNames()
    {
        QFETCH(QString, name);
        TestDirs dirs;
        QCOMPARE(the_meat->getMeat(), QString("VedaRid"));
        QSignalSpy errors(the_meat, &QxMeat::errorFound);
        QSignalSpy changed(the_meat, &QxMeat::meatChanged);
        the_meat->setMeat(name);
        QCOMPARE(errors.count(), 1);
        QVERIFY(errors.first().first().toString().startsWith("Refused profile name"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(the_meat->getMeat(), QString("VedaRid"));
        db_set("PLC", "DD00500", "1");
        QCOMPARE(ini_files(dirs.path()), (QStringList{"vantora-kr71/VedaRid/settings.ini", "vantora-kr71/settings.ini"}));
    }

    void refusedNameFromTheService()
    {
        TestDirs dirs;
        ProgService service;
        QVERIFY(service.start());
        service.setReply(kConfPath, 200, R"({"name":"../outside","mode":"S1"})");
        QSignalSpy errors(the_meat, &QxMeat::errorFound);
        QSignalSpy reloaded(the_meat, &QxMeat::reloaded);
        the_meat->handleContact();
        QCOMPARE(errors.count(), 1);
        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(the_meat->getMeat(), QString("VedaRid"));
        QCOMPARE(the_meat->getMode(), QString("S1"));
        QVERIFY(!QFile::exists(dirs.path() + "/outside"));
    }

    void storedNameThatWouldEscapeFallsBackToDefault()
    {
        TestDirs dirs;
        db_set_g("CONF", "Meat", "../../escaped");
        the_meat = new QxMeat();
        QCOMPARE(the_meat->getMeat(), QString("VedaRid"));
    }

    void submitTextField()
    {
        QSignalSpy spy(the_meat, &QxMeat::setTextField);
        the_meat->handleSubmitTextField("abc123x");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().value<QVariant>().toString(), QString("ABC123X"));
    }
};

QTEST_GUILESS_MAIN(TstQxMeat)
#include "tst_qxmeat.moc"
