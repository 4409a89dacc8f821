// The Production tab and the header against the simulated PLC: nothing shows as the machine's
// own until it has been read since the port opened, the screen's own reads stay off its
// thread, and a command the operator starts has the link to itself.
#include "app/pause.h"
#include "app/settings_store.h"
#include "fixtures/head_watch.h"
#include "fixtures/message_rows.h"
#include "fixtures/plc_sim.h"
#include "fixtures/prog_service.h"
#include "fixtures/screen_app.h"
#include "fixtures/screen_mouse.h"
#include "fixtures/screen_state.h"
#include "fixtures/test_env.h"
#include "app/globals.h"
#include "head/qxhead.h"
#include "head/stop_flag.h"
#include "plc/qxplc.h"

#include <QDeadlineTimer>
#include <QJSValue>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

namespace {
const QString dash = QStringLiteral("\u2014");
}

class TstProductionScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    std::unique_ptr<PlcSim> sim;
    std::unique_ptr<ScreenApp> screen;
    std::atomic<int> onScreensThread{0};   // PLC transactions begun on the screen's thread

    QQuickWindow *window() const { return screen->window(); }

    QQuickItem *item(const QString &objectName) const { return namedItem(window(), objectName); }

    QString text(const QString &objectName) const
    {
        QQuickItem *shown = item(objectName);
        return shown ? shown->property("text").toString() : QStringLiteral("<no %1>").arg(objectName);
    }

    // What a header lamp shows: a word, or a dash while the value is not current.
    QString lamp(const QString &objectName) const { return item(objectName)->property("shown").toString(); }

    QObject *link() const { return item("machineLink"); }

    bool said(const QString &start) const
    {
        for (const QString &t : messageTexts(window()))
            if (t.startsWith(start))
                return true;
        return false;
    }

    // The message list's entries, newest first: each text and how often it came.
    QList<QPair<QString, int>> messageEntries() const
    {
        QObject *model = item("messages")->property("model").value<QObject *>();
        QList<QPair<QString, int>> entries;
        for (int i = 0; model && i < model->property("count").toInt(); ++i) {
            QJSValue entry;
            QMetaObject::invokeMethod(model, "get", Q_RETURN_ARG(QJSValue, entry), Q_ARG(int, i));
            entries << qMakePair(entry.property("message").toString(), entry.property("repeats").toInt());
        }
        return entries;
    }

    void showTab(int index)
    {
        QQuickItem *button = nullptr;
        QMetaObject::invokeMethod(item("tabs"), "itemAt", Q_RETURN_ARG(QQuickItem *, button), Q_ARG(int, index));
        QVERIFY(clickOn(window(), button));
        QTRY_COMPARE(item("tabs")->property("currentIndex").toInt(), index);
    }

    void openThePort()
    {
        if (!the_plc->is_port_ready()) {
            item("portField")->setProperty("text", sim->port());
            QVERIFY(clickOn(window(), "openButton"));
        }
        QTRY_VERIFY(the_plc->is_port_ready());
    }

    void closeThePort()
    {
        if (the_plc->is_port_ready())
            QVERIFY(clickOn(window(), "openButton"));
        QTRY_VERIFY(!the_plc->is_port_ready());
    }

    // No loop of the head runs: the frames the simulator logs are the screen's own, and the
    // header keeps its words current itself.
    void loopsStopped()
    {
        the_head->stop_srv();
        for (int worker = 0; worker < 5; ++worker)
            QVERIFY(loop_ended(the_head, worker));
        QTRY_VERIFY_WITH_TIMEOUT(!link()->property("refreshing").toBool(), 20000);
    }

    // The port open and no loop running, the Production tab shown; on the PLC no site asks for
    // programming and the job's count, quantity and counters are 0.
    void jobCleared()
    {
        openThePort();
        loopsStopped();
        showTab(0);
        for (int w = 25; w <= 28; ++w)
            QVERIFY(sim->set("RW00" + QString::number(w), 0));
        for (int r = 12066; r <= 12101; ++r)
            QVERIFY(sim->set("DD" + QString::number(r), 0));
    }

    // Until done or the bound: on a loaded machine an answer may come later than the link waits
    // for it, and the port closes as lost; it is opened again, as the operator does.
    bool whileOpen(const std::function<bool()> &done, int ms)
    {
        const QDeadlineTimer bound(ms);
        while (!done() && !bound.hasExpired()) {
            if (!the_plc->is_port_ready()) {
                item("portField")->setProperty("text", sim->port());
                clickOn(window(), "openButton");
                (void)QTest::qWaitFor([] { return the_plc->is_port_ready(); }, 15000);
            }
            QTest::qWait(50);
        }
        return done();
    }

    // The simulator answers every request again, the port is open, and the screen has seen the
    // line answer: a disturbance still going on for the screen would not be said again in the
    // next row.
    void lineAnswersAgain(const QString &target)
    {
        sim->mode(target, "none");
        if (!lineAnswersOnScreen())
            qWarning("the line is still disturbed for the screen");
    }

    // Before a disturbance is made: one the screen still counts as going on would not be said anew.
    bool lineAnswersOnScreen()
    {
        return whileOpen([this] {
            return the_plc->is_port_ready() && !link()->property("noisy").toBool() && the_head->line_failing() == 0
                   && link()->property("noisyKinds").toList().isEmpty();
        }, 30000);
    }

    // What the screen and the line show, for a failure's message.
    QString lineState() const
    {
        return QString("said: %1; the screen's line %2, failing for %3 ms; port %4; %5 requests since the last clear")
            .arg(messageTexts(window()).join("; "), link()->property("noisy").toBool() ? "noisy" : "not noisy")
            .arg(the_head->line_failing())
            .arg(the_plc->is_port_ready() ? "open" : "closed")
            .arg(sim->requests().size());
    }

    // Frames of these requests in the simulator's log.
    int framesOf(const QStringList &requests, const QStringList &pieces) const
    {
        int n = 0;
        for (const QString &r : requests)
            for (const QString &p : pieces)
                n += r.contains(p) ? 1 : 0;
        return n;
    }

private slots:
    // The settings file remembers the last shift: counters, the sites' requests and results.
    // The PLC holds 0 everywhere but the command words, which ask for programming.
    void initTestCase()
    {
        dirs = std::make_unique<TestDirs>();
        for (int r = 12070; r <= 12101; ++r)
            db_set("PLC", "DD" + QString::number(r), r % 2 ? "27" : "143");
        for (int w = 21; w <= 24; ++w)
            db_set("PLC", "RW00" + QString::number(w), QString::number(0xFF0F));
        for (int w = 25; w <= 28; ++w)
            db_set("PLC", "RW00" + QString::number(w), QString::number(0x00F1));
        db_set("PLC", "DD12067", "170");
        sim = std::make_unique<PlcSim>(QStringList{"--stars"});
        QVERIFY(sim->isReady());
        for (int w = 25; w <= 28; ++w)
            QVERIFY(sim->set("RW00" + QString::number(w), 0x00F1));
        screen = std::make_unique<ScreenApp>();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
    }

    // After Open, and without Start, the tab shows what the PLC holds; a value the PLC has not
    // answered shows a dash, not what the settings file remembered, until it is read.
    void openShowsOnlyWhatWasRead()
    {
        QCOMPARE(text("totalPass"), dash);
        QVERIFY(sim->mode("DD12070", "error", "41"));
        QVERIFY(sim->mode("RW0021", "error", "41"));
        openThePort();   // starts the refresh loop too
        // The count shows only with the totals, from one read that the refused counter fails.
        QTRY_COMPARE_WITH_TIMEOUT(text("sitePass_A1_S2"), QString("0"), 15000);
        for (const char *unread : {"totalPass", "totalFail", "yield", "jobCount", "siteResult_A1_S1"})
            QCOMPARE(text(unread), dash);
        QTRY_COMPARE_WITH_TIMEOUT(text("sitePass_A1_S2"), QString("0"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(text("siteRequest_A2"), QString("yes, mask 15"), 15000);
        for (const char *unread : {"totalPass", "sitePass_A1_S1", "siteProgrammed_A1_S1"})
            QCOMPARE(text(unread), dash);
        QTRY_COMPARE_WITH_TIMEOUT(text("siteFail_B2_S4"), QString("0"), 15000);   // the last counter read
        QCOMPARE(text("sitePass_B2_S4"), QString("0"));
        // A2's status word comes with the screen's poll, which the refresh's reads may overtake.
        QTRY_COMPARE_WITH_TIMEOUT(text("siteProgrammed_A2_S1"), QString("\u25CB"), 15000);
        QCOMPARE(text("siteResult_A2_S1"), dash);   // not programmed

        QVERIFY(sim->mode("DD12070", "none"));
        QVERIFY(sim->mode("RW0021", "none"));
        QTRY_COMPARE_WITH_TIMEOUT(text("totalPass"), QString("0"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(text("siteProgrammed_A1_S1"), QString("\u25CB"), 15000);
        QCOMPARE(text("totalFail"), QString("0"));
        QCOMPARE(text("jobCount"), QString("0"));
        QCOMPARE(text("sitePass_A1_S1"), QString("0"));
        QCOMPARE(text("siteResult_A1_S1"), dash);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A site's sockets count as asked only while its request is pending; the yield needs a
    // device.
    void askedAndYieldFollowThePlc_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("passed");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("yield");
        QTest::newRow("pending, no device yet") << 0x00F1 << 0 << 0 << "yes, mask 15" << "\u25CF" << dash;
        QTest::newRow("served, mask left behind") << 0x00F0 << 3 << 1 << "none" << "\u25CB" << "75.0 %";
        QTest::newRow("pending, one device") << 0x0011 << 0 << 1 << "yes, mask 1" << "\u25CF" << "0.0 %";
    }

    void askedAndYieldFollowThePlc()
    {
        QFETCH(int, command);
        QFETCH(int, passed);
        QFETCH(int, failed);
        QFETCH(QString, request);
        QFETCH(QString, asked);
        QFETCH(QString, yield);
        openThePort();
        QVERIFY(sim->set("RW0026", command));
        QVERIFY(sim->set("DD12078", passed));
        QVERIFY(sim->set("DD12079", failed));
        // Read again as after Open.
        closeThePort();
        openThePort();
        QTRY_COMPARE_WITH_TIMEOUT(text("totalPass"), QString::number(passed), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(text("siteRequest_A2"), request, 15000);
        QCOMPARE(text("yield"), yield);
        QCOMPARE(text("siteAsked_A2_S1"), asked);
        QVERIFY(sim->set("RW0026", 0x00F1) && sim->set("DD12078", 0) && sim->set("DD12079", 0));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Open reads the machine, and the header keeps its words current while no refresh loop
    // runs, without one PLC transaction on the screen's thread.
    void screensReadsStayOffItsThread()
    {
        loopsStopped();
        closeThePort();
        // Left in place until the workers have stopped: the screen's reads call it from theirs.
        rw_caller_hook = [this](const QByteArray &) {
            if (on_gui_thread())
                ++onScreensThread;
        };
        onScreensThread = 0;
        sim->clearRequests();
        openThePort();
        QTRY_COMPARE_WITH_TIMEOUT(lamp("doorState"), QString("closed"), 15000);
        // Two rounds of the header's own poll.
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(sim->requests(), {"RCCR00200020"}) >= 3, 20000);
        QCOMPARE(onScreensThread.load(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(text("totalPass"), QString("0"), 15000);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A long move started with the mouse: while it waits, four rounds of the header's poll go
    // by without one read of the header's words (the status word aside, which the move's own
    // wait polls beside the screen).
    void noHeaderReadWhileAMoveWaits()
    {
        openThePort();
        loopsStopped();
        showTab(1);
        for (const char *name : {"DD00500", "DD00502", "DD00504", "DD00506"})
            QVERIFY(sim->set(name, 0));
        QVERIFY(clickOn(window(), "readPositions"));
        QTRY_VERIFY(item("machineLeft")->isEnabled());
        QVERIFY(sim->command("move_ms 600000") == "ok");
        item("machineStep")->setProperty("text", "100");
        QStringList during;
        bool ticked = false;
        bool clicked = false;
        const bool ended = whileCommandWaits([&] { clicked = clickOn(window(), "machineLeft"); }, [&] {
            (void)QTest::qWaitFor([&] { return !sim->requests().filter("WDD00500").isEmpty(); }, 10000);
            sim->clearRequests();
            const int from = link()->property("tick").toInt();
            ticked = QTest::qWaitFor([&] { return link()->property("tick").toInt() >= from + 16; }, 60000);
            during = sim->requests();
            the_plc->reset();   // ends the move
        });
        QVERIFY(sim->command("move_ms 0") == "ok");
        showTab(0);
        QVERIFY(clicked && ended && ticked);
        QCOMPARE(framesOf(during, {"RCCR00110011", "RCCR00120012", "RCCR00200020"}), 0);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Start shows the busy sign before it holds the link: the frames go out after it shows.
    void startShowsBusyFirst()
    {
        openThePort();
        loopsStopped();
        sim->clearRequests();
        QVERIFY(clickOn(window(), "startService"));
        const bool busyAtClick = item("busyIndicator")->property("running").toBool();
        const QStringList sentAtClick = sim->requests().filter("WCCR00210021");
        QTRY_VERIFY_WITH_TIMEOUT(!sim->requests().filter("WCCR00210021").isEmpty(), 15000);
        QVERIFY(busyAtClick);
        QCOMPARE(sentAtClick, QStringList());
        loopsStopped();
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A line that stays noisy is said once, its values turn not current, and its end is said.
    void aNoisyLineIsSaidAndItsValuesTurnStale()
    {
        openThePort();
        loopsStopped();
        QTRY_COMPARE_WITH_TIMEOUT(lamp("doorState"), QString("closed"), 15000);
        QVERIFY2(lineAnswersOnScreen(), qPrintable(lineState()));
        QVERIFY(clickOn(window(), "clearMessages"));
        sim->clearRequests();
        QCOMPARE(sim->command("babble on"), QString("ok"));
        // A failure here must not leave the noise to the functions after it.
        auto quiet = qScopeGuard([this] { sim->command("babble off"); });
        // Opened again if lost: on a loaded machine a request sent in a pause of the noise may get
        // no byte in time, and the port is then taken as lost.
        QVERIFY2(whileOpen([&] { return said("The line to the PLC is disturbed"); }, 30000),
                 qPrintable(lineState() + "; babbled " + sim->command("babbled")));
        QTRY_COMPARE_WITH_TIMEOUT(lamp("doorState"), dash, 30000);
        QVERIFY(!text("staleState").isEmpty());
        quiet.dismiss();
        QCOMPARE(sim->command("babble off"), QString("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(said("The line to the PLC answers again."), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(lamp("doorState"), QString("closed"), 30000);
        int disturbed = 0;
        for (const QString &t : messageTexts(window()))
            disturbed += t.startsWith("The line to the PLC is disturbed") ? 1 : 0;
        QCOMPARE(disturbed, 1);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A line that answers, but never with the PLC's own answer, does not work either: within a
    // few seconds the message list says so, naming what the line brings, the Production tab
    // says why its values are not current, and once the PLC answers again that is said too.
    void aLineAnsweringWhatIsNotUnderstoodIsSaid_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("brings");
        QTest::newRow("garbled") << "garbage" << "" << "garbled answers";
        QTest::newRow("cut short") << "drop" << "" << "answers cut short";
        QTest::newRow("wrong check code") << "badbcc" << "" << "answers with a wrong check code";
        QTest::newRow("another command's") << "other_late" << "50" << "answers to another command";
    }

    void aLineAnsweringWhatIsNotUnderstoodIsSaid()
    {
        QFETCH(QString, mode);
        QFETCH(QString, arg);
        QFETCH(QString, brings);
        openThePort();
        loopsStopped();
        QVERIFY(whileOpen([&] { return lamp("doorState") == QString("closed"); }, 15000));
        QVERIFY2(lineAnswersOnScreen(), qPrintable(lineState()));
        QVERIFY(clickOn(window(), "clearMessages"));
        const auto restore = qScopeGuard([&] { lineAnswersAgain("*"); });
        sim->clearRequests();
        QVERIFY(sim->mode("*", mode, arg));
        const QRegularExpression disturbed(
            QStringLiteral("^The line to the PLC is disturbed: no answer understood for (\\d+) s \\(%1\\)\\. Values not "
                           "read since show as not current\\.$").arg(QRegularExpression::escape(brings)));
        const auto saidDisturbed = [&] { return messageTexts(window()).filter(disturbed); };
        QVERIFY2(whileOpen([&] { return !saidDisturbed().isEmpty(); }, 15000), qPrintable(lineState()));
        // Said once it has lasted its three seconds; later on a loaded machine, with the time it lasted.
        const QString message = saidDisturbed().first();
        QVERIFY2(disturbed.match(message).captured(1).toInt() >= 3, qPrintable(message));
        QCOMPARE(text("staleState"),
                 QString("The counters and job values are not current: the PLC's answers are not understood."));
        // What it brings keeps the port open; only a read that got no answer at all closes it.
        QVERIFY(the_plc->is_port_ready() || said("Serial port read error"));
        QVERIFY(sim->mode("*", "none"));
        QVERIFY(whileOpen([&] { return said("The line to the PLC answers again."); }, 30000));
        QVERIFY(whileOpen([&] { return lamp("doorState") == QString("closed"); }, 30000));
        QCOMPARE(text("staleState"), QString());
        QCOMPARE(messageTexts(window()).filter("The line to the PLC is disturbed").size(), 1);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Requests of one kind that get nothing understood while the others are answered: the
    // header's own reads answering every two seconds hide nothing. Said by kind, with what came,
    // and its end too; the counters' reason line says why they wait. (Where the failing kind
    // holds the line, or no other kind is asked, for 3 s from its start, the line as a whole is
    // said first: nothing was understood then.)
    void aKindOfRequestNotUnderstoodIsSaid_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("brings");
        QTest::addColumn<bool>("counters");   // the counters and job values wait for it, else the header
        QTest::newRow("data registers garbled")
            << "RDD" << "garbage" << "the reads of the data registers (DD...)" << "garbled answers" << true;
        QTest::newRow("data registers cut short")
            << "RDD" << "drop" << "the reads of the data registers (DD...)" << "answers cut short" << true;
        QTest::newRow("relay words garbled")
            << "RCCR" << "garbage" << "the reads of the relay words (RW...)" << "garbled answers" << false;
    }

    void aKindOfRequestNotUnderstoodIsSaid()
    {
        QFETCH(QString, target);
        QFETCH(QString, mode);
        QFETCH(QString, words);
        QFETCH(QString, brings);
        QFETCH(bool, counters);
        openThePort();
        loopsStopped();
        showTab(0);
        QTRY_COMPARE_WITH_TIMEOUT(lamp("doorState"), QString("closed"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(text("jobCount") != dash, 15000);
        QVERIFY(clickOn(window(), "clearMessages"));
        const auto restore = qScopeGuard([&] { sim->mode(target, "none"); });
        QVERIFY(sim->mode(target, mode));
        const QRegularExpression disturbed(
            QStringLiteral("^The line to the PLC is disturbed for %1: no answer understood for \\d+ s \\(%2\\), while "
                           "other requests are answered\\. Values not read since show as not current\\.$")
                .arg(QRegularExpression::escape(words), QRegularExpression::escape(brings)));
        const auto saidDisturbed = [&] { return messageTexts(window()).filter(disturbed).size(); };
        // Said some 3 s after the first answer not understood; the bound is for a slow build.
        QTRY_VERIFY2_WITH_TIMEOUT(saidDisturbed() == 1, qPrintable(messageTexts(window()).join("; ")), 30000);
        const QString why = QStringLiteral("The counters and job values are not current: the PLC's answers to %1 are "
                                           "not understood.").arg(words);
        if (counters) {
            QTRY_COMPARE_WITH_TIMEOUT(text("jobCount"), dash, 15000);
            QCOMPARE(text("staleState"), why);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(lamp("doorState"), dash, 15000);
        }
        QVERIFY(sim->mode(target, "none"));
        QTRY_VERIFY_WITH_TIMEOUT(said(QStringLiteral("The line to the PLC answers %1 again.").arg(words)), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(text("staleState"), QString(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(text("jobCount") != dash, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(lamp("doorState"), QString("closed"), 15000);
        QCOMPARE(saidDisturbed(), 1);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A line garbled on and off: a disturbance that comes back within the bound of its end
    // folds into its entry, and its end into its own, each with how often and since when; one
    // that comes back later has entries of its own. The list keeps what came before. Each spell
    // lasts until the screen has said it, so a slow machine gets its turns too.
    void aDisturbanceComingBackFoldsIntoItsEntry_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("noisyAfterMs");
        QTest::addColumn<int>("foldWithinMs");
        QTest::addColumn<int>("spells");
        QTest::addColumn<bool>("folds");
        QTest::newRow("whole line, garbled and clean three times") << "*" << 3000 << 60000 << 3 << true;
        // A kind is said only once another kind has answered during its run: within a shorter bound.
        // A spell may be said of the whole line instead: five spells bring one of the two three times.
        QTest::newRow("data registers, on and off five times") << "RDD" << 1500 << 60000 << 5 << true;
        QTest::newRow("back later than the bound") << "*" << 3000 << 1000 << 2 << false;
    }

    void aDisturbanceComingBackFoldsIntoItsEntry()
    {
        QFETCH(QString, target);
        QFETCH(int, noisyAfterMs);
        QFETCH(int, foldWithinMs);
        QFETCH(int, spells);
        QFETCH(bool, folds);
        openThePort();
        loopsStopped();
        showTab(0);
        QTRY_COMPARE_WITH_TIMEOUT(lamp("doorState"), QString("closed"), 15000);
        QVERIFY(clickOn(window(), "clearMessages"));
        const QString before = QStringLiteral("Stop machine not sent: the line test's own red line.");
        QVERIFY(report_messages(message_store(item("messages")), {{before, "error"}}));
        link()->setProperty("noisyAfterMs", noisyAfterMs);
        link()->setProperty("foldWithinMs", foldWithinMs);
        const auto restore = qScopeGuard([&] {
            sim->mode(target, "none");
            link()->setProperty("noisyAfterMs", 3000);
            link()->setProperty("foldWithinMs", 60000);
        });
        const auto lineEntries = [&] {
            QList<QPair<QString, int>> line;
            for (const auto &entry : messageEntries())
                if (entry.first.startsWith("The line to the PLC"))
                    line << entry;
            return line;
        };
        const auto shownLine = [&] {
            QStringList shown;
            for (const auto &[message, repeats] : lineEntries())
                shown << QStringLiteral("x%1 %2").arg(repeats).arg(message);
            return shown.join("; ");
        };
        // How often a disturbance has been said, folded or not.
        const auto disturbancesSaid = [&] {
            int said = 0;
            for (const auto &[message, repeats] : lineEntries())
                said += message.contains("disturbed") ? repeats : 0;
            return said;
        };
        // Nothing about the line is disturbed any more, and its newest entry is an end.
        const auto allEnded = [&] {
            const auto line = lineEntries();
            return !line.isEmpty() && line.first().first.contains(" again.") && !link()->property("noisy").toBool()
                   && link()->property("noisyKinds").toList().isEmpty();
        };
        for (int spell = 1; spell <= spells; ++spell) {
            const int said = disturbancesSaid();
            QVERIFY(sim->mode(target, "garbage"));
            QVERIFY2(QTest::qWaitFor([&] { return disturbancesSaid() > said; }, 30000),
                     qPrintable(QStringLiteral("spell %1 not said: %2").arg(spell).arg(shownLine())));
            QVERIFY(sim->mode(target, "none"));
            QVERIFY2(QTest::qWaitFor(allEnded, 30000),
                     qPrintable(QStringLiteral("spell %1's end not said: %2").arg(spell).arg(shownLine())));
        }
        const auto line = lineEntries();
        int disturbances = 0;
        int repeated = 0;
        // What each entry says, its numbers aside: a spell that folds adds no entry of its own,
        // whether the screen said it of the whole line or of the kind.
        QStringList says;
        for (const auto &[message, repeats] : line) {
            disturbances += message.contains("disturbed") ? 1 : 0;
            repeated += repeats > 1 ? 1 : 0;
            says << QString(message).replace(QRegularExpression("\\d+"), "N");
        }
        if (folds) {
            QVERIFY2(says.removeDuplicates() == 0, qPrintable(shownLine()));
            QVERIFY2(repeated >= 1, qPrintable(shownLine()));
        } else {
            QVERIFY2(disturbances >= 2, qPrintable(shownLine()));
            QVERIFY2(repeated == 0, qPrintable(shownLine()));
        }
        QVERIFY(messageTexts(window()).contains(before));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The line disturbed and answering again, then another error said: when the disturbance
    // comes back it folds into its entry, which moves up as the newest; the error said between
    // them stays in the list, and so does the end.
    void aFoldedDisturbanceMovesAboveWhatCameBetween()
    {
        const auto restore = qScopeGuard([&] { sim->mode("*", "none"); });
        const QString between = QStringLiteral("Template not saved: the line test's own error between.");
        const auto disturbances = [&] {
            QList<QPair<QString, int>> found;
            for (const auto &entry : messageEntries())
                if (entry.first.startsWith("The line to the PLC is disturbed"))
                    found << entry;
            return found;
        };
        const auto foldedOnTop = [&] {
            const auto newest = messageEntries().value(0);
            return newest.first.startsWith("The line to the PLC is disturbed") && newest.second == 2;
        };
        // Waits for `done`, bounded; false as soon as the port is lost.
        const auto until = [&](const std::function<bool()> &done) {
            return QTest::qWaitFor([&] { return done() || !the_plc->is_port_ready(); }, 30000) && done();
        };
        // A loaded machine may make the simulator miss the link's first-byte wait, which closes
        // the port as lost: that is set-up, and the line's round begins again on the port opened
        // again.
        for (int attempt = 1;; ++attempt) {
            QVERIFY(sim->mode("*", "none"));
            openThePort();
            loopsStopped();
            showTab(0);
            bool round = until([&] { return !link()->property("noisy").toBool() && lamp("doorState") == "closed"; });
            if (round) {
                QVERIFY(clickOn(window(), "clearMessages"));
                QVERIFY(sim->mode("*", "garbage"));
                round = until([&] { return disturbances().size() == 1; });
            }
            if (round) {
                QVERIFY(sim->mode("*", "none"));
                round = until([&] { return said("The line to the PLC answers again."); });
            }
            if (round) {
                QVERIFY(report_messages(message_store(item("messages")), {{between, "error"}}));
                QCOMPARE(messageEntries().first().first, between);
                QVERIFY(sim->mode("*", "garbage"));
                round = until(foldedOnTop);
            }
            if (round)
                break;
            QVERIFY2(attempt < 3, qPrintable(QStringLiteral("no round of the line's ended on an open port in %1 "
                                                            "attempts").arg(attempt)));
        }
        QStringList shown;
        for (const auto &[message, repeats] : messageEntries())
            shown << QStringLiteral("x%1 %2").arg(repeats).arg(message);
        QVERIFY2(disturbances().size() == 1, qPrintable(shown.join("; ")));
        QVERIFY2(messageTexts(window()).count(between) == 1, qPrintable(shown.join("; ")));
        QVERIFY2(messageTexts(window()).contains("The line to the PLC answers again."), qPrintable(shown.join("; ")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // One rule for every value of the screen, the header's: on a quiet line the shown tab's
    // values stay current past the time a value counts as current (the screen reads them
    // again); on a line that stops answering they turn to a dash when the header's do, on
    // every tab, and come back when it answers again.
    void everyTabFollowsTheHeadersRule()
    {
        openThePort();
        loopsStopped();
        QVERIFY(sim->set("DD00500", 32600) && sim->set("DD00502", 125) && sim->set("RW0000", 0x0005));
        const int staleMs = link()->property("staleMs").toInt();
        QVERIFY(staleMs > 0);
        showTab(3);
        QTRY_COMPARE_WITH_TIMEOUT(text("bitsWordValue"), QString("RW0000 = 0x0005"), 15000);
        QTest::qWait(staleMs + 2000);
        QCOMPARE(text("bitsWordValue"), QString("RW0000 = 0x0005"));
        showTab(1);
        QVERIFY(clickOn(window(), "readPositions"));
        QTRY_COMPARE_WITH_TIMEOUT(text("machineX"), QString("32600"), 15000);
        QTest::qWait(staleMs + 2000);
        for (const auto &[name, shown] : {std::pair{"machineX", "32600"}, {"machineY", "125"}, {"headX", "1304.00"},
                                          {"headY", "5.00"}})
            QCOMPARE(text(name), QString(shown));

        QCOMPARE(sim->command("babble on"), QString("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(lamp("doorState"), dash, 30000);
        for (const char *name : {"machineX", "machineY", "headX", "headY", "machineClamp", "headNozzle", "trayHeight"})
            QTRY_COMPARE_WITH_TIMEOUT(text(name), dash, 5000);
        showTab(3);
        QCOMPARE(text("bitsWordValue"), "RW0000 = " + dash);
        showTab(0);
        for (const char *name : {"totalPass", "jobCount", "sitePass_A1_S1", "siteRequest_A1", "plcWord_RW0010"})
            QCOMPARE(text(name), dash);

        QCOMPARE(sim->command("babble off"), QString("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(text("totalPass"), QString("0"), 30000);
        showTab(1);
        QTRY_COMPARE_WITH_TIMEOUT(text("machineX"), QString("32600"), 30000);
        showTab(0);
        QVERIFY(sim->set("RW0000", 0));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Stop while a site is programming: the cycle still completes on the PLC after the refresh
    // loop has ended. Until the last loop has returned the counters and job values show as not
    // refreshed; then they are read once more, and the totals agree with the PLC.
    void totalsAgreeWithThePlcAfterStop()
    {
        ProgService service;
        QVERIFY(service.start());
        QVERIFY(service.setSite("A1", "results=0,1,0,0&run_ms=5000"));
        jobCleared();
        QTRY_COMPARE_WITH_TIMEOUT(text("totalPass"), QString("0"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(text("jobCount"), QString("0"), 15000);
        QVERIFY(clickOn(window(), "startService"));
        QCOMPARE(sim->command("site A1 request 15"), QString("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(the_head->a1_busy(), 30000);
        QVERIFY(clickOn(window(), "stopService"));
        for (const char *name : {"totalPass", "totalFail", "jobCount", "sitePass_A1_S1", "siteFail_A1_S2"})
            QCOMPARE(text(name), dash);
        QVERIFY(!text("staleState").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(sim->get("DD12067"), qint16(4), 30000);   // the cycle completed
        for (int worker = 0; worker < 5; ++worker)
            QVERIFY(loop_ended(the_head, worker));
        // What the PLC holds once the cycle has completed.
        int passed = 0, failed = 0;
        for (int r = 12070; r <= 12101; r += 2) {
            passed += sim->get("DD" + QString::number(r));
            failed += sim->get("DD" + QString::number(r + 1));
        }
        QCOMPARE(passed + failed, 4);
        QTRY_COMPARE_WITH_TIMEOUT(text("totalPass"), QString::number(passed), 15000);
        QCOMPARE(text("totalFail"), QString::number(failed));
        QCOMPARE(text("jobCount"), QString("4"));
        QCOMPARE(text("siteFail_A1_S2"), QString::number(sim->get("DD12073")));
        QCOMPARE(text("staleState"), QString());
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A PLC that keeps the protocol's frame limit answers the counters' read (35 registers, 149
    // characters in one frame) in two frames: the tab shows the counters, the totals and the job
    // count of that one read. (A failure in either frame fails the read as a whole:
    // tst_plc_registers_sim.)
    void theCountersComeFromAnAnswerInTwoFrames()
    {
        closeThePort();
        loopsStopped();
        showTab(0);
        for (int r = 12066; r <= 12101; ++r)
            QVERIFY(sim->set("DD" + QString::number(r), 0));
        QVERIFY(sim->set("DD12067", 7) && sim->set("DD12070", 3) && sim->set("DD12071", 1) && sim->set("DD12100", 2));
        sim->clearRequests();
        openThePort();
        // Open reads the whole register table first: on a loaded machine that takes a while.
        QTRY_COMPARE_WITH_TIMEOUT(text("jobCount"), QString("7"), 60000);
        QStringList values;
        for (const char *name : {"jobCount", "totalPass", "totalFail", "yield", "sitePass_A1_S1", "siteFail_A1_S1",
                                 "sitePass_B2_S4"})
            values << text(name);
        QCOMPARE(values, (QStringList{"7", "5", "1", "83.3 %", "3", "1", "2"}));
        QVERIFY(sim->requests().contains(QStringLiteral("%01**&\\r")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // While production runs, the totals, the yield and the job count show only as their own read
    // gave them (the one request of the count and every counter, answered in two frames), and
    // only while that read is recent: while it fails in its second frame they show a dash and
    // the tab says why, though the sites' cycles read each socket's counters on their own
    // meanwhile; once it is answered again they come back. A second frame that comes late or not
    // at all is no answer: the link closes the port, as after any read, and production says so.
    void theTotalsShowOnlyWhileTheirOwnReadIsAnswered_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("line");   // where the tab says why
        QTest::addColumn<QString>("why");
        const QString notCurrent("The totals, the yield and the job count are not current: the PLC's %1.");
        const QString lost("Production: running, but the link to the PLC is lost: the cycles wait");
        QTest::newRow("garbled") << "garbage" << "" << "staleState"
                                 << notCurrent.arg("answer to the read of DD12067 to DD12101 was garbled");
        QTest::newRow("wrong check code") << "badbcc" << "" << "staleState"
                                          << notCurrent.arg("answer to the read of DD12067 to DD12101 was garbled");
        QTest::newRow("refused") << "error" << "41" << "staleState"
                                 << QString("The totals, the yield and the job count are not current: the PLC "
                                            "refused the read of DD12067 to DD12101 (error 41).");
        QTest::newRow("late") << "late" << "500" << "productionState" << lost;
        QTest::newRow("lost") << "silent" << "" << "productionState" << lost;
    }

    void theTotalsShowOnlyWhileTheirOwnReadIsAnswered()
    {
        QFETCH(QString, mode);
        QFETCH(QString, arg);
        QFETCH(QString, line);
        QFETCH(QString, why);
        ProgService service;
        QVERIFY(service.start());
        jobCleared();
        const auto cleanUp = qScopeGuard([&] {
            sim->mode("&", "none");
            for (const char *site : {"A1", "A2", "B1", "B2"})
                sim->command(QString("site %1 auto 15 0").arg(site));
            openThePort();
            loopsStopped();
            for (int w = 21; w <= 28; ++w)
                sim->set("RW00" + QString::number(w), w < 25 ? 0 : 0x00F1);
        });
        const auto totals = [this] {
            return QStringList{text("totalPass"), text("totalFail"), text("yield"), text("jobCount")};
        };
        // Shown, and as one read gave them.
        const auto agreeing = [&] {
            const QStringList t = totals();
            return !t.contains(dash) && t.at(0).toInt() + t.at(1).toInt() == t.at(3).toInt() && t.at(3).toInt() > 0;
        };
        const QString running("Production: running");
        QVERIFY(whileOpen([&] {
            if (text("productionState") == "Production: stopped")
                clickOn(window(), "startService");
            return text("productionState") == running;
        }, 60000));
        for (const char *site : {"A1", "A2", "B1", "B2"}) {
            QVERIFY(service.setSite(site, "run_ms=0"));
            QCOMPARE(sim->command(QString("site %1 auto 15 1000 50").arg(site)), QString("ok"));
        }
        QVERIFY2(whileOpen(agreeing, 60000), qPrintable(totals().join(" / ")));

        QVERIFY(sim->mode("&", mode, arg));
        const int staleMs = link()->property("staleMs").toInt();
        const auto dashed = [&] { return totals() == QStringList{dash, dash, dash, dash}; };
        QTRY_VERIFY2_WITH_TIMEOUT(dashed(), qPrintable(totals().join(" / ")), staleMs + 4000);
        QTRY_COMPARE_WITH_TIMEOUT(text(line), why, 10000);
        // The PLC counts on meanwhile, where the port stays open.
        if (the_plc->is_port_ready()) {
            const qint16 counted = sim->get("DD12067");
            QTRY_VERIFY_WITH_TIMEOUT(sim->get("DD12067") > counted, 30000);
            QVERIFY2(dashed(), qPrintable(totals().join(" / ")));
        }

        QVERIFY(sim->mode("&", "none"));
        QVERIFY2(whileOpen(agreeing, 30000), qPrintable(totals().join(" / ")));
        QTRY_COMPARE_WITH_TIMEOUT(text("staleState"), QString(), 10000);
        QVERIFY(clickOn(window(), "stopService"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A job quantity the PLC did not take is no reading: refused, the tab shows the PLC's quantity
    // again as the failure is said; answered with garbage (taken or not), a dash until read again.
    void aQuantityThePlcDidNotTakeIsNotShownAsRead_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("shown");
        QTest::newRow("refused") << "error" << "61" << "100";
        QTest::newRow("answer garbled") << "garbage" << "" << dash;
    }

    void aQuantityThePlcDidNotTakeIsNotShownAsRead()
    {
        QFETCH(QString, mode);
        QFETCH(QString, arg);
        QFETCH(QString, shown);
        openThePort();
        showTab(0);
        QVERIFY(sim->set("DD12066", 100));
        QTRY_COMPARE_WITH_TIMEOUT(text("jobQuantityShown"), QString("100"), 20000);
        QVERIFY(clickOn(window(), "clearMessages"));
        QVERIFY(typeInto(window(), textInputOf(item("jobQuantity")), "250"));
        QVERIFY(sim->mode("DD12066", mode, arg));
        QVERIFY(clickOn(window(), "setJobQuantity"));
        QTRY_VERIFY_WITH_TIMEOUT(said("Set job quantity"), 20000);
        const QString asSaid = text("jobQuantityShown");
        lineAnswersAgain("DD12066");
        // Read again, the PLC's own.
        QTRY_COMPARE_WITH_TIMEOUT(text("jobQuantityShown"), QString::number(sim->get("DD12066")), 20000);
        QCOMPARE(asSaid, shown);
    }

private slots:
    void cleanupTestCase()
    {
        screen.reset();   // closes the port and stops the workers
        rw_caller_hook = nullptr;
        sim.reset();
    }
};

QTEST_MAIN(TstProductionScreen)
#include "tst_production_screen.moc"
