// The profile on the operator screen: a switch made with the mouse shows the new profile's
// values at once, on every tab that shows them, and Start loads into the PLC what was shown;
// a settings file that cannot be saved is said in the message list.
#include "app/disk_after.h"
#include "app/globals.h"
#include "app/profile_hold.h"
#include "app/qxmeat.h"
#include "app/settings_store.h"
#include "fixtures/curl_handle.h"
#include "fixtures/head_watch.h"
#include "fixtures/plc_sim.h"
#include "fixtures/prog_service.h"
#include "fixtures/screen_app.h"
#include "fixtures/screen_mouse.h"
#include "fixtures/shown_texts.h"
#include "fixtures/test_env.h"
#include "head/qxhead.h"
#include "plc/qxplc.h"
#include "plc/registers/register_table.h"
#include "plc/request_hook.h"
#include "vision/jpeg_bytes.h"
#include "vision/qxvision.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QJSValue>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <memory>

namespace {
constexpr int manualTab = 1;
constexpr int cameraTab = 2;
constexpr int settingsTab = 4;
const QString home = QStringLiteral("VedaRid");

// Socket A1/S1 as the profiles hold it, in counts (25 to the user unit), and the size of the
// profile's template.
struct Stored
{
    const char *mode;
    int x;
    int y;
    QSize templ;
};
const Stored homeStored{"S4", 4000, 3000, {50, 50}};   // 160.00, 120.00
const Stored betaStored{"S1", 1000, 500, {40, 30}};    // 40.00, 20.00

// The profile block a push writes, DD12000 to DD12059.
QString blockWord(int k)
{
    return QStringLiteral("DD%1").arg(12000 + k);
}
constexpr int blockWords = 60;
// The words each profile holds its own of: A1/S1 (DD12020, DD12021) keep the values above,
// and the global ones are the same in every profile.
bool ownWord(int k)
{
    return k != 20 && k != 21 && !registers::descriptor(registers::dd(12000 + k)).global;
}
}

class TstProfileScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    std::unique_ptr<PlcSim> sim;
    std::unique_ptr<ScreenApp> screen;

    QQuickWindow *window() const { return screen->window(); }

    QQuickItem *shownItem(const QString &name) const { return screenItem(window(), name); }

    QString text(const QString &name) const
    {
        QQuickItem *item = shownItem(name);
        return item ? item->property("text").toString() : QStringLiteral("(%1 not shown)").arg(name);
    }

    // The visible entry of an open list (a combo box's popup) that shows this text, as its own
    // or as its content's.
    QQuickItem *listEntry(const QString &shown) const
    {
        QQuickItem *root = window()->contentItem();
        QList<QQuickItem *> todo{root->parentItem() ? root->parentItem() : root};   // the popups too
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeFirst();
            const auto content = item->property("contentItem").value<QQuickItem *>();
            if (item->inherits("QQuickItemDelegate") && item->isVisible()
                && (item->property("text").toString() == shown || (content && content->property("text") == shown)))
                return item;
            todo += item->childItems();
        }
        return nullptr;
    }

    void showTab(int index) { window()->findChild<QObject *>("tabs")->setProperty("currentIndex", index); }

    // The message list's texts, newest first.
    QStringList messageTexts() const
    {
        QObject *model = window()->findChild<QObject *>("messages")->property("model").value<QObject *>();
        QStringList texts;
        for (int i = 0; i < model->property("count").toInt(); ++i) {
            QJSValue entry;
            QMetaObject::invokeMethod(model, "get", Q_RETURN_ARG(QJSValue, entry), Q_ARG(int, i));
            texts << entry.property("message").toString();
        }
        return texts;
    }

    // What the profile's settings file holds under the key, once the program's saves are written.
    static QString saved(const QString &profile, const QString &key)
    {
        if (!DiskAfterFrame::written(20000))
            return QStringLiteral("(the settings writer did not end)");
        QSettings s(QDir(settings_folder()).filePath(profile + "/settings.ini"), QSettings::IniFormat);
        return s.value(key, QStringLiteral("(none)")).toString();
    }

    void openPort()
    {
        showTab(settingsTab);
        QVERIFY(typeInto(window(), shownItem("portField"), sim->port()));
        QVERIFY(clickOn(window(), "openButton"));
        QTRY_VERIFY_WITH_TIMEOUT(the_plc->is_port_ready(), 20000);
        // The words read after Open are in.
        QTRY_VERIFY_WITH_TIMEOUT(!window()->findChild<QObject *>("machineLink")->property("openBatch").toBool(), 20000);
    }

    void closePort()
    {
        QVERIFY(clickOn(window(), "openButton"));   // Close
        QTRY_VERIFY_WITH_TIMEOUT(!the_plc->is_port_ready(), 20000);
    }

    // Rounds of the header's own poll, which asks every two seconds: by the end of six a word the
    // screen asks at every round of its poll, or again once it is four seconds old, is asked again.
    void pollRounds(int rounds)
    {
        const auto header = [this] { return sim->requests().filter("RCCR00200020").size(); };
        const int from = header();
        QTRY_VERIFY_WITH_TIMEOUT(header() >= from + rounds, 60000);
    }

    // Requests held on their caller's thread: one was (held), until the test lets them go.
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};

    // Holds the requests that hold `frame` until `released`.
    void holdRequests(const QString &frame)
    {
        held = false;
        released = false;
        rw_caller_hook = [this, frame = frame.toLatin1()](const QByteArray &request) {
            if (!request.contains(frame))
                return;
            held = true;
            const QDeadlineTimer bound(30000);
            while (!released && !bound.hasExpired())
                QThread::msleep(5);
        };
    }

    static void store(const QString &profile, const Stored &values)
    {
        // Written behind the program's back: only once its own saves are.
        QVERIFY(DiskAfterFrame::written(20000));
        QSettings s(QDir(settings_folder()).filePath(profile + "/settings.ini"), QSettings::IniFormat);
        s.setValue("CONF/Mode", values.mode);
        s.setValue("PLC/DD12020", QString::number(values.x));
        s.setValue("PLC/DD12021", QString::number(values.y));
        QPixmap templ(values.templ);
        templ.fill(Qt::darkRed);
        s.setValue("VISION/templ", QString::fromLatin1(jpeg_bytes(templ, "JPEG").toBase64()));
    }

    // The probed heights the profile holds, DD12010 (tray) and DD12011 (socket).
    static void storeHeights(const QString &profile, int tray, int socket)
    {
        // Written behind the program's back: only once its own saves are.
        QVERIFY(DiskAfterFrame::written(20000));
        QSettings s(QDir(settings_folder()).filePath(profile + "/settings.ini"), QSettings::IniFormat);
        s.setValue("PLC/DD12010", QString::number(tray));
        s.setValue("PLC/DD12011", QString::number(socket));
    }

    // The shown button of that title.
    QQuickItem *buttonTitled(const QString &title) const
    {
        QList<QQuickItem *> todo{window()->contentItem()};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeFirst();
            if (item->inherits("QQuickAbstractButton") && item->isVisible() && item->property("text") == title)
                return item;
            todo += item->childItems();
        }
        return nullptr;
    }

    // Start with the mouse, then Stop production once the loops run; the PLC holds the profile.
    void startThenStop()
    {
        QVERIFY(clickOn(window(), "clearMessages"));
        QTRY_COMPARE(messageTexts(), QStringList());
        showTab(0);
        QVERIFY(clickOn(window(), "startService"));
        QTRY_VERIFY2_WITH_TIMEOUT(messageTexts().contains("Production started."), qPrintable(messageTexts().join(" | ")),
                                  30000);
        QVERIFY(clickOn(window(), "stopService"));
        for (int worker = 0; worker < 5; ++worker)
            QVERIFY(loop_ended(the_head, worker));
    }

    // Every other word of the profile block, from `base` up.
    static void storeBlock(const QString &profile, int base)
    {
        // Written behind the program's back: only once its own saves are.
        QVERIFY(DiskAfterFrame::written(20000));
        QSettings s(QDir(settings_folder()).filePath(profile + "/settings.ini"), QSettings::IniFormat);
        for (int k = 0; k < blockWords; ++k)
            if (ownWord(k))
                s.setValue("PLC/" + blockWord(k), QString::number(base + k));
    }

    // The words of the profile block that the PLC holds from the profile stored at `base`.
    QStringList blockWordsFrom(int base)
    {
        QStringList from;
        for (int k = 0; k < blockWords; ++k)
            if (ownWord(k) && sim->get(blockWord(k)) == base + k)
                from << blockWord(k);
        return from;
    }

    // Chooses an entry of a combo box's list with the mouse.
    void choose(const QString &box, const QString &entry)
    {
        // The list of profiles is the data folder's: a save there lays its entries out anew, and
        // a list whose entry went away before the click is opened again.
        const QDeadlineTimer bound(30000);
        for (;;) {
            if (!listEntry(entry))
                QVERIFY(clickOn(window(), box));
            (void)QTest::qWaitFor([&] { return listEntry(entry) != nullptr; }, 2000);
            QQuickItem *item = listEntry(entry);
            if ((item && item->window() == window() && clickOn(window(), item)) || bound.hasExpired())
                break;
        }
        QVERIFY2(!bound.hasExpired(), qPrintable("no entry \"" + entry + "\" to click in " + box));
    }

    // The operator types the name on the Settings tab and clicks Switch (and Create for a new one).
    void switchTo(const QString &name, bool isNew)
    {
        showTab(settingsTab);
        QVERIFY(typeInto(window(), shownItem("profileField"), name));
        QVERIFY(clickOn(window(), "switchButton"));
        if (isNew) {
            QTRY_VERIFY(shownItem("createProfile"));
            QVERIFY(clickOn(window(), "createProfile"));
        }
        QTRY_COMPARE(the_meat->getMeat(), name);
    }

    // A1/S1 as the Manual tab's teach panel and the Camera tab's calibration panel show it, and
    // the profile's mode as the header shows it.
    void expectShown(const QString &profile, const QString &mode, const QString &x, const QString &y)
    {
        QCOMPARE(text("profileState"), QStringLiteral("Profile %1 \u00B7 %2").arg(profile, mode));
        showTab(manualTab);
        QCOMPARE(text("taughtSocketX"), "X " + x);
        QCOMPARE(text("taughtSocketY"), "Y " + y);
        showTab(cameraTab);
        QCOMPARE(text("calibrationNow_a1_s1_x"), x);
        QCOMPARE(text("calibrationNow_a1_s1_y"), y);
    }

    // A screen read of DD12010 that stands at `hook` until the operator has switched to `to` with
    // the mouse, or, where the switch waits for it, until `boundMs`. Returns the read's errors.
    QStringList readHeldAcrossASwitch(RequestHook &hook, const QString &to, int boundMs)
    {
        std::atomic<bool> held{false}, switched{false};
        const QMetaObject::Connection ended = connect(the_meat, &QxMeat::meatChanged, this, [&] {
            if (the_meat->getMeat() == to)
                switched = true;
        });
        hook = [&](const QByteArray &word) {
            if (word != "DD12010" || held.exchange(true))
                return;
            const QDeadlineTimer bound(boundMs);
            while (!switched && !bound.hasExpired())
                QThread::msleep(5);
        };
        const auto unhooked = qScopeGuard([&hook, ended] {
            hook = nullptr;
            disconnect(ended);
        });
        QSignalSpy read(the_head, SIGNAL(screen_read(QStringList, QString)));
        the_head->read_for_screen({"DD12010"});
        if (!QTest::qWaitFor([&] { return held.load(); }, 20000)) {
            QTest::qFail("the read did not come to the hook", __FILE__, __LINE__);
            return {};
        }
        switchTo(to, false);
        if (!QTest::currentTestFailed() && !(read.count() > 0 || read.wait(20000)))
            QTest::qFail("the read did not end", __FILE__, __LINE__);
        return read.isEmpty() ? QStringList() : read.first().at(0).toStringList();
    }

    // A screen read of DD12010 sent while the operator's switch to `to` is under way: its thread
    // goes on only inside the switch, as the profile switched to is announced (before its words
    // are loaded); the switch goes on once the read has been judged, and the read's store once
    // the switch has ended.
    void readSentDuringASwitch(const QString &to)
    {
        std::atomic<bool> waiting{false}, inSwitch{false}, judged{false}, ended{false};
        rw_judged_hook = [&](const QByteArray &word) {
            const bool first = word == "DD12011";
            if (!first && word != "DD12010")
                return;
            (first ? waiting : judged) = true;
            std::atomic<bool> &until = first ? inSwitch : ended;
            const QDeadlineTimer bound(20000);
            while (!until && !bound.hasExpired())
                QThread::msleep(5);
        };
        const QMetaObject::Connection announced = connect(the_vision, &QxVision::widthChanged, this, [&] {
            if (the_meat->getMeat() != to || inSwitch.exchange(true))
                return;
            const QDeadlineTimer bound(20000);
            while (!judged && !bound.hasExpired())
                QThread::msleep(5);
        }, Qt::DirectConnection);
        const auto unhooked = qScopeGuard([announced] {
            rw_judged_hook = nullptr;
            disconnect(announced);
        });
        QSignalSpy read(the_head, SIGNAL(screen_read(QStringList, QString)));
        the_head->read_for_screen({"DD12011", "DD12010"});
        QTRY_VERIFY_WITH_TIMEOUT(waiting, 20000);
        switchTo(to, false);
        ended = true;
        QVERIFY(judged);
        QVERIFY(read.count() > 0 || read.wait(20000));
    }

    // A screen read of `word` answered before the teach behind `button` (which sets it to 5000
    // from the head's X) and stored after it: its thread stands at `hook` (between its answer
    // and its store, or once judged) until the teach has ended.
    void readAcrossATeach(const QString &word, const char *button, RequestHook &hook = rw_answered_hook)
    {
        QVERIFY(sim->set("DD00500", 5000));
        const QByteArray frame = "#RDD" + word.mid(2).toLatin1() + word.mid(2).toLatin1();
        std::atomic<bool> answered{false}, taught{false};
        hook = [&](const QByteArray &seen) {
            if (!(seen.contains(frame) || seen == word.toLatin1()) || answered.exchange(true))
                return;
            const QDeadlineTimer bound(30000);
            while (!taught && !bound.hasExpired())
                QThread::msleep(5);
        };
        const auto unhooked = qScopeGuard([&hook] { hook = nullptr; });
        QSignalSpy read(the_head, SIGNAL(screen_read(QStringList, QString)));
        the_head->read_for_screen({word});
        QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
        showTab(manualTab);
        QVERIFY(clickOn(window(), button));
        QTRY_COMPARE_WITH_TIMEOUT(int(sim->get(word)), 5000, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!the_head->commanding(), 20000);
        taught = true;
        QVERIFY(read.wait(20000));
    }

private slots:
    void initTestCase()
    {
        dirs = std::make_unique<TestDirs>();
        store(home, homeStored);
        store("Beta", betaStored);
        sim = std::make_unique<PlcSim>();
        QVERIFY(sim->isReady());
        screen = std::make_unique<ScreenApp>();
        QVERIFY(window());
        the_vision->register_templ();   // as the program does at start
        QCOMPARE(the_meat->getMeat(), home);
    }

    void cleanup()
    {
        released = true;
        rw_caller_hook = nullptr;
        if (the_meat->getMeat() != home)
            switchTo(home, false);
        // A contact's mode, left in the home profile by a test that failed before its end.
        if (the_meat->getMode() != homeStored.mode)
            the_meat->setMode(homeStored.mode);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The positions and the mode shown follow the switch at once, to a profile that exists and
    // to a new one (whose positions are 0), and back.
    void switchShowsTheNewProfilesValues_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::newRow("existing") << "Beta" << false << "S1" << "40.00" << "20.00";
        QTest::newRow("new") << "Gamma" << true << "S4" << "0.00" << "0.00";
    }

    void switchShowsTheNewProfilesValues()
    {
        QFETCH(QString, profile);
        QFETCH(bool, isNew);
        QFETCH(QString, mode);
        QFETCH(QString, x);
        QFETCH(QString, y);
        expectShown(home, "S4", "160.00", "120.00");
        switchTo(profile, isNew);
        expectShown(profile, mode, x, y);
        switchTo(home, false);
        expectShown(home, "S4", "160.00", "120.00");
    }

    // The template shown and used is the profile's own, its box size too.
    void switchShowsTheNewProfilesTemplate()
    {
        showTab(cameraTab);
        QCOMPARE(the_vision->templ().size(), homeStored.templ);
        const QUrl homeSource = shownItem("templImage")->property("source").toUrl();
        switchTo("Beta", false);
        QCOMPARE(the_vision->templ().size(), betaStored.templ);
        QCOMPARE(the_vision->width(), double(betaStored.templ.width()));
        showTab(cameraTab);
        QVERIFY(shownItem("templImage")->property("source").toUrl() != homeSource);   // fetched again
        QCOMPARE(shownItem("boxWidth")->property("value").toInt(), betaStored.templ.width());
        switchTo(home, false);
        QCOMPARE(the_vision->templ().size(), homeStored.templ);
    }

    // A name the disk cannot keep as a profile folder, typed by the operator, is refused beside
    // the field with the profile object's own text, before anyone is asked to create it.
    void unkeepableNamesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("single-instance lock") << "mem.lock";
        QTest::newRow("settings file's lock") << "settings.ini.lock";
        QTest::newRow("86 CJK, 258 bytes") << QString(86, QChar(0x5b57));
        QTest::newRow("64 emoji, 256 bytes") << QString("\U0001F600").repeated(64);
    }

    void unkeepableNamesAreRefused()
    {
        QFETCH(QString, name);
        showTab(settingsTab);
        QVERIFY(typeInto(window(), shownItem("profileField"), QString()));
        // Keys for the Latin letters, the input method's commit for the rest, as an operator's
        // input method hands them over.
        for (const QChar c : name) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(window(), c.toLatin1());
                continue;
            }
            QInputMethodEvent commit;
            commit.setCommitString(c);
            QCoreApplication::sendEvent(window()->activeFocusItem(), &commit);
        }
        QCOMPARE(shownItem("profileField")->property("text").toString(), name);
        QVERIFY(clickOn(window(), "switchButton"));
        QTRY_VERIFY(shownItem("profileRefusal"));
        const QString refusal = text("profileRefusal");
        QVERIFY2(refusal.startsWith("Refused profile name \"") && refusal == the_meat->nameRefusal(name),
                 qPrintable(refusal));
        QVERIFY(!shownItem("newProfileDialog"));
        QCOMPARE(the_meat->getMeat(), home);
    }

    // The calibration panel's record (the positions before a run, each socket's outcome)
    // belongs to the profile it was taken in: a switch clears it, and the new profile's
    // positions show beside nothing of the old one's.
    void aSwitchClearsTheCalibrationRecord()
    {
        showTab(settingsTab);
        QVERIFY(typeInto(window(), shownItem("portField"), sim->port()));
        QVERIFY(clickOn(window(), "openButton"));
        QTRY_VERIFY_WITH_TIMEOUT(the_plc->is_port_ready(), 20000);
        showTab(cameraTab);
        shownItem("calibrationSite")->setProperty("currentIndex", 1);     // A1
        shownItem("calibrationSocket")->setProperty("currentIndex", 1);   // S1
        QVERIFY(clickOn(window(), "calibrate"));
        // No vision service here: the run ends at its first measurement.
        QObject *outcomes = shownItem("calibrationOutcomes");
        QVERIFY(outcomes);
        QTRY_VERIFY_WITH_TIMEOUT(!the_head->calibrating(), 60000);
        QCOMPARE(outcomes->property("count").toInt(), 1);
        QCOMPARE(text("calibrationBefore_a1_s1_x"), QString("160.00"));
        QCOMPARE(text("calibrationWorking"), QString("A1/S1"));

        switchTo("Beta", false);
        showTab(cameraTab);
        // Nothing recorded shows as every unknown value of the screen does.
        QCOMPARE(text("calibrationBefore_a1_s1_x"), QString("\u2014"));
        QCOMPARE(text("calibrationBefore_a1_s1_y"), QString("\u2014"));
        QCOMPARE(text("calibrationNow_a1_s1_x"), QString("40.00"));
        QCOMPARE(outcomes->property("count").toInt(), 0);
        QCOMPARE(text("calibrationWorking"), QString("\u2014"));
        QVERIFY(clickOn(window(), "openButton"));   // Close
        QTRY_VERIFY_WITH_TIMEOUT(!the_plc->is_port_ready(), 20000);
    }

    // Start after a switch loads the positions that were shown into the PLC.
    void startLoadsWhatIsShown()
    {
        switchTo("Beta", false);
        expectShown("Beta", "S1", "40.00", "20.00");
        QVERIFY(sim->set("DD12020", 4000));
        QVERIFY(sim->set("DD12021", 3000));
        showTab(settingsTab);
        QVERIFY(typeInto(window(), shownItem("portField"), sim->port()));
        QVERIFY(clickOn(window(), "openButton"));
        QTRY_VERIFY_WITH_TIMEOUT(the_plc->is_port_ready(), 20000);
        showTab(0);
        QVERIFY(clickOn(window(), "startService"));
        // Word by word: Y goes out in a frame of its own after X.
        QTRY_COMPARE_WITH_TIMEOUT(sim->get("DD12020"), qint16(betaStored.x), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(sim->get("DD12021"), qint16(betaStored.y), 20000);
        QVERIFY(clickOn(window(), "stopService"));
        for (int worker = 0; worker < 5; ++worker)
            QVERIFY(loop_ended(the_head, worker));
        QVERIFY(clickOn(window(), "openButton"));   // Close
        QTRY_VERIFY_WITH_TIMEOUT(!the_plc->is_port_ready(), 20000);
    }

    // A profile file that cannot be written (a folder stands where it goes): the change the
    // operator makes is said lost in the message list, not only in the log.
    void unsavedSettingsAreSaid()
    {
        switchTo("Delta", true);
        // The writer may still be saving what the switch made: removed after it, not before.
        QVERIFY(DiskAfterFrame::written(20000));
        QFile::remove(profile_settings_path());   // made by the switch
        QVERIFY(QDir().mkpath(profile_settings_path()));
        showTab(settingsTab);
        QQuickItem *modeBox = shownItem("profileMode");
        QVERIFY(modeBox);
        QTest::ignoreMessage(QtCriticalMsg, qPrintable("Settings could not be saved: " + profile_settings_path()));
        QVERIFY(clickOn(window(), modeBox));
        QTRY_VERIFY(listEntry("S1"));
        QVERIFY(clickOn(window(), listEntry("S1")));
        QTRY_COMPARE(the_meat->getMode(), QString("S1"));
        QTRY_VERIFY2(messageTexts().contains("Settings could not be saved: " + profile_settings_path()),
                     qPrintable(messageTexts().join("; ")));
    }

    // Start writes one profile whole. A switch of the profile or its mode while its push runs
    // (every write held back a while), chosen from the lists with the mouse or brought by Contact's
    // answer, is refused and said, or Start waits for one already under way: the PLC ends with
    // all of the current profile. The machine's Start pressed during the push goes out only once
    // the PLC holds all of it.
    void aSwitchDuringStartsPushLeavesOneProfile_data()
    {
        QTest::addColumn<bool>("contact");
        QTest::addColumn<QString>("otherMode");   // the mode the switch or the answer brings
        QTest::newRow("profile and mode chosen from the lists") << false << "S1";
        QTest::newRow("Contact's answer names the profile and mode") << true << "S1";
        QTest::newRow("Contact's answer names another profile of the same mode") << true << "S4";
    }

    void aSwitchDuringStartsPushLeavesOneProfile()
    {
        QFETCH(bool, contact);
        QFETCH(QString, otherMode);
        const int homeBase = 100, betaBase = 300;
        storeBlock(home, homeBase);
        storeBlock("Beta", betaBase);
        // The configuration an earlier contact stored: a refused answer leaves it.
        db_remove_many("P7", db_get_all_keys("P7"));
        db_set("P7", "chip", "X42");
        const QVariantMap homeConf{{"chip", "X42"}};
        QCOMPARE(the_meat->conf(), homeConf);
        QVERIFY(clickOn(window(), "clearMessages"));
        QTRY_COMPARE(messageTexts(), QStringList());
        // The heights Open reads are kept in the current profile: the PLC holds its own.
        QVERIFY(sim->set("DD12010", homeBase + 10));
        QVERIFY(sim->set("DD12011", homeBase + 11));
        openPort();
        // The push slowed on its own thread, before each write goes out: the line answers at
        // once, whatever the machine's load.
        rw_caller_hook = [](const QByteArray &request) {
            if (request.contains("#WDD120"))
                QThread::msleep(100);
        };
        sim->clearRequests();
        CurlHandle curl;
        ProgService service;
        if (contact) {
            // Its answer comes while Start, pressed after it, waits behind it.
            QVERIFY(service.start());
            const QByteArray answer = QStringLiteral(R"({"name":"Beta","mode":"%1","chip":"Y7"})").arg(otherMode).toUtf8();
            QVERIFY(service.setReply("/api/v1/json/device/conf", 200, answer, 300));
            connect(window(), SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
            QVERIFY(clickOn(window(), "contactButton"));
        }
        showTab(0);
        QVERIFY(clickOn(window(), "startService"));
        const QString firstWrites = "#WDD1200312003", lastWrite = "#WDD1205912059";
        if (contact) {
            // The screen's thread is busy until the push is under way: Contact's follow-up comes
            // during it.
            const QDeadlineTimer bound(20000);
            while (sim->requests().filter(firstWrites).isEmpty() && !bound.hasExpired())
                QThread::msleep(20);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!sim->requests().filter(firstWrites).isEmpty(), 20000);
        if (!contact) {
            showTab(settingsTab);
            choose("profileList", "Beta");
            choose("profileMode", "S1");
        }
        showTab(manualTab);
        QVERIFY(clickOn(window(), "startButton"));
        const bool duringThePush = sim->requests().filter(lastWrite).isEmpty();
        QTRY_VERIFY2_WITH_TIMEOUT(messageTexts().contains("Production started."), qPrintable(messageTexts().join(" | ")),
                                  30000);
        QTRY_VERIFY_WITH_TIMEOUT(!sim->requests().filter("#WCSR02001").isEmpty(), 20000);
        if (contact)
            disconnect(window(), SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
        rw_caller_hook = nullptr;
        const QStringList frames = sim->requests();
        const QString current = the_meat->getMeat();
        const QString mode = the_meat->getMode();
        const QVariantMap conf = the_meat->conf();
        const QStringList storedConf = db_get_all_keys("P7");
        const QStringList fromHome = blockWordsFrom(homeBase), fromBeta = blockWordsFrom(betaBase);
        const QStringList said = messageTexts();
        showTab(settingsTab);
        const QString modeShown = shownItem("profileMode")->property("currentText").toString();
        showTab(0);
        QVERIFY(clickOn(window(), "stopService"));
        for (int worker = 0; worker < 5; ++worker)
            QVERIFY(loop_ended(the_head, worker));
        QVERIFY(sim->set("RW0020", 0));
        QVERIFY(clickOn(window(), "openButton"));   // Close
        QTRY_VERIFY_WITH_TIMEOUT(!the_plc->is_port_ready(), 20000);

        QVERIFY(duringThePush);
        int words = 0;
        for (int k = 0; k < blockWords; ++k)
            words += ownWord(k);
        // All of one profile, the current one.
        QCOMPARE((current == home ? fromHome : fromBeta).size(), words);
        if (current == home) {
            QCOMPARE(mode, QString("S4"));
            QCOMPARE(conf, homeConf);
            QCOMPARE(storedConf, QStringList{"chip"});
            const QStringList refusals = contact
                ? QStringList{"The programming service's answer was not taken: the profile cannot be switched while "
                              "Start writes it to the PLC. Press Contact again once Start has ended."}
                : QStringList{"Mode not switched to S1: the mode cannot be switched while Start writes the profile "
                              "to the PLC.",
                              "Profile not switched to \"Beta\": the profile cannot be switched while Start writes "
                              "it to the PLC."};
            QVERIFY2(said.filter("not switched") + said.filter("not taken") == refusals, qPrintable(said.join(" | ")));
        } else {
            // Contact's switch came first: Start waited for it and wrote the new profile.
            QVERIFY2(contact, "switched during the push");
            QCOMPARE(current, QString("Beta"));
            QCOMPARE(mode, otherMode);
            QCOMPARE(conf.value("chip").toString(), QString("Y7"));
        }
        QCOMPARE(modeShown, mode);
        QVERIFY(said.filter("holds only part of the profile").isEmpty());
        QVERIFY(frames.indexOf(QRegularExpression(".*#WCSR02001.*")) > frames.indexOf(QRegularExpression(".*"
                                                                                                          + lastWrite + ".*")));
        // The mode a contact stored in the profile it began in.
        if (current != home || mode != "S4") {
            switchTo(home, false);
            the_meat->setMode("S4");
        }
    }

    // A read of a word Start's push writes, made while the push runs (the screen's own read of
    // the heights the Manual tab shows), keeps neither the PLC's older value in the cache the
    // push writes from nor in the profile's file, whether it comes before the push takes the
    // word or after, or comes to be stored after the push ended (answered before the push began
    // or while it ran): the PLC, the cache and the file all end with the profile's value. The
    // block's last word too.
    void aReadDuringStartsPushKeepsTheProfile_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("heldAt");   // the push's write the read is sent during
        QTest::addColumn<bool>("stalled");     // its store waits until production has started
        QTest::newRow("before the push takes the word") << "DD12010" << "WDD1200312003" << false;
        QTest::newRow("after the push took the word") << "DD12010" << "WDD1201012010" << false;
        QTest::newRow("answered before the push, stored after it") << "DD12010" << "" << true;
        QTest::newRow("sent while the push runs, stored after it ended") << "DD12010" << "WDD1200312003" << true;
        QTest::newRow("the block's last word, before the push takes it") << "DD12059" << "WDD1200312003" << false;
    }

    void aReadDuringStartsPushKeepsTheProfile()
    {
        QFETCH(QString, word);
        QFETCH(QString, heldAt);
        QFETCH(bool, stalled);
        const int base = 100;   // DD12010 holds 110 in the profile, DD12059 159
        const int own = base + word.mid(2).toInt() - 12000;
        storeBlock(home, base);
        QVERIFY(sim->set(word, qint16(own)));
        openPort();
        // The PLC holds another profile's value from here on.
        QVERIFY(sim->set(word, 7));
        QVERIFY(clickOn(window(), "clearMessages"));
        QTRY_COMPARE(messageTexts(), QStringList());
        showTab(0);
        QSignalSpy read(the_head, SIGNAL(screen_read(QStringList, QString)));
        // The read's thread stands between its answer and its store until the push has ended.
        std::atomic<bool> answered{false};
        std::atomic<bool> pushed{false};
        if (stalled)
            rw_answered_hook = [&, request = ("R" + word + word.mid(2)).toLatin1()](const QByteArray &frame) {
                if (!frame.contains(request))
                    return;
                answered = true;
                const QDeadlineTimer bound(30000);
                while (!pushed && !bound.hasExpired())
                    QThread::msleep(5);
            };
        const auto unhooked = qScopeGuard([] { rw_answered_hook = nullptr; });
        if (!heldAt.isEmpty()) {
            holdRequests(heldAt);
            QVERIFY(clickOn(window(), "startService"));
            QTRY_VERIFY_WITH_TIMEOUT(held, 20000);
        }
        the_head->read_for_screen({word});
        if (stalled)
            QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
        else
            QVERIFY(read.wait(20000));
        if (heldAt.isEmpty())
            QVERIFY(clickOn(window(), "startService"));
        released = true;
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains("Production started."), 30000);
        pushed = true;
        if (stalled)
            QVERIFY(read.wait(20000));
        rw_caller_hook = nullptr;
        QCOMPARE(read.first().at(0).toStringList(), QStringList());   // read, not failed
        const int cached = the_plc->property(qPrintable(word)).toInt();
        QVERIFY(clickOn(window(), "stopService"));
        for (int worker = 0; worker < 5; ++worker)
            QVERIFY(loop_ended(the_head, worker));
        closePort();
        QCOMPARE(int(sim->get(word)), own);
        QCOMPARE(cached, own);
        QCOMPARE(saved(home, "PLC/" + word), QString::number(own));
    }

    // A teach lands in the profile it was asked in: the profile switched with the mouse while
    // its read of the head's position is on the line refuses it, and says so; nothing is written
    // to the PLC or to either profile.
    void aTeachLandsInTheProfileItWasAskedIn()
    {
        openPort();
        QVERIFY(clickOn(window(), "clearMessages"));
        QTRY_COMPARE(messageTexts(), QStringList());
        QVERIFY(sim->set("DD00500", 5000));
        holdRequests("RDD0050000500");
        sim->clearRequests();
        showTab(manualTab);
        QVERIFY(clickOn(window(), "teachSocketX"));   // A1/S1, the panel's first entries
        QTRY_VERIFY_WITH_TIMEOUT(held, 20000);
        switchTo("Beta", false);
        released = true;
        const QString refusal = "Teach X (A1/S1) not stored: the profile was switched to \"Beta\" after it was asked.";
        QTRY_VERIFY2_WITH_TIMEOUT(messageTexts().contains(refusal), qPrintable(messageTexts().join(" | ")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!the_head->commanding(), 20000);
        rw_caller_hook = nullptr;
        closePort();
        QCOMPARE(sim->requests().filter("WDD1202012020"), QStringList());
        QCOMPARE(int(the_plc->get_DD12020()), betaStored.x);
        QCOMPARE(saved("Beta", "PLC/DD12020"), QString::number(betaStored.x));
        QCOMPARE(saved(home, "PLC/DD12020"), QString::number(homeStored.x));
    }

    // A switch with no Start leaves the PLC with the profile left: the Manual tab's poll of the
    // heights, for a while, keeps the new profile's own in its store and file, shows no height
    // of the profile left as this one's, and the next Start sends this profile's.
    void aPollAfterASwitchKeepsTheProfilesOwn()
    {
        storeHeights("Alpha", 1111, 1122);
        storeHeights("Beta", 2211, 2222);
        switchTo("Beta", false);
        // The PLC holds Beta's heights, as before the program started.
        QVERIFY(sim->set("DD12010", 2211));
        QVERIFY(sim->set("DD12011", 2222));
        openPort();
        startThenStop();
        QCOMPARE(int(sim->get("DD12010")), 2211);
        switchTo("Alpha", false);
        // Each height read once since the switch is enough, however often the poll repeats it.
        std::atomic<int> trayReads{0}, socketReads{0};
        rw_judged_hook = [&](const QByteArray &word) {
            if (word == "DD12010")
                ++trayReads;
            else if (word == "DD12011")
                ++socketReads;
        };
        const auto unhooked = qScopeGuard([] { rw_judged_hook = nullptr; });
        showTab(manualTab);
        QTRY_VERIFY_WITH_TIMEOUT(trayReads > 0 && socketReads > 0, 30000);
        rw_judged_hook = nullptr;
        // The stores of the reads judged by now have ended once a switch can be claimed.
        QVERIFY(profile_hold().claim_switch());
        profile_hold().end_switch();
        const QString shown = text("trayHeight");
        const int cached = the_plc->get_DD12010();
        const QString tray = saved("Alpha", "PLC/DD12010"), socket = saved("Alpha", "PLC/DD12011");
        startThenStop();
        closePort();
        QVERIFY2(text("profileState").startsWith("Profile Alpha "), qPrintable(text("profileState")));
        QVERIFY2(shown == "1111" || shown == "\u2014", qPrintable(shown));
        QCOMPARE(cached, 1111);
        QCOMPARE(tray, QString("1111"));
        QCOMPARE(socket, QString("1122"));
        QCOMPARE(int(sim->get("DD12010")), 1111);
        QCOMPARE(int(sim->get("DD12011")), 1122);
    }

    // From Open until the first Start the PLC holds no profile of ours, and what it answers for
    // the heights is not the profile's: the screen asks for them once (the Manual tab shown
    // meanwhile, whose poll keeps its other words current), and once more after a switch, which
    // may give a new profile the PLC's values; not at every round of its poll.
    void theHeightsAreAskedOnceWhileThePlcHoldsNoProfile()
    {
        const auto reads = [this](const char *word) { return sim->requests().filter(word).size(); };
        // Each profile holds heights of its own.
        storeHeights(home, 1111, 1122);
        storeHeights("Beta", 2211, 2222);
        switchTo("Beta", false);
        sim->clearRequests();
        openPort();
        showTab(manualTab);
        pollRounds(6);
        const QStringList afterOpen{QString::number(reads("RDD1201012010")), QString::number(reads("RDD1201112011"))};
        sim->clearRequests();
        switchTo(home, false);
        showTab(manualTab);
        pollRounds(6);
        const QStringList afterSwitch{QString::number(reads("RDD1201012010")), QString::number(reads("RDD1201112011"))};
        const QString tray = text("trayHeight");
        closePort();
        QCOMPARE(afterOpen.join(" / "), QString("1 / 1"));
        QCOMPARE(afterSwitch.join(" / "), QString("1 / 1"));
        QCOMPARE(tray, QString("\u2014"));
    }

    // A read of the profile left, let into its store just before a switch with the mouse, stores
    // into the profile left or not at all: the profile switched to keeps its own in its store and
    // file. The read's thread stands inside its store until the switch has ended, or, where the
    // switch waits for it, until a bound.
    void aReadKeptAcrossASwitchStaysInTheProfileLeft()
    {
        storeHeights("Alpha", 1111, 1122);
        storeHeights("Beta", 2211, 2222);
        switchTo("Beta", false);
        QVERIFY(sim->set("DD12010", 2211));
        openPort();
        startThenStop();
        const QStringList errors = readHeldAcrossASwitch(rw_kept_hook, "Alpha", 5000);
        if (QTest::currentTestFailed())
            return;
        const int cached = the_plc->get_DD12010();
        closePort();
        QCOMPARE(errors, QStringList());   // read, not failed
        // Alpha's store and file, and Beta's file.
        const QString holds = QStringList{QString::number(cached), saved("Alpha", "PLC/DD12010"),
                                         saved("Beta", "PLC/DD12010")}.join(" / ");
        QCOMPARE(holds, QString("1111 / 1111 / 2211"));
    }

    // A probe run while the PLC holds the profile left (a switch with no Start): the profile
    // takes the height the probe measured, keeps its own other height, and keeps both when the
    // probe failed (it measured none); the next Start sends the profile's.
    void aProbeTakesOnlyTheHeightItMeasured_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("request");   // the sequence's request bit
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("tray");          // Alpha's heights after it
        QTest::addColumn<int>("socket");
        QTest::newRow("tray") << "Probe tray" << "RS001_0" << false << 1234 << 1122;
        QTest::newRow("socket") << "Probe socket" << "RS001_1" << false << 1111 << 1250;
        QTest::newRow("tray, failed") << "Probe tray" << "RS001_0" << true << 1111 << 1122;
    }

    void aProbeTakesOnlyTheHeightItMeasured()
    {
        QFETCH(QString, button);
        QFETCH(QString, request);
        QFETCH(bool, fails);
        QFETCH(int, tray);
        QFETCH(int, socket);
        storeHeights("Alpha", 1111, 1122);
        storeHeights("Beta", 2211, 2222);
        switchTo("Beta", false);
        QVERIFY(sim->set("probe_tray", 1234) && sim->set("probe_socket", 1250));
        openPort();
        startThenStop();
        switchTo("Alpha", false);
        QCOMPARE(sim->command(fails ? "fail on" : "fail off"), QString("ok"));
        // Operations pass again, the failure bit cleared, before the next Start (or the next test).
        const auto passAgain = [this] { return sim->command("fail off") == "ok" && sim->set("RW0010", 0); };
        const auto passing = qScopeGuard(passAgain);
        const int before = sim->ended(request);
        showTab(manualTab);
        QQuickItem *probe = buttonTitled(button);
        QVERIFY2(probe, qPrintable(button));
        QVERIFY(clickOn(window(), probe));
        QTRY_VERIFY_WITH_TIMEOUT(sim->ended(request) > before, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!the_head->commanding(), 20000);
        const QString savedTray = saved("Alpha", "PLC/DD12010"), savedSocket = saved("Alpha", "PLC/DD12011");
        const int cachedTray = the_plc->get_DD12010(), cachedSocket = the_plc->get_DD12011();
        QVERIFY(passAgain());
        startThenStop();
        closePort();
        QCOMPARE(savedTray, QString::number(tray));
        QCOMPARE(savedSocket, QString::number(socket));
        QCOMPARE(cachedTray, tray);
        QCOMPARE(cachedSocket, socket);
        QCOMPARE(int(sim->get("DD12010")), tray);
        QCOMPARE(int(sim->get("DD12011")), socket);
    }

    // A command lands what it writes for the profile in the profile it was asked in, also one
    // waiting its turn behind another: the profile switched with the mouse before they store
    // refuses them, said each with its own name, and nothing they measured goes to the PLC's
    // block or to either profile. The probe's heights read back take the same check.
    void aCommandLandsInTheProfileItWasAskedIn_data()
    {
        QTest::addColumn<QString>("heldAt");   // the first command's request, held until the switch
        QTest::addColumn<QStringList>("pressed");
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("probe") << "WCSR00101" << QStringList{"Probe tray"} << QStringList{"Probe tray"};
        QTest::newRow("a teach waiting behind another") << "RDD0050000500"
                                                        << QStringList{"teachSocketX", "teachSocketY"}
                                                        << QStringList{"Teach X (A1/S1)", "Teach Y (A1/S1)"};
    }

    void aCommandLandsInTheProfileItWasAskedIn()
    {
        QFETCH(QString, heldAt);
        QFETCH(QStringList, pressed);
        QFETCH(QStringList, refused);
        storeHeights("Beta", 2211, 2222);
        openPort();
        const QString homeTray = saved(home, "PLC/DD12010");
        QVERIFY(clickOn(window(), "clearMessages"));
        QTRY_COMPARE(messageTexts(), QStringList());
        QVERIFY(sim->set("probe_tray", 1234));
        QVERIFY(sim->set("DD00500", 6000));
        QVERIFY(sim->set("DD00502", 6000));
        holdRequests(heldAt);
        sim->clearRequests();
        showTab(manualTab);
        for (const QString &press : pressed) {
            QQuickItem *button = shownItem(press) ? shownItem(press) : buttonTitled(press);
            QVERIFY2(button, qPrintable(press));
            QVERIFY(clickOn(window(), button));
            QTRY_VERIFY_WITH_TIMEOUT(held, 20000);
        }
        switchTo("Beta", false);
        released = true;
        const QString switched = " not stored: the profile was switched to \"Beta\" after it was asked.";
        for (const QString &name : refused)
            QTRY_VERIFY2_WITH_TIMEOUT(messageTexts().contains(name + switched), qPrintable(messageTexts().join(" | ")),
                                      30000);
        QTRY_VERIFY_WITH_TIMEOUT(!the_head->commanding(), 20000);
        rw_caller_hook = nullptr;
        closePort();
        QCOMPARE(sim->requests().filter("WDD120"), QStringList());
        QCOMPARE(int(the_plc->get_DD12020()), betaStored.x);
        QCOMPARE(int(the_plc->get_DD12021()), betaStored.y);
        QCOMPARE(int(the_plc->get_DD12010()), 2211);
        QCOMPARE(saved("Beta", "PLC/DD12020"), QString::number(betaStored.x));
        QCOMPARE(saved("Beta", "PLC/DD12021"), QString::number(betaStored.y));
        QCOMPARE(saved("Beta", "PLC/DD12010"), QString("2211"));
        QCOMPARE(saved(home, "PLC/DD12020"), QString::number(homeStored.x));
        QCOMPARE(saved(home, "PLC/DD12021"), QString::number(homeStored.y));
        QCOMPARE(saved(home, "PLC/DD12010"), homeTray);
    }

    // A command writing one of the profile's values holds the profile as a push does, and is
    // named as itself: a switch chosen meanwhile is refused with its own text, and the profile
    // is free again once the write has ended.
    void aSwitchWhileACommandWritesAValueIsRefused()
    {
        openPort();
        QVERIFY(clickOn(window(), "clearMessages"));
        QTRY_COMPARE(messageTexts(), QStringList());
        QVERIFY(sim->set("DD00500", 5000));
        holdRequests("WDD1202012020");   // the teach's write
        showTab(manualTab);
        QVERIFY(clickOn(window(), "teachSocketX"));
        QTRY_VERIFY_WITH_TIMEOUT(held, 20000);
        showTab(settingsTab);
        choose("profileList", "Beta");
        const QString refusal = "Profile not switched to \"Beta\": the profile cannot be switched while a command "
                                "writes one of its values to the PLC.";
        QTRY_VERIFY2_WITH_TIMEOUT(messageTexts().contains(refusal), qPrintable(messageTexts().join(" | ")), 20000);
        released = true;
        QTRY_VERIFY_WITH_TIMEOUT(!the_head->commanding(), 20000);
        rw_caller_hook = nullptr;
        QCOMPARE(the_meat->getMeat(), home);
        QCOMPARE(int(sim->get("DD12020")), 5000);
        switchTo("Beta", false);
        closePort();
        QCOMPARE(saved(home, "PLC/DD12020"), QString("5000"));
        store(home, homeStored);
    }

    // A read of a word of the block answered before a teach wrote it, and stored after: the
    // PLC holds the taught value, and so do the cache and the profile, not the read's older one.
    void aReadAnsweredBeforeATeachKeepsNotTheOlderValue()
    {
        openPort();
        startThenStop();
        QCOMPARE(int(sim->get("DD12020")), homeStored.x);
        readAcrossATeach("DD12020", "teachSocketX");
        if (QTest::currentTestFailed())
            return;
        const int cached = the_plc->get_DD12020();
        const QString kept = saved(home, "PLC/DD12020");
        // Left for Beta, so that the switch back loads the home profile's stored values anew.
        switchTo("Beta", false);
        closePort();
        store(home, homeStored);
        QCOMPARE(cached, 5000);
        QCOMPARE(kept, QString("5000"));
    }

    // A read of a word of the block let into its store, the store under way as the operator
    // teaches that word: the teach goes on once the store has ended, so the taught value is
    // stored last, in the cache, the profile and the PLC.
    void aTeachWaitsForAReadsStoreUnderWay()
    {
        openPort();
        startThenStop();
        QVERIFY(sim->set("DD00500", 5000));
        std::atomic<bool> inStore{false}, clicked{false}, writeAsked{false};
        rw_kept_hook = [&](const QByteArray &word) {
            if (word != "DD12020" || inStore.exchange(true))
                return;
            const QDeadlineTimer asked(30000);
            while (!clicked && !asked.hasExpired())
                QThread::msleep(5);
            // Until the teach's write is asked, which must not come while this store runs.
            const QDeadlineTimer bound(2000);
            while (!writeAsked && !bound.hasExpired())
                QThread::msleep(5);
        };
        rw_caller_hook = [&](const QByteArray &request) {
            if (request.contains("#WDD1202012020"))
                writeAsked = true;
        };
        const auto unhooked = qScopeGuard([] {
            rw_kept_hook = nullptr;
            rw_caller_hook = nullptr;
        });
        QSignalSpy read(the_head, SIGNAL(screen_read(QStringList, QString)));
        the_head->read_for_screen({"DD12020"});
        QTRY_VERIFY_WITH_TIMEOUT(inStore, 20000);
        showTab(manualTab);
        QVERIFY(clickOn(window(), "teachSocketX"));
        clicked = true;
        QVERIFY(read.count() > 0 || read.wait(20000));
        QTRY_VERIFY_WITH_TIMEOUT(!the_head->commanding(), 20000);
        QVERIFY(DiskAfterFrame::written(20000));
        const QString holds = QStringList{QString::number(the_plc->get_DD12020()), saved(home, "PLC/DD12020"),
                                         QString::number(sim->get("DD12020"))}.join(" / ");
        switchTo("Beta", false);
        closePort();
        store(home, homeStored);
        QCOMPARE(holds, QString("5000 / 5000 / 5000"));
    }

    // A read made while a new profile is current (its tray height not its own yet), judged
    // the new profile's to take, and let into its store only once the operator has switched to
    // a profile that holds its own: that profile keeps its own height in its store and file.
    // Also a read sent while the switch is under way, judged before the switch loads the next
    // profile.
    void aReadJudgedBeforeASwitchStaysOutOfTheProfileSwitchedTo_data()
    {
        QTest::addColumn<QString>("fresh");   // the new profile the read is made in
        QTest::addColumn<bool>("during");     // sent while the switch is under way
        QTest::newRow("sent before the switch") << "Kappa" << false;
        QTest::newRow("sent during the switch") << "Lambda" << true;
    }

    void aReadJudgedBeforeASwitchStaysOutOfTheProfileSwitchedTo()
    {
        QFETCH(QString, fresh);
        QFETCH(bool, during);
        storeHeights("Alpha", 1111, 1122);
        openPort();
        startThenStop();
        switchTo(fresh, true);
        QVERIFY(sim->set("DD12010", 7777));
        if (during)
            readSentDuringASwitch("Alpha");
        else
            readHeldAcrossASwitch(rw_judged_hook, "Alpha", 20000);
        if (QTest::currentTestFailed())
            return;
        const int cached = the_plc->get_DD12010();
        closePort();
        const QString holds = QStringList{QString::number(cached), saved("Alpha", "PLC/DD12010")}.join(" / ");
        QCOMPARE(holds, QString("1111 / 1111"));
    }

    // The same for a word a new profile holds no value of its own for yet: a read judged the
    // profile's to take before a teach wrote the word, and stored after, is not kept over the
    // taught value.
    void aNewProfilesReadJudgedBeforeATeachKeepsNotTheOlderValue()
    {
        openPort();
        switchTo("Nu", true);
        QVERIFY(sim->set("DD12020", 7));
        readAcrossATeach("DD12020", "teachSocketX", rw_judged_hook);
        if (QTest::currentTestFailed())
            return;
        const int cached = the_plc->get_DD12020();
        const QString kept = saved("Nu", "PLC/DD12020");
        closePort();
        QCOMPARE(QStringList({QString::number(cached), kept}).join(" / "), QString("5000 / 5000"));
    }

    // The same for a word of the block that every profile shares (the reference point, DD12028):
    // a read answered before its teach, stored after, is not kept over the taught value.
    void aReadAnsweredBeforeATeachOfASharedWordKeepsNotTheOlderValue()
    {
        openPort();
        startThenStop();
        const int before = int(sim->get("DD12028"));
        QVERIFY(before != 5000);
        readAcrossATeach("DD12028", "teach_ref_x");
        if (QTest::currentTestFailed())
            return;
        const int cached = the_plc->get_DD12028();
        QVERIFY(DiskAfterFrame::written(20000));
        const QString kept = QSettings(global_settings_path(), QSettings::IniFormat).value("PLC/DD12028").toString();
        // The next Start sends what the cache and the file hold.
        startThenStop();
        const int pushed = int(sim->get("DD12028"));
        closePort();
        // The cache, the global file and the PLC after the next Start, as the teach left the PLC.
        QCOMPARE(QStringList({QString::number(cached), kept, QString::number(pushed)}).join(" / "),
                 QString("5000 / 5000 / 5000"));
    }

    // After a switch the PLC holds the profile left until Start: the heights the profile switched
    // to keeps are not shown as readings, neither at once nor once the poll has read the PLC's.
    void theHeightsOfTheProfileSwitchedToShowOnlyOnceThePlcHoldsThem()
    {
        storeHeights("Beta", 2211, 2222);
        openPort();
        startThenStop();
        QVERIFY(sim->set("DD12010", 4444));
        showTab(manualTab);
        QTRY_COMPARE_WITH_TIMEOUT(text("trayHeight"), QString("4444"), 20000);
        QStringList shown;
        {
            // Every text it shows from the switch on.
            QQuickItem *height = shownItem("trayHeight");
            QVERIFY(height);
            const ShownTexts seen(height);
            switchTo("Beta", false);
            QTRY_COMPARE_WITH_TIMEOUT(the_plc->get_DD12010(), qint16(2211), 20000);
            // A poll round or two: the PLC's 4444 is not Beta's.
            QTest::qWait(4500);
            shown = seen.distinct();
        }
        showTab(manualTab);
        shown << text("trayHeight");
        shown.removeDuplicates();
        startThenStop();
        showTab(manualTab);
        QTRY_COMPARE_WITH_TIMEOUT(text("trayHeight"), QString("2211"), 20000);
        closePort();
        QCOMPARE(shown.join(" / "), QString("\u2014"));
    }

    // Start's push waits for a read's store under way (one of the sites' status words, which the
    // push writes), and begins once it has ended.
    void startsPushWaitsForAReadsStore()
    {
        openPort();
        QVERIFY(clickOn(window(), "clearMessages"));
        QTRY_COMPARE(messageTexts(), QStringList());
        QVERIFY(sim->set("RW0021", qint16(the_plc->get_RW0021() ^ 0x0100)));
        std::atomic<bool> storing{false}, started{false}, pushedDuringStore{false}, pushFrame{false};
        rw_caller_hook = [&](const QByteArray &request) {
            if (request.contains("#WDD120"))
                pushFrame = true;
        };
        // On the reading thread, inside its store: stands until Start has been pressed and a
        // while after it.
        const QMetaObject::Connection inside = connect(the_plc, &QxPlc::RW0021_changed, the_plc, [&] {
            if (storing.exchange(true))
                return;
            const QDeadlineTimer bound(30000);
            while (!started && !bound.hasExpired())
                QThread::msleep(5);
            const QDeadlineTimer after(2000);
            while (!pushFrame && !after.hasExpired())
                QThread::msleep(5);
            pushedDuringStore = pushFrame.load();
        }, Qt::DirectConnection);
        const auto unhooked = qScopeGuard([inside] { disconnect(inside); });
        QSignalSpy read(the_head, SIGNAL(screen_read(QStringList, QString)));
        the_head->read_for_screen({"RW0021"});
        QTRY_VERIFY_WITH_TIMEOUT(storing, 20000);
        showTab(0);
        QVERIFY(clickOn(window(), "startService"));
        started = true;
        QTRY_VERIFY2_WITH_TIMEOUT(messageTexts().contains("Production started."), qPrintable(messageTexts().join(" | ")),
                                  30000);
        QVERIFY(read.count() > 0 || read.wait(20000));
        disconnect(inside);
        rw_caller_hook = nullptr;
        QVERIFY(clickOn(window(), "stopService"));
        for (int worker = 0; worker < 5; ++worker)
            QVERIFY(loop_ended(the_head, worker));
        closePort();
        QVERIFY(!pushedDuringStore);
    }

    void cleanupTestCase()
    {
        screen.reset();
        sim.reset();
    }
};

QTEST_MAIN(TstProfileScreen)
#include "tst_profile_screen.moc"
