// Numbers typed into the operator screen's fields, with the keyboard, as the operator types
// them: a field keeps the text as typed, and a text that is no number in range is refused beside
// the field, never turned into another number; the command that takes it sends nothing.
#include "app/globals.h"
#include "app/settings_store.h"
#include "fixtures/log_buffer.h"
#include "fixtures/plc_sim.h"
#include "fixtures/screen_app.h"
#include "fixtures/screen_mouse.h"
#include "fixtures/test_env.h"
#include "head/qxhead.h"
#include "head/vision_worker.h"
#include "plc/qxplc.h"

#include <QColor>
#include <QJSValue>
#include <QSignalSpy>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <memory>


class TstInputFields : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    std::unique_ptr<PlcSim> sim;
    std::unique_ptr<ScreenApp> screen;

    QQuickWindow *window() const { return screen->window(); }
    QQuickItem *item(const QString &name) const { return screenItem(window(), name); }

    static constexpr int productionTab = 0;
    static constexpr int manualTab = 1;
    static constexpr int ioTab = 3;

    static constexpr int settingsTab = 4;

    void showTab(int index) { window()->findChild<QObject *>("tabs")->setProperty("currentIndex", index); }

    QString text(const char *name) const { return window()->findChild<QObject *>(name)->property("text").toString(); }

    // The message list's entries, newest first, and their texts.
    QList<QJSValue> messageEntries() const
    {
        QObject *model = window()->findChild<QObject *>("messages")->property("model").value<QObject *>();
        QList<QJSValue> entries;
        for (int i = 0; i < model->property("count").toInt(); ++i) {
            QJSValue entry;
            QMetaObject::invokeMethod(model, "get", Q_RETURN_ARG(QJSValue, entry), Q_ARG(int, i));
            entries << entry;
        }
        return entries;
    }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const QJSValue &entry : messageEntries())
            texts << entry.property("message").toString();
        return texts;
    }

    // The severity the list gives the newest entry of this text; empty when it is not listed.
    QString severityOf(const QString &text) const
    {
        for (const QJSValue &entry : messageEntries())
            if (entry.property("message").toString() == text)
                return entry.property("severity").toString();
        return QString();
    }

    // No command of the operator's runs, and none of the screen's reads is on its way.
    bool idle() const
    {
        QObject *link = window()->findChild<QObject *>("machineLink");
        return !link->property("busy").toBool() && !link->property("reading").toBool();
    }

    // The port field of the Settings tab, typed into.
    void typePort(const QString &port)
    {
        showTab(settingsTab);
        QVERIFY(typeInto(window(), textInputOf(item("portField")), port));
    }

    void closePort()
    {
        if (the_plc->is_port_ready())
            QVERIFY(clickOn(window(), "openButton"));
        QTRY_VERIFY(!the_plc->is_port_ready());
    }

    void reopen()
    {
        typePort(sim->port());
        QVERIFY(clickOn(window(), "openButton"));
        QTRY_VERIFY_WITH_TIMEOUT(the_plc->is_port_ready(), 10000);
    }

private slots:
    void initTestCase()
    {
        dirs = std::make_unique<TestDirs>();
        sim = std::make_unique<PlcSim>();
        QVERIFY(sim->isReady());
        db_set_g(QStringLiteral("CONF"), QStringLiteral("serial_port"), sim->port());
        screen = std::make_unique<ScreenApp>();
        QVERIFY(window());
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        showTab(manualTab);   // the header is on every tab
        QVERIFY(clickOn(window(), "openButton"));
        QTRY_VERIFY_WITH_TIMEOUT(the_plc->is_port_ready(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(window()->findChild<QObject *>("machineLink")->property("known").toBool(), 10000);
    }

    void cleanupTestCase() { screen.reset(); }

    // Every case starts with the port open, whatever the case before left.
    void init()
    {
        if (!the_plc->is_port_ready())
            reopen();
    }

    // An empty port name is refused with a reason, never handed to the link.
    void anEmptyPortIsNotTried()
    {
        closePort();
        QSignalSpy linkErrors(the_plc, &QxPlc::errorFound);
        typePort("");
        QVERIFY(clickOn(window(), "openButton"));
        const QString why = QStringLiteral("no port name is set; type the PLC's port on the Settings tab");
        QCOMPARE(text("linkState"), QString("PLC port could not be opened"));
        QCOMPARE(text("linkReason"), QString("No port name is set; type the PLC's port on the Settings tab."));
        QCOMPARE(messageTexts().value(0), "PLC port (none) could not be opened: " + why);
        QCoreApplication::processEvents();
        QCOMPARE(linkErrors.count(), 0);
        QVERIFY(!the_plc->is_port_ready());
        reopen();
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A port typed in the field is kept in the settings by Save, and shown as the saved one.
    void aTypedPortIsSaved()
    {
        const QString typed = dirs->path() + QStringLiteral("/ttyKR71");
        typePort(typed);
        QVERIFY(clickOn(window(), "savePort"));
        QCOMPARE(db_get_g(QStringLiteral("CONF"), QStringLiteral("serial_port"), QString()), typed);
        QCOMPARE(text("savedPort"), "saved setting: " + typed);
        typePort(sim->port());
        QVERIFY(clickOn(window(), "savePort"));
        QCOMPARE(db_get_g(QStringLiteral("CONF"), QStringLiteral("serial_port"), QString()), sim->port());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A port that could not be opened: the header says so whole, and why on a line of its own,
    // cut to the header's room where it is longer (whole while pointed at); the message list
    // says it whole too.
    void theOpenFailureShowsWhole()
    {
        closePort();
        const QString port = dirs->path() + QStringLiteral("/no-such-port");
        typePort(port);
        QVERIFY(clickOn(window(), "openButton"));
        const QString start = QStringLiteral("PLC port %1 could not be opened: ").arg(port);
        QTRY_VERIFY2(!messageTexts().filter(start).isEmpty(), qPrintable(messageTexts().join(" | ")));
        const QString why = messageTexts().filter(start).value(0).mid(start.size());
        QTRY_COMPARE(text("linkState"), QString("PLC port could not be opened"));
        QCOMPARE(text("linkReason"), why.left(1).toUpper() + why.mid(1));
        QVERIFY(item("linkReason"));
        QVERIFY(item("linkState") && !item("linkState")->property("truncated").toBool());
        reopen();
        QVERIFY(!item("linkReason"));   // gone with the failure
        QCOMPARE(screen->warnings(), QStringList());
    }

    void typedTextIsKeptAndRefused_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("refusalLabel");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("frame");   // what the command would send

        const QString quantityNotWhole = QStringLiteral("\"%1\" is not a whole number.");
        QTest::newRow("decimal quantity") << productionTab << "jobQuantity" << "12.5" << "setJobQuantity"
                                          << "jobQuantityRefusal" << "quantity: " + quantityNotWhole.arg("12.5") << "#WD";
        QTest::newRow("exponent quantity") << productionTab << "jobQuantity" << "1e5" << "setJobQuantity"
                                           << "jobQuantityRefusal" << "quantity: " + quantityNotWhole.arg("1e5") << "#WD";
        QTest::newRow("quantity with a space") << productionTab << "jobQuantity" << "1 2" << "setJobQuantity"
                                               << "jobQuantityRefusal" << "quantity: " + quantityNotWhole.arg("1 2") << "#WD";
        QTest::newRow("negative step, counts") << manualTab << "machineStep" << "-50" << "machineLeft"
                                               << "machineJogRefusal" << "-50 is outside 1 to 32767 counts." << "#WD";
        QTest::newRow("exponent X, counts") << manualTab << "machinePointX" << "1e3" << "machineCameraTo"
                                            << "machinePointRefusal" << "X: \"1e3\" is not a whole number." << "#WD";
        QTest::newRow("three decimals, user units")
            << manualTab << "headStep" << "1.234" << "headLeft" << "headJogRefusal"
            << "\"1.234\" is not a number with at most 2 decimals." << "#WD";
        QTest::newRow("comma, user units") << manualTab << "headPointY" << "12,5" << "headCameraTo"
                                           << "headPointRefusal"
                                           << "Y: \"12,5\" is not a number with at most 2 decimals." << "#WD";
        QTest::newRow("beyond the travel, degrees") << manualTab << "nozzleStep" << "3000" << "headNozzleDown"
                                                    << "headJogRefusal" << "3000 is outside 0.10 to 2949.12 degrees."
                                                    << "#WD";
        QTest::newRow("output word past the family")
            << ioTab << "bitsWord" << "150" << "bitsPoll" << "bitsWordRefusal" << "Word: 150 is outside 0 to 9."
            << "#RCCY";
        QTest::newRow("output word with a letter")
            << ioTab << "bitsWord" << "1x" << "bitsPoll" << "bitsWordRefusal" << "Word: \"1x\" is not a whole number."
            << "#RCCY";
    }

    // A message's kind comes from where it was raised, never from its wording: a PLC error worded
    // like an exception caught in the head is still logged (once, by the screen), and a
    // calibration run's end is information only when the operator stopped it, whatever it says.
    void messagesKeepTheKindTheyWereRaisedWith_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("severity");
        QTest::newRow("PLC, worded as caught") << "plc" << "Caught standard exception: worded alike" << "error";
        QTest::newRow("run stopped, reworded") << "stop" << "Halted by the operator: A1/S1" << "info";
        QTest::newRow("run failed, worded as a stop") << "fault" << "User stopped: the socket was not found" << "error";
    }

    void messagesKeepTheKindTheyWereRaisedWith()
    {
        QFETCH(QString, source);
        QFETCH(QString, text);
        QFETCH(QString, severity);
        LogBuffer log;
        if (source == "plc") {
            emit the_plc->errorFound(text);
        } else {
            auto *worker = qobject_cast<Vision *>(the_head->worker(5));   // the calibration worker
            QVERIFY(worker);
            worker->calibration_run().early_end(text, source == "stop");
        }
        QCOMPARE(severityOf(text), severity);
        int logged = 0;
        for (const QByteArray &line : log.lines())
            logged += QString::fromUtf8(line).contains(text);
        QCOMPARE(logged, 1);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Reset and Home ask first, their dialogs' buttons naming the action: Cancel sends nothing,
    // the action's button sends the request.
    void confirmationsNameTheAction_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("frame");
        QTest::newRow("reset") << "resetButton" << "resetConfirm" << "Reset" << "#WCSR02021";
        QTest::newRow("home") << "homeButton" << "homeConfirm" << "Home" << "#WCSR05001";
    }

    void confirmationsNameTheAction()
    {
        QFETCH(QString, button);
        QFETCH(QString, dialog);
        QFETCH(QString, action);
        QFETCH(QString, frame);
        showTab(manualTab);
        QVERIFY(sim->set("RS020_0", 0));   // a running machine refuses both
        sim->clearRequests();
        QStringList answers;
        for (const QString &answer : {dialog + "Cancel", dialog + "Accept"}) {
            QVERIFY(clickOn(window(), button));
            QTRY_VERIFY(item(answer));
            answers << item(answer)->property("text").toString();
            QVERIFY(clickOn(window(), answer));
            QTRY_VERIFY(!window()->findChild<QObject *>(dialog)->property("visible").toBool());
            if (answer.endsWith("Cancel"))
                QCOMPARE(sim->requests().filter(frame), QStringList());
        }
        QCOMPARE(answers, (QStringList{"Cancel", action}));
        QTRY_COMPARE(sim->requests().filter(frame).size(), 1);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Typed with the keys, then the command pressed with the mouse.
    void typedTextIsKeptAndRefused()
    {
        QFETCH(int, tab);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(QString, refusalLabel);
        QFETCH(QString, refusal);
        QFETCH(QString, frame);
        // As on a loaded machine: the output words' reads come late (the one the family's switch
        // asks, the screen's poll of the shown word).
        rw_caller_hook = [](const QByteArray &request) {
            if (request.contains("#RCCY"))
                QThread::msleep(400);
        };
        const auto unhooked = qScopeGuard([] { rw_caller_hook = nullptr; });
        showTab(tab);
        QObject *family = window()->findChild<QObject *>("bitsFamily");
        family->setProperty("currentIndex", tab == ioTab ? 1 : 0);   // the outputs: words 0 to 9
        QQuickItem *input = textInputOf(item(field));
        QVERIFY2(input, qPrintable(field));
        QVERIFY(typeInto(window(), input, typed));
        QTest::keyClick(window(), Qt::Key_Return);   // ends the edit, as a spin box takes its text
        QCOMPARE(input->property("text").toString(), typed);
        QQuickItem *label = item(refusalLabel);
        QVERIFY2(label, qPrintable(refusalLabel));
        QVERIFY2(label->property("text").toString().split('\n').contains(refusal),
                 qPrintable(label->property("text").toString()));
        QCOMPARE(label->property("color").value<QColor>(), QColor("firebrick"));
        QCOMPARE(label->property("opacity").toReal(), 1.0);

        // What was asked before the refused entry (the word read at the family's switch, the
        // screen's poll of the shown word) has reached the PLC and ended: only the click counts.
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        sim->clearRequests();
        QVERIFY(clickOn(window(), button));
        // A command runs off the screen's thread: whatever the click started has ended.
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCOMPARE(sim->requests().filter(frame), QStringList());
        QCOMPARE(input->property("text").toString(), typed);

        // Mended, the field is taken again and the refusal goes.
        const QString taken = tab == ioTab ? QStringLiteral("3") : field == "nozzleStep" ? QStringLiteral("1") : QStringLiteral("10");
        QVERIFY(typeInto(window(), input, taken));
        QTest::keyClick(window(), Qt::Key_Return);
        QVERIFY2(!label->property("text").toString().contains(refusal), qPrintable(label->property("text").toString()));
        family->setProperty("currentIndex", 0);
        QCOMPARE(screen->warnings(), QStringList());
    }
};

QTEST_MAIN(TstInputFields)
#include "tst_input_fields.moc"
