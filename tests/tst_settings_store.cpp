// The settings store over the global file and the current profile's file.
#include "app/disk_after.h"
#include "app/globals.h"
#include "app/pause.h"
#include "app/qxmeat.h"
#include "app/settings_store.h"
#include "app/shutdown.h"
#include "fixtures/log_buffer.h"
#include "fixtures/slow_sync.h"
#include "fixtures/test_env.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <future>
#include <memory>
#include <optional>
#include <thread>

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

    // The saves of one action (a DiskAfterFrame held) wait until its frames are out: meanwhile
    // the file holds none of them and every read gives them back; then they go in one sync, as
    // one save alone does.
    void anActionsSavesGoAfterItsFramesInOneSync()
    {
        TestDirs dirs;
        const QString profile = dirs.profileIni("VedaRid");
        set_slow_sync_ms(0, QDir(dirs.path()).canonicalPath().toStdString());   // counted there
        db_set("PLC", "DD12022", "7");
        QVERIFY(DiskAfterFrame::written(10000));
        int before = syncs_ended();
        db_set("PLC", "DD12023", "8");
        QVERIFY(DiskAfterFrame::written(10000));
        const int oneSave = syncs_ended() - before;
        QVERIFY(oneSave > 0);
        before = syncs_ended();
        {
            const DiskAfterFrame action;
            db_set("PLC", "DD12020", "160");
            db_set_many("PLC", {{"DD12021", "120"}, {"DD12022", "9"}});
            db_remove("PLC", "DD12023");
            QCOMPARE(db_get("PLC", "DD12020", "0"), QString("160"));
            QCOMPARE(db_peek("PLC", "DD12022", "0"), QString("9"));
            QCOMPARE(db_peek("PLC", "DD12023", "gone"), QString("gone"));
            QCOMPARE(db_get_keys("PLC"), (QStringList{"DD12020", "DD12021", "DD12022"}));
            QCOMPARE(syncs_ended(), before);
            QCOMPARE(QSettings(profile, QSettings::IniFormat).value("PLC/DD12022").toString(), QString("7"));
            DiskAfterFrame::frames_out();
            QVERIFY(DiskAfterFrame::written(10000));
            QCOMPARE(ini_value(profile, "PLC", "DD12020"), QString("160"));
            QCOMPARE(ini_value(profile, "PLC", "DD12022"), QString("9"));
            QVERIFY(!ini_has(profile, "PLC", "DD12023"));
            QCOMPARE(syncs_ended() - before, oneSave);
        }
    }

    // The partial-profile mark is on disk when the call returns, whatever another action holds
    // queued: the file as it stands on disk, with what the calling action changed in it before,
    // plus the mark, in one sync. Another action's held saves (on another thread, or an outer one
    // on this thread) wait for its frames, and the caller's saves of the other file for its own;
    // then each file holds what the store reads, the later change winning.
    void theMarkIsOnDiskWhateverIsQueued_data()
    {
        QTest::addColumn<QString>("holder");   // whose action saved into the global file before the mark
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QString mark = "PLC/profile_partial";
        QTest::newRow("another thread's action") << "thread" << "CONF/company" << "held";
        QTest::newRow("another thread's action, the mark itself") << "thread" << mark << "0";
        QTest::newRow("an outer action of this thread") << "outer" << "CONF/company" << "held";
        QTest::newRow("an outer action, the mark itself") << "outer" << mark << "0";
        QTest::newRow("this action") << "own" << "CONF/company" << "own";
    }

    void theMarkIsOnDiskWhateverIsQueued()
    {
        QFETCH(QString, holder);
        QFETCH(QString, key);
        QFETCH(QString, value);
        TestDirs dirs;
        const QString global = dirs.globalIni();
        const QString profile = dirs.profileIni("VedaRid");
        const QString group = key.section('/', 0, 0);
        const QString name = key.section('/', 1);
        const bool isMark = key == "PLC/profile_partial";
        set_slow_sync_ms(0, QDir(dirs.path()).canonicalPath().toStdString());   // counted there
        db_set("PLC", "DD12022", "7");
        db_set_g("CONF", "company", "before");
        QVERIFY(DiskAfterFrame::written(10000));
        int before = syncs_ended();
        db_set_g("CONF", "company", "before");
        QVERIFY(DiskAfterFrame::written(10000));
        const int oneSave = syncs_ended() - before;

        std::promise<void> saved;
        std::promise<void> go;
        std::thread other;
        std::optional<DiskAfterFrame> outer;
        if (holder == "thread") {
            other = std::thread([&] {
                const DiskAfterFrame action;
                db_set_g(group, name, value);
                saved.set_value();
                go.get_future().wait();
            });
            saved.get_future().wait();
        } else if (holder == "outer") {
            outer.emplace();
            db_set_g(group, name, value);
        }
        const auto released = qScopeGuard([&] {
            if (other.joinable()) {
                go.set_value();
                other.join();
            }
        });
        {
            const DiskAfterFrame action;
            if (holder == "own")
                db_set_g(group, name, value);
            db_set("PLC", "DD12022", "8");
            before = syncs_ended();
            db_set_g_on_disk("PLC", "profile_partial", "1");
            QCOMPARE(syncs_ended() - before, oneSave);
            QCOMPARE(ini_value(global, "PLC", "profile_partial"), QString("1"));
            const QString onDisk = isMark ? "1" : holder == "own" ? value : "before";
            QCOMPARE(ini_value(global, group, name), onDisk);
            QCOMPARE(ini_value(profile, "PLC", "DD12022"), QString("7"));
            QCOMPARE(db_peek_g(group, name, ""), isMark ? "1" : value);
            QCOMPARE(db_peek("PLC", "DD12022", ""), QString("8"));
            DiskAfterFrame::frames_out();
        }
        if (other.joinable()) {
            go.set_value();
            other.join();
        }
        outer.reset();
        QVERIFY(DiskAfterFrame::written(10000));
        QCOMPARE(ini_value(global, "PLC", "profile_partial"), QString("1"));
        QCOMPARE(ini_value(global, group, name), isMark ? "1" : value);
        QCOMPARE(ini_value(profile, "PLC", "DD12022"), QString("8"));
        QCOMPARE(db_peek_g(group, name, ""), isMark ? "1" : value);
    }

    // The mark waits for no write of another file: its sync runs beside the profile's.
    void theMarkWaitsForNoOtherFile()
    {
        TestDirs dirs;
        db_set("PLC", "DD12022", "7");
        db_set_g("PLC", "profile_partial", "0");
        QVERIFY(DiskAfterFrame::written(10000));
        set_slow_sync_ms(400, QDir(dirs.path()).canonicalPath().toStdString());
        const auto fast = qScopeGuard([] { set_slow_sync_ms(0, std::string()); });
        std::thread profile([] { db_set("PLC", "DD12022", "8"); });
        const bool sure = QTest::qWaitFor([] { return most_syncs_at_once() == 1; }, 10000);
        db_set_g_on_disk("PLC", "profile_partial", "1");
        const int most = most_syncs_at_once();
        profile.join();
        QVERIFY(sure);
        QCOMPARE(most, 2);
        QCOMPARE(ini_value(dirs.globalIni(), "PLC", "profile_partial"), QString("1"));
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "PLC", "DD12022"), QString("8"));
    }

    // Nor for the profile's write in a round that wrote both files: each is let go at its end.
    void theMarkWaitsForNoOtherFileInARoundOfBoth()
    {
        TestDirs dirs;
        db_set("PLC", "DD12022", "7");
        db_set_g("PLC", "profile_partial", "0");
        QVERIFY(DiskAfterFrame::written(10000));
        // Only the profile's syncs slowed, and counted.
        set_slow_sync_ms(3000, QDir(dirs.path()).canonicalPath().toStdString() + "/vantora-kr71/VedaRid/");
        const auto fast = qScopeGuard([] { set_slow_sync_ms(0, std::string()); });
        std::thread round([] {
            const DiskAfterFrame action;
            db_set("PLC", "DD12022", "8");
            db_set_g("CONF", "a", "1");
            DiskAfterFrame::frames_out();
        });
        const bool sure = QTest::qWaitFor([] { return most_syncs_at_once() == 1; }, 10000);
        const int before = syncs_ended();
        db_set_g_on_disk("PLC", "profile_partial", "1");
        const int during = syncs_ended() - before;
        round.join();
        QVERIFY(sure);
        QCOMPARE(during, 0);
        QCOMPARE(ini_value(dirs.globalIni(), "PLC", "profile_partial"), QString("1"));
        QCOMPARE(ini_value(dirs.globalIni(), "CONF", "a"), QString("1"));
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "PLC", "DD12022"), QString("8"));
    }

    // A mark that cannot be written is said, and a save made where it is said (a receiver on the
    // same thread) is written after it, the file let go first.
    void aSaveMadeWhereTheMarksFailureIsSaidGoesAfterIt()
    {
        TestDirs dirs;
        QFile blocker(dirs.path() + "/not-a-folder");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        dirData = QDir(blocker.fileName() + "/data");
        QObject receiver;
        connect(the_meat, &QxMeat::errorFound, &receiver, [] { db_set_g("CONF", "said", "1"); }, Qt::DirectConnection);
        auto ended = std::make_shared<std::promise<void>>();
        std::future<void> returned = ended->get_future();
        std::thread([ended] {
            db_set_g_on_disk("PLC", "profile_partial", "1");
            ended->set_value();
        }).detach();   // not joined: it would hang the suite were the fault back
        QVERIFY(returned.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
        QCOMPARE(db_peek_g("CONF", "said", ""), QString("1"));
        QCOMPARE(db_peek_g("PLC", "profile_partial", ""), QString("1"));
    }

    // A save of plain keys is written into the file's text here, any other through the settings
    // class, which takes a file of the size and time it last saw for the one it read: a mark
    // written between two of its saves, however soon, is in the file after the second.
    void aMarkBetweenTwoOtherSavesStays()
    {
        TestDirs dirs;
        const QString global = dirs.globalIni();
        const auto fileSays = [&](const QByteArray &line) {
            QFile f(global);
            return f.open(QIODevice::ReadOnly) && f.readAll().split('\n').contains(line);
        };
        for (int k = 0; k < 40; ++k) {
            const QString name = k % 2 ? "Acme, Inc." : "Acme, Ltd.";   // one size
            {
                const DiskAfterFrame action;
                db_set_g("PLC", "profile_partial", "0");
                db_set_g("CONF", "company", name);
                DiskAfterFrame::frames_out();
            }
            QVERIFY(DiskAfterFrame::written(10000));
            db_set_g_on_disk("PLC", "profile_partial", "1");
            QVERIFY(fileSays("profile_partial=1"));
            db_set_g("CONF", "company", k % 2 ? "Acme, Ltd." : "Acme, Inc.");
            QVERIFY(DiskAfterFrame::written(10000));
            QVERIFY2(fileSays("profile_partial=1"), qPrintable(QString::number(k)));
            QCOMPARE(ini_value(global, "PLC", "profile_partial"), QString("1"));
        }
    }

    // With the writer running (from here on) and every sync 3 s slower: a save returns at once,
    // long before its sync could end, and what it set is read back meanwhile, also by a read
    // that writes a default; the file has it once written.
    void aSaveNeverWaitsForTheDisk()
    {
        TestDirs dirs;
        DiskAfterFrame::start_writer();
        db_set("PLC", "DD12020", "1");
        QVERIFY(DiskAfterFrame::written(10000));
        set_slow_sync_ms(3000, QDir(dirs.path()).canonicalPath().toStdString());
        const auto fast = qScopeGuard([] { set_slow_sync_ms(0, std::string()); });
        QElapsedTimer took;
        took.start();
        db_set("PLC", "DD12020", "160");
        db_set_g("CONF", "company", "X");
        db_remove("PLC", "DD12020");
        db_set("PLC", "DD12020", "161");
        QCOMPARE(db_get("PLC", "DD12021", "120"), QString("120"));
        QCOMPARE(db_get("PLC", "DD12020", "0"), QString("161"));
        QCOMPARE(db_get_g("CONF", "company", "Y"), QString("X"));
        QVERIFY2(took.elapsed() < 1500, qPrintable(QString::number(took.elapsed())));
        QVERIFY(DiskAfterFrame::written(30000));
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "PLC", "DD12020"), QString("161"));
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "PLC", "DD12021"), QString("120"));
        QCOMPARE(ini_value(dirs.globalIni(), "PLC", "DD12021"), QString("120"));
        QCOMPARE(ini_value(dirs.globalIni(), "CONF", "company"), QString("X"));
    }

    // The writer cannot write a file: said once, in the log and to the profile object, in the
    // order the files were saved to; the values set are read back all the same.
    void aSaveTheWriterCannotMakeIsSaid()
    {
        TestDirs dirs;
        QFile blocker(dirs.path() + "/not-a-folder");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        dirData = QDir(blocker.fileName() + "/data");
        QSignalSpy errors(the_meat, &QxMeat::errorFound);
        QStringList critical;
        {
            LogBuffer log;
            db_set_g("CONF", "company", "X");
            db_set("P7", "a", "1");
            db_set_g("CONF", "model", "M");
            QCOMPARE(db_get("P7", "a", "0"), QString("1"));
            QCOMPARE(db_get_g("CONF", "company", "Y"), QString("X"));
            QVERIFY(DiskAfterFrame::written(10000));
            for (const QByteArray &line : log.lines())
                if (line.contains(" Critical, "))
                    critical << QString::fromUtf8(line.mid(line.indexOf(" -> ") + 4));
        }
        // The two files are written at once: said in whichever order they failed.
        QStringList expected{"Settings could not be saved: " + global_settings_path(),
                             "Settings could not be saved: " + profile_settings_path()};
        expected.sort();
        QStringList sorted = critical;
        sorted.sort();
        QCOMPARE(sorted, expected);
        QTRY_COMPARE(errors.count(), 2);
        QStringList said{errors.at(0).first().toString(), errors.at(1).first().toString()};
        said.sort();
        QCOMPARE(said, expected);
    }

    // While the program closes, the saves its threads hand over one by one (on a slow disk) are
    // written at the writer's end, each file once, not in a round each, and the two files at
    // once: the close waits for one file's syncs. Last here: the writer has ended after it.
    void whileClosingEachFileIsWrittenOnce()
    {
        TestDirs dirs;
        const QString folder = QDir(dirs.path()).canonicalPath();
        set_slow_sync_ms(0, folder.toStdString());   // counted there
        db_set("PLC", "DD12022", "0");
        QVERIFY(DiskAfterFrame::written(10000));
        int before = syncs_ended();
        db_set("PLC", "DD12022", "1");
        QVERIFY(DiskAfterFrame::written(10000));
        const int oneSave = syncs_ended() - before;
        set_slow_sync_ms(200, folder.toStdString());
        const auto fast = qScopeGuard([] {
            set_slow_sync_ms(0, std::string());
            set_quitting(false);
        });
        before = syncs_ended();
        set_quitting(true);
        for (int k = 0; k < 5; ++k) {
            db_set("PLC", "DD12022", QString::number(10 + k));
            db_set_g("CONF", "model", QString("M%1").arg(k));
            QThread::msleep(50);
        }
        QVERIFY(DiskAfterFrame::end_writer(20000));
        QCOMPARE(syncs_ended() - before, 2 * oneSave);
        QCOMPARE(most_syncs_at_once(), 2);
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "PLC", "DD12022"), QString("14"));
        QCOMPARE(ini_value(dirs.globalIni(), "CONF", "model"), QString("M4"));
    }

    void cleanupTestCase() { QCOMPARE(stop_worker_threads(), 0); }
};

QTEST_GUILESS_MAIN(TstSettingsStore)
#include "tst_settings_store.moc"
