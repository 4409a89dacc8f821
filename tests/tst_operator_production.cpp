// The Production tab: counters, job quantity, site results, the service started and stopped.
#include "fixtures/operator_screen.h"

#include "app/globals.h"
#include "app/settings_mark.h"
#include "fixtures/curl_handle.h"
#include "fixtures/head_watch.h"
#include "fixtures/held_request.h"
#include "fixtures/prog_service.h"
#include "fixtures/refused_disk.h"
#include "fixtures/plc_sim.h"
#include "fixtures/screen_app.h"
#include "fixtures/screen_mouse.h"
#include "fixtures/screen_state.h"
#include "head/qxhead.h"
#include "plc/qxplc.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

class TstOperatorProduction : public OperatorScreenSuite
{
    Q_OBJECT

    // The programming service started, A1's run (S2 failing) busy until the test tells it to end.
    static bool holdingA1(ProgService &service)
    {
        return service.start() && service.setSite("A1", "run_ms=-1&results=0,1,0,0");
    }

private slots:
    void initTestCase() { setUpOpenScreen(false); }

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
        QVERIFY(commandsEnded());
        QCOMPARE(sim->get("DD12066"), qint16(500));
        QCOMPARE(sim->get("DD12067"), qint16(0));
        QTRY_COMPARE(named("jobCount")->property("text").toString(), QString("0"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A job quantity that did not reach the PLC says so once in the message list. Its count's
    // reset goes first: when that fails, the quantity is not sent against the old count.
    void aJobQuantityThatFailsSaysSo_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("count reset refused")
            << "WDD" << "error 61" << "Set job quantity failed: the PLC refused the write of DD12067 (error 61)."
            << QStringList{"WDD1206712067"};
        QTest::newRow("quantity garbled")
            << "DD12066" << "garbage"
            << "Set job quantity failed: the PLC's answer to the write of DD12066 was garbled, so the PLC may "
               "have taken it."
            << QStringList{"WDD1206712067", "WDD1206612066"};
    }

    void aJobQuantityThatFailsSaysSo()
    {
        QFETCH(QString, target);
        QFETCH(QString, mode);
        QFETCH(QString, said);
        QFETCH(QStringList, written);
        quietLink();
        TabShown page(named("tabs"), productionTab);
        QQuickItem *input = textInputOf(item("jobQuantity"));
        QVERIFY(input && ::typeInto(window(), input, "300"));
        QVERIFY(sim->mode(target, mode.section(' ', 0, 0), mode.section(' ', 1)));
        sim->clearRequests();
        mouseOn("setJobQuantity");
        QTRY_VERIFY_WITH_TIMEOUT(!messageTexts().filter("PLC").isEmpty(), 15000);
        QVERIFY(commandsEnded());
        QVERIFY(sim->mode(target, "none"));
        QCOMPARE(messageTexts().filter("PLC"), QStringList{said});
        QStringList writes;
        for (const QString &f : sim->requests().filter("#W"))
            writes << f.mid(4, 13);
        QCOMPARE(writes, written);
        named("jobQuantity")->setProperty("text", "");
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

    // A Start whose profile push did not reach the PLC whole starts no loop (the PLC would run
    // the job with what it held before) and says which write failed and why; pressed
    // again once the PLC takes them, it starts.
    void aStartWhosePushFailedStartsNothing()
    {
        QVERIFY(sim->mode("DD12014", "error", "61"));
        sim->clearRequests();
        mouseOn("startService");
        // Every message about the PLC, "Port ... open." of the Open before aside.
        const auto aboutThePlc = [this] { return messageTexts().filter("PLC"); };
        QTRY_VERIFY_WITH_TIMEOUT(!aboutThePlc().isEmpty(), 20000);
        const QStringList said{"Not started: write 19 of the profile's 64 did not reach the PLC: the PLC refused "
                               "the write of DD12014 (error 61). Press Start again once the PLC answers."};
        QCOMPARE(aboutThePlc(), said);
        QVERIFY(!sim->requests().filter("WDD1201412014").isEmpty());
        for (int site = 0; site < 4; ++site)
            QVERIFY(loop_ended(the_head, site, 5000));
        // The screen reads the site words itself: whether a loop runs is the head's to say.
        QVERIFY(!the_head->loops_running());

        QVERIFY(sim->mode("DD12014", "none"));
        mouseOn("startService");
        // Started once the push is whole (the screen reads the site words itself meanwhile).
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains("Production started."), 20000);
        mouseOn("stopService");
        for (int worker = 0; worker < 5; ++worker)
            QVERIFY(loop_ended(the_head, worker));
        QCOMPARE(aboutThePlc(), said);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A Start whose partial-profile mark the disk does not take (full: a write stopping short or
    // a sync failing) writes nothing to the PLC, starts nothing and says why: a crash during the
    // push would leave no mark of it. Pressed again once the disk is back, it writes the mark and
    // starts. (A folder that takes no new file: tst_machine_commands, where no namespace of the
    // test's own lets root past it.)
    void aStartWhoseMarkTheDiskRefusesWritesNothing_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("why");
        QTest::newRow("full, the write stops short")
            << int(RefusedDisk::WriteStopsShort) << "the disk took only 5 of the 10 bytes of %1 (No space left on device)";
        QTest::newRow("full, the sync fails")
            << int(RefusedDisk::SyncFails) << "%1 could not be synced to the disk (No space left on device)";
    }

    void aStartWhoseMarkTheDiskRefusesWritesNothing()
    {
        QFETCH(int, way);
        QFETCH(QString, why);
        const auto stopped = qScopeGuard([this] {
            if (!the_head->loops_running())
                return;
            click("stopService");
            for (int worker = 0; worker < 5; ++worker)
                QVERIFY(loop_ended(the_head, worker));
        });
        QVERIFY(!the_head->loops_running());
        QCOMPARE(the_plc->push_profile().failed, 0);   // no mark left by a case before
        QCOMPARE(mark_file_text(), QByteArray("partial=0\n"));
        RefusedDisk full(QFileInfo(partial_mark_path()).absolutePath(), RefusedDisk::Way(way));
        sim->clearRequests();
        mouseOn("startService");
        const auto said = [this] { return messageTexts().filter(QRegularExpression("^Not started|^Production")); };
        QTRY_VERIFY_WITH_TIMEOUT(!said().isEmpty(), 20000);
        QVERIFY(commandsEnded());
        QCOMPARE(said().size(), 1);
        QCOMPARE(said().first(),
                 "Not started: the partial-profile mark could not be saved: " + why.arg(partial_mark_path()) + ".");
        QCOMPARE(sim->requests().filter("#W"), QStringList());
        QVERIFY(!the_head->loops_running());

        full.back();
        QCOMPARE(mark_file_text(), QByteArray("partial=0\n"));
        mouseOn("startService");
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains("Production started."), 20000);
        QCOMPARE(sim->requests().filter(QRegularExpression("^%01#WDD120[0-5]")).size(), 60);
        QCOMPARE(mark_file_text(), QByteArray("partial=0\n"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Stop pressed right after Start, while Start still writes the profile (or waits for its
    // turn): no loop starts after the push, and the screen says why.
    void stopPressedDuringTheStartsPushWins()
    {
        QVERIFY(!the_head->loops_running());
        mouseOn("startService");
        mouseOn("stopService");
        QVERIFY(commandsEnded());
        QTRY_VERIFY(messageTexts().contains("Not started: Stop production was pressed while the profile was written to "
                                            "the PLC."));
        QVERIFY(!the_head->loops_running());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The tab shows whether production runs, stops or stands, Start disabled until it stands and
    // Stop production enabled only while it runs (nothing to stop otherwise); its start and the
    // end of its last cycle after Stop are said in the message list.
    void theTabShowsWhetherProductionRuns()
    {
        CurlHandle curl;
        ProgService service;
        QVERIFY(holdingA1(service));
        TabShown page(named("tabs"), productionTab);
        const auto state = [this] {
            QQuickItem *shown = item("productionState");
            return shown ? shown->property("text").toString() : QString("(no state shown)");
        };
        const auto said = [this] { return messageTexts().filter("Production"); };
        const QString started = "Production started.";
        const QString ended = "Production stopped: the last cycle has ended.";
        QVERIFY(!the_head->loops_running());
        QCOMPARE(state(), QString("Production: stopped"));
        QVERIFY(item("startService")->isEnabled());
        QVERIFY(!item("stopService")->isEnabled());

        mouseOn("startService");
        QTRY_COMPARE_WITH_TIMEOUT(state(), QString("Production: running"), 20000);
        QVERIFY(!item("startService")->isEnabled());
        QVERIFY(item("stopService")->isEnabled());
        QTRY_COMPARE(said(), QStringList{started});

        QCOMPARE(sim->command("site A1 request 15"), QString("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(the_head->a1_busy(), 30000);
        mouseOn("stopService");
        QCOMPARE(state(), QString("Production: stopping: waiting for the cycles under way to end"));
        QVERIFY(!item("startService")->isEnabled());
        QVERIFY(!item("stopService")->isEnabled());
        QCOMPARE(said(), QStringList{started});
        QVERIFY(service.setSite("A1", "run_ms=0"));   // A1's cycle ends
        QTRY_COMPARE_WITH_TIMEOUT(state(), QString("Production: stopped"), 30000);
        QTRY_COMPARE(said(), (QStringList{ended, started}));
        QVERIFY(item("startService")->isEnabled());
        QVERIFY(!item("stopService")->isEnabled());
        for (int worker = 0; worker < 5; ++worker)
            QVERIFY(loop_ended(the_head, worker));
        QVERIFY(!the_head->loops_running());
        QVERIFY(sim->set("RW0025", 0) && sim->set("RW0021", 0));
        QVERIFY(the_plc->update_RW0021());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Start pressed twice during its own push (held at its first data-register write until the
    // second press has been made): the tab says that the profile is being written and Start stays
    // disabled from its press, so the profile reaches the PLC once and production is said to
    // start once.
    void startPressedTwiceDuringItsPushStartsOnce()
    {
        CurlHandle curl;
        ProgService service;
        QVERIFY(service.start());
        TabShown page(named("tabs"), productionTab);
        QVERIFY(!the_head->loops_running());
        const QString lastPushWrite = QStringLiteral("#WDD1205912059");
        // No answer's timing on a loaded machine decides whether the second press meets the push.
        HeldRequest push("%01#WDD1200012000");
        sim->clearRequests();
        mouseOn("startService");
        QTRY_VERIFY_WITH_TIMEOUT(push.reached(), 20000);
        // The push waits at its write: whatever the tab says now, it says during the push.
        QTRY_COMPARE(item("productionState")->property("text").toString(),
                     QString("Production: starting: writing the profile to the PLC"));
        const bool enabledDuring = item("startService")->isEnabled();
        mouseOn("startService");
        push.release();
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts().contains("Production started."), 30000);
        QVERIFY(commandsEnded());
        int starts = 0;
        for (const QJSValue &entry : messageEntries())
            if (entry.property("message").toString() == "Production started.")
                starts += entry.property("repeats").toInt();
        const int pushes = sim->requests().filter(lastPushWrite).size();
        mouseOn("stopService");
        for (int worker = 0; worker < 5; ++worker)
            QVERIFY(loop_ended(the_head, worker));
        QVERIFY(!enabledDuring);
        QCOMPARE(pushes, 1);
        QCOMPARE(starts, 1);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Production running while the PLC cannot be reached: the line says that the cycles wait,
    // and why; once the PLC answers again it says running.
    void theProductionLineSaysWhenTheCyclesWait_data()
    {
        QTest::addColumn<QString>("disturb");
        QTest::addColumn<bool>("whileClosed");   // the disturbance begins while the port is closed
        QTest::addColumn<QString>("said");
        // Noise that never lets the line go quiet, so that no request is sent. It begins before
        // the port opens: a request waiting for its answer when it began would get noise for
        // an answer, rightly said as an answer not understood.
        QTest::newRow("line silent") << "babble on" << true
                                     << "Production: running, but the line to the PLC does not answer: the cycles wait";
        QTest::newRow("answers garbled") << "mode * garbage" << false
                                         << "Production: running, but the PLC's answers are not understood: the cycles wait";
        QTest::newRow("data registers garbled")
            << "mode RDD garbage" << false
            << "Production: running, but the PLC's answers to the reads of the data registers (DD...) are not "
               "understood: the cycles wait";
        QTest::newRow("link lost") << "mode * silent" << false
                                   << "Production: running, but the link to the PLC is lost: the cycles wait";
    }

    void theProductionLineSaysWhenTheCyclesWait()
    {
        QFETCH(QString, disturb);
        QFETCH(bool, whileClosed);
        QFETCH(QString, said);
        CurlHandle curl;
        ProgService service;
        QVERIFY(service.start());
        TabShown page(named("tabs"), productionTab);
        // A row that fails leaves the next one a quiet line, the port open and production stopped.
        const auto restore = qScopeGuard([this] {
            if (!QTest::currentTestFailed())
                return;
            sim->command("babble off");
            sim->command("clear");
            openThePort();
            the_head->stop_srv();
            for (int worker = 0; worker < 5; ++worker)
                loop_ended(the_head, worker);
        });
        const auto state = [this] { return item("productionState")->property("text").toString(); };
        const QString running("Production: running");
        // Until production runs, Start pressed first when `press`. On a loaded machine an answer
        // may come later than the link waits for it, and the port closes as lost: it is opened
        // again, and Start pressed again if that ended its push.
        const auto untilRunning = [&](bool press) {
            const QDeadlineTimer bound(60000);
            while (state() != running && !bound.hasExpired()) {
                press = press || !the_plc->is_port_ready();
                openThePort();
                if (press && state() == QString("Production: stopped")) {
                    mouseOn("startService");
                    press = false;
                }
                QTest::qWait(50);
            }
            return state() == running;
        };
        QVERIFY(untilRunning(true));
        const QString babbled = sim->command("babbled");
        if (whileClosed)
            closeThePort();
        QCOMPARE(sim->command(disturb), QString("ok"));
        if (whileClosed) {
            // On the line before the port opens.
            QTRY_VERIFY(sim->command("babbled") != babbled);
            openThePort();
        }
        // The noise has no gap, but a simulator stalled whole on a loaded machine is a quiet line
        // with no answer: a request goes out and the port closes as lost. It is opened again,
        // into the noise.
        const QDeadlineTimer bound(30000);
        while (state() != said && !bound.hasExpired()) {
            if (whileClosed && !the_plc->is_port_ready())
                openThePort();
            QTest::qWait(50);
        }
        QCOMPARE(state(), said);
        const QColor shown = item("productionState")->property("color").value<QColor>();
        QCOMPARE(sim->command("babble off"), QString("ok"));
        QCOMPARE(sim->command("clear"), QString("ok"));
        QVERIFY(untilRunning(false));
        mouseOn("stopService");
        for (int worker = 0; worker < 5; ++worker)
            QVERIFY(loop_ended(the_head, worker));
        QCOMPARE(shown, QColor("firebrick"));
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

    // A socket's fail counter is red only when it counts fails.
    void aFailCounterIsRedOnlyWithFails_data()
    {
        QTest::addColumn<int>("fails");
        QTest::addColumn<bool>("red");
        QTest::newRow("no fails") << 0 << false;
        QTest::newRow("fails") << 4 << true;
    }

    void aFailCounterIsRedOnlyWithFails()
    {
        QFETCH(int, fails);
        QFETCH(bool, red);
        QVERIFY(the_plc->is_port_ready());
        TabShown shown(named("tabs"), 0);
        QVERIFY(sim->set("DD12073", fails));   // A1, S2
        QVERIFY(the_plc->update_DD12073());
        QVERIFY(QMetaObject::invokeMethod(the_head, "iChanged"));   // as every refresh does
        QQuickItem *counter = item("siteFail_A1_S2");
        QVERIFY(counter);
        QTRY_COMPARE_WITH_TIMEOUT(counter->property("text").toString(), QString::number(fails), 15000);
        QCOMPARE(counter->property("color").value<QColor>() == QColor("firebrick"), red);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // While a site holds a result the PLC has not taken (here the PLC refuses the status word),
    // the register's cache holds that result: the site's box shows it as not written, not as the
    // PLC's own value. Once the PLC takes it, the box shows it again.
    void keptResultShowsAsNotWritten()
    {
        CurlHandle curl;
        ProgService service;
        QVERIFY(holdingA1(service));
        TabShown shown(named("tabs"), productionTab);
        QVERIFY(the_plc->set_RW0021(0x0003));   // the sockets in use, as the push and the site take them
        QVERIFY(sim->set("RW0025", 0x0031));
        QVERIFY(QMetaObject::invokeMethod(the_head, "start_srv"));
        QTRY_VERIFY_WITH_TIMEOUT(!service.requests().filter("/A1/run/").isEmpty(), 20000);
        QVERIFY(sim->mode("RW0021", "error", "61"));
        QVERIFY(service.setSite("A1", "run_ms=0"));
        QTRY_VERIFY_WITH_TIMEOUT(the_head->result_kept(0), 20000);
        QCOMPARE(the_plc->get_RW0021(), short(0xD303));   // the cache holds the result
        QTRY_VERIFY(item("siteKept_A1") && item("siteKept_A1")->isVisible());
        QCOMPARE(item("siteKept_A1")->property("text").toString(), QString("result not written yet"));
        for (const char *s : {"S1", "S2"}) {
            const QString socket = QString("_A1_") + s;
            QVERIFY(!item("siteResult" + socket) || !item("siteResult" + socket)->isVisible());
            QCOMPARE(item("siteProgrammed" + socket)->property("text").toString(), QString("\u2014"));
        }
        // Taken once the PLC takes writes again.
        QVERIFY(sim->mode("RW0021", "none"));
        QTRY_COMPARE_WITH_TIMEOUT(sim->listing("site A1 history").size(), 1, 30000);
        QTRY_VERIFY(!the_head->result_kept(0));
        QTRY_VERIFY(!item("siteKept_A1") || !item("siteKept_A1")->isVisible());
        QTRY_COMPARE(item("siteResult_A1_S1")->property("text").toString(), QString("pass"));
        QCOMPARE(item("siteResult_A1_S2")->property("text").toString(), QString("fail"));
        the_head->stop_srv();
        for (int worker = 0; worker < 5; ++worker)
            QVERIFY(loop_ended(the_head, worker));
        QVERIFY(sim->set("RW0025", 0) && sim->set("RW0021", 0));
        QVERIFY(the_plc->update_RW0021());
        QCOMPARE(screen->warnings(), QStringList());
    }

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

    // While the four sites program one device after another, the tab's totals and count come
    // from one read: whenever they show, Passed + Failed is the count, cycle after cycle.
    void theTotalsAgreeWithTheCountWhileProductionRuns()
    {
        CurlHandle curl;
        ProgService service;
        QVERIFY(service.start());
        TabShown page(named("tabs"), productionTab);
        for (int r = 12067; r <= 12101; ++r)
            QVERIFY(sim->set("DD" + QString::number(r), 0));
        const auto text = [this](const char *name) { return item(name)->property("text").toString(); };
        // Set one by one: shown once a read has found them all set.
        QTRY_VERIFY_WITH_TIMEOUT(text("totalPass") == "0" && text("totalFail") == "0" && text("jobCount") == "0",
                                 30000);
        mouseOn("startService");
        QTRY_COMPARE_WITH_TIMEOUT(text("productionState"), QString("Production: running"), 20000);
        const auto cleanUp = qScopeGuard([this] {
            for (const char *site : {"A1", "A2", "B1", "B2"})
                sim->command(QString("site %1 auto 15 0").arg(site));
            mouseOn("stopService");
            for (int worker = 0; worker < 5; ++worker)
                QVERIFY(loop_ended(the_head, worker));
            for (int w = 21; w <= 28; ++w)
                sim->set("RW00" + QString::number(w), 0);
        });
        for (const char *site : {"A1", "A2", "B1", "B2"}) {
            QVERIFY(service.setSite(site, "run_ms=0"));
            QCOMPARE(sim->command(QString("site %1 auto 15 100 50").arg(site)), QString("ok"));
        }
        QStringList disagreeing;
        int shown = 0;
        int count = 0;
        QElapsedTimer watch;
        watch.start();
        // Some cycles of each site, or as many as a loaded machine makes in two minutes.
        while (count < 96 && watch.elapsed() < 120000) {
            QTest::qWait(10);
            bool passed = false, failed = false, counted = false;
            const int p = text("totalPass").toInt(&passed);
            const int f = text("totalFail").toInt(&failed);
            const int c = text("jobCount").toInt(&counted);
            if (!passed || !failed || !counted)
                continue;
            ++shown;
            count = c;
            if (p + f != c && disagreeing.size() < 5)
                disagreeing << QString("%1 + %2 against %3").arg(p).arg(f).arg(c);
        }
        QVERIFY2(disagreeing.isEmpty(), qPrintable(disagreeing.join(", ")));
        // A round of each site's cycles at least.
        QVERIFY2(count >= 16, qPrintable(QString::number(count)));
        QVERIFY(shown > 0);
        QCOMPARE(screen->warnings(), QStringList());
    }
};

QTEST_MAIN(TstOperatorProduction)
#include "tst_operator_production.moc"
