// The operator screen as shipped in qml/: it loads without a QML warning against the program's
// own objects, and its controls reach the simulated machine.
#include "app/globals.h"
#include "app/qxmeat.h"
#include "app/settings_store.h"
#include "fixtures/curl_handle.h"
#include "fixtures/head_watch.h"
#include "fixtures/log_buffer.h"
#include "fixtures/message_rows.h"
#include "fixtures/plc_sim.h"
#include "fixtures/prog_service.h"
#include "fixtures/screen_app.h"
#include "fixtures/screen_mouse.h"
#include "fixtures/test_env.h"
#include "head/calibration_run.h"
#include "head/fl.h"
#include "head/qxhead.h"
#include "head/stop_flag.h"
#include "head/vision_worker.h"
#include "plc/qxplc.h"
#include "vision/eye.h"
#include "vision/qxvision.h"

#include <QAbstractItemModel>
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QJSValue>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

class TstOperatorScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    std::unique_ptr<PlcSim> sim;
    std::unique_ptr<ScreenApp> screen;

    // Stands where a text from outside points the screen to: no request may reach it.
    QTcpServer bait;
    QStringList baitPaths; // the paths requested of it, in order

    QString markup(const QString &path) const
    {
        return QStringLiteral("<img src=\"http://127.0.0.1:%1%2\">").arg(bait.serverPort()).arg(path);
    }

    QQuickWindow *window() const { return screen->window(); }

    QObject *named(const char *objectName) const { return window()->findChild<QObject *>(objectName); }

    // Text items of the screen (delegates included, which have no QObject parent) whose text
    // holds the given piece.
    QList<QQuickItem *> textsHolding(const QString &piece) const
    {
        QList<QQuickItem *> found;
        QList<QQuickItem *> todo{window()->contentItem()};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeLast();
            todo += item->childItems();
            if (item->inherits("QQuickText") && item->property("text").toString().contains(piece))
                found << item;
        }
        return found;
    }

    QObject *findBit(const QString &bitName)
    {
        for (QObject *o : window()->findChildren<QObject *>())
            if (o->property("bitName").toString() == bitName)
                return o;
        return nullptr;
    }

    QObject *named(const char *name)
    {
        return window()->findChild<QObject *>(QLatin1String(name));
    }

    // What a header lamp shows: a word, or a dash while the value is unknown.
    QString shown(const char *lamp) { return named(lamp)->property("shown").toString(); }

    // Entries of the message list that came in (or were repeated) since the running case began:
    // a message an earlier case left behind, even one that arrives late, is none of its business.
    int messagesOfThisCase = 0;

    QAbstractItemModel *messageModel() const
    {
        return qobject_cast<QAbstractItemModel *>(named("messages")->property("model").value<QObject *>());
    }

    void countMessagesOfEachCase()
    {
        QAbstractItemModel *model = messageModel();
        QVERIFY(model);
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { messagesOfThisCase += last - first + 1; });
        // A repeat of the newest entry is folded into it: the entry is new to this case again.
        connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from) {
            if (from.row() == 0)
                messagesOfThisCase = qMax(messagesOfThisCase, 1);
        });
        // Clear empties the list; the oldest entries go past its capacity.
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this, model] {
            messagesOfThisCase = qMin(messagesOfThisCase, model->rowCount());
        });
    }

    // The message list's entries of the running case, newest first.
    QList<QJSValue> messageEntries()
    {
        QObject *model = named("messages")->property("model").value<QObject *>();
        QList<QJSValue> entries;
        for (int i = 0; i < qMin(messagesOfThisCase, model->property("count").toInt()); ++i) {
            QJSValue entry;
            QMetaObject::invokeMethod(model, "get", Q_RETURN_ARG(QJSValue, entry), Q_ARG(int, i));
            entries << entry;
        }
        return entries;
    }

    QStringList messageTexts()
    {
        QStringList texts;
        for (const QJSValue &entry : messageEntries())
            texts << entry.property("message").toString();
        return texts;
    }

    void click(const char *name)
    {
        QObject *button = named(name);
        QVERIFY2(button, name);
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    }

    // ---- the I/O tab's bits panel and the Settings tab's profile ----

    // An item of the screen by its object name, delegates included (findChild misses them).
    QQuickItem *item(const QString &objectName) const
    {
        QList<QQuickItem *> todo{window()->contentItem()};
        while (!todo.isEmpty()) {
            QQuickItem *found = todo.takeLast();
            if (found->objectName() == objectName)
                return found;
            todo += found->childItems();
        }
        return nullptr;
    }

    int checkState(const QString &bit) const
    {
        QQuickItem *box = item("ioBit_" + bit);
        return box ? box->property("checkState").toInt() : -1;
    }

    // A left click in the middle of an item, as the operator's.
    // Switches a check box the way the operator's Space key does: through the box's own next
    // state, as a click would, wherever the box sits in its scrolled page.
    void press(QObject *box)
    {
        auto *item = qobject_cast<QQuickItem *>(box);
        QVERIFY(item);
        if (!item->isEnabled())
            return;   // takes neither focus nor a key, as on the real screen
        item->forceActiveFocus();
        QVERIFY(item->hasActiveFocus());
        QTest::keyClick(window(), Qt::Key_Space);
    }

    void clickItem(QQuickItem *target) { mouseOn(target); }

    // The accepting button of a dialog shown now (the one named after its action), by the
    // dialog's objectName; null while it is closed.
    QQuickItem *okOf(const char *dialog) const
    {
        QObject *box = named(dialog);
        if (!box || !box->property("opened").toBool())
            return nullptr;
        return screenItem(window(), QLatin1String(dialog) + QLatin1String("Accept"));
    }

    // Shows one tab for as long as it lives: each test leaves the screen on the tab it found.
    class TabShown
    {
        QObject *tabs;
        QVariant before;

    public:
        TabShown(QObject *tabs, int index) : tabs(tabs), before(tabs->property("currentIndex"))
        {
            tabs->setProperty("currentIndex", index);
        }
        ~TabShown() { tabs->setProperty("currentIndex", before); }
    };
    static constexpr int productionTab = 0;
    static constexpr int manualTab = 1;
    static constexpr int ioTab = 3;
    static constexpr int calibrationWorker = 5;   // the head's worker that runs calibrations

    // Chooses the bits panel's word as the family box and the word field (at Return) would.
    void chooseWord(int family, int word)
    {
        named("bitsFamily")->setProperty("currentIndex", family);
        QObject *field = named("bitsWord");
        field->setProperty("text", QString::number(word));
        QVERIFY(QMetaObject::invokeMethod(field, "editingFinished"));
    }

    // The newest message of the running case; empty while it has none.
    QString newestMessage()
    {
        const QList<QJSValue> entries = messageEntries();
        return entries.isEmpty() ? QString() : entries.first().property("message").toString();
    }

    QString profilesFolder() const { return dirs->path() + QStringLiteral("/vantora-kr71"); }

    QStringList listedProfiles() const
    {
        QObject *list = named("profileList");
        QStringList names;
        for (int i = 0; i < list->property("count").toInt(); ++i) {
            QString name;
            QMetaObject::invokeMethod(list, "textAt", Q_RETURN_ARG(QString, name), Q_ARG(int, i));
            names << name;
        }
        return names;
    }

private slots:
    void initTestCase()
    {
        dirs = std::make_unique<TestDirs>();
        QVERIFY(bait.listen(QHostAddress::LocalHost));
        connect(&bait, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = bait.nextPendingConnection()) {
                // Answered at once with an image, so that no request waits behind another's
                // connection and no failed load adds a QML warning.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->canReadLine())
                        return;
                    baitPaths << QString::fromLatin1(socket->readLine()).section(' ', 1, 1);
                    QByteArray png;
                    QBuffer buffer(&png);
                    buffer.open(QIODevice::WriteOnly);
                    QImage(1, 1, QImage::Format_RGB32).save(&buffer, "PNG");
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                                  + QByteArray::number(png.size()) + "\r\n\r\n" + png);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Texts from the settings that the screen shows from its start.
        for (const char *key : {"company", "product", "model", "serial_port"})
            db_set_g("CONF", key, markup(QStringLiteral("/") + key));
        sim = std::make_unique<PlcSim>(QStringList{"--stars"});
        QVERIFY(sim->isReady());
        screen = std::make_unique<ScreenApp>();
        countMessagesOfEachCase();
    }

    // Each case sees only the messages that come after it began.
    void init() { messagesOfThisCase = 0; }

    // And leaves no calibration behind: whatever it asked of the calibration worker has been
    // handled, and what that said has reached the screen, before the next case begins.
    void cleanup()
    {
        QVERIFY(loop_ended(the_head, calibrationWorker));
        QCoreApplication::processEvents();
    }

    void loadsAsWindowWithoutWarnings()
    {
        QCOMPARE(screen->engine().rootObjects().size(), 1);
        QVERIFY(window());
        QVERIFY(window()->metaObject()->indexOfSignal("submitContact()") >= 0);
        QCOMPARE(screen->warnings(), QStringList());
    }

private:
    // A text item shows its text as it is: by its format, or by the width the literal text takes.
    bool showsLiterally(QQuickItem *text) const
    {
        const QString literal = text->property("text").toString();
        if (text->property("textFormat").toInt() == int(Qt::PlainText))
            return true;
        const qreal width = QFontMetricsF(text->property("font").value<QFont>()).horizontalAdvance(literal);
        return text->property("contentWidth").toReal() >= 0.95 * width;
    }

    // A rich text made after everything else fetches its image: once that request is in, any
    // request of the screen's, made earlier, would be in too.
    void expectNoFetchBut(const QString &canaryPath)
    {
        QQmlComponent richText(&screen->engine());
        richText.setData("import QtQuick 2.15\nText { textFormat: Text.RichText }", QUrl());
        std::unique_ptr<QObject> canary(richText.create());
        QVERIFY2(canary, qPrintable(richText.errorString()));
        canary->setProperty("text", markup(canaryPath));
        QTRY_VERIFY_WITH_TIMEOUT(baitPaths.contains(canaryPath), 10000);
        QCOMPARE(baitPaths, QStringList{canaryPath});
    }

private slots:
    // Texts from outside (settings, an error text, a refused profile name typed in) show as the
    // text they are, and the screen fetches nothing they name.
    void outsideTextsShowLiterally()
    {
        QObject *profileField = named("profileField");
        QVERIFY(profileField);
        profileField->setProperty("text", markup("/profile"));
        QVERIFY(QMetaObject::invokeMethod(named("switchButton"), "clicked"));
        // Refused before anyone is asked to create it.
        QVERIFY(!named("newProfileDialog")->property("visible").toBool());
        emit the_plc->errorFound(QStringLiteral("Caught standard exception: ") + markup("/error"));
        for (const char *path : {"/company", "/product", "/model", "/serial_port", "/profile", "/error"})
            QTRY_VERIFY2(!textsHolding(path).isEmpty(), path);
        expectNoFetchBut("/canary");

        // All six as they are, the refused profile name's markup included.
        QVERIFY(!textsHolding("Refused profile name \"" + markup("/profile") + "\"").isEmpty());
        const QList<QQuickItem *> shown = textsHolding("<img src=");
        QVERIFY(shown.size() >= 5);
        for (QQuickItem *text : shown)
            QVERIFY2(showsLiterally(text), qPrintable(text->property("text").toString()));
    }

    // ---- live state ----

    // Before the port opens the header shows the machine's values as unknown, whatever the
    // cache holds from the settings file or from a write that never reached the PLC.
    void headerUnknownWhileClosed()
    {
        QVERIFY(!the_plc->is_port_ready());
        QVERIFY(!the_plc->set_RW0010(0x21));
        QVERIFY(!the_plc->set_RW0020(1));
        QVERIFY(the_plc->get_RS010_5());
        for (const char *lamp : {"runState", "axisState", "doorState"})
            QCOMPARE(shown(lamp), QString("\u2014"));
        for (const char *count : {"totalPass", "totalFail", "jobCount"})
            QCOMPARE(named(count)->property("text").toString(), QString("\u2014"));
        QCOMPARE(named("linkState")->property("text").toString(), QString("PLC closed"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Open reads the machine once: the positions, the nozzle's included, the status and system
    // words and the outputs; the header then shows the machine's own values.
    void portOpensFromTheScreen()
    {
        QVERIFY(sim->set("DD00506", 321));
        QVERIFY(sim->set("RW0010", 0));
        QVERIFY(sim->set("RW0020", 0));
        QVERIFY(sim->set("YW0002", 0x8));
        QObject *portField = named("portField");
        QVERIFY(portField);
        portField->setProperty("text", sim->port());
        QVERIFY(QMetaObject::invokeMethod(named("openButton"), "clicked"));
        QTRY_VERIFY(the_plc->is_port_ready());
        QTRY_COMPARE(shown("doorState"), QString("closed"));
        QCOMPARE(shown("runState"), QString("stopped"));
        QCOMPARE(the_plc->get_DD00506(), qint16(321));
        QVERIFY(the_plc->get_YS002_3());
        QCOMPARE(named("linkState")->property("text").toString(), QString("PLC open"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The refresh loop, started on Open, brings the door and the run bit as the PLC changes them.
    void headerFollowsTheMachine()
    {
        QVERIFY(sim->set("RW0010", 0x20));
        QTRY_COMPARE_WITH_TIMEOUT(shown("doorState"), QString("open"), 15000);
        QVERIFY(sim->set("RW0020", 1));
        QTRY_COMPARE_WITH_TIMEOUT(shown("runState"), QString("running"), 15000);
        QVERIFY(sim->set("RW0010", 0));
        QVERIFY(sim->set("RW0020", 0));
        QTRY_COMPARE_WITH_TIMEOUT(shown("doorState"), QString("closed"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(shown("runState"), QString("stopped"), 15000);
        QVERIFY(!named("staleState")->property("visible").toBool());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A PLC that stops answering closes the port: the header says the link is lost and asks for
    // Open, the values are unknown again, the list explains the raw error; Open brings it back.
    void lostLinkAsksToPressOpen()
    {
        QCOMPARE(sim->command("mode * silent"), QString("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(named("linkState")->property("text").toString(),
                                  QString("PLC link lost \u2014 press Open"), 20000);
        for (const char *lamp : {"runState", "axisState", "doorState"})
            QCOMPARE(shown(lamp), QString("\u2014"));
        QVERIFY(messageTexts().contains("The link to the PLC was lost; press Open."));
        bool explained = false;
        for (const QJSValue &entry : messageEntries())
            if (entry.property("message").toString() == "Serial port read error: 12")
                explained = entry.property("plain").toString().contains("did not answer");
        QVERIFY(explained);

        QCOMPARE(sim->command("clear"), QString("ok"));
        click("openButton");
        QTRY_VERIFY(the_plc->is_port_ready());
        QTRY_COMPARE(shown("doorState"), QString("closed"));
        QCOMPARE(named("linkState")->property("text").toString(), QString("PLC open"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // ---- message list ----

    // Newest first, a repeat folded into a count, a raw code explained, errors counted until
    // marked read; Clear empties the list.
    void messagesFoldAndExplain()
    {
        click("clearMessages");
        QCOMPARE(messageEntries().size(), 0);
        for (int i = 0; i < 3; ++i)
            emit the_eye->errorFound(QStringLiteral("Failed to operate camera."));
        emit the_plc->errorFound(QStringLiteral("Serial port open error: 2"));
        const QList<QJSValue> entries = messageEntries();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].property("message").toString(), QString("Serial port open error: 2"));
        QVERIFY(entries[0].property("plain").toString().contains("in use by another program"));
        QCOMPARE(entries[1].property("message").toString(), QString("Failed to operate camera."));
        QCOMPARE(entries[1].property("repeats").toInt(), 3);
        QCOMPARE(entries[1].property("plain").toString(), QString());
        QCOMPARE(entries[1].property("severity").toString(), QString("error"));
        QCOMPARE(named("unreadErrors")->property("text").toString(), QString("4 unread error(s)"));
        click("unreadErrors");
        QCOMPARE(named("unreadErrors")->property("text").toString(), QString("0 unread error(s)"));
        click("clearMessages");
        QCOMPARE(messageEntries().size(), 0);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A contact that fails keeps the profile: the list says so and not "Profile reloaded".
    void failedContactIsNotCalledAReload()
    {
        connect(window(), SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
        click("clearMessages");
        click("contactButton");
        QCOMPARE(messageTexts(), QStringList{"Failed to contact TQ8R5M"});
        QVERIFY(!messageEntries().first().property("plain").toString().isEmpty());
        disconnect(window(), SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
        QCOMPARE(screen->warnings(), QStringList());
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
        TabShown shown(named("tabs"), manualTab);
        QObject *box = findBit(bit);
        QVERIFY(box);
        for (int i = 0; i < 2; ++i) {
            const bool on = !box->property("checked").toBool();
            press(box);
            QCOMPARE(sim->get(bit), qint16(on));
            QCOMPARE(box->property("checked").toBool(), on);
        }
        // The binding is still there: a change from elsewhere shows.
        QVERIFY(QMetaObject::invokeMethod(the_plc, qPrintable("set_" + bit), Q_ARG(bool, true)));
        QCOMPARE(box->property("checked").toBool(), true);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Camera failures land in the screen's message list, newest first.
    void cameraErrorsAreListed()
    {
        QObject *list = named("messages");
        QVERIFY(list);
        const int before = list->property("count").toInt();
        emit the_eye->errorFound(QStringLiteral("Failed to operate camera."));
        QCOMPARE(list->property("count").toInt(), before + 1);
        QObject *model = list->property("model").value<QObject *>();
        QJSValue first;
        QVERIFY(QMetaObject::invokeMethod(model, "get", Q_RETURN_ARG(QJSValue, first), Q_ARG(int, 0)));
        QCOMPARE(first.property("message").toString(), QString("Failed to operate camera."));
        QCOMPARE(screen->warnings(), QStringList());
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
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Start pushes the profile to the PLC and starts the loops; Stop ends them.
    void productionTabStartsAndStopsTheService()
    {
        QVERIFY(sim->set("RW0021", 0x0F35));
        sim->clearRequests();
        click("startService");   // runs once the busy sign has shown
        QTRY_VERIFY(!sim->requests().filter("WCCR00210021").isEmpty());   // the status words, cut
        QTRY_VERIFY_WITH_TIMEOUT(!sim->requests().filter("RCCR00250025").isEmpty(), 20000);
        click("stopService");
        for (int worker = 0; worker < 5; ++worker)
            QVERIFY(loop_ended(the_head, worker));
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
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Calibrate with one socket chosen hands the worker that one socket; its progress is listed.
    void cameraTabCalibratesOneSocket()
    {
        QSignalSpy lists(the_head, &QxHead::calc_with);
        named("calibrationSite")->setProperty("currentIndex", 3);     // B1
        named("calibrationSocket")->setProperty("currentIndex", 2);   // S2
        click("calibrate");
        QCOMPARE(lists.size(), 1);
        const FL list = lists.first().first().value<FL>();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().label, QByteArray("B1/S2"));

        // No template and, here, no vision service: the run ends on its own or at the stop.
        QObject *outcomes = named("calibrationOutcomes");
        QVERIFY(outcomes);
        QTRY_COMPARE_WITH_TIMEOUT(outcomes->property("count").toInt(), 1, 20000);
        click("stopCalibration");
        QTRY_VERIFY_WITH_TIMEOUT(!calibration_active(), 60000);
        QObject *model = outcomes->property("model").value<QObject *>();
        const auto first = [model](const char *role) {
            QJSValue entry;
            QMetaObject::invokeMethod(model, "get", Q_RETURN_ARG(QJSValue, entry), Q_ARG(int, 0));
            return entry.property(QLatin1String(role)).toString();
        };
        QCOMPARE(first("label"), QString("B1/S2"));
        QTRY_VERIFY2(first("outcome").endsWith(": B1/S2"), qPrintable(first("outcome")));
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
            jogFrames = sim->requests();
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

    // ---- The Manual tab's inputs and controls ----

    // ---- The first click during a move ----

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

    // ---- Targets outside the travel ----

    // A jog or move whose target, in counts, falls outside 0 to 32767 on any axis is refused
    // with its reason beside the field, and a click on it sends nothing: the PLC adds in 16
    // bits and would wrap the head to the other end. The other direction still goes.
    void targetsOutsideTheTravelAreRefused_data()
    {
        QTest::addColumn<QString>("reg");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("accepted");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("reason");
        QTest::newRow("+X past the end, counts") << "DD00500" << 9503 << "machineStep" << "32767" << "machineLeft"
                                                 << "" << "machineJogRefusal" << "Left (+X): X would go to 42270";
        QTest::newRow("-Y below 0, counts") << "DD00502" << 100 << "machineStep" << "200" << "machineRear"
                                            << "machineFront" << "machineJogRefusal" << "Y would go to -100";
        QTest::newRow("clamp past the end, counts") << "DD00504" << 32700 << "machineStep" << "100"
                                                    << "machineClampDown" << "machineClampUp" << "machineJogRefusal"
                                                    << "the clamp would go to 32800";
        QTest::newRow("+X past the end, user units") << "DD00500" << 9503 << "headStep" << "1310.68" << "headLeft"
                                                     << "" << "headJogRefusal"
                                                     << "X would go to 1690.80 user units, outside 0.00 to 1310.71 user units.";
        QTest::newRow("-X below 0, user units") << "DD00500" << 10 << "headStep" << "1" << "headRight"
                                                << "headLeft" << "headJogRefusal" << "X would go to -0.60 user units";
        QTest::newRow("nozzle past the end, user units") << "DD00506" << 32000 << "nozzleStep" << "100"
                                                         << "headNozzleDown" << "headNozzleUp" << "headJogRefusal"
                                                         << "the nozzle would go to 2979.99 degrees";
        QTest::newRow("negative point, counts") << "DD00500" << 0 << "machinePointX" << "-5" << "machineCameraTo"
                                                << "" << "machinePointRefusal" << "X would go to -5, outside 0 to 32767.";
        QTest::newRow("negative point, user units") << "DD00500" << 0 << "headPointY" << "-1" << "headNozzleTo"
                                                    << "" << "headPointRefusal" << "Y would go to -1.00 user units";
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
        for (const char *name : {"DD00500", "DD00502", "DD00504", "DD00506", "RS010_5", "DD12000", "DD12001"})
            QVERIFY(sim->set(name, 0));
        QVERIFY(sim->set(reg, position));
        QVERIFY(the_plc->pos() && the_plc->update_DD00506() && the_plc->update_DD12000() && the_plc->update_DD12001());
        fillManualFields();
        named(qPrintable(field))->setProperty("text", text);
        QVERIFY(named(qPrintable(field))->property("acceptable").toBool());

        QObject *button = named(qPrintable(refused));
        QVERIFY(!button->property("enabled").toBool());
        QVERIFY2(named(qPrintable(refusal))->property("text").toString().contains(reason),
                 qPrintable(named(qPrintable(refusal))->property("text").toString()));
        sim->clearRequests();
        QVERIFY(clickOn(window(), refused));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Nothing written; the screen's own reads go on off its thread.
        QCOMPARE(sim->requests().filter("#W"), QStringList());
        QCOMPARE(int(sim->get(reg)), position);
        if (!accepted.isEmpty())
            QVERIFY(named(qPrintable(accepted))->property("enabled").toBool());

        QVERIFY(sim->set(reg, 0));
        QVERIFY(the_plc->pos() && the_plc->update_DD00506());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // ---- The header after Stop and Open ----

    // Stop on the Production tab ends the refresh loop; the header goes on following the door,
    // the run state and the PLC's words, and Open (which cannot restart the stopped loop) brings
    // the words the PLC holds now.
    void headerFollowsTheMachineAfterStop()
    {
        TabShown shown(named("tabs"), productionTab);
        for (const char *word : {"RW0010", "RW0011", "RW0020"})
            QVERIFY(sim->set(word, 0));
        QVERIFY(clickOn(window(), "stopService"));
        QVERIFY(loop_ended(the_head, 4));
        QVERIFY(sim->set("RW0010", 0x20));
        QTRY_COMPARE_WITH_TIMEOUT(this->shown("doorState"), QString("open"), 20000);
        QVERIFY(sim->set("RW0020", 1));
        QTRY_COMPARE_WITH_TIMEOUT(this->shown("runState"), QString("running"), 20000);
        QVERIFY(sim->set("RW0020", 0));
        QTRY_COMPARE_WITH_TIMEOUT(this->shown("runState"), QString("stopped"), 20000);

        QVERIFY(clickOn(window(), "openButton"));   // Close
        QTRY_VERIFY(!the_plc->is_port_ready());
        QVERIFY(sim->set("RW0011", 0x0004));
        QVERIFY(clickOn(window(), "openButton"));   // Open
        QTRY_VERIFY(the_plc->is_port_ready());
        QTRY_COMPARE(item("plcWord_RW0010")->property("text").toString(), QString("0x0020"));
        QTRY_COMPARE(item("plcWord_RW0011")->property("text").toString(), QString("0x0004"));
        QVERIFY(sim->set("RW0010", 0));
        QTRY_COMPARE_WITH_TIMEOUT(this->shown("doorState"), QString("closed"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(item("plcWord_RW0010")->property("text").toString(), QString("0x0000"), 20000);
        QVERIFY(sim->set("RW0011", 0));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A word the PLC refused at Open shows a dash, not the settings file's value; once it can be
    // read, the header shows it.
    void headerWordsShowOnceRead()
    {
        closeThePort();
        QVERIFY(sim->set("RW0010", 0x20));
        QVERIFY(sim->mode("RCCR", "error", "41"));
        QVERIFY(clickOn(window(), "openButton"));
        QTRY_VERIFY(the_plc->is_port_ready());
        QCOMPARE(shown("doorState"), QString("\u2014"));
        QCOMPARE(item("plcWord_RW0010")->property("text").toString(), QString("\u2014"));
        QVERIFY(sim->mode("RCCR", "none"));
        QTRY_COMPARE_WITH_TIMEOUT(shown("doorState"), QString("open"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(item("plcWord_RW0010")->property("text").toString(), QString("0x0020"), 20000);
        QVERIFY(sim->set("RW0010", 0));
        QTRY_COMPARE_WITH_TIMEOUT(shown("doorState"), QString("closed"), 20000);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A port that could not be opened is said to be so, with the reason, not called a lost link;
    // the Open button stays where it is whatever the label beside it says.
    void aPortThatDidNotOpenIsNotALostLink()
    {
        closeThePort();
        QQuickItem *open = item("openButton");
        const qreal x = open->mapToScene(QPointF()).x();
        named("portField")->setProperty("text", dirs->path() + "/no-such-port");
        QVERIFY(clickOn(window(), "openButton"));
        QTRY_VERIFY2(named("linkState")->property("text").toString().contains("could not be opened"),
                     qPrintable(named("linkState")->property("text").toString()));
        const QString said = named("linkState")->property("text").toString();
        QVERIFY2(!said.contains("lost"), qPrintable(said));
        QVERIFY2(said.contains("does not exist"), qPrintable(said));
        QVERIFY(!messageTexts().contains("The link to the PLC was lost; press Open."));
        QCOMPARE(open->mapToScene(QPointF()).x(), x);

        named("portField")->setProperty("text", sim->port());
        QVERIFY(clickOn(window(), "openButton"));
        QTRY_VERIFY(the_plc->is_port_ready());
        QCOMPARE(named("linkState")->property("text").toString(), QString("PLC open"));
        QCOMPARE(open->mapToScene(QPointF()).x(), x);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Open starts the refresh loop, whose first round comes two seconds later: the header does
    // not call its values "not refreshed" meanwhile.
    void openDoesNotFlashNotRefreshed()
    {
        quietLink();
        closeThePort();
        QTRY_VERIFY_WITH_TIMEOUT(!named("machineLink")->property("refreshing").toBool(), 20000);
        stop_flag = 0;   // as at start-up: no loop runs and none was stopped, so Open starts one
        QQuickItem *stale = item("staleState");
        QSignalSpy shows(stale, &QQuickItem::visibleChanged);
        QSignalSpy rounds(the_head, &QxHead::indexChanged);
        QVERIFY(clickOn(window(), "openButton"));
        QTRY_VERIFY(the_plc->is_port_ready());
        QVERIFY(rounds.wait(20000));
        QVERIFY(!stale->isVisible());
        QCOMPARE(shows.count(), 0);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // ---- The job quantity field ----

    // A quantity typed beyond what the PLC takes shows as refused the way a Manual field shows
    // it, and its button stays disabled; a quantity it takes shows as the Manual fields do too.
    void jobQuantityShowsARefusedValue_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("taken");
        QTest::newRow("beyond a count") << "40000" << false;
        QTest::newRow("a count") << "500" << true;
    }

    void jobQuantityShowsARefusedValue()
    {
        QFETCH(QString, typed);
        QFETCH(bool, taken);
        QVERIFY(the_plc->is_port_ready());
        QColor shown[2];
        const int tabs[2] = {manualTab, productionTab};
        const char *fields[2] = {"machineStep", "jobQuantity"};
        for (int i = 0; i < 2; ++i) {
            TabShown page(named("tabs"), tabs[i]);
            QQuickItem *input = textInputOf(item(QLatin1String(fields[i])));
            QVERIFY2(input && ::typeInto(window(), input, typed), fields[i]);
            QCOMPARE(input->property("text").toString(), typed);
            shown[i] = input->property("color").value<QColor>();
        }
        QCOMPARE(shown[1].name(), shown[0].name());
        QCOMPARE(shown[1] == QColor("firebrick"), !taken);
        QCOMPARE(named("setJobQuantity")->property("enabled").toBool(), taken);
        named("machineStep")->setProperty("text", "100");
        named("jobQuantity")->setProperty("text", "");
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
        QCOMPARE(int(sim->get(reg)), to);
        QCOMPARE(named(qPrintable(reading))->property("text").toString(), QString::number(to));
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
        QCOMPARE(named("machineNozzle")->property("text").toString(), QString("77"));
        QVERIFY(sim->set("DD00506", 0));
        click("readPositions");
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
        QCOMPARE(light->property("checkState").toInt(), int(Qt::Unchecked));
        QVERIFY(sim->mode("WCSY", "error", "41"));
        press(light);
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
        for (const char *group : {"machinePosition", "machineJog", "machinePoint", "machineRun", "headPosition",
                                  "headJog", "headPoint", "teachSockets", "teachPoints"})
            QTest::newRow(group) << group << false;
        QTest::newRow("start service") << "startService" << false;
        QTest::newRow("job quantity") << "jobQuantity" << false;
        QTest::newRow("set job quantity") << "setJobQuantity" << false;
        QTest::newRow("calibrate") << "calibrate" << false;
        QTest::newRow("stop service") << "stopService" << true;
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
        QVERIFY(named("trayHeight")->property("text").toString() != QString("\u2014"));
        press(light);
        QCOMPARE(sim->get("YS002_3"), qint16(0));
        QCOMPARE(screen->warnings(), QStringList());
    }

private:
    // Starts a command that waits for the machine, runs `act` once inside that wait (as the
    // operator acts while the head moves), and waits, bounded, until the command has ended.
    void whileWaiting(const std::function<void()> &start, const std::function<void()> &act)
    {
        bool done = false;
        QTimer during;
        during.setInterval(10);
        connect(&during, &QTimer::timeout, this, [&] {
            if (done || !the_plc->is_busy())
                return;
            done = true;
            act();
        });
        during.start();
        start();
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!the_plc->is_busy(), 30000);
    }

    // The refresh loop stopped, so that the frames the simulator logs are the screen's own.
    void quietLink()
    {
        the_head->stop_srv();
        QVERIFY(loop_ended(the_head, 4));
    }

    // Every field of the Manual tab holding a value its commands take.
    void fillManualFields()
    {
        const QList<QPair<const char *, const char *>> values{
            {"machineStep", "100"}, {"machinePointX", "100"}, {"machinePointY", "100"}, {"headStep", "1"},
            {"clampStep", "0.1"},   {"nozzleStep", "1"},      {"headPointX", "1"},      {"headPointY", "1"}};
        for (const auto &v : values) {
            QObject *field = named(v.first);
            QVERIFY2(field, v.first);
            field->setProperty("text", QString::fromLatin1(v.second));
        }
    }

    // Closed as the operator closes it, from the header.
    void closeThePort()
    {
        if (the_plc->is_port_ready())
            click("openButton");
        QTRY_VERIFY(!the_plc->is_port_ready());
    }

private slots:
    // ---- the I/O tab's bits panel and the Settings tab's profile ----

private:
    // ---- I/O, camera and calibration on the screen: helpers ----

    static constexpr int kCameraTab = 2;

    // The item's middle, where the operator sees it: inside the window and every clipping
    // ancestor (a scrolled page), so that a click there reaches it.
    QPoint seenCentre(QQuickItem *target) const
    {
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        for (const QQuickItem *up = target->parentItem(); up; up = up->parentItem())
            if (up->clip() && !up->mapRectToScene(QRectF(0, 0, up->width(), up->height())).contains(centre))
                return QPoint(-1, -1);
        return QRectF(QPointF(0, 0), window()->size()).contains(centre) ? centre.toPoint() : QPoint(-1, -1);
    }

    // A press and a release of the left button in the item's middle, its page scrolled to it.
    void mouseOn(QQuickItem *target)
    {
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QVERIFY2(clickOn(window(), target), target ? qPrintable(target->objectName()) : "no item");
    }

    // Opens a combo box with the mouse and clicks the entry showing this text.
    void chooseEntry(const char *combo, const QString &entry)
    {
        mouseOn(item(combo));
        if (QTest::currentTestFailed())
            return;
        QQuickItem *choice = nullptr;
        QTRY_VERIFY((choice = shownButton(entry)) != nullptr && seenCentre(choice).x() >= 0);
        mouseOn(choice);
        QTRY_VERIFY(!shownButton(entry));
    }

    // A shown button of a popup's list (an entry of an open combo box) with this text.
    QQuickItem *shownButton(const QString &text) const
    {
        QList<QQuickItem *> todo{window()->contentItem()};
        while (!todo.isEmpty()) {
            QQuickItem *found = todo.takeLast();
            if (!found->isVisible())
                continue;
            if (found->inherits("QQuickItemDelegate") && found->property("text").toString() == text)
                return found;
            todo += found->childItems();
        }
        return nullptr;
    }

    // Types a word number into the bits panel's word field, as the operator does.
    void typeWord(const QString &digits) { typeAndReturn("bitsWord", digits); }

    // Replaces what a field holds by the typed text and presses Return.
    void typeAndReturn(const char *field, const QString &digits)
    {
        QQuickItem *input = textInputOf(item(field));
        QVERIFY2(input && ::typeInto(window(), input, digits), field);
        QTest::keyClick(window(), Qt::Key_Return);
    }

    QString wordShown() const { return named("bitsWordValue")->property("text").toString(); }

    QString cameraShown() const { return item("cameraState")->property("text").toString(); }

    // The live picture shows frames only while the camera is live; otherwise it is blanked.
    void expectPicture(bool live)
    {
        QCOMPARE(item("liveImage")->isVisible(), live);
        QCOMPARE(item("liveBlank")->isVisible(), !live);
    }

    // The simulated camera behind the screen's "eye", set up once, as start-up does.
    void cameraReady()
    {
        static bool setUp = false;
        if (!setUp)
            the_eye->setup();
        setUp = true;
    }

    // Init camera pressed, and the camera shown live.
    void cameraLive()
    {
        cameraReady();
        mouseOn(item("initCamera"));
        QTRY_COMPARE_WITH_TIMEOUT(cameraShown(), QString("live"), 15000);
    }

    void cameraClosed()
    {
        mouseOn(item("uninitCamera"));
        QCOMPARE(cameraShown(), QString("not initialised"));
    }

private slots:
    // ---- I/O, camera and calibration on the screen ----

    // Switching the family from the relays to the outputs lands on the outputs' word 0, read
    // from the PLC, without a script error on the way.
    void bitsFamilySwitchStartsOnWordZero()
    {
        QVERIFY(the_plc->is_port_ready());
        TabShown shown(named("tabs"), ioTab);
        chooseEntry("bitsFamily", "RS relays");
        QVERIFY(sim->set("YW0000", 0x0041));
        typeWord("50");
        QCOMPARE(named("bitsPanel")->property("wordName").toString(), QString("RW0050"));
        sim->clearRequests();
        chooseEntry("bitsFamily", "YS outputs");
        QCOMPARE(screen->warnings(), QStringList());
        QCOMPARE(named("bitsPanel")->property("wordName").toString(), QString("YW0000"));
        QCOMPARE(named("bitsWord")->property("value").toInt(), 0);
        // The new family's word 0, read once, and no word between.
        const QStringList frames = sim->requests();
        QCOMPARE(frames.filter("RCCY00000000").size(), 1);
        QCOMPARE(frames.filter("RCCY00090009").size(), 0);
        QCOMPARE(wordShown(), QString("YW0000 = 0x0041"));
        QCOMPARE(checkState("YS000_6"), int(Qt::Checked));
        chooseEntry("bitsFamily", "RS relays");
        QCOMPARE(named("bitsPanel")->property("wordName").toString(), QString("RW0000"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The word's value follows a bit switched with the mouse (the write announces only the bit)
    // and Poll, which finds the PLC holding what the cache holds.
    void bitsWordFollowsASwitchedBit()
    {
        TabShown shown(named("tabs"), ioTab);
        QVERIFY(sim->set("YW0002", 0));
        chooseEntry("bitsFamily", "YS outputs");
        if (QTest::currentTestFailed())
            return;
        typeWord("2");
        QCOMPARE(wordShown(), QString("YW0002 = 0x0000"));
        QQuickItem *light = item("ioBit_YS002_3");
        QTRY_VERIFY(light->isEnabled());
        mouseOn(light);
        QCOMPARE(sim->get("YW0002"), qint16(8));
        QCOMPARE(wordShown(), QString("YW0002 = 0x0008"));
        mouseOn(item("bitsPoll"));
        QCOMPARE(wordShown(), QString("YW0002 = 0x0008"));
        QVERIFY(sim->set("YW0002", 0x000A));   // changed on the machine: Poll brings it
        mouseOn(item("bitsPoll"));
        QCOMPARE(wordShown(), QString("YW0002 = 0x000A"));
        mouseOn(light);
        QCOMPARE(sim->get("YW0002"), qint16(2));
        QCOMPARE(wordShown(), QString("YW0002 = 0x0002"));
        chooseEntry("bitsFamily", "RS relays");
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The bits of a word the PLC writes show their state in boxes that cannot be clicked; the
    // writable bits beside them can.
    void readOnlyBitsLookReadOnly()
    {
        TabShown shown(named("tabs"), ioTab);
        QVERIFY(sim->set("RW0010", 0x0020));
        QVERIFY(sim->set("RW0020", 0x0001));
        typeWord("10");
        QTRY_COMPARE(checkState("RS010_5"), int(Qt::Checked));
        QVERIFY(!item("ioBit_RS010_5")->isEnabled());
        QVERIFY(!item("ioBit_RS010_0")->isEnabled());
        typeWord("20");
        QTRY_COMPARE(checkState("RS020_0"), int(Qt::Checked));
        QVERIFY(item("ioBit_RS020_0")->isEnabled());
        QVERIFY(sim->set("RW0010", 0));
        QVERIFY(sim->set("RW0020", 0));
        typeWord("0");
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A socket's last result shows in words and colour: passed in green, failed in red, and "—"
    // for a socket not programmed (its pass bit alone means nothing).
    void siteResultsShowPassAndFail_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::newRow("passed") << 0x1100 << "pass" << "darkgreen";
        QTest::newRow("failed") << 0x0100 << "fail" << "firebrick";
        QTest::newRow("not programmed") << 0x0000 << "\u2014" << "gray";
        QTest::newRow("pass bit, not programmed") << 0x1000 << "\u2014" << "gray";
    }

    void siteResultsShowPassAndFail()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        QVERIFY(the_plc->is_port_ready());
        TabShown shown(named("tabs"), 0);
        // S2 of B1 shows the same through the other bits of its own word.
        QVERIFY(sim->set("RW0021", status));
        QVERIFY(sim->set("RW0023", status << 1));
        QVERIFY(the_plc->update_RW0021() && the_plc->update_RW0023());
        QVERIFY(QMetaObject::invokeMethod(the_head, "iChanged"));   // as every refresh does
        for (const char *name : {"siteResult_A1_S1", "siteResult_B1_S2"}) {
            QQuickItem *result = item(name);
            QVERIFY2(result, name);
            QTRY_COMPARE_WITH_TIMEOUT(result->property("text").toString(), text, 15000);
            QCOMPARE(result->property("color").value<QColor>(), QColor(colour));
        }
        QCOMPARE(item("siteResult_A1_S2")->property("text").toString(), QString("\u2014"));
        QVERIFY(sim->set("RW0021", 0) && sim->set("RW0023", 0));
        QVERIFY(the_plc->update_RW0021() && the_plc->update_RW0023());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The camera's state shows beside the picture, which is blanked unless the camera is live;
    // Init and Uninit say in the list what they did, a failure shows as the state until the
    // next Init.
    void cameraStateShowsBesideThePicture()
    {
        TabShown shown(named("tabs"), kCameraTab);
        QCOMPARE(cameraShown(), QString("not initialised"));
        expectPicture(false);
        mouseOn(item("clearMessages"));
        cameraLive();
        expectPicture(true);
        QCOMPARE(messageTexts(), QStringList{"Camera initialised: the picture is live."});
        emit the_eye->errorFound(QStringLiteral("failed to grab;"));
        QCOMPARE(cameraShown(), QString("failed: failed to grab;"));
        expectPicture(false);
        cameraLive();
        cameraClosed();
        expectPicture(false);
        QCOMPARE(messageTexts().first(), QString("Camera closed: no live picture until Init camera."));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Save template takes the box from the live picture and says so; with the camera closed,
    // or a box larger than the picture, it refuses and says why, and the template stays.
    void saveTemplateSaysWhatItDid_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QSize>("saved");
        QTest::addColumn<QString>("message");
        QTest::newRow("saved") << true << "140" << QSize(140, 100)
                               << "Template saved: 140 x 100 pixels from the middle of the live picture.";
        QTest::newRow("camera closed") << false << "120" << QSize()
                                       << "Template not saved: the camera is not live; press Init camera first.";
        QTest::newRow("box wider than the picture")
            << true << "2000" << QSize()
            << "Template not saved: the box 2000 x 100 is larger than the camera picture (1024 x 1024).";
    }

    void saveTemplateSaysWhatItDid()
    {
        QFETCH(bool, live);
        QFETCH(QString, width);
        QFETCH(QSize, saved);
        QFETCH(QString, message);
        TabShown shown(named("tabs"), kCameraTab);
        if (live)
            cameraLive();
        the_vision->setWidth(100);
        the_vision->setHeight(100);
        const QSize before = the_vision->templ().size();
        typeAndReturn("boxHeight", "100");
        typeAndReturn("boxWidth", width);
        QCOMPARE(item("boxReason")->isVisible(), width == "2000");
        QCOMPARE(the_vision->width(), width == "2000" ? 100.0 : width.toDouble());
        mouseOn(item("saveTemplate"));
        QCOMPARE(newestMessage(), message);
        QCOMPARE(the_vision->templ().size(), saved.isValid() ? saved : before);
        typeAndReturn("boxWidth", "100");
        QVERIFY(!item("boxReason")->isVisible());
        if (live)
            cameraClosed();
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The ends of a calibration run that the head relays reach the message list: the faults as
    // errors, counted as unread, the operator's own stop as information.
    void calibrationEndsAreListed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("severity");
        QTest::newRow("not located") << "Failed to calculate: A2/S1" << "error";
        QTest::newRow("not converging") << "Failed to converge: B1/S3" << "error";
        QTest::newRow("stopped") << "User stopped: B2/S4" << "info";
    }

    void calibrationEndsAreListed()
    {
        QFETCH(QString, text);
        QFETCH(QString, severity);
        mouseOn(item("clearMessages"));
        // As the calibration worker ends a run: with the text and whether the operator stopped it.
        auto *worker = qobject_cast<Vision *>(the_head->worker(calibrationWorker));
        QVERIFY(worker);
        worker->calibration_run().early_end(text, severity == "info");
        const QList<QJSValue> entries = messageEntries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].property("message").toString(), text);
        QCOMPARE(entries[0].property("severity").toString(), severity);
        QCOMPARE(named("unreadErrors")->property("text").toString(),
                 QString("%1 unread error(s)").arg(severity == "error" ? 1 : 0));
        QCOMPARE(screen->warnings(), QStringList());
    }

private:
    // A calibration run of one socket, A1/S1, started with the mouse on the Camera tab, the
    // head's interlocks clear and its stored position 100 counts away.
    void calibrateA1S1()
    {
        for (const char *name : {"DD00500", "DD00502", "DD00504", "DD00506", "RS010_5", "RS010_0"})
            QVERIFY(sim->set(name, 0));
        QVERIFY(the_plc->pos() && the_plc->update_DD00506() && the_plc->update_RW0010());
        QVERIFY(the_plc->set_DD12020(100) && the_plc->set_DD12021(100));
        chooseEntry("calibrationSite", "A1");
        if (!QTest::currentTestFailed())
            chooseEntry("calibrationSocket", "S1");
        if (!QTest::currentTestFailed())
            mouseOn(item("calibrate"));
    }

private slots:
    // A run started on the screen, not located (no vision service here), ends in the message
    // list as an error, and Calibrate is offered again.
    void calibrationFaultReachesTheList()
    {
        QVERIFY(the_plc->is_port_ready());
        QVERIFY(sim->command("move_ms 0") == "ok");
        TabShown shown(named("tabs"), kCameraTab);
        mouseOn(item("clearMessages"));
        QSignalSpy lists(the_head, &QxHead::calc_with);
        calibrateA1S1();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(lists.size(), 1);
        QTRY_VERIFY2_WITH_TIMEOUT(messageTexts().contains("Failed to calculate: A1/S1"),
                                  qPrintable(messageTexts().join(" | ")), 60000);
        QCOMPARE(messageEntries().first().property("severity").toString(), QString("error"));
        QVERIFY(named("unreadErrors")->property("text").toString() != QString("0 unread error(s)"));
        QTRY_VERIFY(named("calibrate")->property("enabled").toBool());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // While a run is under way Calibrate is disabled and a second click queues nothing; Stop
    // stays enabled and ends the run, which the list shows as information. Stop is pressed at
    // once, before the run has announced its socket: it must not be lost when the run begins.
    void calibrateIsDisabledWhileARuns()
    {
        QVERIFY(the_plc->is_port_ready());
        QVERIFY(sim->command("move_ms 8000") == "ok");   // the camera's move to A1/S1 lasts
        TabShown shown(named("tabs"), kCameraTab);
        mouseOn(item("clearMessages"));
        QSignalSpy lists(the_head, &QxHead::calc_with);
        calibrateA1S1();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(lists.size(), 1);
        // Stopped while it moves, not dropped before it began.
        QTRY_VERIFY_WITH_TIMEOUT(calibration_active(), 60000);
        QVERIFY(!named("calibrate")->property("enabled").toBool());
        mouseOn(item("calibrate"));
        QCOMPARE(lists.size(), 1);
        QVERIFY(named("stopCalibration")->property("enabled").toBool());
        mouseOn(item("stopCalibration"));
        QTRY_VERIFY2_WITH_TIMEOUT(messageTexts().contains("User stopped: A1/S1"), qPrintable(messageTexts().join(" | ")),
                                  60000);
        QCOMPARE(messageEntries().first().property("severity").toString(), QString("info"));
        QTRY_VERIFY(named("calibrate")->property("enabled").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!calibration_active(), 60000);
        QVERIFY(sim->command("move_ms 0") == "ok");
        QCOMPARE(lists.size(), 1);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A Stop pressed before the run has begun (the calibration is busy elsewhere): Calibrate
    // is offered again only once the head says the run has ended.
    void stopBeforeTheRunBegins()
    {
        QVERIFY(the_plc->is_port_ready());
        QVERIFY(sim->command("move_ms 0") == "ok");
        TabShown shown(named("tabs"), kCameraTab);
        mouseOn(item("clearMessages"));
        bool offeredAtStop = true;
        QSignalSpy ends(the_head, &QxHead::vision_error);
        {
            std::unique_lock<std::mutex> busy(calc_mutex);
            calibrateA1S1();
            if (QTest::currentTestFailed())
                return;
            QVERIFY(!named("calibrate")->property("enabled").toBool());
            mouseOn(item("stopCalibration"));
            offeredAtStop = named("calibrate")->property("enabled").toBool();
        }
        // The head drops the run if the Stop reached it first, or ends it as stopped.
        QVERIFY(QTest::qWaitFor([] {
            if (calibration_active() || !calc_mutex.try_lock())
                return false;
            calc_mutex.unlock();
            return true;
        }, 60000));
        QTRY_VERIFY_WITH_TIMEOUT(named("calibrate")->property("enabled").toBool(), 60000);
        // A run that had reached the worker (it ends as stopped) held Calibrate back until then;
        // one dropped before it got there may be offered again at once.
        if (!ends.isEmpty() && ends.first().first().toString() == "User stopped: A1/S1")
            QVERIFY(!offeredAtStop);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The panel starts on the first relay word (its range was once clamped before the family was
    // known, starting it on word 9); a change of family starts on its word 0, and a word past the
    // family's last is refused as typed, the panel keeping its word.
    void bitsPanelStartsOnWordZero()
    {
        QObject *panel = named("bitsPanel");
        QVERIFY(panel);
        QCOMPARE(panel->property("wordName").toString(), QString("RW0000"));
        QVERIFY(item("ioBit_RS000_0"));
        QVERIFY(item("ioBit_RS000_F"));

        chooseWord(0, 50);
        QCOMPARE(panel->property("wordName").toString(), QString("RW0050"));
        chooseWord(1, 50);
        QCOMPARE(panel->property("wordName").toString(), QString("YW0000"));
        QCOMPARE(named("bitsWord")->property("text").toString(), QString("50"));
        QCOMPARE(panel->property("wordRefusal").toString(), QString("Word: 50 is outside 0 to 9."));
        chooseWord(0, 0);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A word typed into the word field is taken at Return, and read from the PLC at once.
    void bitsPanelTakesATypedWord()
    {
        QVERIFY(the_plc->is_port_ready());
        TabShown shown(named("tabs"), ioTab);
        chooseWord(0, 0);
        QVERIFY(sim->set("RW0091", 0x0002));
        typeWord("91");
        QCOMPARE(named("bitsPanel")->property("wordName").toString(), QString("RW0091"));
        QCOMPARE(checkState("RS091_1"), int(Qt::Checked));
        QCOMPARE(checkState("RS091_0"), int(Qt::Unchecked));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // "Poll" reads the whole word in one request, not its sixteen bits one by one; the boxes, the
    // value and its hex follow. Until then the bits show as unknown.
    void bitsPanelPollsOneWord()
    {
        chooseWord(0, 90);   // not shown: nothing read on the choice
        QCOMPARE(checkState("RS090_1"), int(Qt::PartiallyChecked));
        QVERIFY(sim->set("RW0090", 0x8002));
        sim->clearRequests();
        click("bitsPoll");
        const QStringList frames = sim->requests();
        QCOMPARE(frames.filter("RCCR00900090").size(), 1);
        QCOMPARE(frames.filter("RCS").size(), 0);
        QCOMPARE(checkState("RS090_1"), int(Qt::Checked));
        QCOMPARE(checkState("RS090_F"), int(Qt::Checked));
        QCOMPARE(checkState("RS090_2"), int(Qt::Unchecked));
        QCOMPARE(named("bitsWordValue")->property("text").toString(), QString("RW0090 = 0x8002"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The bits and words the program uses are named by what they mean to it.
    void bitsPanelNamesKnownBits_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("bit");
        QTest::addColumn<QString>("meaning");
        QTest::addColumn<QString>("wordMeaning");
        QTest::newRow("door") << 0 << 10 << "RS010_5" << "door not in position (read only)" << "machine status word";
        QTest::newRow("run") << 0 << 20 << "RS020_0" << "system running" << "system word";
        QTest::newRow("buzzer") << 0 << 91 << "RS091_1" << "buzzer" << "";
        QTest::newRow("light") << 1 << 2 << "YS002_3" << "light" << "";
        QTest::newRow("unnamed") << 0 << 91 << "RS091_0" << "" << "";
        QTest::newRow("site command") << 0 << 28 << "RS028_0" << "(read only)" << "site B2 command word";
    }

    void bitsPanelNamesKnownBits()
    {
        QFETCH(int, family);
        QFETCH(int, word);
        QFETCH(QString, bit);
        QFETCH(QString, meaning);
        QFETCH(QString, wordMeaning);
        chooseWord(family, word);
        QQuickItem *label = item("ioMeaning_" + bit);
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(), meaning);
        QCOMPARE(named("bitsWordMeaning")->property("text").toString(), wordMeaning);
        chooseWord(0, 0);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A click on a box switches that bit on the PLC; a refused write reads the word back, so the
    // box shows what the PLC holds rather than what was asked.
    void bitsPanelSwitchesABit()
    {
        TabShown shown(named("tabs"), ioTab);
        QVERIFY(sim->set("YW0002", 0));
        chooseWord(1, 2);   // read when chosen
        QQuickItem *light = item("ioBit_YS002_3");
        QTRY_VERIFY(light->isEnabled() && light->width() > 0);
        for (const bool on : {true, false}) {
            clickItem(light);
            QCOMPARE(sim->get("YS002_3"), qint16(on));
            QCOMPARE(light->property("checkState").toInt(), int(on ? Qt::Checked : Qt::Unchecked));
        }

        QVERIFY(sim->mode("WCSY", "error", "61"));
        sim->clearRequests();
        clickItem(light);
        const QStringList frames = sim->requests();
        QVERIFY(sim->mode("WCSY", "none"));
        QCOMPARE(sim->get("YS002_3"), qint16(0));
        QCOMPARE(frames.filter("WCSY").size(), 1);
        QCOMPARE(frames.filter("RCCY00020002").size(), 1);
        QCOMPARE(light->property("checkState").toInt(), int(Qt::Unchecked));
        QVERIFY2(newestMessage().startsWith("YS002_3 could not be switched"), qPrintable(newestMessage()));
        chooseWord(0, 0);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A bit of a word the PLC writes (the door) is shown, never switched from the panel.
    void bitsPanelLeavesThePlcsWordsAlone()
    {
        TabShown shown(named("tabs"), ioTab);
        QVERIFY(sim->set("RW0010", 0));
        chooseWord(0, 10);
        QQuickItem *door = item("ioBit_RS010_5");
        QTRY_VERIFY(checkState("RS010_5") != Qt::PartiallyChecked && door->width() > 0);
        sim->clearRequests();
        clickItem(door);
        QCOMPARE(sim->requests().filter("WCS"), QStringList());
        QCOMPARE(sim->get("RW0010"), qint16(0));
        QCOMPARE(door->property("checkState").toInt(), int(Qt::Unchecked));
        chooseWord(0, 0);
        QCOMPARE(screen->warnings(), QStringList());
    }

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

    // ---- messages and the daily log, outside texts, the profile's name ----

private:
    static constexpr int settingsTab = 4;

    void mouseOn(const QString &objectName)
    {
        QQuickItem *target = item(objectName);
        QVERIFY2(target, qPrintable(objectName));
        mouseOn(target);
    }

    // A button of the screen by its text (the sequence buttons carry no object name).
    QQuickItem *buttonTitled(const QString &text) const
    {
        QList<QQuickItem *> todo{window()->contentItem()};
        while (!todo.isEmpty()) {
            QQuickItem *found = todo.takeLast();
            if (found->inherits("QQuickAbstractButton") && found->property("text").toString() == text)
                return found;
            todo += found->childItems();
        }
        return nullptr;
    }

    void showTab(int index)
    {
        QQuickItem *button = nullptr;
        QMetaObject::invokeMethod(named("tabs"), "itemAt", Q_RETURN_ARG(QQuickItem *, button), Q_ARG(int, index));
        mouseOn(button);
        QTRY_COMPARE(named("tabs")->property("currentIndex").toInt(), index);
    }

    // Clicks into a field (or the field inside a number box) and types over what it holds.
    void typeInto(const QString &objectName, const QString &text)
    {
        QQuickItem *field = textInputOf(item(objectName));
        QVERIFY2(field && ::typeInto(window(), field, text), qPrintable(objectName));
        QCOMPARE(field->property("text").toString(), text);
    }

    void openThePort()
    {
        if (!the_plc->is_port_ready()) {
            named("portField")->setProperty("text", sim->port());
            mouseOn("openButton");
        }
        QTRY_VERIFY(the_plc->is_port_ready());
    }

    // The log lines that carry exactly this message.
    static QList<QByteArray> linesOf(const LogBuffer &log, const QString &text)
    {
        QList<QByteArray> found;
        for (const QByteArray &line : log.lines())
            if (line.endsWith("-> " + text.toUtf8()))
                found << line;
        return found;
    }

private slots:
    // Time, severity and count stand in columns of their own, the same in every row, whatever
    // the text, its severity or its count; the texts start one under the other.
    void messageColumnsLineUp()
    {
        auto *list = qobject_cast<QQuickItem *>(named("messages"));
        QObject *store = message_store(list);
        QVERIFY(store);
        QVERIFY(QMetaObject::invokeMethod(store, "clear"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);   // the old rows
        const QString longer = "A rather longer message, which also came three times in a row.";
        QVERIFY(report_messages(store, {{"A short one.", "info"}, {"Serial port open error: 2", "error"},
                                        {longer, "warning"}, {longer, "warning"}, {longer, "warning"},
                                        {"Mm.", "error"}}));
        // A message from elsewhere may come in between: every row shown must line up.
        QTRY_VERIFY(list->property("count").toInt() >= 4);

        const QStringList names{"messageTime", "messageSeverity", "messageRepeats", "messageText"};
        QTRY_VERIFY(message_cells(list, names).value("messageText").size() >= 4);
        QMap<QString, QList<qreal>> columns;   // column name -> its x in each row shown
        const QMap<QString, QList<QQuickItem *>> cells = message_cells(list, names);
        for (const QString &name : names)
            for (QQuickItem *cell : cells[name])
                columns[name] << cell->mapToItem(list, QPointF(0, 0)).x();
        for (const QString &name : names) {
            QCOMPARE(columns[name].size(), cells["messageText"].size());
            for (qreal x : columns[name])
                QVERIFY2(qAbs(x - columns[name].first()) < 0.5, qPrintable(name));
        }
        // In that order, the text after the others.
        for (int i = 1; i < names.size(); ++i)
            QVERIFY(columns[names[i]].first() > columns[names[i - 1]].first());
        QVERIFY(QMetaObject::invokeMethod(store, "clear"));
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

    // Markup in every text from outside (the saved port in the port field's tool tip, a typed
    // profile name, the programming service's mode, name and configuration, a message) is shown
    // as the text it is, and nothing it points to is fetched, even while the operator hovers
    // the port field. The profile object's refusal of the service's name is logged once.
    void outsideTextsStayPlainInTipsAndDialogs()
    {
        CurlHandle curl;
        ProgService service;
        QVERIFY(service.start());
        const QJsonObject conf{{markup("/key"), markup("/value")}, {"mode", markup("/mode")}, {"name", markup("/name")}};
        QVERIFY(service.setReply("/api/v1/json/device/conf", 200, QJsonDocument(conf).toJson(QJsonDocument::Compact)));
        baitPaths.clear();
        LogBuffer log;
        showTab(settingsTab);
        connect(window(), SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
        mouseOn("contactButton");
        disconnect(window(), SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
        QTRY_VERIFY2(the_meat->getMode() == markup("/mode"), qPrintable(messageTexts().join("; ")));
        QVERIFY(!textsHolding(markup("/mode")).isEmpty());
        typeInto("profileField", markup("/profile"));
        mouseOn("switchButton");
        QTRY_VERIFY(item("profileRefusal")->isVisible());
        emit the_plc->errorFound(markup("/message"));   // relayed by the head

        // Hovered with the mouse, as the operator does: the tip comes up.
        QQuickItem *port = item("portField");
        const QPoint at = port->mapToScene(QPointF(port->width() / 2, port->height() / 2)).toPoint();
        QTest::mouseMove(window(), at - QPoint(0, 40));
        QTest::mouseMove(window(), at - QPoint(5, 0));
        QTest::mouseMove(window(), at);
        QTRY_VERIFY_WITH_TIMEOUT(!textsHolding("the saved setting is " + markup("/serial_port")).isEmpty(), 10000);

        for (const char *path : {"/serial_port", "/mode", "/profile", "/name", "/message"})
            QTRY_VERIFY2(!textsHolding(path).isEmpty(), path);
        QList<QQuickItem *> shown = textsHolding("<img src=");
        for (QQuickItem *text : shown)
            QVERIFY2(showsLiterally(text), qPrintable(text->property("text").toString()));
        // A name with a tag in it is asked about, or refused, as typed.
        const QString tagged = "<b>Bold";
        typeInto("profileField", tagged);
        mouseOn("switchButton");
        if (the_meat->nameRefusal(tagged).isEmpty()) {
            QTRY_VERIFY(named("newProfileDialog")->property("opened").toBool());
            QQuickItem *question = item("newProfileQuestion");
            QCOMPARE(question->property("text").toString(), "Create the new profile " + tagged + "?");
            QVERIFY(showsLiterally(question));
            mouseOn("cancelProfile");
            QTRY_VERIFY(!named("newProfileDialog")->property("visible").toBool());
        } else {
            QTRY_VERIFY(item("profileRefusal")->isVisible());
            QVERIFY(showsLiterally(item("profileRefusal")));
        }
        expectNoFetchBut("/canary-tips");

        int refusals = 0;
        for (const QByteArray &line : log.lines())
            refusals += line.contains("Refused profile name");
        QCOMPARE(refusals, 1);
        QTest::mouseMove(window(), QPoint(1, 1));
        the_meat->setMode("S4");
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Each message the list shows is in the daily log once, at its severity: refusals of the
    // PLC and the head, a failed sequence, a lost link, a failed contact, and the screen's own.
    void messagesReachTheDailyLogOnce()
    {
        openThePort();
        LogBuffer log;
        // Each message awaited below is new in the list.
        const auto clearList = [this] {
            if (!messageTexts().isEmpty())
                mouseOn("clearMessages");
            QTRY_VERIFY(messageTexts().isEmpty());
        };
        clearList();
        showTab(manualTab);
        QVERIFY(sim->set("DD00500", 1000));
        QVERIFY(sim->set("DD00504", 0));
        QVERIFY(sim->set("DD00506", 0));

        // The axis still moving, for a short jog.
        QVERIFY(sim->set("RS010_0", 1));
        typeInto("headStep", "1");
        mouseOn("headLeft");
        QTRY_VERIFY(messageTexts().contains("axis is in action."));
        QVERIFY(sim->set("RS010_0", 0));

        // The door open, for a long one.
        QVERIFY(sim->set("RS010_5", 1));
        typeInto("headStep", "10");
        mouseOn("headLeft");
        QTRY_VERIFY(messageTexts().contains("Door is not in position."));
        QVERIFY(sim->set("RS010_5", 0));

        // A probe that fails on the machine.
        QCOMPARE(sim->command("fail on"), QString("ok"));
        mouseOn(buttonTitled("Probe tray"));
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains("Failed to probe tray height."), 20000);
        QCOMPARE(sim->command("fail off"), QString("ok"));
        QVERIFY(sim->set("RS010_1", 0));

        // A PLC that stops answering, then Open again.
        QCOMPARE(sim->command("mode * silent"), QString("ok"));
        mouseOn(buttonTitled("Read positions"));   // something asks, whether the refresh runs or not
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains("The link to the PLC was lost; press Open."), 30000);
        QCOMPARE(sim->command("clear"), QString("ok"));
        clearList();
        const QString opened = QString("Port %1 open.").arg(named("portField")->property("text").toString());
        mouseOn("openButton");
        QTRY_VERIFY(messageTexts().contains(opened));

        // A contact with no programming service to answer.
        clearList();
        showTab(settingsTab);
        connect(window(), SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
        mouseOn("contactButton");
        disconnect(window(), SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
        QTRY_VERIFY(messageTexts().contains("Failed to contact TQ8R5M"));

        const QList<QPair<QString, QByteArray>> expected{
            {"axis is in action.", "Critical"},
            {"Door is not in position.", "Critical"},
            {"Failed to probe tray height.", "Critical"},
            {"Serial port read error: 12", "Critical"},
            {"The link to the PLC was lost; press Open.", "Critical"},
            {opened, "Info"},
            {"Failed to contact TQ8R5M", "Critical"}};
        for (const auto &e : expected) {
            const QList<QByteArray> lines = linesOf(log, e.first);
            QVERIFY2(lines.size() == 1, qPrintable(QString("%1 lines of \"%2\"").arg(lines.size()).arg(e.first)));
            QVERIFY2(lines.first().contains(" " + e.second + ", "), lines.first().constData());
        }
        QCOMPARE(screen->warnings(), QStringList());
    }

    void cleanupTestCase()
    {
        screen.reset();   // closes the port and stops the workers
        sim.reset();
    }
};

QTEST_MAIN(TstOperatorScreen)
#include "tst_operator_screen.moc"
