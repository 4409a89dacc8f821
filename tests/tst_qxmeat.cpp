// The profile object: name, mode, the stored service configuration and the profile switch.
#include "app/globals.h"
#include "fixtures/curl_handle.h"
#include "app/profile_hold.h"
#include "app/qxmeat.h"
#include "app/settings_store.h"
#include "fixtures/log_buffer.h"
#include "fixtures/prog_service.h"
#include "fixtures/test_env.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {
// Contact asks for this path, so the slots store the made answers under it.
const char *const kConfPath = "/api/v1/json/device/conf";

// Every settings file below the data folder, relative to it.
QStringList ini_files(const QString &root)
{
    QStringList files;
    QDirIterator it(root, {"*.ini"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // The iterator gives files in no fixed order; sorted, the list can be compared with a literal
    // one.
    files.sort();
    return files;
}
}

// Slots that touch settings begin with a TestDirs of their own and count on the profile being
// "VedaRid" with mode "S4" until they store something else. Most checks come in two kinds: what
// the_meat answers from memory, and what ini_value or a fresh QxMeat finds in the files. Both are
// needed, since the object keeps what it has loaded and the two can differ.
class TstQxMeat : public QObject
{
    Q_OBJECT

    CurlHandle curl;

private slots:
    void initTestCase()
    {
        QVERIFY(the_curl);
    }

    // Setting the current name again must not announce a change. A new name is announced once and
    // stored in the global settings file, not in a profile's own, because it decides which profile
    // is opened next time.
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

    // The mode is written and announced only once the object has loaded it. With S1 stored,
    // setMode("S4") on a fresh object changes only what getMode returns; the file keeps S1 and a
    // second fresh object reads S1 again. That read is the load, so the next setMode("S4") reaches
    // the file and is announced.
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
        // This call does more than check: it loads the mode, without which the setMode below would
        // again change only the cache.
        QCOMPARE(the_meat->getMode(), QString("S1"));
        // Once loaded, a change is written to the current profile and announced.
        QSignalSpy loadedChanged(the_meat, &QxMeat::modeChanged);
        the_meat->setMode("S4");
        QCOMPARE(loadedChanged.count(), 1);
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "CONF", "Mode"), QString("S4"));
    }

    // The mode and the configuration are the profile's own: a switch brings the new profile's,
    // and announces the mode when it differs.
    void switchBringsTheProfilesModeAndConfiguration()
    {
        TestDirs dirs;
        // db_set writes to the profile that is current, here "VedaRid", so these two values belong
        // to it and must not show up after the switch.
        db_set("CONF", "Mode", "S1");
        db_set("P7", "chip", "X42");
        // Loads mode and configuration before the switch, so that the compares after it would
        // notice values kept from the old profile.
        QCOMPARE(the_meat->getMode(), QString("S1"));
        QCOMPARE(the_meat->conf().keys(), QStringList{"chip"});
        // The other profile's file is written directly, without the_meat, which would have to
        // switch to it first. sync() puts the values on disk before setMeat reads them.
        QSettings other(dirs.profileIni("Other"), QSettings::IniFormat);
        other.setValue("CONF/Mode", "S4");
        other.setValue("P7/rev", "3");
        other.sync();
        QSignalSpy modeChanged(the_meat, &QxMeat::modeChanged);
        the_meat->setMeat("Other");
        QCOMPARE(the_meat->getMode(), QString("S4"));
        QCOMPARE(the_meat->conf().keys(), QStringList{"rev"});
        QCOMPARE(modeChanged.count(), 1);
        the_meat->setMeat("VedaRid");
        QCOMPARE(the_meat->getMode(), QString("S1"));
        QCOMPARE(the_meat->conf().keys(), QStringList{"chip"});
        QCOMPARE(modeChanged.count(), 2);
    }

    // The configuration is read from the file at the first call and kept. A key stored behind the
    // object's back, "gamma" here, is not seen by conf(), so code that changes the stored group
    // cannot count on conf() following.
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

    // The p7 column holds the keys expected in the profile file, in sorted order because both
    // allKeys() and the map's keys() are compared with it as they come.
    void contact_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("meat");
        QTest::addColumn<QStringList>("p7");
        // "name" and "mode" act on the object and are also stored as ordinary keys of the
        // configuration, so all four keys are expected.
        QTest::newRow("mode and name") << QByteArray(R"({"name":"Job9","mode":"S1","chip":"X42","rev":3})")
                                       << "S1" << "Job9" << QStringList{"chip", "mode", "name", "rev"};
        QTest::newRow("neither") << QByteArray(R"({"chip":"X42"})") << "S4" << "VedaRid" << QStringList{"chip"};
        // An answer that is no object counts as a contact with an empty configuration: the old
        // keys go, name and mode stay, and no error is raised.
        QTest::newRow("not an object") << QByteArray("[1,2]") << "S4" << "VedaRid" << QStringList();
        // QSettings reads a slash as a group separator, so "a/b/c" is stored in nested groups and
        // has to come back as one key.
        QTest::newRow("keys with a slash") << QByteArray(R"({"chip":"X42","opt/level":"2","a/b/c":"3"})") << "S4"
                                           << "VedaRid" << QStringList{"a/b/c", "chip", "opt/level"};
    }

    // Runs one contact and follows its answer into the object, the global file and the profile
    // file. In the first row mode S1 and all four keys go to "VedaRid", and only then does "Job9"
    // become the current profile.
    void contact()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, mode);
        QFETCH(QString, meat);
        QFETCH(QStringList, p7);
        TestDirs dirs;
        db_set("P7", "stale", "old");
        // "stale" is now both a key and the group around "deep", so a clean-up that removed only
        // plain keys, or only groups, would leave one of them behind.
        db_set("P7", "stale/deep", "old"); // as an earlier contact's "stale/deep" was stored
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
        // The configuration and the mode land in the profile that was current when the contact
        // began; every key an earlier contact stored is gone.
        QSettings old(dirs.profileIni("VedaRid"), QSettings::IniFormat);
        // allKeys() also lists keys inside nested groups, as "opt/level", which childKeys() would
        // leave out.
        old.beginGroup("P7");
        QCOMPARE(old.allKeys(), p7);
        QCOMPARE(ini_value(dirs.profileIni("VedaRid"), "CONF", "Mode"), mode);
        // The mode from the answer must not have been written to the profile it switched to.
        if (meat != "VedaRid")
            QVERIFY(!ini_has(dirs.profileIni(meat), "CONF", "Mode"));
        QCOMPARE(the_meat->conf().keys(), p7);
        // A restarted object opens the profile named in the global file. Only when the name has
        // stayed the same is that the profile whose stored keys were checked above.
        if (meat == "VedaRid") {
            QxMeat restarted; // reads the stored configuration back
            QCOMPARE(restarted.conf().keys(), p7);
        }
        if (p7.contains("rev"))
            QCOMPARE(the_meat->conf().value("rev").toString(), QString()); // a number is no text
    }

    // While the profile is written to the PLC a switch of the profile or its mode, and Contact's
    // answer that would make one, are refused and said, and change nothing: the profile, its
    // mode, its stored configuration, the settings files, and the claims (a switch and a write
    // are taken as before once the write has ended).
    void refusedWhileTheProfileIsWritten_data()
    {
        // Each row fills one of the first three columns, and the slot skips the steps whose column
        // is empty, so a row tries one way of switching and expects one message.
        QTest::addColumn<QString>("meat");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("said");
        const QString contact = "The programming service's answer was not taken: the profile cannot be switched "
                                "while Start writes it to the PLC. Press Contact again once Start has ended.";
        QTest::newRow("profile") << "Beta" << "" << QByteArray()
                                 << "Profile not switched to \"Beta\": the profile cannot be switched while Start "
                                    "writes it to the PLC.";
        QTest::newRow("mode") << "" << "S1" << QByteArray()
                              << "Mode not switched to S1: the mode cannot be switched while Start writes the "
                                 "profile to the PLC.";
        QTest::newRow("Contact: another profile and mode")
            << "" << "" << QByteArray(R"({"name":"Beta","mode":"S1","chip":"Y7"})") << contact;
        QTest::newRow("Contact: another mode") << "" << "" << QByteArray(R"({"mode":"S1","chip":"Y7"})") << contact;
        // The mode equals the current one here, so the different name alone must be enough to
        // refuse the whole answer, "chip" included.
        QTest::newRow("Contact: another profile, the same mode")
            << "" << "" << QByteArray(R"({"name":"Beta","mode":"S4","chip":"Y7"})") << contact;
        QTest::newRow("Contact: another profile, no mode")
            << "" << "" << QByteArray(R"({"name":"Beta","chip":"Y7"})") << contact;
    }

    void refusedWhileTheProfileIsWritten()
    {
        QFETCH(QString, meat);
        QFETCH(QString, mode);
        QFETCH(QByteArray, answer);
        QFETCH(QString, said);
        TestDirs dirs;
        // The stored values are all put in place before the hold is taken, and they differ from
        // those in the answers: "chip" is X42 here and Y7 there, so an answer that was partly
        // taken would show.
        db_set("CONF", "Mode", "S4");
        db_set("P7", "chip", "X42");
        db_set("P7", "opt/level", "2");
        const QVariantMap stored{{"chip", "X42"}, {"opt/level", "2"}};
        // Loaded, as a write to the PLC loads them.
        QCOMPARE(the_meat->getMeat(), QString("VedaRid"));
        QCOMPARE(the_meat->getMode(), QString("S4"));
        QCOMPARE(the_meat->conf(), stored);
        // "Beta" gets a mode and a configuration of its own, so a switch that went through in part
        // would change what getMode or conf() returns and not only the name.
        QSettings beta(dirs.profileIni("Beta"), QSettings::IniFormat);
        beta.setValue("CONF/Mode", "S1");
        beta.setValue("P7/rev", "3");
        beta.sync();
        // Maps each settings file to its bytes. A file that cannot be opened gets a text of its
        // own, so it cannot pass for an empty one, and a file added or removed changes the map as
        // well.
        const auto files = [&dirs] {
            QMap<QString, QByteArray> contents;
            for (const QString &file : ini_files(dirs.path())) {
                QFile f(QDir(dirs.path()).filePath(file));
                contents.insert(file, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable"));
            }
            return contents;
        };
        // Taken after all set-up writes and after the first load, so any difference later comes
        // from the refused calls.
        const QMap<QString, QByteArray> before = files();
        ProgService service;
        QVERIFY(service.start());
        service.setReply(kConfPath, 200, answer);

        QSignalSpy raised(the_meat, &QxMeat::messageRaised);
        QSignalSpy meatChanged(the_meat, &QxMeat::meatChanged);
        QSignalSpy modeChanged(the_meat, &QxMeat::modeChanged);
        QSignalSpy reloaded(the_meat, &QxMeat::reloaded);
        // Takes the claim that Start holds while it writes to the PLC; the calls up to end_write()
        // run under it.
        QVERIFY(profile_hold().begin_write_now());
        if (!meat.isEmpty())
            the_meat->setMeat(meat);
        if (!mode.isEmpty())
            the_meat->setMode(mode);
        if (!answer.isEmpty())
            the_meat->handleContact();
        // The claim is given back before the first compare, since a failing compare leaves the
        // slot and would keep it for the slots after this one.
        profile_hold().end_write();

        QStringList texts;
        for (const QList<QVariant> &message : raised)
            texts << message.first().toString();
        // Comparing the whole list also checks the number of messages: a refusal said twice, or a
        // second one for the mode in the same answer, fails here.
        QCOMPARE(texts, QStringList{said});
        QCOMPARE(the_meat->getMeat(), QString("VedaRid"));
        QCOMPARE(the_meat->getMode(), QString("S4"));
        QCOMPARE(the_meat->conf(), stored);
        // Counts cannot be negative, so a sum of 0 means that none of the three signals came. A
        // refused answer thus differs from a failed contact, which does emit reloaded once.
        QCOMPARE(meatChanged.count() + modeChanged.count() + reloaded.count(), 0);
        QCOMPARE(files(), before);
        QxMeat restarted;   // reads the stored configuration back
        QCOMPARE(restarted.conf(), stored);
        // No claim left behind or ended twice.
        QVERIFY(profile_hold().begin_write_now());
        profile_hold().end_write();
        // The switch claim is tried after the write claim was given back, as one cannot be
        // expected while the other is held.
        QVERIFY(profile_hold().claim_switch());
        profile_hold().end_switch();
    }

    // The service's keys go through the profile file and a restart unchanged, or are refused:
    // the file would change the shape of some ("/lead" into "lead") or drop them (an empty key).
    // Each refused key is named once in the log and is not part of the configuration either.
    void configurationKeysKeptOrRefused_data()
    {
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("leading slash") << QStringList{"chip"} << QStringList{"/lead"};
        QTest::newRow("trailing slash") << QStringList() << QStringList{"trail/"};
        // QSettings folds repeated slashes into one, so "x//y" would land on the key "x/y" and one
        // value would overwrite the other. Only the key that keeps its shape is taken.
        QTest::newRow("double slash beside its single") << QStringList{"x/y"} << QStringList{"x//y"};
        QTest::newRow("slash alone") << QStringList() << QStringList{"/"};
        QTest::newRow("empty key") << QStringList{"chip"} << QStringList{""};
        // These keys look like parts of the ini syntax (comment sign, escape, section, separator)
        // but survive QSettings' own escaping. "a", "a/b" and "a/b/c" together show that a key may
        // also be the group of other keys.
        QTest::newRow("shapes the file keeps")
            << QStringList{" lead", "#hash", "%U0041", "General", "[section]", "a", "a/b", "a/b/c", "back\\slash",
                           "per%cent", "semi;colon=eq", "spa ce", QString::fromUtf8("\xc3\xbcn\xc3\xaf\xe4\xb8\xad")}
            << QStringList();
    }

    // Sends kept and refused keys in one answer, then compares the configuration in memory with
    // the one a fresh object reads from the file. A refused key must not keep the others from
    // being taken.
    void configurationKeysKeptOrRefused()
    {
        QFETCH(QStringList, kept);
        QFETCH(QStringList, refused);
        QJsonObject answer;
        // Each value names its key, so a value stored under the wrong key is found by the compare
        // further down.
        for (const QString &key : kept + refused)
            answer.insert(key, "value of " + key);
        TestDirs dirs;
        ProgService service;
        QVERIFY(service.start());
        service.setReply(kConfPath, 200, QJsonDocument(answer).toJson());
        QList<QByteArray> lines;
        {
            // The log is captured only around the contact, so lines from the restarted object
            // below are not counted.
            LogBuffer log;
            the_meat->handleContact();
            lines = log.lines();
        }
        QStringList taken = the_meat->conf().keys();
        taken.sort();
        kept.sort();
        QCOMPARE(taken, kept);
        QxMeat restarted;   // reads the file back
        QCOMPARE(restarted.conf(), the_meat->conf());
        for (const QString &key : kept)
            QCOMPARE(restarted.conf().value(key).toString(), "value of " + key);
        for (const QString &key : refused) {
            const QByteArray named = "Configuration key \"" + key.toUtf8() + "\" refused";
            int times = 0;
            // Adds 1 for each line that both names the key and is a warning. The sum must be
            // exactly 1, so a key reported twice fails as well as one passed over in silence.
            for (const QByteArray &line : lines)
                times += line.contains(named) && line.contains(" Warning, ");
            QVERIFY2(times == 1, named.constData());
        }
        // QSettings warns by itself when it is given an empty key. No such line may appear, so a
        // refused key must be dropped before it gets to QSettings.
        for (const QByteArray &line : lines)
            QVERIFY2(!line.contains("QSettings"), line.constData());
    }

    // A value with a lone surrogate has no UTF-8 form (written out or shown, the surrogate reads
    // "?"): it is refused as a key the file cannot keep is, named once in the log and part of
    // neither the file nor the configuration.
    void configurationValuesKeptOrRefused_data()
    {
        // The raw string literals keep the backslashes, so the escapes reach the JSON parser as
        // text and are resolved there, not by the compiler.
        QTest::addColumn<QByteArray>("value");   // as the service writes it in its JSON text
        QTest::addColumn<bool>("kept");
        QTest::newRow("lone high surrogate") << QByteArray(R"(x\ud800y)") << false;
        QTest::newRow("lone low surrogate at the end") << QByteArray(R"(x\udc00)") << false;
        // Both halves are present but in the wrong order. Only a high surrogate directly followed
        // by a low one makes a character.
        QTest::newRow("swapped surrogates") << QByteArray(R"(\ude00\ud83d)") << false;
        QTest::newRow("surrogate pair") << QByteArray(R"(x\ud83d\ude00y)") << true;
        QTest::newRow("escaped controls") << QByteArray(R"(a\tb\u0001)") << true;
    }

    // Puts the value between the quotes of "chip" and sends "rev" beside it, to show that one
    // refused value does not cost the rest of the answer: the configuration is then {"rev": "3"}
    // alone.
    void configurationValuesKeptOrRefused()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, kept);
        TestDirs dirs;
        ProgService service;
        QVERIFY(service.start());
        service.setReply(kConfPath, 200, R"({"chip":")" + value + R"(","rev":"3"})");
        QList<QByteArray> lines;
        QSignalSpy errors(the_meat, &QxMeat::errorFound);
        {
            LogBuffer log;
            the_meat->handleContact();
            lines = log.lines();
        }
        QCOMPARE(errors.count(), 0);
        // The expected text is found by parsing the same JSON escape, so the row does not have to
        // spell out the resolved characters.
        const QString sent = QJsonDocument::fromJson(R"({"v":")" + value + R"("})").object().value("v").toString();
        const QVariantMap expected = kept ? QVariantMap{{"chip", sent}, {"rev", "3"}} : QVariantMap{{"rev", "3"}};
        QCOMPARE(the_meat->conf(), expected);
        QxMeat restarted;   // reads the file back
        QCOMPARE(restarted.conf(), expected);
        int times = 0;
        for (const QByteArray &line : lines)
            times += line.contains("Configuration key \"chip\" refused") && line.contains(" Warning, ");
        QCOMPARE(times, kept ? 0 : 1);
    }

    // A service that is down and one whose answer is larger than a request takes: both fail
    // the contact the same way.
    void contactFails_data()
    {
        QTest::addColumn<bool>("serviceUp");
        QTest::newRow("service down") << false;
        QTest::newRow("answer over the cap") << true;
    }

    // A failed contact still ends with reloaded, and it leaves no configuration: the stored
    // "stale" key is gone from memory and from the file. Name and mode stay as they were.
    void contactFails()
    {
        QFETCH(bool, serviceUp);
        TestDirs dirs;
        db_set("P7", "stale", "old");
        ProgService service;
        if (serviceUp) {
            QVERIFY(service.start());
            // 2 << 20 is 2097152 bytes, twice the 1048576 that a request takes.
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

    // A name is taken only where it names a folder of its own inside the settings folder, on
    // Linux and on Windows alike.
    void profileNames_data()
    {
        // Two limits work side by side: at most 100 characters and at most 255 bytes in UTF-8. The
        // reserved names are refused in any case and with any extension, but only as a whole name
        // before the first dot, so "CONSOLE" and "COM10" pass.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "Job7" << true;
        QTest::newRow("blank inside") << "Board rev 2" << true;
        QTest::newRow("non-ASCII") << "Prüfung" << true;
        QTest::newRow("leading dot") << ".hidden" << true;
        QTest::newRow("dot inside") << "v1.2" << true;
        QTest::newRow("ampersand") << "A&B" << true;
        QTest::newRow("100 characters") << QString(100, 'n') << true;
        QTest::newRow("device name inside") << "CONSOLE" << true;
        QTest::newRow("COM10") << "COM10" << true;
        QTest::newRow("CONIN without dollar") << "CONIN" << true;
        QTest::newRow("COM, superscript four") << QString("COM\u2074") << true;
        QTest::newRow("surrogate pair") << QString("Job\U0001F600") << true;
        QTest::newRow("settings file with more") << "settings.ini.bak" << true;
        QTest::newRow("lock with more") << "mem.lock.old" << true;
        // A file name takes at most 255 bytes, counted in UTF-8.
        QTest::newRow("100 accented, 200 bytes") << QString(100, QChar(0xe9)) << true;
        // Each of these characters takes 3 bytes: 85 of them make 255 and just fit, while 86 make
        // 258. Both are below 100 characters, so only the byte limit decides.
        QTest::newRow("85 CJK, 255 bytes") << QString(85, QChar(0x5b57)) << true;
        // An emoji is one character of 4 bytes but two QChars. The 63 here are 126 QChars and are
        // accepted, so the limit of 100 cannot be a plain count of QChars.
        QTest::newRow("63 emoji, 252 bytes") << QString("\U0001F600").repeated(63) << true;
        QTest::newRow("100 CJK, 300 bytes") << QString(100, QChar(0x4e2d)) << false;
        QTest::newRow("86 CJK, 258 bytes") << QString(86, QChar(0x5b57)) << false;
        QTest::newRow("64 emoji, 256 bytes") << QString("\U0001F600").repeated(64) << false;

        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("climbs") << "../../escaped" << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("absolute") << "/tmp/escaped" << false;
        // Built from parts because a C string literal would end at the NUL and the row would test
        // the name "a".
        QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << false;
        QTest::newRow("CR") << "a\rb" << false;
        QTest::newRow("LF") << "a\nb" << false;
        QTest::newRow("tab") << "a\tb" << false;
        QTest::newRow("DEL") << "a\x7f" << false;
        QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b" << false;
        QTest::newRow("drive") << "C:" << false;
        QTest::newRow("colon") << "a:b" << false;
        QTest::newRow("101 characters") << QString(101, 'n') << false;
        QTest::newRow("300 characters") << QString(300, 'n') << false;
        QTest::newRow("leading space") << " Job" << false;
        QTest::newRow("trailing space") << "Job " << false;
        QTest::newRow("trailing dot") << "Job." << false;
        QTest::newRow("settings file") << "settings.ini" << false;
        QTest::newRow("settings file, capitals") << "SETTINGS.INI" << false;
        QTest::newRow("settings file, mixed") << "Settings.Ini" << false;
        // The program's own files beside the profile folders.
        QTest::newRow("single-instance lock") << "mem.lock" << false;
        QTest::newRow("single-instance lock, capitals") << "MEM.LOCK" << false;
        QTest::newRow("settings file's lock") << "settings.ini.lock" << false;
        QTest::newRow("partial-profile mark's file") << "partial-profile.mark" << false;
        QTest::newRow("CON") << "CON" << false;
        QTest::newRow("con") << "con" << false;
        QTest::newRow("Nul") << "Nul" << false;
        QTest::newRow("PRN with extension") << "PRN.txt" << false;
        // The part before the first dot decides, not the part before the last one, which would be
        // "aux.tar".
        QTest::newRow("aux with two") << "aux.tar.gz" << false;
        QTest::newRow("COM1") << "COM1" << false;
        QTest::newRow("com9 with extension") << "com9.log" << false;
        QTest::newRow("LPT1") << "LPT1" << false;
        QTest::newRow("lpt9") << "lpt9" << false;
        // The blank before the dot does not turn it into another name: without it the part in
        // front is the device name.
        QTest::newRow("device, blank before extension") << "NUL .txt" << false;
        QTest::newRow("markup and colon") << "<img src=x>:" << false;
        QTest::newRow("COM0") << "COM0" << false;
        QTest::newRow("lpt0 with extension") << "lpt0.txt" << false;
        QTest::newRow("COM superscript one") << QString("COM\u00b9") << false;
        QTest::newRow("com superscript two") << QString("com\u00b2.log") << false;
        QTest::newRow("LPT superscript three") << QString("LPT\u00b3") << false;
        QTest::newRow("CONIN$") << "CONIN$" << false;
        QTest::newRow("conout$ with extension") << "conout$.txt" << false;
        QTest::newRow("CON with extension") << "CON.txt" << false;
        // Characters that Windows does not allow in file names, each put in the middle so that no
        // rule about the ends of a name can be what refuses it.
        for (const char c : {'<', '>', '"', '|', '?', '*'})
            QTest::addRow("character %c", c) << QString("a%1b").arg(QChar(c)) << false;
        QTest::newRow("right-to-left override") << QString("abc\u202egnp.exe") << false;
        QTest::newRow("zero width space") << QString("Job\u200b7") << false;
        QTest::newRow("byte order mark") << QChar(0xfeff) + QString("Job") << false; // QString("\ufeff...") drops it
        // A surrogate without its partner cannot be written in UTF-8, so such a name could not be
        // turned into a folder name and back unchanged.
        QTest::newRow("lone high surrogate") << QString("Job") + QChar(0xd800) << false;
        QTest::newRow("lone low surrogate") << QChar(0xdc00) + QString("Job") << false;
        QTest::newRow("swapped surrogates") << QString("a") + QChar(0xde00) + QChar(0xd83d) << false;
    }

    // Sets the name, then stores a value to see which folder it lands in. An accepted name gets
    // its own settings file; a refused one raises one error, changes nothing and leaves the old
    // profile in use.
    void profileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        TestDirs dirs;
        QCOMPARE(the_meat->getMeat(), QString("VedaRid"));
        QSignalSpy errors(the_meat, &QxMeat::errorFound);
        QSignalSpy changed(the_meat, &QxMeat::meatChanged);
        if (!accepted)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Refused profile name "));
        the_meat->setMeat(name);
        // db_set writes to the current profile, so this makes the name show on disk: in its own
        // folder if it was taken, in that of "VedaRid" if not.
        db_set("PLC", "DD00500", "1");
        if (accepted) {
            QCOMPARE(errors.count(), 0);
            QCOMPARE(changed.count(), 1);
            QCOMPARE(the_meat->getMeat(), name);
            QCOMPARE(ini_value(dirs.profileIni(name), "PLC", "DD00500"), QString("1"));
            return;
        }
        QCOMPARE(errors.count(), 1);
        const QString text = errors.first().first().toString();
        QVERIFY(text.startsWith("Refused profile name \""));
        // Shown as it is, the name could break the line or turn the text around; the list it is
        // shown in is plain text, so markup stays as typed.
        for (const QChar c : text)
            QVERIFY2(c.category() != QChar::Other_Control && c.category() != QChar::Other_Format
                         && c != QChar(0x2028),
                     qPrintable(text));
        // No lone surrogate: the text goes through UTF-8 unchanged (an emoji's pair does).
        QCOMPARE(QString::fromUtf8(text.toUtf8()), text);
        QVERIFY2(!text.contains("&lt;") && !text.contains("&gt;"), qPrintable(text));
        // Checks that the markup is shown as typed. For "<img src=x>:" the part looked for is
        // "<img src=x>". For "a<b" there is no ">", so indexOf gives -1, the part is empty and the
        // check holds by itself.
        if (name.contains('<'))
            QVERIFY2(text.contains(name.left(name.indexOf('>') + 1)), qPrintable(text));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(the_meat->getMeat(), QString("VedaRid"));
        // The whole list is compared, so a folder or file that a refused name created anywhere
        // below the test folder would show as an extra entry.
        QCOMPARE(ini_files(dirs.path()), (QStringList{"vantora-kr71/VedaRid/settings.ini", "vantora-kr71/settings.ini"}));
    }

    // A name carrying a line feed and a whole log line after it stays on one line of the log.
    void forgedLogLineStaysOneLine()
    {
        TestDirs dirs;
        QCOMPARE(the_meat->getMeat(), QString("VedaRid"));
        // The part after the line feed has the form of a log line. Written out unescaped, it would
        // look like a critical message of the program itself.
        const QString forged = "Job\n12:00:00.000 Critical, main.cpp, 1, default -> <b>forged</b>";
        QList<QByteArray> lines;
        QSignalSpy errors(the_meat, &QxMeat::errorFound);
        {
            LogBuffer log;
            the_meat->setMeat(forged);
            lines = log.lines();
        }
        QVERIFY(!lines.isEmpty());
        // Each captured line must begin with a time and a level, so the rest of a broken line is
        // found even when it does not look like a log line.
        const QRegularExpression lineStart("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} (Debug|Info|Warning|Critical|Fatal), ");
        QList<QByteArray> refusals;
        for (const QByteArray &line : lines) {
            QVERIFY2(lineStart.match(QString::fromUtf8(line)).hasMatch(), line.constData());
            // The forged text passes the pattern above, so it needs a check of its own: its time
            // must not stand at the start of a line.
            QVERIFY2(!line.startsWith("12:00:00.000"), line.constData());
            if (line.contains("Refused profile name"))
                refusals << line;
        }
        // The log escapes both the line feed and the markup, while the text for the screen escapes
        // only the line feed. The reason given names the slash because the "</b>" in the name
        // contains one.
        const QString logged = "Refused profile name \"Job\\n12:00:00.000 Critical, main.cpp, 1, default -&gt; "
                               "&lt;b&gt;forged&lt;/b&gt;\": a profile name must not contain \"/\" or \"\\\".";
        QCOMPARE(refusals.size(), 1);
        QVERIFY2(refusals.first().contains(" Warning, ") && refusals.first().endsWith(logged.toUtf8()),
                 refusals.first().constData());
        // The screen's list shows plain text: the line break escaped, the markup as it came.
        const QString shown = "Refused profile name \"Job\\n12:00:00.000 Critical, main.cpp, 1, default -> "
                              "<b>forged</b>\": a profile name must not contain \"/\" or \"\\\".";
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), shown);
    }

    // A refused name does not make the contact fail: the error is raised once, the current profile
    // stays, and the mode from the same answer is still taken.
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
        // Written straight into the global file, so the check in setMeat never sees it. The name
        // has to be checked again when a fresh object loads it, or a changed file could lead
        // outside the settings folder.
        db_set_g("CONF", "Meat", "../../escaped");
        the_meat = new QxMeat();
        QCOMPARE(the_meat->getMeat(), QString("VedaRid"));
    }

    // The text goes out in capitals through the signal, and the signal is the only result looked
    // at; no settings are involved, so the slot needs no TestDirs.
    void submitTextField()
    {
        QSignalSpy spy(the_meat, &QxMeat::setTextField);
        the_meat->handleSubmitTextField("abc123x");
        QCOMPARE(spy.count(), 1);
        // The signal's argument is itself a QVariant, which the spy wraps in another one, so it is
        // unpacked before it is read as text.
        QCOMPARE(spy.first().first().value<QVariant>().toString(), QString("ABC123X"));
    }
};

// Runs with a QCoreApplication: the profile object and its signals need no window system, so the
// test also runs on a machine without a display.
QTEST_GUILESS_MAIN(TstQxMeat)
#include "tst_qxmeat.moc"
