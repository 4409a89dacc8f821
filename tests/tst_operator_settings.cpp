// The Settings tab: the saved port, and the profile: the profiles offered, switching, and a new
// name asked about first.
#include "fixtures/operator_screen.h"

#include "app/disk_after.h"
#include "app/globals.h"
#include "app/qxmeat.h"
#include "app/qxwitchdoctor.h"
#include "app/settings_store.h"
#include "fixtures/refusing_folder.h"
#include "fixtures/screen_app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

class TstOperatorSettings : public OperatorScreenSuite
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpOpenScreen(true); }

    // The profiles offered are the profile folders, those made later too.
    void profileListShowsTheProfiles()
    {
        for (const char *name : {"Alpha", "Beta"}) {
            QVERIFY(QDir().mkpath(profilesFolder() + "/" + name));
            QFile ini(profilesFolder() + "/" + name + "/settings.ini");
            QVERIFY(ini.open(QIODevice::WriteOnly));
        }
        QTRY_VERIFY2(listedProfiles().contains("Alpha") && listedProfiles().contains("Beta"),
                     qPrintable(listedProfiles().join(", ")));
        QVERIFY(!listedProfiles().contains("settings.ini"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A long saved port is cut with an ellipsis at its frame's edge, not by the frame, and shows
    // whole while the pointer rests on it.
    void aLongSavedPortIsCutAndWholeOnHover()
    {
        TabShown shown(named("tabs"), settingsTab);
        const QString port = the_wd->getSerialPort();
        const QString typed = "/dev/serial/by-id/usb-A-long-adapter-name-of-the-PLC-cable-" + QString(80, 'x') + "-port0";
        typeInto("portField", typed);
        mouseOn("savePort");
        QQuickItem *saved = item("savedPort");
        QVERIFY(saved);
        QTRY_COMPARE(saved->property("text").toString(), "saved setting: " + typed);
        QTRY_VERIFY(saved->property("truncated").toBool());
        QQuickItem *frame = saved->parentItem();
        while (frame && !frame->inherits("QQuickGroupBox"))
            frame = frame->parentItem();
        QVERIFY(frame);
        const QRectF drawn = saved->mapRectToScene(QRectF(0, 0, saved->width(), saved->height()));
        const QRectF inside = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
        QVERIFY2(inside.contains(drawn), qPrintable(QStringLiteral("drawn %1..%2, the frame %3..%4")
                                                        .arg(drawn.left()).arg(drawn.right())
                                                        .arg(inside.left()).arg(inside.right())));
        QTest::mouseMove(window(), seenCentre(saved));
        QTRY_VERIFY(saved->property("showsWhole").toBool());
        QTest::mouseMove(window(), QPoint(1, 1));
        typeInto("portField", port);
        mouseOn("savePort");
        QTRY_COMPARE(the_wd->getSerialPort(), port);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // An existing profile, chosen from the list or typed, is switched to without a question.
    void existingProfileSwitchesAtOnce_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("chosen") << false;
        QTest::newRow("typed") << true;
    }

    void existingProfileSwitchesAtOnce()
    {
        QFETCH(bool, typed);
        const QString before = the_meat->getMeat();
        QTRY_VERIFY(listedProfiles().contains("Beta"));
        if (typed) {
            named("profileField")->setProperty("text", "Beta");
            click("switchButton");
        } else {
            QVERIFY(QMetaObject::invokeMethod(named("profileList"), "activated",
                                              Q_ARG(int, listedProfiles().indexOf("Beta"))));
        }
        QCOMPARE(the_meat->getMeat(), QString("Beta"));
        QVERIFY(!named("newProfileDialog")->property("visible").toBool());
        the_meat->setMeat(before);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A new name asks first: "Cancel" keeps the profile, "Create" switches to the new one.
    void newProfileIsConfirmedFirst()
    {
        const QString before = the_meat->getMeat();
        QObject *dialog = named("newProfileDialog");
        for (const char *answer : {"cancelProfile", "createProfile"}) {
            named("profileField")->setProperty("text", "Gamma");
            click("switchButton");
            QTRY_VERIFY(dialog->property("opened").toBool());
            QCOMPARE(named("newProfileQuestion")->property("text").toString(),
                     QString("Create the new profile Gamma?"));
            QCOMPARE(the_meat->getMeat(), before);
            click(answer);
            QTRY_VERIFY(!dialog->property("visible").toBool());
        }
        QCOMPARE(the_meat->getMeat(), QString("Gamma"));
        the_meat->setMeat(before);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A typed name that the profile object would refuse is refused beside the field at once;
    // only a name it would take is offered for creation.
    void profileNameIsCheckedBeforeAsking_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused");
        QTest::newRow("parent folder") << "../evil" << true;
        QTest::newRow("folder") << "jobs/evil" << true;
        QTest::newRow("device name") << "CON" << true;
        QTest::newRow("trailing dot") << "Job." << true;
        QTest::newRow("new name") << "Delta" << false;
    }

    void profileNameIsCheckedBeforeAsking()
    {
        QFETCH(QString, name);
        QFETCH(bool, refused);
        const QString before = the_meat->getMeat();
        showTab(settingsTab);
        typeInto("profileField", name);
        mouseOn("switchButton");
        QObject *dialog = named("newProfileDialog");
        QQuickItem *refusal = item("profileRefusal");
        QVERIFY(refusal);
        if (refused) {
            QVERIFY(!the_meat->nameRefusal(name).isEmpty());
            QTRY_VERIFY(refusal->isVisible());
            QCOMPARE(refusal->property("text").toString(), the_meat->nameRefusal(name));
            QVERIFY(!dialog->property("visible").toBool());
            typeInto("profileField", name + "x");   // typing again takes the refusal away
            QVERIFY(!refusal->isVisible());
        } else {
            QTRY_VERIFY(dialog->property("opened").toBool());
            QCOMPARE(named("newProfileQuestion")->property("text").toString(),
                     QString("Create the new profile %1?").arg(name));
            QVERIFY(!refusal->isVisible());
            mouseOn("cancelProfile");
            QTRY_VERIFY(!dialog->property("visible").toBool());
        }
        QCOMPARE(the_meat->getMeat(), before);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The mode chosen with the mouse while the profile's folder takes no new file: said, and on
    // disk within a few seconds of the folder taking files again, with nothing else saved.
    void aModeTheDiskRefusedIsOnDiskOnceTheDiskIsBack()
    {
        const QString profile = profile_settings_path();
        the_meat->setMode("S4");
        QVERIFY(DiskAfterFrame::written(20000));
        showTab(settingsTab);
        {
            RefusingFolder full(QFileInfo(profile).absolutePath());
            if (!full.refuses())
                QSKIP("this file system lets no folder refuse new files");
            chooseEntry("profileMode", "S1");
            QTRY_COMPARE(the_meat->getMode(), QString("S1"));
            QTRY_VERIFY2(messageTexts().contains("Settings could not be saved: " + profile),
                         qPrintable(messageTexts().join(" | ")));
            QCOMPARE(ini_value_anew(profile, "CONF", "Mode"), QString("S4"));
        }
        QVERIFY2(QTest::qWaitFor([&] { return ini_value_anew(profile, "CONF", "Mode") == "S1"; }, 10000),
                 qPrintable("the file holds " + ini_value_anew(profile, "CONF", "Mode")));
        chooseEntry("profileMode", "S4");
        QTRY_COMPARE(the_meat->getMode(), QString("S4"));
        QCOMPARE(screen->warnings(), QStringList());
    }
};

QTEST_MAIN(TstOperatorSettings)
#include "tst_operator_settings.moc"
