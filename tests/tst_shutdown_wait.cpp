// Closing the window while sites are in a cycle: the close waits for the cycles to end (the
// window is told which sites it waits for), within its bound; a second close quits at once.
// The close comes as the window system delivers it: a close event the window may refuse.
#include "app/shutdown_wait.h"

#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <QCloseEvent>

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
    void closeDuringACycle_data()
    {
        QTest::addColumn<QStringList>("busy");
        QTest::addColumn<bool>("closeAgain");
        QTest::addColumn<qint64>("boundMs");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no cycle") << QStringList() << false << qint64(60000) << "";
        QTest::newRow("cycles end") << QStringList{"A1", "B2"} << false << qint64(60000)
                                    << "Closing: waiting for the cycles of A1, B2 to end and write their status "
                                       "words (at most 60 s). Close again to quit at once.";
        QTest::newRow("closed again") << QStringList{"A2"} << true << qint64(60000)
                                      << "Closing: waiting for the cycles of A2 to end and write their status "
                                         "words (at most 60 s). Close again to quit at once.";
        QTest::newRow("bound passes") << QStringList{"B1"} << false << qint64(300)
                                      << "Closing: waiting for the cycles of B1 to end and write their status "
                                         "words (at most 1 s). Close again to quit at once.";
    }

    void closeDuringACycle()
    {
        QFETCH(QStringList, busy);
        QFETCH(bool, closeAgain);
        QFETCH(qint64, boundMs);
        QFETCH(QString, shown);
        QStringList sites = busy;
        int stops = 0;
        ShutdownWait wait([&sites] { return sites; }, [&stops] { ++stops; }, boundMs);
        QSignalSpy quits(&wait, &ShutdownWait::quitNow);
        QSignalSpy texts(&wait, &ShutdownWait::shown);
        QWindow window;
        window.show();
        window.installEventFilter(&wait);

        const bool waits = !busy.isEmpty();
        QCOMPARE(closeWindow(window), !waits);
        QCOMPARE(quits.size(), waits ? 0 : 1);
        QCOMPARE(stops, waits ? 1 : 0);
        QCOMPARE(texts.size(), waits ? 1 : 0);
        if (!waits)
            return;
        QCOMPARE(texts.first().first().toString(), shown);
        QVERIFY(window.isVisible());
        if (closeAgain) {
            QVERIFY(closeWindow(window));
            QCOMPARE(quits.size(), 1);
        } else if (boundMs < 60000) {
            QVERIFY(quits.wait(10000));   // still busy: the bound ends the wait
        } else {
            QTest::qWait(300);
            QCOMPARE(quits.size(), 0);   // still waiting
            sites.removeFirst();
            QTRY_COMPARE(texts.size(), busy.size() > 1 ? 2 : 1);
            sites.clear();
            QVERIFY(quits.wait(10000));
        }
        QCOMPARE(quits.size(), 1);
        QCOMPARE(stops, 1);
    }
};

QTEST_MAIN(TstShutdownWait)
#include "tst_shutdown_wait.moc"
