// The settings store over the global file and the current profile's file.
#include "app/globals.h"
#include "app/qxmeat.h"
#include "app/settings_store.h"
#include "fixtures/log_buffer.h"
#include "fixtures/test_env.h"

#include <QSignalSpy>
#include <QTest>

class TstSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void keyInNeitherFileGetsDefaultInBoth()
    {
        TestDirs dirs;
        QCOMPARE(db_get("CONF", "site_status_interval", "4"), QString("4"));
        QCOMPARE(ini_value(dirs.globalIni(), "CONF", "site_status_interval"), QString("4"));
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "CONF", "site_status_interval"), QString("4"));
        // The profile name itself was defaulted into the global file on the way.
        QCOMPARE(ini_value(dirs.globalIni(), "CONF", "Meat"), QString("VedaRid"));
    }

    void keyOnlyInGlobalFileIsCopiedIntoProfile()
    {
        TestDirs dirs;
        db_set_g("PLC", "DD12010", "1234");
        QCOMPARE(db_get("PLC", "DD12010", "1000"), QString("1234"));
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "PLC", "DD12010"), QString("1234"));
        QCOMPARE(ini_value(dirs.globalIni(), "PLC", "DD12010"), QString("1234"));
    }

    void profileValueWinsOverGlobal()
    {
        TestDirs dirs;
        db_set_g("CONF", "Mode", "S4");
        db_set("CONF", "Mode", "S1");
        QCOMPARE(db_get("CONF", "Mode", "S4"), QString("S1"));
        QCOMPARE(db_get_g("CONF", "Mode", "S4"), QString("S4"));
    }

    void profileSwitchRedirectsNextCall()
    {
        TestDirs dirs;
        db_set("P7", "a", "first");
        the_meat->getMeat();
        the_meat->setMeat("Other");
        QCOMPARE(ini_value(dirs.globalIni(), "CONF", "Meat"), QString("Other"));
        QCOMPARE(db_get("P7", "a", "fallback"), QString("fallback"));
        QVERIFY(QFile::exists(dirs.profileIni("Other")));
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "P7", "a"), QString("first"));
    }

    void keysAndRemoval()
    {
        TestDirs dirs;
        QCOMPARE(db_get_keys("P7"), QStringList());
        db_set("P7", "x", "1");
        db_set("P7", "y", "2");
        db_set("P7/sub", "z", "3");
        QCOMPARE(db_get_keys("P7"), (QStringList{"x", "y"}));
        QCOMPARE(db_get_all_keys("P7"), (QStringList{"sub/z", "x", "y"}));
        db_remove("P7", "x");
        db_remove("P7", "missing");
        QCOMPARE(db_get_keys("P7"), QStringList{"y"});
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "P7", "y"), QString("2"));
    }

    void manyKeysInOnePass()
    {
        TestDirs dirs;
        db_set("P7", "kept", "k");
        db_set("P7/sub", "z", "3");
        db_set_many("P7", {{"a", "1"}, {"b", "two"}, {"kept", "new"}});
        QCOMPARE(db_get_keys("P7"), (QStringList{"a", "b", "kept"}));
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "P7", "kept"), QString("new"));
        db_remove_many("P7", {"a", "kept", "missing"});
        QCOMPARE(db_get_keys("P7"), QStringList{"b"});
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "P7", "b"), QString("two"));
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "P7/sub", "z"), QString("3"));
    }

    // A data folder that cannot be written (its parent is a file, so even root cannot): every
    // call still answers as the store does, and each file is reported once, in the log and to
    // the profile object, whose errors the screen lists.
    void unsavedSettingsReportedOncePerFile()
    {
        TestDirs dirs;
        QFile blocker(dirs.path() + "/not-a-folder");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        dirData = QDir(blocker.fileName() + "/data");
        const QString global = global_settings_path();
        QStringList critical;
        QSignalSpy errors(the_meat, &QxMeat::errorFound);
        {
            LogBuffer log;
            QCOMPARE(db_get("CONF", "Mode", "S4"), QString("S4"));
            db_set("P7", "a", "1");
            db_set_many("P7", {{"b", "2"}, {"c", "3"}});
            db_remove("P7", "a");
            db_set_g("CONF", "company", "X");
            QCOMPARE(db_get_g("CONF", "model", "vantora-kr71"), QString("vantora-kr71"));
            for (const QByteArray &line : log.lines())
                if (line.contains(" Critical, "))
                    critical << QString::fromUtf8(line.mid(line.indexOf(" -> ") + 4));
        }
        QCOMPARE(critical, (QStringList{"Settings could not be saved: " + global,
                                        "Settings could not be saved: " + profile_settings_path()}));
        QStringList told;
        for (const QList<QVariant> &error : errors)
            told << error.first().toString();
        QCOMPARE(told, critical);
        QVERIFY(!QFile::exists(global));
    }

    void keysAreCaseSensitive()
    {
        TestDirs dirs;
        db_set_g("CONF", "model", "custom");
        QCOMPARE(db_get_g("CONF", "Model", "other"), QString("other"));
        QCOMPARE(db_get_g("CONF", "model", "x"), QString("custom"));
    }
};

QTEST_GUILESS_MAIN(TstSettingsStore)
#include "tst_settings_store.moc"
