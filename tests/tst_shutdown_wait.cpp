// Closing the window while the site loops run: the close presses Stop, then waits until the
// loops have returned (the window is told what it waits for: cycles, results the PLC has not
// taken), within its bound; a second close quits at once, as the bound does, and both say whose
// results were not written. The close comes as the window system delivers it: a close event the
// window may refuse. At the quit, threads that outlast the shutdown's one bound are each said with
// what was left of it.
#include "app/shutdown.h"
#include "app/shutdown_wait.h"

#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <QCloseEvent>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>

class TstShutdownWait : public QObject
{
    Q_OBJECT

    // Closes the window as its title bar's button does; true when the close was accepted.
    static bool closeWindow(QWindow &window)
    {
        QCloseEvent close;
        QCoreApplication::sendEvent(&window, &close);
        return close.isAccepted();
    }

private slots:
    void closeWaitsForTheLoops_data()
    {
        QTest::addColumn<bool>("loops");
        QTest::addColumn<QStringList>("cycles");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<bool>("closeAgain");
        QTest::addColumn<qint64>("boundMs");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("lost");   // said when the close quits before the loops have returned
        QTest::addColumn<QString>("line");   // what the open port's line brings; "-": the port is closed, "": it answers
        const QString again = " Close again to quit at once.";
        QTest::newRow("no loop") << false << QStringList() << QStringList() << false << qint64(60000) << "" << "" << QString("-");
        QTest::newRow("cycles end") << true << QStringList{"A1", "B2"} << QStringList() << false << qint64(60000)
                                    << "Closing: waiting for the cycles of A1, B2 to end and write their status "
                                       "words (at most 60 s)." + again
                                    << "" << QString("-");
        QTest::newRow("closed again")
            << true << QStringList{"A2"} << QStringList() << true << qint64(60000)
            << "Closing: waiting for the cycles of A2 to end and write their status words (at most 60 s)." + again
            << "Closing: the results of A2 were not written; their devices will be programmed again at the next "
               "start." << QString("-");
        QTest::newRow("bound passes")
            << true << QStringList{"B1"} << QStringList() << false << qint64(300)
            << "Closing: waiting for the cycles of B1 to end and write their status words (at most 1 s)." + again
            << "Closing: the results of B1 were not written; their devices will be programmed again at the next "
               "start." << QString("-");
        // A loop between its command read and its cycle looks idle, yet may still start one.
        QTest::newRow("a loop, no cycle") << true << QStringList() << QStringList() << false << qint64(60000)
                                          << "Closing: waiting for the site loops to end (at most 60 s)." + again
                                          << "" << QString("-");
        QTest::newRow("a result kept")
            << true << QStringList() << QStringList{"B2"} << false << qint64(60000)
            << "Closing: B2 still holds a result the PLC has not taken; the port must be open to write it (at "
               "most 60 s)." + again
            << "" << QString("-");
        QTest::newRow("results kept, no loop left")
            << false << QStringList() << QStringList{"A2", "B2"} << false << qint64(60000)
            << "Closing: A2, B2 still hold a result the PLC has not taken; the port must be open to write it (at "
               "most 60 s)." + again
            << "" << QString("-");
        QTest::newRow("cycles and results, closed again")
            << true << QStringList{"B1"} << QStringList{"A1", "A2"} << true << qint64(60000)
            << "Closing: waiting for the cycles of B1 to end and write their status words; A1, A2 still hold a "
               "result the PLC has not taken; the port must be open to write it (at most 60 s)." + again
            << "Closing: the results of A1, A2, B1 were not written; their devices will be programmed again at "
               "the next start." << QString("-");
        // The port is open, its line failing: the notice says what holds the close.
        QTest::newRow("a result kept, the line garbled")
            << true << QStringList() << QStringList{"B2"} << false << qint64(60000)
            << "Closing: B2 still holds a result the PLC has not taken; the line to the PLC answers nothing "
               "understood (garbled answers) (at most 60 s)." + again
            << "" << QString("garbled answers");
        QTest::newRow("cycles, the line answering nothing")
            << true << QStringList{"A1"} << QStringList() << false << qint64(60000)
            << "Closing: waiting for the cycles of A1 to end and write their status words; the line to the PLC "
               "answers nothing understood (at most 60 s)." + again
            << "" << QString("nothing");
        QTest::newRow("a result kept, the port open and answering")
            << true << QStringList() << QStringList{"A2"} << false << qint64(60000)
            << "Closing: A2 still holds a result the PLC has not taken (at most 60 s)." + again << "" << QString();
    }

    void closeWaitsForTheLoops()
    {
        QFETCH(bool, loops);
        QFETCH(QStringList, cycles);
        QFETCH(QStringList, kept);
        QFETCH(bool, closeAgain);
        QFETCH(qint64, boundMs);
        QFETCH(QString, shown);
        QFETCH(QString, lost);
        QFETCH(QString, line);
        CloseWaits now{loops, cycles, kept};
        now.port_open = line != "-";
        now.line_fails = now.port_open && !line.isEmpty();
        now.line_brings = line == "nothing" ? QString() : line;
        int begins = 0;
        int steps = 0;
        ShutdownWait wait([&begins] { ++begins; },
                          [&] {
                              ++steps;
                              return now;
                          },
                          boundMs);
        QSignalSpy quits(&wait, &ShutdownWait::quitNow);
        QSignalSpy texts(&wait, &ShutdownWait::shown);
        QSignalSpy said(&wait, &ShutdownWait::messageRaised);
        QWindow window;
        window.show();
        window.installEventFilter(&wait);

        const bool waits = !shown.isEmpty();
        QCOMPARE(closeWindow(window), !waits);
        QCOMPARE(begins, 1);   // every close presses Stop first
        QCOMPARE(quits.size(), waits ? 0 : 1);
        QCOMPARE(texts.size(), waits ? 1 : 0);
        if (!waits) {
            QCOMPARE(said.size(), 0);
            return;
        }
        QCOMPARE(texts.first().first().toString(), shown);
        QVERIFY(window.isVisible());
        if (closeAgain) {
            QVERIFY(closeWindow(window));
            QCOMPARE(quits.size(), 1);
        } else if (boundMs < 60000) {
            QVERIFY(quits.wait(10000));   // still waiting: the bound ends the wait
        } else {
            // Still waiting, and asking each time round.
            const int asked = steps;
            QTRY_VERIFY(steps > asked + 2);
            QCOMPARE(quits.size(), 0);
            if (!now.cycles.isEmpty()) {
                now.cycles.removeFirst();
                QTRY_COMPARE(texts.size(), 2);
            }
            now = CloseWaits();
            QVERIFY(quits.wait(10000));
        }
        QCOMPARE(quits.size(), 1);
        QCOMPARE(begins, 1);
        QCOMPARE(said.size(), lost.isEmpty() ? 0 : 1);
        if (!lost.isEmpty()) {
            QCOMPARE(said.first().at(0).toString(), lost);
            QCOMPARE(said.first().at(1).toString(), QString("error"));
        }
    }

    // Two threads that do not end share the one bound: each is said with what was left of it
    // when its wait began, the second with nothing.
    void threadsPastTheBoundSayWhatWasLeft()
    {
        QSemaphore release;
        QList<QThread *> stuck;
        const auto end = qScopeGuard([&] {
            release.release(stuck.size());
            for (QThread *thread : stuck) {
                thread->wait();
                delete thread;
            }
        });
        for (int i = 0; i < 2; ++i) {
            stuck << QThread::create([&release] { release.acquire(); });
            stuck.last()->start();
            register_worker_thread(stuck.last());
        }
        const auto said = [](const QString &ms) {
            return QRegularExpression("^a worker thread did not end within " + ms
                                      + " ms at shutdown \\(what was left of the 300 ms that all of them had\\)$");
        };
        QTest::ignoreMessage(QtWarningMsg, said("[1-9]\\d*"));
        QTest::ignoreMessage(QtWarningMsg, said("0"));
        QCOMPARE(stop_worker_threads(300), 2);
    }
};

QTEST_MAIN(TstShutdownWait)
#include "tst_shutdown_wait.moc"
