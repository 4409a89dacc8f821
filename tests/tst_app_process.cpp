// The program as a process: start-up, log, single instance, command line, broken screens.
#include "fixtures/plc_sim.h"

#include <QDate>
#include <QSettings>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
const char *const kQuitSoon = R"(import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    signal submitContact()
    Timer { interval: 300; running: true; onTriggered: Qt.quit() }
}
)";

// Stays up until the file "stop" appears in the working folder.
const char *const kStayUp = R"(import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    signal submitContact()
    Timer { interval: 20000; running: true; onTriggered: Qt.quit() }
}
)";

// Opens the port that the settings name, polls the machine, and quits with the port open.
const char *const kBusyLink = R"(import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    signal submitContact()
    Timer { interval: 10; running: true; onTriggered: plc.openPort(wd.serial_port) }
    Timer {
        interval: 50; running: true; repeat: true
        property int rounds: 0
        onTriggered: { if (plc.port_ready) { plc.pos(); plc.update_RW0010(); rounds++ } if (rounds === 5) Qt.quit() }
    }
}
)";

const char *const kNotAWindow = R"(import QtQuick 2.15
Item {}
)";

struct Run
{
    int exitCode = -999;
    QString err;
};
}

class TstAppProcess : public QObject
{
    Q_OBJECT

    QTemporaryDir *root = nullptr;

    QString dir(const QString &name) const { return root->filePath(name); }

    void writeScreen(const QString &inst, const char *qml)
    {
        QDir().mkpath(inst + "/qml");
        QFile f(inst + "/qml/main.qml");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(qml);
    }

    void prepare(QProcess &p, const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", dir("tmp"));
        env.insert("KR71_DATA_DIR", dir("data"));
        env.insert("KR71_NO_BOXES", "1");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir("work"));
        p.setProgram(QStringLiteral(KR71_APP_PATH));
        p.setArguments(args);
    }

    Run run(const QStringList &args)
    {
        QProcess p;
        prepare(p, args);
        p.start();
        Run r;
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            r.err = "did not end";
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -998;
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    QString logText() const
    {
        QFile f(root->filePath("tmp/vantora-kr71/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log"));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromLocal8Bit(f.readAll());
    }

private slots:
    void init()
    {
        root = new QTemporaryDir();
        for (const char *d : {"tmp", "data", "work"})
            QDir().mkpath(dir(d));
        writeScreen(dir("inst"), kQuitSoon);
    }

    void cleanup()
    {
        delete root;
        root = nullptr;
    }

    void startsLogsAndQuits()
    {
        const Run r = run({"--inst", dir("inst")});
        QCOMPARE(r.exitCode, 0);
        const QString log = logText();
        QVERIFY2(log.contains(QString("Debug, app_main.cpp, ")), qPrintable(log));
        QVERIFY(log.contains("-> Inst dir:  \"" + dir("inst") + "\""));
        QVERIFY(log.contains("-> res dir:  \"" + dir("inst") + "/qml\""));
        // Logged before the handler is installed: on the default output, not in the file.
        QVERIFY(r.err.contains("host name:  \""));
        QVERIFY(!log.contains("host name:"));
        QVERIFY(log.contains("failed to load qm for locale: "));
        // The filter rule read from the settings ends the debug lines: the screen's own
        // settings reads come after it and are not in the file.
        const int filterLine = log.indexOf("\"log_filter\"  =  \"*.debug=false\"");
        QVERIFY(filterLine > 0);
        QVERIFY(!log.mid(filterLine).section('\n', 1).contains(" Debug, "));
        QFile global(dir("data/vantora-kr71/settings.ini"));
        QVERIFY(global.open(QIODevice::ReadOnly));
        QVERIFY(global.readAll().contains("log_filter=\"*.debug=false\""));

        // A second start on the same day appends to the same file.
        QCOMPARE(run({"-i", dir("inst")}).exitCode, 0);
        QCOMPARE(logText().count("-> Inst dir: "), 2);
    }

    void relativeInstallationFolder()
    {
        writeScreen(dir("work/here"), kQuitSoon);
        const Run r = run({"-i", "here"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(logText().contains("-> Inst dir:  \"" + dir("work/here") + "\""));
    }

    void unknownOptionStartsAllTheSame()
    {
        const Run r = run({"--inst", dir("inst"), "--bogus"});
        QCOMPARE(r.err.count("critical box: Fatal / arguments parser failed."), 1);
        QCOMPARE(r.exitCode, 0);
    }

    void secondInstanceIsRefused()
    {
        writeScreen(dir("inst"), kStayUp);
        QProcess first;
        prepare(first, {"--inst", dir("inst")});
        first.start();
        QVERIFY(first.waitForStarted());
        // Wait until the first instance has its log open (it holds the guard by then).
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("\"log_filter\"  =  "), 15000);
        QTest::qWait(500);

        const QString before = logText();
        const Run second = run({"--inst", dir("inst")});
        QCOMPARE(second.exitCode, 255);
        QVERIFY(second.err.contains("critical box: Critical / only one instance allowed."));
        QCOMPARE(logText(), before);

        first.kill();
        first.waitForFinished();
        // The killed instance left its segment behind: a new start must not be locked out.
        writeScreen(dir("inst"), kQuitSoon);
        QCOMPARE(run({"--inst", dir("inst")}).exitCode, 0);
    }

    // The link thread is busy with an open port when the event loop ends: the process still
    // ends cleanly.
    void quitsCleanlyWithThePortOpen()
    {
        PlcSim sim;
        QVERIFY(sim.isReady());
        {
            QSettings global(dir("data/vantora-kr71/settings.ini"), QSettings::IniFormat);
            global.setValue("CONF/serial_port", sim.port());
        }
        writeScreen(dir("inst"), kBusyLink);
        const Run r = run({"--inst", dir("inst")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(sim.requests().size() >= 5 * 7);
    }

    void brokenScreenEndsWithError_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not a window") << QByteArray(kNotAWindow);
        QTest::newRow("syntax error") << QByteArray("Window {");
    }

    void brokenScreenEndsWithError()
    {
        QFETCH(QByteArray, qml);
        QFile::remove(dir("inst/qml/main.qml"));
        if (!qml.isEmpty())
            writeScreen(dir("inst"), qml.constData());
        const Run r = run({"--inst", dir("inst")});
        QVERIFY2(r.exitCode != 0 && r.exitCode != -999, qPrintable(r.err));
        QVERIFY2(r.err.contains("critical box: Critical / The operator screen"),
                 qPrintable(QString::number(r.exitCode) + ": " + r.err));
        QVERIFY(logText().contains("Critical, app_main.cpp"));
    }
};

QTEST_GUILESS_MAIN(TstAppProcess)
#include "tst_app_process.moc"
