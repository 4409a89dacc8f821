// The daily log's line format and the handler's writing and filtering.
#include "app/log_handler.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QTest>
#include <QThread>
#include <QTime>

class TstLogHandler : public QObject
{
    Q_OBJECT

private slots:
    void format_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");

        const QByteArray src("/home/build/app/app_main.cpp");
        QTest::newRow("debug") << int(QtDebugMsg) << src << 202 << QByteArray("default") << "begin main."
                               << "07:08:09.010 Debug, app_main.cpp, 202, default -> begin main.";
        QTest::newRow("warning") << int(QtWarningMsg) << src << 7 << QByteArray("default") << "w"
                                 << "07:08:09.010 Warning, app_main.cpp, 7, default -> w";
        QTest::newRow("critical") << int(QtCriticalMsg) << src << 7 << QByteArray("qml") << "c"
                                  << "07:08:09.010 Critical, app_main.cpp, 7, qml -> c";
        QTest::newRow("fatal") << int(QtFatalMsg) << src << 7 << QByteArray("default") << "f"
                               << "07:08:09.010 Fatal, app_main.cpp, 7, default -> f";
        QTest::newRow("info") << int(QtInfoMsg) << src << 7 << QByteArray("default") << "i"
                              << "07:08:09.010 Info, app_main.cpp, 7, default -> i";
        QTest::newRow("no file, no category") << int(QtWarningMsg) << QByteArray() << 0 << QByteArray()
                                              << "from a release library"
                                              << "07:08:09.010 Warning, , 0,  -> from a release library";
        QTest::newRow("placeholders stay") << int(QtDebugMsg) << QByteArray("%2dir/odd%1.cpp") << 3
                                           << QByteArray("%3") << "value %1 and %6 stay"
                                           << "07:08:09.010 Debug, odd%1.cpp, 3, %3 -> value %1 and %6 stay";
    }

    void format()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QByteArray, category);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QMessageLogContext context(file.isEmpty() ? nullptr : file.constData(), line, nullptr,
                                   category.isEmpty() ? nullptr : category.constData());
        QCOMPARE(format_log_line(QtMsgType(type), context, message, QTime(7, 8, 9, 10)), expected);
    }

    // Each line is in the file as soon as its message returns, before any detach flushes.
    void writesFlushedLinesFromEveryThread()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        log_attach(&buffer);
        qInstallMessageHandler(logMessageHandler);

        QThread *other = QThread::create([] { qWarning() << "from a worker"; });
        other->start();
        other->wait();
        delete other;
        const QByteArray afterWorker = buffer.data();
        qWarning() << "from the test";
        const QByteArray afterTest = buffer.data();

        qInstallMessageHandler(nullptr);
        log_detach();

        QVERIFY(afterWorker.endsWith("default -> from a worker\n"));
        QVERIFY(afterTest.startsWith(afterWorker));
        const QByteArray second = afterTest.mid(afterWorker.size());
        QVERIFY(second.contains(" Warning, tst_log_handler.cpp, "));
        QVERIFY(second.endsWith("-> from the test\n"));
        QCOMPARE(second.count('\n'), 1);
        QCOMPARE(buffer.data(), afterTest);
    }

    void dropsWhenNotOpen()
    {
        QBuffer closed;
        log_attach(&closed);
        qInstallMessageHandler(logMessageHandler);
        qWarning() << "nowhere";
        qInstallMessageHandler(nullptr);
        log_detach();
        QVERIFY(closed.data().isEmpty());
    }

    // The device stays open after the detach: only the detach keeps later lines out of it.
    void dropsAfterDetach()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        log_attach(&buffer);
        qInstallMessageHandler(logMessageHandler);
        qWarning() << "before detach";
        log_detach();
        qWarning() << "after detach";
        qInstallMessageHandler(nullptr);
        QVERIFY(buffer.isOpen());
        QVERIFY(!buffer.data().contains("after detach"));
        QVERIFY(buffer.data().endsWith("-> before detach\n"));
    }

    void debugOffUnderDefaultFilter()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        log_attach(&buffer);
        qInstallMessageHandler(logMessageHandler);
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        qDebug() << "hidden";
        qWarning() << "shown";
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(nullptr);
        log_detach();
        QVERIFY(!buffer.data().contains("hidden"));
        QVERIFY(buffer.data().contains("-> shown"));
    }
};

QTEST_GUILESS_MAIN(TstLogHandler)
#include "tst_log_handler.moc"
