// The daily log's line format and the handler's writing and filtering.
#include "app/log_handler.h"
#include "fixtures/slow_log.h"

#include <QBuffer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTime>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// Set in the environment of this program run as a child: it logs through a slow disk into
// that file and ends on a fatal message.
const char *const kFatalChildLog = "TST_LOG_HANDLER_FATAL_LOG";

int fatal_child(const QString &path)
{
    SlowLog log(path, 300);
    qWarning() << "before the end";
    qFatal("the end");
}

// Set in the environment of this program run as a child: it logs into that file, on the disk
// named, and ends the way named.
const char *const kCrashChildLog = "TST_LOG_HANDLER_CRASH_LOG";
const char *const kCrashChildDisk = "TST_LOG_HANDLER_CRASH_DISK";
const char *const kCrashChildWay = "TST_LOG_HANDLER_CRASH_WAY";

// The disks of the child's log:
// "plain"  the plain file, many lines written quickly;
// "slow"   20 ms a write, a few lines, which the writer has taken out of the queue;
// "busy"   1 ms a write, the writer seconds from the end of the lines it has taken and as many
//          queued behind them: a crash writes for a while, and a writer that did not stand back
//          would write among its lines;
// "held"   the disk holds the writer at the first line, and more lines come than the queue
//          takes: those beyond are lost just before the crash.
int crash_child_delay(const QByteArray &disk)
{
    return disk == "slow" ? 20 : disk == "busy" ? 1 : 0;
}

// The lines lost on the held disk.
constexpr int kLostAtTheCrash = 25;

// How many lines the child logs before the crash.
int crash_child_lines(const QByteArray &disk)
{
    if (disk == "slow")
        return 20;
    if (disk == "busy")
        return log_queue_lines;
    if (disk == "held")
        return 1 + log_queue_lines + kLostAtTheCrash;
    return 500;
}

[[noreturn]] void crash(const QByteArray &way)
{
    if (way == "abort")
        std::abort();
    if (way == "null write") {
        int *volatile nowhere = nullptr;
        *nowhere = 1;
    }
    if (way.startsWith("uncaught throw"))
        throw std::runtime_error("nobody catches this");
    const int number = way == "SIGSEGV" ? SIGSEGV : way == "SIGBUS" ? SIGBUS : way == "SIGFPE" ? SIGFPE : SIGILL;
    std::raise(number);
    std::_Exit(99);   // the signal did not end the process
}

int crash_child(const QString &path)
{
    const rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const QByteArray disk = qgetenv(kCrashChildDisk);
    const QByteArray way = qgetenv(kCrashChildWay);
    // A terminate handler there before the log's still runs, after the log's lines are written.
    if (way == "uncaught throw, exits")
        std::set_terminate([] { std::_Exit(3); });
    std::unique_ptr<SlowLog> slow;
    QFile plain(path);
    if (disk == "plain") {
        // As the program opens its daily log.
        plain.open(QIODevice::WriteOnly | QIODevice::Append);
        log_attach(&plain);
        qInstallMessageHandler(logMessageHandler);
    } else {
        slow = std::make_unique<SlowLog>(path, crash_child_delay(disk));
    }
    const bool holds = disk == "busy" || disk == "held";
    if (holds)
        slow->file().hold();
    const int lines = crash_child_lines(disk);
    for (int i = 0; i < lines; ++i) {
        qWarning().nospace() << "line " << i;
        // The writer takes line 0 alone; half of the busy disk's lines queue up behind it, and
        // with the disk let go, the other half queue behind those once it has taken them.
        if (holds && i == 0)
            slow->file().waiting(5000);
        if (disk == "busy" && i == lines / 2) {
            slow->file().release();
            slow->file().wrote(2, 5000);
        }
    }
    // On the held disk it would be lost too.
    if (disk != "held")
        qWarning().noquote() << "the crash comes: " + QString::fromLatin1(way);
    crash(way);
}

bool endsWith(const QByteArray &line, const QByteArray &text)
{
    return line.endsWith("-> " + text);
}
}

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

    // Each line is in the file once the writer has caught up, before any detach.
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
        QVERIFY(log_flush(5000));
        const QByteArray afterWorker = buffer.data();
        qWarning() << "from the test";
        QVERIFY(log_flush(5000));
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
    // The disk writes one line and then holds: threads that log go on at once (the link's
    // among them, before its frame is out), and every line they made is written afterwards, each
    // thread's in its order, when the writer catches up or at the detach.
    void aHeldDiskHoldsBackNoThreadAndLosesNoLine_data()
    {
        QTest::addColumn<bool>("detach");
        QTest::newRow("written when caught up") << false;
        QTest::newRow("written at the detach") << true;
    }

    void aHeldDiskHoldsBackNoThreadAndLosesNoLine()
    {
        QFETCH(bool, detach);
        constexpr int kThreads = 4;
        constexpr int kLines = 500;
        QTemporaryDir dir;
        auto log = std::make_unique<SlowLog>(dir.filePath("held.log"));
        log->file().hold();
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(QThread::create([t] {
                for (int i = 0; i < kLines; ++i)
                    qWarning().nospace() << "thread " << t << " line " << i;
            }));
        for (auto &thread : threads)
            thread->start();
        bool ended = true;
        for (auto &thread : threads)
            ended = thread->wait(5000) && ended;
        const bool stillHeld = log->file().waiting(0);
        log->file().release();
        for (auto &thread : threads)
            thread->wait();
        QVERIFY2(ended, "a thread that logged waited for the disk");
        QVERIFY(stillHeld);

        QList<QByteArray> lines;
        if (detach) {
            const QString path = log->file().fileName();
            log.reset();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            lines = file.readAll().split('\n');
            lines.removeLast();
        } else {
            lines = log->lines();
        }
        QCOMPARE(lines.size(), kThreads * kLines);
        int next[kThreads] = {};
        for (const QByteArray &line : lines) {
            const int t = line.mid(line.indexOf("-> thread ") + 10, 1).toInt();
            QVERIFY2(endsWith(line, "thread " + QByteArray::number(t) + " line " + QByteArray::number(next[t])),
                     line.constData());
            ++next[t];
        }
    }

    // More lines than the queue holds while the disk holds: those beyond are lost, and their
    // number is written where they went missing, once: before the next line that found room, or
    // at the detach when no line follows; a log attached afterwards starts with nothing lost.
    void linesBeyondTheQueueAreCountedAndSaid_data()
    {
        QTest::addColumn<QString>("after");
        QTest::newRow("lines follow") << "lines";
        QTest::newRow("the detach follows") << "detach";
        QTest::newRow("the next log follows") << "next log";
    }

    void linesBeyondTheQueueAreCountedAndSaid()
    {
        QFETCH(QString, after);
        constexpr int kBeyond = 25;
        QTemporaryDir dir;
        const QString path = dir.filePath("full.log");
        auto log = std::make_unique<SlowLog>(path);
        log->file().hold();
        qWarning() << "first";
        QVERIFY(log->file().waiting(5000));   // the writer holds "first" at the disk
        QThread *other = QThread::create([] {
            for (int i = 0; i < log_queue_lines + kBeyond; ++i)
                qWarning().nospace() << "line " << i;
        });
        other->start();
        const bool ended = other->wait(5000);
        log->file().release();
        other->wait();
        delete other;
        QVERIFY(ended);
        QVERIFY(log_flush(10000));
        QList<QByteArray> lines;
        if (after == "lines") {
            qWarning() << "after";
            qWarning() << "and after";
            lines = log->lines();
        } else {
            log.reset();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            lines = file.readAll().split('\n');
            lines.removeLast();
        }

        QCOMPARE(lines.size(), 1 + log_queue_lines + 1 + (after == "lines" ? 2 : 0));
        QVERIFY(endsWith(lines.first(), "first"));
        QVERIFY(endsWith(lines.at(1), "line 0"));
        QVERIFY(endsWith(lines.at(log_queue_lines), "line " + QByteArray::number(log_queue_lines - 1)));
        const QByteArray note = lines.at(log_queue_lines + 1);
        QVERIFY2(note.contains(" Warning, log_writer.cpp, "), note.constData());
        QVERIFY2(endsWith(note, QByteArray::number(kBeyond)
                                    + " log line(s) lost here: the log file was written too slowly to keep up."),
                 note.constData());
        if (after == "lines") {
            QVERIFY(endsWith(lines.at(log_queue_lines + 2), "after"));
            QVERIFY(endsWith(lines.at(log_queue_lines + 3), "and after"));
        }
        if (after == "next log") {
            SlowLog next(dir.filePath("next.log"));
            qWarning() << "next";
            const QList<QByteArray> nextLines = next.lines();
            QCOMPARE(nextLines.size(), 1);
            QVERIFY(endsWith(nextLines.first(), "next"));
        }
    }

    // A fatal message ends the process: its line, and every line before it, is in the file
    // first, on a disk that takes 300 ms a write.
    void aFatalLineIsWrittenBeforeTheEnd()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("fatal.log");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kFatalChildLog, path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(endsWith(lines.at(0), "before the end"));
        QVERIFY(lines.at(1).contains(" Fatal, tst_log_handler.cpp, "));
        QVERIFY(endsWith(lines.at(1), "the end"));
    }

    // A process that ends by a crash right after logging: every line it logged is in the file,
    // the one before the crash last, and the crash still ends it as it would without the log
    // (with its own signal). Each way runs several times, as a lost line shows in some runs only.
    void aCrashKeepsTheLastLines_data()
    {
        QTest::addColumn<QByteArray>("way");
        QTest::addColumn<QByteArray>("disk");
        QTest::addColumn<int>("signal");   // 0: no signal, the exit code is 3
        struct Way
        {
            const char *name;
            const char *disk;
            int signal;
        };
        const Way ways[] = {
            {"abort", "plain", SIGABRT},   {"null write", "plain", SIGSEGV}, {"uncaught throw", "plain", SIGABRT},
            {"SIGSEGV", "plain", SIGSEGV}, {"SIGBUS", "plain", SIGBUS},      {"SIGFPE", "plain", SIGFPE},
            {"SIGILL", "plain", SIGILL},   {"uncaught throw, exits", "plain", 0},
            // The writer has taken the lines out of the queue and writes them slowly.
            {"abort", "slow", SIGABRT},    {"null write", "slow", SIGSEGV},  {"uncaught throw", "slow", SIGABRT},
            {"uncaught throw, exits", "slow", 0},
            // The writer stands back while the crash writes the lines it had taken and those
            // behind them.
            {"abort", "busy", SIGABRT},    {"null write", "busy", SIGSEGV},  {"uncaught throw, exits", "busy", 0},
        };
        for (const Way &way : ways) {
            const QByteArray disk(way.disk);
            const char *on = disk == "slow" ? " on a slow disk" : disk == "busy" ? " with the writer busy" : "";
            for (int run = 1; run <= 10; ++run)
                QTest::addRow("%s%s, run %d", way.name, on, run) << QByteArray(way.name) << disk << way.signal;
        }
    }

    void aCrashKeepsTheLastLines()
    {
        QFETCH(QByteArray, way);
        QFETCH(QByteArray, disk);
        QFETCH(int, signal);
        if (kSanitized && way == "null write")
            QSKIP("a sanitizer takes a real fault over before the program's handler");
        QList<QByteArray> lines;
        runCrashChild(disk, way, signal, lines);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!lines.isEmpty());
        QVERIFY2(endsWith(lines.last(), "the crash comes: " + way), lines.last().constData());
        // Every line before it, in order (the one a writer had on its way may come twice).
        int next = 0;
        for (const QByteArray &line : lines.mid(0, lines.size() - 1)) {
            if (next > 0 && endsWith(line, "line " + QByteArray::number(next - 1)))
                continue;
            QVERIFY2(endsWith(line, "line " + QByteArray::number(next)), line.constData());
            ++next;
        }
        QCOMPARE(next, crash_child_lines(disk));
    }

    // The disk held, more lines logged than the queue takes, then a crash: the lines that found
    // room are written, and after them the number of those lost.
    void aCrashSaysTheLinesLostBeforeIt_data()
    {
        QTest::addColumn<QByteArray>("way");
        QTest::addColumn<int>("signal");
        QTest::newRow("abort") << QByteArray("abort") << SIGABRT;
        QTest::newRow("null write") << QByteArray("null write") << SIGSEGV;
        QTest::newRow("uncaught throw, exits") << QByteArray("uncaught throw, exits") << 0;
    }

    void aCrashSaysTheLinesLostBeforeIt()
    {
        QFETCH(QByteArray, way);
        QFETCH(int, signal);
        if (kSanitized && way == "null write")
            QSKIP("a sanitizer takes a real fault over before the program's handler");
        QList<QByteArray> lines;
        runCrashChild("held", way, signal, lines);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(lines.size(), 1 + log_queue_lines + 1);
        for (int i = 0; i <= log_queue_lines; ++i)
            QVERIFY2(endsWith(lines.at(i), "line " + QByteArray::number(i)), lines.at(i).constData());
        const QByteArray note = lines.last();
        QVERIFY2(note.contains(" Warning, log_writer.cpp, "), note.constData());
        QVERIFY2(endsWith(note, QByteArray::number(kLostAtTheCrash)
                                    + " log line(s) lost here: the log file was written too slowly to keep up."),
                 note.constData());
    }

private:
    // This program run as a crash child on that disk, ended that way: it ends as it would have
    // without the log, and `lines` are its log's (a line cut short fails).
    void runCrashChild(const QByteArray &disk, const QByteArray &way, int signal, QList<QByteArray> &lines)
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("crash.log");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kCrashChildLog, path);
        env.insert(kCrashChildDisk, QString::fromLatin1(disk));
        env.insert(kCrashChildWay, QString::fromLatin1(way));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(30000));
        // A sanitizer's own handler takes a fault over after ours (it handles these signals) and
        // ends the process with its report and an exit code.
        if (!(kSanitized && (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE))) {
            QCOMPARE(child.exitStatus(), signal ? QProcess::CrashExit : QProcess::NormalExit);
            QCOMPARE(child.exitCode(), signal ? signal : 3);
        }

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        lines = file.readAll().split('\n');
        QVERIFY2(lines.last().isEmpty(), lines.last().constData());   // no line cut short
        lines.removeLast();
    }
};

int main(int argc, char **argv)
{
    const QString fatalLog = qEnvironmentVariable(kFatalChildLog);
    if (!fatalLog.isEmpty())
        return fatal_child(fatalLog);
    const QString crashLog = qEnvironmentVariable(kCrashChildLog);
    if (!crashLog.isEmpty())
        return crash_child(crashLog);
    QCoreApplication app(argc, argv);
    TstLogHandler test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_log_handler.moc"
