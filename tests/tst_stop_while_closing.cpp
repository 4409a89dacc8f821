// The program closes on SIGTERM with production started and no site asking: until the port is
// closed at the end of the shutdown, the header's "Stop machine" still stops the machine, and it
// and its outcome are logged, even when that comes after the other threads have ended. Nothing
// else starts meanwhile, from the screen or by a command asked.
#include "app/app_main.h"
#include "app/globals.h"
#include "app/log_handler.h"
#include "app/settings_store.h"
#include "app/shutdown.h"
#include "fixtures/log_buffer.h"
#include "fixtures/plc_sim.h"
#include "fixtures/screen_app.h"
#include "fixtures/screen_mouse.h"
#include "fixtures/slow_sync.h"
#include "fixtures/stamped_mouse.h"
#include "fixtures/test_env.h"
#include "head/qxhead.h"
#include "plc/plc.h"
#include "plc/qxplc.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTouchDevice>
#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

namespace {
// The operator's clicks come this long into the shutdown.
constexpr int kClickAfterMs = 100;
// From the quit on, the shutdown waits this long for a thread, as for one finishing a slow
// exchange: the other threads end soon after the clicks, well before the Stop, sent again and
// read back on its garbling line, has said its outcome.
constexpr unsigned long kSlowEndMs = kClickAfterMs + 400;
}

// The shipped screen in a window against the simulated PLC, its port opened from the header,
// production started with no site asking, the machine running; the log kept.
struct ClosingScreen
{
    TestDirs dirs;
    PlcSim sim{QStringList{"--stars"}};
    LogBuffer log;
    std::unique_ptr<ScreenApp> screen;
    QPointer<QQuickWindow> window;

    // Fails the test when it cannot be set up.
    void setUp()
    {
        QVERIFY(sim.isReady());
        db_set_g("CONF", "serial_port", sim.port());
        screen = std::make_unique<ScreenApp>();
        window = screen->window();
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(clickOn(window, "openButton"));
        QTRY_VERIFY(the_plc->is_port_ready());
        QVERIFY(the_head->run(QVariantList{QVariant(QVariantList{"head.start_srv"})}) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(the_head->loops_running(), 15000);
        QVERIFY(sim.set("RS020_0", 1));
    }

    // Closes the program as SIGTERM does: run_until_closed's result; `left`, the threads that did
    // not end.
    int closeBySignal(int &left)
    {
        // Through the program's own filter, as the daily log: a line the close says at Debug is
        // not there.
        QLoggingCategory::setFilterRules(QString::fromLatin1(default_log_filter));
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        QFile logFile;
        return run_until_closed(screen->handOver(), window, logFile, left);
    }
};

class TstStopWhileClosing : public QObject
{
    Q_OBJECT

    // The lines the close logs of a Stop held or let go off the button.
    static QStringList heldLines(const LogBuffer &log)
    {
        QStringList logged;
        for (const QByteArray &line : log.lines())
            if (line.contains("Closing: Stop machine was pressed"))
                logged << QString::fromUtf8(line.mid(line.indexOf("Closing: ")));
        return logged;
    }

    // What the log says of the Stop, each line from its "Stop".
    static QStringList stopLines(const LogBuffer &log)
    {
        QStringList logged;
        for (const QByteArray &line : log.lines())
            if (line.contains("-> Stop"))
                logged << QString::fromUtf8(line.mid(line.indexOf("-> Stop") + 3));
        return logged;
    }

    // How many of the log's lines hold `text`.
    static int linesWith(const LogBuffer &log, const QByteArray &text)
    {
        int n = 0;
        for (const QByteArray &line : log.lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    // Clicks on the Stop at the quit and every `gapMs` after, as the window system brings them (stamped
    // `gapMs` apart), while the close takes the window's input: `count` of them (0: until the
    // window goes). `sent` counts them.
    static void clickThroughTheClose(QQuickWindow *window, int gapMs, int count, std::atomic<int> &sent)
    {
        const QPointF at = stopCentre(window);
        connect(qApp, &QCoreApplication::aboutToQuit, window, [window, at, gapMs, count, &sent] {
            auto *clicks = new QTimer(window);
            const int first = mouse_clock_ms();
            const auto click = [window, at, gapMs, count, clicks, first, &sent] {
                stampedClick(window, at, first + sent.load() * gapMs);
                if (++sent == count)
                    clicks->stop();
            };
            connect(clicks, &QTimer::timeout, window, click);
            clicks->start(gapMs);
            click();
        });
    }

    // The Stop's frames and read-backs at the PLC, "S" and "R" in their order.
    static QString stopOrder(PlcSim &sim)
    {
        QString order;
        for (const QString &f : sim.requests())
            if (f.startsWith("%01#WCSR02000") || f.startsWith("%01#RCCR00200020"))
                order += f.startsWith("%01#WCSR") ? "S" : "R";
        return order;
    }

    // The same from the port's close on, `closedMs` after the simulator's log was cleared (a
    // moment the log's times never run ahead of); before it, a Stop's frame only: the refresh's
    // reads of the run state before the close are no Stop's.
    static QString stopOrderFromTheClose(PlcSim &sim, qint64 closedMs)
    {
        QString order;
        for (const QPair<int, QString> &f : sim.timedRequests()) {
            const bool frame = f.second.startsWith("%01#WCSR02000");
            if (frame || (f.first >= closedMs && f.second.startsWith("%01#RCCR00200020")))
                order += frame ? "S" : "R";
        }
        return order;
    }

    // The Stop's centre in the window.
    static QPointF stopCentre(QQuickWindow *window)
    {
        QQuickItem *stop = screenItem(window, "stopButton");
        return stop ? stop->mapToScene(QPointF(stop->width() / 2, stop->height() / 2)) : QPointF(-1, -1);
    }

    // A left press and release there, queued for the window as its input comes (any thread).
    static void queueMouse(QQuickWindow *window, QEvent::Type type, const QPointF &at, const QPointF &global)
    {
        QCoreApplication::postEvent(window, new QMouseEvent(type, at, at, global, Qt::LeftButton,
                                                            type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                             : Qt::NoButton,
                                                            Qt::NoModifier));
    }

    // A click on the Stop whose press is queued as the Stop's thread ends, its release
    // `releaseMs` later (0: queued with the press): the Stop goes, once, and is logged.
    void clickAsTheStopsThreadEnds(int releaseMs)
    {
        ClosingScreen c;
        c.setUp();
        if (QTest::currentTestFailed())
            return;
        PlcSim &sim = c.sim;
        QPointer<QQuickWindow> &window = c.window;
        sim.clearRequests();
        const QPointF at = stopCentre(window);
        QVERIFY(at.x() >= 0);
        const QPointF global = window->mapToGlobal(at.toPoint());
        QThread *stops = the_head->worker(8)->thread();
        connect(stops, &QThread::finished, window, [window, at, global, releaseMs] {
            queueMouse(window, QEvent::MouseButtonPress, at, global);
            if (releaseMs == 0)
                queueMouse(window, QEvent::MouseButtonRelease, at, global);
            else   // as the window system brings it, when the window takes its input
                QTimer::singleShot(releaseMs, window, [window, at, global] {
                    queueMouse(window, QEvent::MouseButtonRelease, at, global);
                });
        }, Qt::DirectConnection);
        int left = -1;
        QCOMPARE(c.closeBySignal(left), 0);
        QCOMPARE(left, 0);
        QCOMPARE(stopOrder(sim), QString("SR"));
        QCOMPARE(sim.get("RS020_0"), qint16(0));
        QCOMPARE(stopLines(c.log), QStringList({"Stop the machine pressed."}));
    }

    // A click on the Stop, queued for the window as the window system brings one (any thread).
    static void queueClick(QQuickWindow *window, const QPointF &at)
    {
        const QPointF global = window->mapToGlobal(at.toPoint());
        queueMouse(window, QEvent::MouseButtonPress, at, global);
        queueMouse(window, QEvent::MouseButtonRelease, at, global);
    }

private slots:
    // Every Stop frame is lost: pressed during the close, the Stop is sent and read back three
    // times, past the bound that the other threads share, and its outcome is logged before the
    // port closes; every thread ends.
    void aStopPressedDuringTheCloseRunsToItsOutcome()
    {
        ClosingScreen c;
        c.setUp();
        if (QTest::currentTestFailed())
            return;
        PlcSim &sim = c.sim;
        QPointer<QQuickWindow> &window = c.window;
        QCOMPARE(sim.command("mode WCSR silent"), QString("ok"));
        sim.clearRequests();
        bool clicked = false;
        QThread *slow = nullptr;
        connect(qApp, &QCoreApplication::aboutToQuit, this, [&] {
            slow = QThread::create([] { QThread::msleep(kSlowEndMs); });
            register_worker_thread(slow);
            slow->start();
            QTimer::singleShot(kClickAfterMs, window, [&] { clicked = clickOn(window, "stopButton"); });
        });
        int left = -1;
        QCOMPARE(c.closeBySignal(left), 0);
        QCOMPARE(left, 0);
        delete slow;
        QVERIFY(clicked);
        QCOMPARE(stopOrder(sim), QString("SRSRSR"));
        QCOMPARE(sim.get("RS020_0"), qint16(1));
        QCOMPARE(stopLines(c.log), QStringList({"Stop the machine pressed.",
                                                "Stop sent; the PLC did not answer; the machine reads running."}));
    }

    // A quiet close: the Stop's thread ends, and only then does a click on "Stop machine" come
    // out of the window's queue, the port still open. It is taken, and the Stop goes out before
    // the port closes.
    void aClickQueuedBeforeThePortClosesIsTaken()
    {
        clickAsTheStopsThreadEnds(0);
    }

    // Its press queued, its release not yet come: the press ends as a click, not half of one.
    void aPressQueuedBeforeThePortClosesEndsAsAClick()
    {
        clickAsTheStopsThreadEnds(80);
    }

    // Every Stop frame lost: a click queued as the Stop's thread ends runs its Stop on the closing
    // thread; another click comes while that Stop is sent again, the port open, and a third one
    // while the second's is. Each click is a Stop of its own, sent, read back and logged before
    // the port closes.
    void aClickWhileTheClosesStopRunsIsSentToo()
    {
        ClosingScreen c;
        c.setUp();
        if (QTest::currentTestFailed())
            return;
        PlcSim &sim = c.sim;
        QPointer<QQuickWindow> &window = c.window;
        QCOMPARE(sim.command("mode WCSR silent"), QString("ok"));
        sim.clearRequests();
        const QPointF at = stopCentre(window);
        QVERIFY(at.x() >= 0);
        QThread *stops = the_head->worker(8)->thread();
        connect(stops, &QThread::finished, window, [window, at] { queueClick(window, at); }, Qt::DirectConnection);
        // As the second frame of the first Stop, and of the second, goes out.
        std::atomic<int> frames{0};
        rw_caller_hook = [&frames, window, at](const QByteArray &request) {
            if (request.startsWith("%01#WCSR02000") && ++frames % 3 == 2 && frames < 6)
                queueClick(window, at);
        };
        const auto unhooked = qScopeGuard([] { rw_caller_hook = nullptr; });
        int left = -1;
        QCOMPARE(c.closeBySignal(left), 0);
        QCOMPARE(left, 0);
        QCOMPARE(stopOrder(sim), QString("SR").repeated(9));
        const QString outcome("Stop sent; the PLC did not answer; the machine reads running.");
        QStringList stopped;
        for (int i = 0; i < 3; ++i)
            stopped << "Stop the machine pressed." << outcome;
        QCOMPARE(stopLines(c.log), stopped);
    }

    // A click that comes out of the window's queue while the link's thread ends, after the close
    // took the Stops, the port still open: its Stop is sent, or said as not sent.
    void aClickQueuedAsTheLinkEndsIsSentOrSaid()
    {
        ClosingScreen c;
        c.setUp();
        if (QTest::currentTestFailed())
            return;
        PlcSim &sim = c.sim;
        QPointer<QQuickWindow> &window = c.window;
        const QPointF at = stopCentre(window);
        QVERIFY(at.x() >= 0);
        // The link's thread, where each exchange runs; the click is queued from there, before it
        // ends and closes the port.
        std::atomic<QThread *> link{nullptr};
        plc_exchange_hook = [&link](const QByteArray &) { link = QThread::currentThread(); };
        QTRY_VERIFY_WITH_TIMEOUT(link.load(), 20000);
        plc_exchange_hook = nullptr;
        QObject onLink;
        onLink.moveToThread(link);
        sim.clearRequests();
        QThread *stops = the_head->worker(8)->thread();
        connect(stops, &QThread::finished, window, [&onLink, window, at] {
            QMetaObject::invokeMethod(&onLink, [window, at] {
                QThread::msleep(300);   // past the close's last look at the window
                queueClick(window, at);
            });
        }, Qt::DirectConnection);
        int left = -1;
        QCOMPARE(c.closeBySignal(left), 0);
        QCOMPARE(left, 0);
        const QStringList lines = stopLines(c.log);
        const bool sent = stopOrder(sim).startsWith("S");
        const bool said = lines.contains("Stop machine not sent: the PLC port was closed as the program closed.");
        QVERIFY2(sent != said, qPrintable(stopOrder(sim) + " | " + lines.join(" | ")));
        QVERIFY2(lines.startsWith("Stop the machine pressed."), qPrintable(lines.join(" | ")));
    }

    // Nine clicks 0.28 s apart during the close: each second one comes within the double-click
    // interval, and is a Stop of its own all the same, sent and logged.
    void aDoubleClickDuringTheCloseIsTwoStops()
    {
        ClosingScreen c;
        c.setUp();
        if (QTest::currentTestFailed())
            return;
        PlcSim &sim = c.sim;
        sim.clearRequests();
        constexpr int kClicks = 9;
        std::atomic<int> sent{0};
        clickThroughTheClose(c.window, 280, kClicks, sent);
        // The close takes the window's input while this thread ends, once the clicks are in.
        QThread *slow = nullptr;
        connect(qApp, &QCoreApplication::aboutToQuit, this, [&] {
            slow = QThread::create([&sent] {
                const QDeadlineTimer bound(30000);
                while (sent < kClicks && !bound.hasExpired())
                    QThread::msleep(5);
            });
            register_worker_thread(slow);
            slow->start();
        });
        int left = -1;
        QCOMPARE(c.closeBySignal(left), 0);
        QCOMPARE(left, 0);
        delete slow;
        QCOMPARE(sent.load(), kClicks);
        QCOMPARE(stopOrder(sim), QString("SR").repeated(kClicks));
        QCOMPARE(stopLines(c.log), QStringList(QVector<QString>(kClicks, "Stop the machine pressed.").toList()));
    }

    // Every Stop frame lost, a click every 0.75 s through the close: the Stops queue up faster
    // than they run, and the Stop's bound ends the close. Each click the button took is a Stop
    // that ran, or is said as not sent, with why.
    void theStopsLeftAtTheBoundAreSaid()
    {
        ClosingScreen c;
        c.setUp();
        if (QTest::currentTestFailed())
            return;
        PlcSim &sim = c.sim;
        QCOMPARE(sim.command("mode WCSR silent"), QString("ok"));
        std::atomic<int> sent{0};
        clickThroughTheClose(c.window, 750, 0, sent);
        QObject *stop = screenItem(c.window, "stopButton");
        QVERIFY(stop);
        // Each press let go on the button: a click it took.
        QSignalSpy clicks(stop, SIGNAL(released()));
        QThread *stops = the_head->worker(8)->thread();
        int left = -1;
        QCOMPARE(c.closeBySignal(left), 0);
        QCOMPARE(left, 1);
        QVERIFY(linesWith(c.log, "Closing: Stop machine was not confirmed") == 1);
        // The one under way when the bound came ends once the port has closed.
        QTRY_VERIFY_WITH_TIMEOUT(stops->isFinished(), 20000);
        const int ran = linesWith(c.log, "-> Stop the machine pressed.");
        const int said = linesWith(c.log, "-> Stop machine not sent: the program closed before its turn");
        QVERIFY2(said > 0, qPrintable(QString("%1 clicks, %2 Stops run").arg(clicks.count()).arg(ran)));
        QCOMPARE(ran + said, clicks.count());
    }

    // After the port has closed, while the settings writer writes what the close saved (every sync
    // slow): three clicks on the Stop there are each said as not sent. The save comes at the quit,
    // so that the writer's round runs while the other threads end, or as the link's thread ends,
    // so that it runs in the writer's own end, the window's last moments.
    void aClickAfterThePortClosedIsSaid_data()
    {
        QTest::addColumn<bool>("atTheWritersEnd");
        QTest::newRow("threads") << false;   // saved at the quit
        QTest::newRow("writer") << true;     // saved as the link's thread ends
    }

    void aClickAfterThePortClosedIsSaid()
    {
        QFETCH(bool, atTheWritersEnd);
        ClosingScreen c;
        c.setUp();
        if (QTest::currentTestFailed())
            return;
        PlcSim &sim = c.sim;
        QPointer<QQuickWindow> &window = c.window;
        const QPointF at = stopCentre(window);
        QVERIFY(at.x() >= 0);
        const std::string disk = QDir(c.dirs.path()).canonicalPath().toStdString();
        const auto fastAgain = qScopeGuard([] { set_slow_sync_ms(0, std::string()); });
        std::atomic<bool> quit{false};
        std::atomic<int> clicked{0};
        QElapsedTimer sinceCleared;
        std::atomic<qint64> closedMs{-1};
        QQuickWindow *const target = window;
        // As the window system brings them, on a thread of its own: once the port has closed and
        // the writer's last round is under way.
        std::thread mouse([&] {
            const QDeadlineTimer bound(60000);
            while (!(quit && !the_plc->link_is_open() && most_syncs_at_once() >= 1) && !bound.hasExpired())
                QThread::msleep(2);
            if (bound.hasExpired())
                return;
            closedMs = sinceCleared.elapsed();
            for (int i = 0; i < 3; ++i, ++clicked)
                queueClick(target, at);
        });
        const auto joined = qScopeGuard([&mouse] {
            if (mouse.joinable())
                mouse.join();
        });
        // Something for the writer to write on a slow card: from the quit on, the writer holds
        // back what the close saves until its end.
        const auto slowSave = [&quit, disk] {
            set_slow_sync_ms(1000, disk);
            db_set_g("CONF", "closed_by", "test");
            quit = true;
        };
        if (atTheWritersEnd) {
            // The link's thread, where each exchange runs.
            std::atomic<QThread *> link{nullptr};
            plc_exchange_hook = [&link](const QByteArray &) { link = QThread::currentThread(); };
            QTRY_VERIFY_WITH_TIMEOUT(link.load(), 20000);
            plc_exchange_hook = nullptr;
            connect(link.load(), &QThread::finished, window, slowSave, Qt::DirectConnection);
        } else {
            connect(qApp, &QCoreApplication::aboutToQuit, this, slowSave);
        }
        // Started first: the log's times since its clear are never ahead of it.
        sinceCleared.start();
        sim.clearRequests();
        int left = -1;
        QCOMPARE(c.closeBySignal(left), 0);
        QCOMPARE(left, 0);
        mouse.join();
        QCOMPARE(clicked.load(), 3);
        QCOMPARE(stopOrderFromTheClose(sim, closedMs), QString());
        QCOMPARE(linesWith(c.log, "-> Stop machine not sent: the PLC port was closed as the program closed."), 3);
    }

    // A click that reaches the window as it goes, the settings written and the port long closed:
    // the close's last look takes it, and says it was not sent.
    void aClickAsTheWindowGoesIsSaid()
    {
        ClosingScreen c;
        c.setUp();
        if (QTest::currentTestFailed())
            return;
        QPointer<QQuickWindow> &window = c.window;
        const QPointF at = stopCentre(window);
        QVERIFY(at.x() >= 0);
        int clicked = 0;
        QQuickWindow *const target = window;
        connect(window, &QWindow::visibleChanged, this, [&clicked, target, at](bool visible) {
            if (!visible && clicked++ == 0)
                queueClick(target, at);
        }, Qt::DirectConnection);
        c.sim.clearRequests();
        int left = -1;
        QCOMPARE(c.closeBySignal(left), 0);
        QCOMPARE(left, 0);
        QCOMPARE(clicked, 1);
        QCOMPARE(stopOrder(c.sim), QString());
        QCOMPARE(linesWith(c.log, "-> Stop machine not sent: the PLC port was closed as the program closed."), 1);
    }

    // A close with nothing amiss: the port it closes at its end is not a lost link.
    void anOrdinaryCloseIsNoLostLink()
    {
        ClosingScreen c;
        c.setUp();
        if (QTest::currentTestFailed())
            return;
        int left = -1;
        QCOMPARE(c.closeBySignal(left), 0);
        QCOMPARE(left, 0);
        QCOMPARE(linesWith(c.log, "The link to the PLC was lost"), 0);
        QCOMPARE(linesWith(c.log, QString("-> Port %1 closed.").arg(c.sim.port()).toUtf8()), 1);
    }

    // A press on the Stop queued as its thread ends slides off the button before it is lifted:
    // the button lets it go there, as at any other time, no Stop is sent, and the close says so
    // at once rather than wait for a release.
    void aPressThatSlidesOffTheStopIsLetGo_data()
    {
        QTest::addColumn<bool>("finger");
        QTest::newRow("mouse") << false;
        QTest::newRow("finger") << true;
    }

    void aPressThatSlidesOffTheStopIsLetGo()
    {
        QFETCH(bool, finger);
        ClosingScreen c;
        c.setUp();
        if (QTest::currentTestFailed())
            return;
        PlcSim &sim = c.sim;
        QPointer<QQuickWindow> &window = c.window;
        sim.clearRequests();
        const QPointF at = stopCentre(window);
        QVERIFY(at.x() >= 0);
        QQuickItem *stop = screenItem(window, "stopButton");
        // Off the button, below it, over the bar.
        const QPoint off = (at + QPointF(0, stop->height())).toPoint();
        QTouchDevice *const screen = QTest::createTouchDevice();
        bool held = true;
        bool lifted = false;
        QThread *stops = the_head->worker(8)->thread();
        // As the window system brings them once the window takes its input: the press and the
        // slide, then the release.
        connect(stops, &QThread::finished, window, [window, at, off, screen, finger, &held, &lifted] {
            QMetaObject::invokeMethod(window, [window, at, off, screen, finger, &held, &lifted] {
                if (finger) {
                    QTest::touchEvent(window, screen).press(0, at.toPoint(), window);
                    QTest::touchEvent(window, screen).move(0, off, window);
                } else {
                    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
                    QTest::mouseMove(window, off);
                }
                QTimer::singleShot(80, window, [window, off, screen, finger, &held, &lifted] {
                    held = screenItem(window, "stopButton")->property("pressed").toBool();
                    if (finger)
                        QTest::touchEvent(window, screen).release(0, off, window);
                    else
                        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, off);
                    lifted = true;
                });
            }, Qt::QueuedConnection);
        }, Qt::DirectConnection);
        int left = -1;
        QCOMPARE(c.closeBySignal(left), 0);
        QCOMPARE(left, 0);
        QVERIFY(lifted);
        QVERIFY(!held);
        QCOMPARE(stopOrder(sim), QString());
        QCOMPARE(stopLines(c.log), QStringList());
        QCOMPARE(heldLines(c.log),
                 QStringList({"Closing: Stop machine was pressed but released off the button, so no Stop was sent."}));
    }

    void stopPressedDuringTheShutdownReachesThePlc()
    {
        ClosingScreen c;
        c.setUp();
        if (QTest::currentTestFailed())
            return;
        PlcSim &sim = c.sim;
        QPointer<QQuickWindow> &window = c.window;
        // The Stop's answers come garbled: it is sent again and read back, and says so.
        QCOMPARE(sim.command("mode WCSR garbage"), QString("ok"));
        QObject *link = window->findChild<QObject *>("machineLink");
        QVERIFY(link);
        sim.clearRequests();

        // Once the quit is decided the shutdown begins; the operator presses Close, then Stop.
        bool clicked = false;
        bool closeTaken = true;
        int lightAsked = 0;
        QThread *slow = nullptr;
        connect(qApp, &QCoreApplication::aboutToQuit, this, [&] {
            slow = QThread::create([] { QThread::msleep(kSlowEndMs); });
            register_worker_thread(slow);
            slow->start();
            QTimer::singleShot(kClickAfterMs, window, [&] {
                clicked = clickOn(window, "openButton");
                closeTaken = link->property("closedByOperator").toBool();
                // As a command the screen would chain to another's outcome.
                lightAsked = the_head->run(QVariantList{QVariant(QVariantList{"plc.light", true})});
                clicked = clicked && clickOn(window, "stopButton");
            });
        });
        int left = -1;
        QCOMPARE(c.closeBySignal(left), 0);
        QCOMPARE(left, 0);
        delete slow;

        QVERIFY2(clicked, "the screen took no click during the shutdown");
        QVERIFY(!closeTaken);
        QCOMPARE(lightAsked, -1);
        const QStringList frames = sim.requests();
        QVERIFY2(frames.filter("#WCSY").isEmpty(), qPrintable(frames.join(' ')));
        QVERIFY2(!frames.filter("%01#WCSR02000").isEmpty(), qPrintable(frames.join(' ')));
        QCOMPARE(sim.get("RS020_0"), qint16(0));
        QVERIFY(!the_plc->link_is_open());
        QCOMPARE(stopLines(c.log), QStringList({"Stop the machine pressed.",
                                                "Stop sent; the PLC's answer was garbled; the machine reads stopped."}));
    }
};

QTEST_MAIN(TstStopWhileClosing)
#include "tst_stop_while_closing.moc"
