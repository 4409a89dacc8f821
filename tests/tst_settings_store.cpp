// The settings store over the global file and the current profile's file.
#include "app/disk_after.h"
#include "app/globals.h"
#include "app/pause.h"
#include "app/qxmeat.h"
#include "app/settings_image.h"
#include "app/settings_mark.h"
#include "app/settings_store.h"
#include "app/shutdown.h"
#include "fixtures/log_buffer.h"
#include "fixtures/refused_disk.h"
#include "fixtures/refusing_folder.h"
#include "fixtures/slow_create.h"
#include "fixtures/slow_sync.h"
#include "fixtures/test_env.h"
#include "fixtures/whole_second_times.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace {
// The texts of the log's Critical lines.
QStringList criticalTexts(const LogBuffer &log)
{
    QStringList critical;
    for (const QByteArray &line : log.lines())
        if (line.contains(" Critical, "))
            critical << QString::fromUtf8(line.mid(line.indexOf(" -> ") + 4));
    return critical;
}

// What the store says when the disk refuses a file.
QString refusalOf(const QString &path)
{
    return "Settings could not be saved: " + path;
}

// What the profile object says, taken on the test's thread: the writer says it on its own.
struct Said
{
    QObject context;
    QStringList texts;
    Said()
    {
        QObject::connect(the_meat, &QxMeat::errorFound, &context, [this](const QString &text) { texts << text; });
    }
};

// With the writer running: the profile's file holds DD12010 = 100 on disk.
struct ProfileAt100
{
    TestDirs dirs;
    const QString profile = dirs.profileIni("VedaRid");
    const QString folder = QFileInfo(profile).absolutePath();
    ProfileAt100()
    {
        DiskAfterFrame::start_writer();
        db_set("PLC", "DD12010", "100");
        if (!DiskAfterFrame::written(10000))
            qWarning("the settings writer did not finish within 10 s");
    }
};

// Whether the file comes to hold the value within the bound (the writer tries again by itself).
bool comesToHold(const QString &file, const QString &value, int boundMs = 10000)
{
    return QTest::qWaitFor([&] { return ini_value_anew(file, "PLC", "DD12010") == value; }, boundMs);
}

// A data folder that cannot be written: its parent is a file, so even root cannot. At its end
// the disk is back: what it refused is written at the next save, within the test's folder, not
// into a folder made anew after the test.
class UnwritableDataFolder
{
public:
    explicit UnwritableDataFolder(const TestDirs &dirs) : blocker(dirs.path() + "/not-a-folder")
    {
        QFile file(blocker);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot make %s", qPrintable(blocker));
        dirData = QDir(blocker + "/data");
    }
    ~UnwritableDataFolder()
    {
        QFile::remove(blocker);
        db_set_g("CONF", "back", "1");
        if (!DiskAfterFrame::written(10000))
            qWarning("the settings writer did not finish within 10 s");
    }

private:
    const QString blocker;
};
}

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
        const UnwritableDataFolder unwritable(dirs);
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
            critical = criticalTexts(log);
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

    // The partial-profile mark is on disk when the call returns, in its own file, in one sync,
    // whatever another action holds queued: another action's held saves (on another thread, or an
    // outer one on this thread) wait for its frames, a held clear of the mark too, and the
    // caller's saves of the settings files for its own; then each file holds what the store
    // reads, the later change winning.
    void theMarkIsOnDiskWhateverIsQueued_data()
    {
        QTest::addColumn<QString>("holder");   // whose action saved before the mark
        QTest::addColumn<bool>("clear");       // that save: the mark cleared; else a save of the global file
        QTest::newRow("another thread's action") << "thread" << false;
        QTest::newRow("another thread's action, the mark itself") << "thread" << true;
        QTest::newRow("an outer action of this thread") << "outer" << false;
        QTest::newRow("an outer action, the mark itself") << "outer" << true;
        QTest::newRow("this action") << "own" << false;
        QTest::newRow("this action, the mark itself") << "own" << true;
    }

    void theMarkIsOnDiskWhateverIsQueued()
    {
        QFETCH(QString, holder);
        QFETCH(bool, clear);
        TestDirs dirs;
        const QString global = dirs.globalIni();
        const QString profile = dirs.profileIni("VedaRid");
        set_slow_sync_ms(0, QDir(dirs.path()).canonicalPath().toStdString());   // counted there
        db_set("PLC", "DD12022", "7");
        db_set_g("CONF", "company", "before");
        save_partial_mark(false);
        QVERIFY(DiskAfterFrame::written(10000));
        const auto heldSave = [clear] {
            if (clear)
                save_partial_mark(false);
            else
                db_set_g("CONF", "company", "held");
        };

        std::promise<void> saved;
        std::promise<void> go;
        std::thread other;
        std::optional<DiskAfterFrame> outer;
        if (holder == "thread") {
            other = std::thread([&] {
                const DiskAfterFrame action;
                heldSave();
                saved.set_value();
                go.get_future().wait();
            });
            saved.get_future().wait();
        } else if (holder == "outer") {
            outer.emplace();
            heldSave();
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
                heldSave();
            db_set("PLC", "DD12022", "8");
            const int before = syncs_ended();
            save_partial_mark(true);
            QCOMPARE(syncs_ended() - before, 1);
            QCOMPARE(mark_file_text(), QByteArray("partial=1\n"));
            QCOMPARE(ini_value(global, "CONF", "company"), QString("before"));
            QCOMPARE(ini_value(profile, "PLC", "DD12022"), QString("7"));
            QCOMPARE(db_peek_g("CONF", "company", ""), clear ? "before" : "held");
            QCOMPARE(db_peek("PLC", "DD12022", ""), QString("8"));
            QVERIFY(partial_mark());
            DiskAfterFrame::frames_out();
        }
        if (other.joinable()) {
            go.set_value();
            other.join();
        }
        outer.reset();
        QVERIFY(DiskAfterFrame::written(10000));
        QCOMPARE(mark_file_text(), QByteArray("partial=1\n"));
        QCOMPARE(ini_value(global, "CONF", "company"), clear ? "before" : "held");
        QCOMPARE(ini_value(profile, "PLC", "DD12022"), QString("8"));
        QVERIFY(partial_mark());
    }

    // The mark waits for no write of another file: its sync runs beside the other's.
    void theMarkWaitsForNoOtherFile_data()
    {
        QTest::addColumn<bool>("global");   // the file written meanwhile: the global one, or the profile's
        QTest::newRow("the profile's file") << false;
        QTest::newRow("the global file") << true;
    }

    void theMarkWaitsForNoOtherFile()
    {
        QFETCH(bool, global);
        TestDirs dirs;
        db_set("PLC", "DD12022", "7");
        db_set_g("CONF", "company", "before");
        save_partial_mark(false);
        QVERIFY(DiskAfterFrame::written(10000));
        set_slow_sync_ms(400, QDir(dirs.path()).canonicalPath().toStdString());
        const auto fast = qScopeGuard([] { set_slow_sync_ms(0, std::string()); });
        std::thread other([global] {
            if (global)
                db_set_g("CONF", "company", "during");
            else
                db_set("PLC", "DD12022", "8");
        });
        const bool sure = QTest::qWaitFor([] { return most_syncs_at_once() == 1; }, 10000);
        save_partial_mark(true);
        const int most = most_syncs_at_once();
        other.join();
        QVERIFY(sure);
        QCOMPARE(most, 2);
        QCOMPARE(mark_file_text(), QByteArray("partial=1\n"));
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "PLC", "DD12022"), global ? "7" : "8");
        QCOMPARE(ini_value(dirs.globalIni(), "CONF", "company"), global ? "during" : "before");
    }

    // Nor for the profile's write in a round that wrote both settings files and the mark's:
    // each is let go at its end.
    void theMarkWaitsForNoOtherFileInARoundOfAll()
    {
        TestDirs dirs;
        db_set("PLC", "DD12022", "7");
        save_partial_mark(false);
        QVERIFY(DiskAfterFrame::written(10000));
        // Only the profile's syncs slowed, and counted.
        set_slow_sync_ms(3000, QDir(dirs.path()).canonicalPath().toStdString() + "/vantora-kr71/VedaRid/");
        const auto fast = qScopeGuard([] { set_slow_sync_ms(0, std::string()); });
        std::thread round([] {
            const DiskAfterFrame action;
            db_set("PLC", "DD12022", "8");
            db_set_g("CONF", "a", "1");
            save_partial_mark(false);
            DiskAfterFrame::frames_out();
        });
        const bool sure = QTest::qWaitFor([] { return most_syncs_at_once() == 1; }, 10000);
        const int before = syncs_ended();
        save_partial_mark(true);
        const int during = syncs_ended() - before;
        round.join();
        QVERIFY(sure);
        QCOMPARE(during, 0);
        QCOMPARE(mark_file_text(), QByteArray("partial=1\n"));
        QCOMPARE(ini_value(dirs.globalIni(), "CONF", "a"), QString("1"));
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "PLC", "DD12022"), QString("8"));
    }

    // A mark asked where a refused save is said (a receiver on the thread that writes), which
    // may find its file held by that very write: not set, and it says why, holding nothing up.
    void aMarkAskedWhereARefusedSaveIsSaidIsNotSet()
    {
        TestDirs dirs;
        const QString profile = dirs.profileIni("VedaRid");
        db_set("PLC", "DD12010", "100");
        save_partial_mark(false);
        QVERIFY(DiskAfterFrame::written(10000));
        RefusingFolder full(QFileInfo(profile).absolutePath());
        if (!full.refuses())
            QSKIP("this file system lets no folder refuse new files");
        QObject receiver;
        auto why = std::make_shared<QString>("(not asked)");
        connect(the_meat, &QxMeat::errorFound, &receiver, [why] { *why = save_partial_mark(true); }, Qt::DirectConnection);
        auto ended = std::make_shared<std::promise<void>>();
        std::future<void> returned = ended->get_future();
        std::thread([ended] {
            db_set("PLC", "DD12010", "110");
            ended->set_value();
        }).detach();   // not joined: it would hang the suite were the fault back
        QVERIFY(returned.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
        QCOMPARE(*why, QString("it was asked while this thread was writing the settings"));
        QVERIFY(!partial_mark());
        QCOMPARE(mark_file_text(), QByteArray("partial=0\n"));
    }

    // The mark beside saves of the settings class, however soon and on a disk whose times keep
    // whole seconds too: each file holds its last save. (The settings class takes a file of the
    // size and time it last saw for the one it read: a file it writes has no other writer.)
    void aMarkBetweenTwoOtherSavesStays_data()
    {
        QTest::addColumn<bool>("wholeSeconds");
        QTest::newRow("times to the nanosecond") << false;
        QTest::newRow("times in whole seconds") << true;
    }

    void aMarkBetweenTwoOtherSavesStays()
    {
        QFETCH(bool, wholeSeconds);
        TestDirs dirs;
        set_whole_second_times(wholeSeconds ? dirs.path().toStdString() : std::string());
        const auto fine = qScopeGuard([] { set_whole_second_times(std::string()); });
        const QString global = dirs.globalIni();
        for (int k = 0; k < 40; ++k) {
            const QString round = QString::number(k);
            const QString name = k % 2 ? "Acme, Inc." : "Acme, Ltd.";   // one size
            {
                const DiskAfterFrame action;
                save_partial_mark(false);
                db_set_g("CONF", "company", name);
                DiskAfterFrame::frames_out();
            }
            QVERIFY(DiskAfterFrame::written(10000));
            save_partial_mark(true);
            QCOMPARE(mark_file_text() + round.toLatin1(), "partial=1\n" + round.toLatin1());
            const QString other = k % 2 ? "Acme, Ltd." : "Acme, Inc.";
            db_set_g("CONF", "company", other);
            QVERIFY(DiskAfterFrame::written(10000));
            QCOMPARE(mark_file_text() + round.toLatin1(), "partial=1\n" + round.toLatin1());
            QCOMPARE(ini_value_anew(global, "CONF", "company") + round, other + round);
        }
    }

    // On a disk whose times keep whole seconds: four saves of one file, of one size, within a
    // second, plain values and others in turn; the file holds the last of each, round after round.
    void savesOfOneSizeWithinASecondAreAllKept()
    {
        TestDirs dirs;
        set_whole_second_times(dirs.path().toStdString());
        const auto fine = qScopeGuard([] { set_whole_second_times(std::string()); });
        const QString global = dirs.globalIni();
        for (int k = 0; k < 40; ++k) {
            const QStringList names{"Acme, Inc.", "Acme, Ltd."};
            const QStringList words{"110", "120"};
            for (int save = 0; save < 4; ++save) {
                if (save % 2 == 0)
                    db_set_g("CONF", "company", names.at((k + save / 2) % 2));
                else
                    db_set_g("PLC", "DD12010", words.at((k + save / 2) % 2));
                QVERIFY(DiskAfterFrame::written(10000));
            }
            const QString round = QString::number(k);
            QCOMPARE(ini_value_anew(global, "CONF", "company") + round, names.at((k + 1) % 2) + round);
            QCOMPARE(ini_value_anew(global, "PLC", "DD12010") + round, words.at((k + 1) % 2) + round);
            QCOMPARE(ini_value(global, "PLC", "DD12010") + round, words.at((k + 1) % 2) + round);
        }
    }

    // A save the disk refuses (its folder takes no new file), the disk back, a later save of the
    // key, then a save the settings class writes: the file, read anew or here, and the store hold
    // the later value. Where nothing newer came, the refused value comes back.
    void aRefusedSaveComesBackOnlyWhereNothingNewerCame_data()
    {
        QTest::addColumn<QString>("before");  // the key's value on disk before the refusal; "" for no file
        QTest::addColumn<QString>("later");   // the later save of the key; "" for none
        QTest::addColumn<QString>("held");    // what the file and the store hold at the end
        QTest::newRow("a later 120") << "100" << "120" << "120";
        QTest::newRow("a later 100, as before the refusal") << "100" << "100" << "100";
        QTest::newRow("nothing later") << "100" << "" << "110";
        QTest::newRow("no file before, a later 120") << "" << "120" << "120";
        QTest::newRow("no file before, nothing later") << "" << "" << "110";
    }

    void aRefusedSaveComesBackOnlyWhereNothingNewerCame()
    {
        QFETCH(QString, before);
        QFETCH(QString, later);
        QFETCH(QString, held);
        TestDirs dirs;
        const QString profile = dirs.profileIni("VedaRid");
        QVERIFY(QDir().mkpath(QFileInfo(profile).absolutePath()));
        if (!before.isEmpty()) {
            db_set("PLC", "DD12010", before);
            db_set("P7", "note", "a, b");
        }
        QVERIFY(DiskAfterFrame::written(10000));
        {
            RefusingFolder full(QFileInfo(profile).absolutePath());
            if (!full.refuses())
                QSKIP("this file system lets no folder refuse new files");
            {
                const DiskAfterFrame action;
                db_set("PLC", "DD12010", "110");
                db_set("P7", "note", "c, d");
                DiskAfterFrame::frames_out();
            }
            QVERIFY(DiskAfterFrame::written(10000));
            QCOMPARE(ini_value_anew(profile, "PLC", "DD12010"), before);
        }
        if (!later.isEmpty())
            db_set("PLC", "DD12010", later);
        QVERIFY(DiskAfterFrame::written(10000));
        db_set("P7", "note", "e, f");
        QCOMPARE(ini_value_anew(profile, "PLC", "DD12010"), held);
        QCOMPARE(ini_value(profile, "PLC", "DD12010"), held);
        QCOMPARE(db_peek("PLC", "DD12010", ""), held);
        QCOMPARE(ini_value_anew(profile, "P7", "note"), QString("e, f"));
    }

    // After a save the disk refused, a read writes nothing, whatever happened to the file
    // meanwhile (a line added by hand): the settings class keeps the refused save in its cache of
    // the file and would write it as the file is read through it, on the reading thread.
    void aReadAfterARefusedSaveWritesNothing()
    {
        TestDirs dirs;
        const QString profile = dirs.profileIni("VedaRid");
        db_set("PLC", "DD12010", "100");
        QVERIFY(DiskAfterFrame::written(10000));
        {
            RefusingFolder full(QFileInfo(profile).absolutePath());
            if (!full.refuses())
                QSKIP("this file system lets no folder refuse new files");
            db_set("PLC", "DD12010", "110");
            QVERIFY(DiskAfterFrame::written(10000));
            QFile f(profile);
            QVERIFY(f.open(QIODevice::Append));
            f.write("; added by hand\n");
        }
        const auto text = [&] {
            QFile f(profile);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = text();
        QCOMPARE(db_peek("PLC", "DD12010", ""), QString("110"));
        QCOMPARE(db_get_keys("PLC"), QStringList{"DD12010"});
        QCOMPARE(text(), before);
        db_set("PLC", "DD12011", "120");
        QCOMPARE(ini_value_anew(profile, "PLC", "DD12010"), QString("110"));
        QCOMPARE(ini_value_anew(profile, "PLC", "DD12011"), QString("120"));
    }

    // A mark the disk does not take whole (its folder takes no new file; the disk full, a write
    // stopping short or a sync failing): a set one is not set, and the file keeps what it held,
    // also once the disk is back, for the change it guards does not begin; a cleared one is
    // owed, on disk after the next save, whatever that saves.
    void aMarkTheDiskRefuses_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<int>("way");
        const std::pair<const char *, RefusedDisk::Way> ways[] = {
            {"its folder takes no new file", RefusedDisk::NoNewFile},
            {"full, the write stops short", RefusedDisk::WriteStopsShort},
            {"full, the sync fails", RefusedDisk::SyncFails}};
        for (const auto &way : ways) {
            QTest::addRow("set, %s", way.first) << true << int(way.second);
            QTest::addRow("cleared, %s", way.first) << false << int(way.second);
        }
    }

    void aMarkTheDiskRefuses()
    {
        QFETCH(bool, set);
        QFETCH(int, way);
        TestDirs dirs;
        save_partial_mark(!set);
        db_set_g("CONF", "company", "Acme, Inc.");
        QVERIFY(DiskAfterFrame::written(10000));
        const QByteArray was = mark_file_text();
        {
            RefusedDisk full(QFileInfo(partial_mark_path()).absolutePath(), RefusedDisk::Way(way));
            if (!full.refuses())
                QSKIP("this file system lets no folder refuse new files");
            const QString why = save_partial_mark(set);
            QCOMPARE(why.isEmpty(), !set);
            if (set)
                QVERIFY2(why.contains(QDir(QFileInfo(partial_mark_path()).absolutePath()).canonicalPath())
                             || why.contains(partial_mark_path()), qPrintable(why));
            QCOMPARE(partial_mark(), false);
            QCOMPARE(mark_file_text(), was);
        }
        db_set("PLC", "DD12010", "120");
        QCOMPARE(mark_file_text(), QByteArray("partial=0\n"));
        QCOMPARE(partial_mark(), false);
    }

    // The close, the writer ended as the close ends it (none runs yet here, so nothing is tried
    // by itself): a save the disk refused is tried once more and is on disk where the disk is
    // back; where the disk still refuses it, the close says which file keeps changes that are not
    // on disk, in the log and in the message list, and the change stays owed.
    void theCloseWritesWhatTheDiskRefusedOrSaysWhichFileKeepsIt_data()
    {
        QTest::addColumn<bool>("back");   // the disk takes files again before the close
        QTest::newRow("the disk back before the close") << true;
        QTest::newRow("the disk still refusing at the close") << false;
    }

    void theCloseWritesWhatTheDiskRefusedOrSaysWhichFileKeepsIt()
    {
        QFETCH(bool, back);
        TestDirs dirs;
        const QString profile = dirs.profileIni("VedaRid");
        db_set("PLC", "DD12010", "100");
        QVERIFY(DiskAfterFrame::written(10000));
        const Said said;
        QStringList critical;
        {
            RefusingFolder full(QFileInfo(profile).absolutePath());
            if (!full.refuses())
                QSKIP("this file system lets no folder refuse new files");
            db_set("PLC", "DD12010", "110");
            QVERIFY(DiskAfterFrame::written(10000));
            if (back)
                full.back();
            LogBuffer log;
            set_quitting(true);
            const auto after = qScopeGuard([] { set_quitting(false); });
            QCOMPARE(stop_worker_threads(), 0);
            critical = criticalTexts(log);
        }
        const QStringList atTheClose = back ? QStringList()
                                            : QStringList{"Closing: the changes to " + profile
                                                          + " are not on disk: the disk did not take them, so they are lost."};
        QCOMPARE(ini_value_anew(profile, "PLC", "DD12010"), back ? "110" : "100");
        QCOMPARE(critical, atTheClose);
        QCOMPARE(said.texts, QStringList{refusalOf(profile)} + atTheClose);
        db_set_g("CONF", "back", "1");
        QCOMPARE(ini_value_anew(profile, "PLC", "DD12010"), QString("110"));
    }

    // A disk that takes long over each new file at the close, while it still owes a save: the
    // close leaves the try under way, and says which file may not hold its changes; whether the
    // writer was in that try as the close came, or the close's own last try is.
    void theCloseOnASlowDiskEndsAndSaysWhatIsOwed_data()
    {
        QTest::addColumn<bool>("writerHeld");   // the writer's own try is under way at the close
        QTest::addColumn<int>("slowMs");        // each new file there takes this much longer
        QTest::newRow("the writer's try under way") << true << 15000;
        QTest::newRow("the close's last try") << false << 8000;
    }

    void theCloseOnASlowDiskEndsAndSaysWhatIsOwed()
    {
        QFETCH(bool, writerHeld);
        QFETCH(int, slowMs);
        const ProfileAt100 at100;
        const QString &profile = at100.profile;
        const QString &folder = at100.folder;
        const Said said;
        RefusingFolder full(folder);
        if (!full.refuses())
            QSKIP("this file system lets no folder refuse new files");
        db_set("PLC", "DD12010", "110");
        QVERIFY(DiskAfterFrame::written(10000));
        if (!writerHeld)
            QVERIFY(DiskAfterFrame::end_writer(10000));
        set_slow_create(slowMs, folder.toStdString());
        const auto fast = qScopeGuard([] { set_slow_create(0, std::string()); });
        if (writerHeld)
            QVERIFY(QTest::qWaitFor([] { return creates_under_way() > 0; }, 10000));
        QStringList critical;
        {
            LogBuffer log;
            set_quitting(true);
            const auto after = qScopeGuard([] { set_quitting(false); });
            QCOMPARE(stop_worker_threads(), 1);
            critical = criticalTexts(log);
            // Left under way: the close did not wait the disk out.
            QVERIFY(creates_under_way() > 0);
        }
        const QString owed = "Closing: the changes to " + profile
                             + " may not be on disk: the disk had not taken them when the program closed.";
        QVERIFY2(critical.contains(owed), qPrintable(critical.join('\n')));
        // The refusal is said from the writer's thread: it may come after.
        QTRY_COMPARE(said.texts.size(), 2);
        QVERIFY2(said.texts.contains(refusalOf(profile)) && said.texts.contains(owed), qPrintable(said.texts.join('\n')));
        // What was left under way ends before the next test's files: the opens after the one
        // under way are quick.
        set_slow_create(0, folder.toStdString());
        QVERIFY(QTest::qWaitFor([] { return creates_under_way() == 0; }, 60000));
        QVERIFY(DiskAfterFrame::end_writer(30000));
        settings_image::write_queued();   // behind the close's last try, when it is still under way
    }

    // A mark that an earlier version left in the global file counts, until the mark is cleared,
    // which removes it from there by the file's one writer, the settings class.
    void aMarkAnEarlierVersionLeftCountsUntilCleared_data()
    {
        QTest::addColumn<QString>("earlier");   // the earlier version's mark
        QTest::addColumn<bool>("set");
        QTest::newRow("set") << "1" << true;
        QTest::newRow("cleared") << "0" << false;
    }

    void aMarkAnEarlierVersionLeftCountsUntilCleared()
    {
        QFETCH(QString, earlier);
        QFETCH(bool, set);
        TestDirs dirs;
        const QString global = dirs.globalIni();
        db_set_g("CONF", "company", "Acme, Inc.");
        QVERIFY(DiskAfterFrame::written(10000));
        {
            QSettings before(global, QSettings::IniFormat);
            before.setValue("PLC/profile_partial", earlier);
        }
        QCOMPARE(partial_mark(), set);
        save_partial_mark(true);
        QVERIFY(partial_mark());
        save_partial_mark(false);
        QVERIFY(!partial_mark());
        QVERIFY(DiskAfterFrame::written(10000));
        QVERIFY(!ini_has(global, "PLC", "profile_partial"));
        QCOMPARE(ini_value_anew(global, "CONF", "company"), QString("Acme, Inc."));
        QCOMPARE(mark_file_text(), QByteArray("partial=0\n"));
    }

    // A settings file that begins with a UTF-8 byte order mark (a Windows editor's): read as the
    // settings class reads it, its first group's keys too, and so changed.
    void aFileBeginningWithAByteOrderMarkIsReadAsTheSettingsClassReadsIt_data()
    {
        QTest::addColumn<QString>("value");   // DD12010's new value; "" to remove it
        QTest::newRow("a key of its first group removed") << "";
        QTest::newRow("a key of its first group set") << "130";
    }

    void aFileBeginningWithAByteOrderMarkIsReadAsTheSettingsClassReadsIt()
    {
        QFETCH(QString, value);
        TestDirs dirs;
        const QString profile = dirs.profileIni("VedaRid");
        QVERIFY(QDir().mkpath(QFileInfo(profile).absolutePath()));
        {
            QFile f(profile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\xEF\xBB\xBF[PLC]\nDD12010=110\nDD12011=120\n\n[P7]\nnote=x\n");
        }
        QCOMPARE(db_peek("PLC", "DD12010", ""), QString("110"));
        QCOMPARE(db_get_keys("PLC"), (QStringList{"DD12010", "DD12011"}));
        if (value.isEmpty())
            db_remove("PLC", "DD12010");
        else
            db_set("PLC", "DD12010", value);
        QVERIFY(DiskAfterFrame::written(10000));
        QCOMPARE(ini_value_anew(profile, "PLC", "DD12010"), value);
        QCOMPARE(ini_has(profile, "PLC", "DD12010"), !value.isEmpty());
        QCOMPARE(db_peek("PLC", "DD12010", ""), value);
        QCOMPARE(ini_value_anew(profile, "PLC", "DD12011"), QString("120"));
        QCOMPARE(ini_value_anew(profile, "P7", "note"), QString("x"));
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
        const UnwritableDataFolder unwritable(dirs);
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
            critical = criticalTexts(log);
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

    // A file is said each time it goes from saved to refused, and not again on each try while it
    // stays refused: refused (said), saved once the disk is back, refused again and changed: said
    // again, and the change on disk once the disk is back.
    void aFileIsSaidEachTimeItGoesFromSavedToRefused()
    {
        const ProfileAt100 at;
        const QString &profile = at.profile;
        const QString &folder = at.folder;
        const Said said;
        LogBuffer log;
        {
            RefusingFolder full(folder);
            if (!full.refuses())
                QSKIP("this file system lets no folder refuse new files");
            db_set("PLC", "DD12010", "110");
            QTRY_COMPARE(said.texts, QStringList{refusalOf(profile)});
        }
        db_set("P7", "note", "a, b");
        QCOMPARE(ini_value_anew(profile, "PLC", "DD12010"), QString("110"));
        QCOMPARE(ini_value_anew(profile, "P7", "note"), QString("a, b"));
        {
            RefusingFolder full(folder);
            set_slow_create(0, folder.toStdString());   // each try there counted
            const auto uncounted = qScopeGuard([] { set_slow_create(0, std::string()); });
            db_set("PLC", "DD12010", "120");
            QTRY_COMPARE(said.texts, (QStringList{refusalOf(profile), refusalOf(profile)}));
            // Tried again and again meanwhile (a try makes two to four files there), each try said
            // (if at all) before the next begins: not said again.
            QVERIFY2(QTest::qWaitFor([] { return creates_begun() >= 14; }, 20000), qPrintable(QString::number(creates_begun())));
            QCOMPARE(criticalTexts(log), (QStringList{refusalOf(profile), refusalOf(profile)}));
            QCOMPARE(ini_value_anew(profile, "PLC", "DD12010"), QString("110"));
        }
        QVERIFY2(comesToHold(profile, "120"), qPrintable("the file holds " + ini_value_anew(profile, "PLC", "DD12010")));
        QCOMPARE(criticalTexts(log), (QStringList{refusalOf(profile), refusalOf(profile)}));
        QCOMPARE(said.texts, (QStringList{refusalOf(profile), refusalOf(profile)}));
    }

    // With the writer running: a save the disk refused (its folder takes no new file) is on disk
    // within a few seconds of the disk taking files again, with nothing else saved; and a save
    // made after it is never written over by it: it stays in front, also of one made while its
    // write was being refused (every new file there slowed).
    void aRefusedSaveIsOnDiskSoonAfterTheDiskIsBackNeverOverALaterOne_data()
    {
        QTest::addColumn<QString>("later");   // when a later save comes: "", "during" or "after" the refusal
        QTest::addColumn<QString>("held");    // what the file holds once the disk is back
        QTest::newRow("nothing saved after it") << "" << "110";
        QTest::newRow("a later save while its write is being refused") << "during" << "120";
        QTest::newRow("a later save once it was refused") << "after" << "120";
    }

    void aRefusedSaveIsOnDiskSoonAfterTheDiskIsBackNeverOverALaterOne()
    {
        QFETCH(QString, later);
        QFETCH(QString, held);
        const ProfileAt100 at;
        const QString &profile = at.profile;
        const QString &folder = at.folder;
        const Said said;
        {
            RefusingFolder full(folder);
            if (!full.refuses())
                QSKIP("this file system lets no folder refuse new files");
            set_slow_create(later == "during" ? 500 : 0, folder.toStdString());
            const auto fast = qScopeGuard([] { set_slow_create(0, std::string()); });
            db_set("PLC", "DD12010", "110");
            if (later == "during")
                QVERIFY(QTest::qWaitFor([] { return creates_under_way() > 0; }, 10000));
            else
                QTRY_COMPARE(said.texts, QStringList{refusalOf(profile)});
            if (!later.isEmpty())
                db_set("PLC", "DD12010", "120");
            QVERIFY(DiskAfterFrame::written(20000));
            QTRY_COMPARE(said.texts, QStringList{refusalOf(profile)});
            QCOMPARE(ini_value_anew(profile, "PLC", "DD12010"), QString("100"));
        }
        QVERIFY2(comesToHold(profile, held), qPrintable("the file holds " + ini_value_anew(profile, "PLC", "DD12010")));
        QCOMPARE(db_peek("PLC", "DD12010", ""), held);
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
