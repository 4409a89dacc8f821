// The event loop of main and its handler for an exception that leaves it.
#include "app/critical_box.h"
#include "app/event_loop.h"
#include "fixtures/log_buffer.h"
#include "fixtures/qml_thrower/thrower.h"
#include "fixtures/qml_thrower/thrown_rows.h"

#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {
// A handler that throws every 20 ms ("%1" is the kind of exception).
const char *const kThrowsOnAndOn = R"(import QtQml 2.15
import ThrowerTest 1.0
QtObject {
    property Thrower thrower: Thrower {}
    property Timer timer: Timer { interval: 20; repeat: true; running: true; onTriggered: thrower.fire("%1") }
}
)";
}

class TstEventLoop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qmlRegisterType<Thrower>("ThrowerTest", 1, 0, "Thrower");
    }

    void resultOfTheLoop()
    {
        QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
        bool thrown = true;
        QCOMPARE(run_event_loop(nullptr, thrown), 7);
        QVERIFY(!thrown);
    }

    // The box runs an event loop of its own until the operator closes it, as a real one does;
    // the screen whose handler threw does not throw again meanwhile, and the loop ends with 0
    // after one critical line and one box.
    void oneLineAndOneBox_data()
    {
        add_thrown_rows();
    }

    void oneLineAndOneBox()
    {
        QFETCH(QString, kind);
        QFETCH(QString, line);
        QFETCH(QString, box);
        // Never deleted: the handler that threw stays marked as running, and Qt refuses to
        // delete an object in that state.
        auto *engine = new QQmlEngine();
        QQmlComponent component(engine);
        component.setData(QString(kThrowsOnAndOn).arg(kind).toUtf8(), QUrl());
        QVERIFY2(component.create(), qPrintable(component.errorString()));

        QStringList boxes;
        set_critical_box([&boxes](const QString &title, const QString &text) {
            boxes << title + " / " + text;
            QEventLoop open;
            QTimer::singleShot(500, &open, &QEventLoop::quit);
            open.exec();
        });
        bool thrown = false;
        int result = -1;
        QList<QByteArray> lines;
        {
            LogBuffer log;
            result = run_event_loop(engine, thrown);
            lines = log.lines();
        }
        set_critical_box(nullptr);

        QCOMPARE(result, 0);
        QVERIFY(thrown);
        QCOMPARE(boxes, QStringList{box});
        QList<QByteArray> critical;
        for (const QByteArray &logged : lines)
            if (logged.contains(" Critical, "))
                critical << logged;
        QCOMPARE(critical.size(), 1);
        QVERIFY2(critical.first().contains(" Critical, event_loop.cpp, ")
                     && critical.first().endsWith(" -> " + line.toUtf8()),
                 critical.first().constData());
    }

    // The screen that threw gets no more events: its repeating timer, whose handler unwound
    // without Qt's bookkeeping, fires no more, neither while the box is open nor after the loop
    // has returned (the shutdown runs event loops of its own).
    void theScreenThatThrewGetsNoMoreEvents_data()
    {
        add_thrown_rows();
    }

    void theScreenThatThrewGetsNoMoreEvents()
    {
        QFETCH(QString, kind);
        auto *engine = new QQmlEngine();   // never deleted, as above
        QQmlComponent component(engine);
        component.setData(QString(kThrowsOnAndOn).arg(kind).toUtf8(), QUrl());
        QObject *screen = component.create();
        QVERIFY2(screen, qPrintable(component.errorString()));
        QObject *timer = screen->property("timer").value<QObject *>();
        QVERIFY(timer);
        QSignalSpy ticks(timer, SIGNAL(triggered()));
        int atTheBox = -1;
        set_critical_box([&](const QString &, const QString &) {
            atTheBox = ticks.size();
            QEventLoop open;
            QTimer::singleShot(500, &open, &QEventLoop::quit);
            open.exec();
        });
        bool thrown = false;
        {
            LogBuffer log;
            run_event_loop(engine, thrown);
        }
        set_critical_box(nullptr);
        QVERIFY(thrown);
        QTest::qWait(200);
        QCOMPARE(ticks.size(), atTheBox);
    }
};

QTEST_MAIN(TstEventLoop)
#include "tst_event_loop.moc"
