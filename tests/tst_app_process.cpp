// The program as a process: start-up, log, single instance, command line, broken screens.
#include "fixtures/fake_vision.h"
#include "fixtures/plc_sim.h"
#include "fixtures/prog_service.h"
#include "fixtures/qml_thrower/thrown_rows.h"
#include "fixtures/refusing_folder.h"

#include <QDate>
#include <QImage>
#include <QElapsedTimer>
#include <QSettings>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QRegularExpression>
#include <QScopeGuard>
#include <csignal>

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

// The shipped operator screen, quitting once it has drawn its first frame.
const char *const kShippedScreenOneFrame = R"(import QtQuick 2.15
Operator {
    onFrameSwapped: Qt.quit()
    Timer { interval: 20000; running: true; onTriggered: Qt.exit(3) }
}
)";

// Opens the camera, lets frames flow for a while and quits with the camera open.
const char *const kCameraOpen = R"(import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    signal submitContact()
    Timer { interval: 10; running: true; onTriggered: eye.init() }
    Timer { interval: 1500; running: true; onTriggered: Qt.quit() }
}
)";

// Opens the port, starts the production job (four site loops and the refresh), says so after
// 3 s and then does "%1" (Qt.quit(), or nothing to wait for a signal).
const char *const kRunningJob = R"(import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    signal submitContact()
    property bool started: false
    Timer { interval: 10; running: true; onTriggered: plc.openPort(wd.serial_port) }
    Timer {
        interval: 50; running: true; repeat: true
        onTriggered: if (plc.port_ready && !started) { started = true; head.start_srv(); quitSoon.start() }
    }
    Timer { id: quitSoon; interval: 3000; onTriggered: { console.warn("job running"); %1 } }
    Timer { interval: 60000; running: true; onTriggered: Qt.exit(3) }
}
)";

// Asks the vision service where the template lies, as the Camera tab's "Locate" does, and
// quits (with "%1") 2 s later, while the service still holds the request.
const char *const kVisionWait = R"(import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    signal submitContact()
    Timer { interval: 10; running: true; onTriggered: vision.calc() }
    Timer { interval: 2000; running: true; onTriggered: { console.warn("quitting in the vision wait"); %1 } }
    Timer { interval: 60000; running: true; onTriggered: Qt.exit(3) }
}
)";

// Opens the port, starts A1's loop and says so once A1 is in a cycle. Logs what the window is
// told to show.
const char *const kCycleThenClose = R"(import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    id: root
    signal submitContact()
    property string closingWait: ""
    onClosingWaitChanged: console.warn("window shows: " + closingWait)
    property bool started: false
    Timer { interval: 10; running: true; onTriggered: plc.openPort(wd.serial_port) }
    Timer {
        interval: 50; running: true; repeat: true
        onTriggered: {
            if (plc.port_ready && !started) { started = true; head.start_a1() }
            if (started && head.a1_busy()) { stop(); console.warn("cycle running") }
        }
    }
}
)";

// Opens the port, starts A1's loop and closes the port once A1 is in a cycle, so that the
// cycle's status word cannot be written. Once the window is told that the close waits, it
// opens the port again after %1 ms (never when negative). Logs what the window is told to show
// and the messages for its list.
const char *const kKeptThenClose = R"(import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    id: root
    signal submitContact()
    Connections {
        target: head
        function onMessageRaised(text, severity, logged) { console.warn("listed: " + severity + ": " + text) }
    }
    property string closingWait: ""
    onClosingWaitChanged: { console.warn("window shows: " + closingWait); if (%1 >= 0) reopen.start() }
    property bool started: false
    Timer { interval: 10; running: true; onTriggered: plc.openPort(wd.serial_port) }
    Timer {
        interval: 50; running: true; repeat: true
        onTriggered: {
            if (plc.port_ready && !started) { started = true; head.start_a1() }
            if (started && head.a1_busy()) { stop(); plc.closePort(); console.warn("cycle running, port closed") }
        }
    }
    Timer { id: reopen; interval: Math.max(%1, 0); onTriggered: { console.warn("port opened again"); plc.openPort(wd.serial_port) } }
}
)";

// Production as the screen runs it: the port opened, Start, the header's words read every
// 500 ms; says when A1's cycle runs.
const char *const kProductionThenClose = R"(import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    id: root
    signal submitContact()
    property string closingWait: ""
    onClosingWaitChanged: console.warn("window shows: " + closingWait)
    property bool started: false
    Timer { interval: 10; running: true; onTriggered: plc.openPort(wd.serial_port) }
    Timer {
        interval: 50; running: true; repeat: true
        onTriggered: {
            if (plc.port_ready && !started) { started = true; head.run([["head.start_srv"]]) }
            if (started && head.a1_busy()) { stop(); console.warn("cycle running") }
        }
    }
    Timer { interval: 500; running: true; repeat: true; onTriggered: head.read_header(["RW0010", "RW0020", "DD00500"]) }
}
)";

// Opens the port and, once it is open, runs "%1" as the screen's button does (off the screen's
// thread) and says so.
const char *const kCommandThenWait = R"(import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    id: root
    signal submitContact()
    property bool asked: false
    Timer { interval: 10; running: true; onTriggered: plc.openPort(wd.serial_port) }
    Timer {
        interval: 50; running: true; repeat: true
        onTriggered: if (plc.port_ready && !asked) { asked = true; %1; console.warn("command asked") }
    }
    Timer { interval: 60000; running: true; onTriggered: Qt.exit(3) }
}
)";
// Shows the profile's mode and switches it to S1, as the Settings tab does, says so, and logs the
// messages for the list from the profile object.
const char *const kModeS1 = R"(import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    signal submitContact()
    Connections {
        target: meat
        function onMessageRaised(text, severity, logged) { console.warn("listed: " + severity + ": " + text) }
    }
    Timer {
        interval: 300; running: true
        onTriggered: { console.warn("mode shown: " + meat.mode); meat.mode = "S1"; console.warn("mode " + meat.mode + " chosen") }
    }
    Timer { interval: 60000; running: true; onTriggered: Qt.exit(3) }
}
)";

const char *const kNotAWindow = R"(import QtQuick 2.15
Item {}
)";

// A slot called from a QML handler throws ("%1" is the kind of exception).
const char *const kSlotThrows = R"(import QtQuick 2.15
import QtQuick.Window 2.15
import Thrower 1.0
Window {
    signal submitContact()
    Thrower { id: thrower }
    Timer { interval: 300; running: true; onTriggered: thrower.fire("%1") }
    Timer { interval: 20000; running: true; onTriggered: Qt.exit(3) }
}
)";

// Asks for the programming service's configuration the way the screen's button does, and ends
// once the profile has taken the answer (the request runs off the screen's thread).
const char *const kContact = R"(import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    id: root
    signal submitContact()
    Timer { interval: 300; running: true; onTriggered: root.submitContact() }
    Connections { target: meat; function onReloaded() { Qt.quit() } }
    Timer { interval: 20000; running: true; onTriggered: Qt.exit(3) }
}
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
    QString tmpDir; // TMPDIR of the next start
    int slowSyncMs = 0; // with more than 0, each sync of the next start's disk takes that much longer

    QString dir(const QString &name) const { return root->filePath(name); }

    void writeScreen(const QString &inst, const char *qml)
    {
        QDir().mkpath(inst + "/qml");
        QFile f(inst + "/qml/main.qml");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(qml);
    }

    void prepare(QProcess &p, const QStringList &args, const QStringList &unset = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmpDir);
        env.insert("QML2_IMPORT_PATH", KR71_TEST_QML_IMPORTS);
        env.insert("KR71_DATA_DIR", dir("data"));
        env.insert("KR71_NO_BOXES", "1");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        if (slowSyncMs > 0) {
            env.insert("LD_PRELOAD", KR71_SLOW_SYNC_LIB);
            env.insert("KR71_SLOW_SYNC_MS", QString::number(slowSyncMs));
            env.insert("KR71_SLOW_SYNC_DIR", QDir(dir("data")).canonicalPath());
            // A sanitized build wants its runtime first among the libraries; this one comes first.
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + " verify_asan_link_order=0");
        }
        for (const QString &name : unset)
            env.remove(name);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir("work"));
        p.setProgram(QStringLiteral(KR71_APP_PATH));
        p.setArguments(args);
    }

    Run run(const QStringList &args, const QStringList &unset = {})
    {
        QProcess p;
        prepare(p, args, unset);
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

    // The PLC port the next start opens.
    void usePort(const QString &port)
    {
        QSettings global(dir("data/vantora-kr71/settings.ini"), QSettings::IniFormat);
        global.setValue("CONF/serial_port", port);
    }

    // Starts the program on the screen `qml` with A1's request pending on the simulated PLC, the
    // service keeping A1 busy until told otherwise, and the status asked every `interval` s.
    void startWithA1Asked(QProcess &p, ProgService &service, PlcSim &sim, const char *qml, const QString &interval)
    {
        QVERIFY(service.setSite("A1", "run_ms=-1"));
        QVERIFY(sim.isReady());
        QVERIFY(sim.set("RW0025", 0x0011));
        {
            QSettings global(dir("data/vantora-kr71/settings.ini"), QSettings::IniFormat);
            global.setValue("CONF/serial_port", sim.port());
            global.setValue("CONF/site_status_interval", interval);
        }
        writeScreen(dir("inst"), qml);
        prepare(p, {"--inst", dir("inst")});
        p.start();
    }

    // Ends a program a case left running.
    static void end(QProcess &p)
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    }

    // The time of the log line that holds the text.
    static QTime loggedAt(const QString &log, const QString &text)
    {
        const int at = log.indexOf(text);
        const int line = at < 0 ? -1 : log.lastIndexOf('\n', at) + 1;
        return line < 0 ? QTime() : QTime::fromString(log.mid(line, 12), QStringLiteral("hh:mm:ss.zzz"));
    }

    // The log's last lines that are not debug output: what a failed wait shows.
    QString saidLast(int n) const
    {
        const QStringList said = logText().split('\n').filter(QRegularExpression(" (Info|Warning|Critical|Fatal), "));
        QStringList shown;
        for (const QString &line : said.mid(qMax(0, said.size() - n)))
            shown << line.left(160);
        return shown.join('\n');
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
        tmpDir = dir("tmp");
        slowSyncMs = 0;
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

    // The key does not move with TMPDIR; a killed instance locks nobody out, whether or not
    // the files it left are removed.
    void secondInstanceIsRefused_data()
    {
        QTest::addColumn<QString>("secondTmp");
        QTest::addColumn<bool>("removeLeftovers");
        QTest::newRow("same temporary folder") << "tmp" << false;
        QTest::newRow("another temporary folder") << "tmp2" << false;
        QTest::newRow("files of the killed one removed") << "tmp" << true;
    }

    void secondInstanceIsRefused()
    {
        QFETCH(QString, secondTmp);
        QFETCH(bool, removeLeftovers);
        writeScreen(dir("inst"), kStayUp);
        QProcess first;
        prepare(first, {"--inst", dir("inst")});
        first.start();
        QVERIFY(first.waitForStarted());
        // Wait until the first instance has its log open (it holds the guard by then).
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("\"log_filter\"  =  "), 15000);
        QTest::qWait(500);

        const QString before = logText();
        tmpDir = dir(secondTmp);
        QVERIFY(QDir().mkpath(tmpDir));
        const Run second = run({"--inst", dir("inst")});
        QCOMPARE(second.exitCode, 255);
        QVERIFY(second.err.contains("critical box: Critical / only one instance allowed."));
        QCOMPARE(logText(), before);
        QVERIFY(!QFileInfo::exists(dir("tmp2/vantora-kr71")));

        first.kill();
        first.waitForFinished();
        if (removeLeftovers) {
            for (const QString &folder : {dir("tmp"), dir("data/vantora-kr71")})
                for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
                    if (file.fileName() != "settings.ini")
                        QVERIFY(QFile::remove(file.filePath()));
        }
        // The killed instance left its key behind: a new start must not be locked out.
        writeScreen(dir("inst"), kQuitSoon);
        const Run third = run({"--inst", dir("inst")});
        QVERIFY2(third.exitCode == 0, qPrintable(third.err));
    }

    // A guard that cannot be taken for another reason than a running instance: the program
    // starts, and the log says why there is no guard.
    void unusableGuardStartsAllTheSame_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<QString>("logged");
        QTest::newRow("temporary folder is a file") << "tmp" << "";
        QTest::newRow("key file is a folder") << "data/vantora-kr71/mem.lock" << "Is a directory";
        QTest::newRow("data folder is a file") << "data" << "its folder cannot be made";
    }

    void unusableGuardStartsAllTheSame()
    {
        QFETCH(QString, blocked);
        QFETCH(QString, logged);
        if (blocked.endsWith(".lock")) {
            QVERIFY(QDir().mkpath(dir(blocked)));
        } else {
            QVERIFY(QDir(dir(blocked)).removeRecursively());
            QFile file(dir(blocked));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const Run r = run({"--inst", dir("inst")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(!r.err.contains("only one instance allowed."), qPrintable(r.err));
        if (!logged.isEmpty()) {
            const QString log = logText();
            QVERIFY2(log.contains(QRegularExpression(" Warning, app_main\\.cpp, \\d+, default -> The single-instance "
                                                     "guard .* cannot be used \\(" + logged + "\\)")),
                     qPrintable(log));
        }
    }

    // A log that cannot be written is said once on standard error; the program runs on.
    void logThatCannotBeWrittenIsSaidOnce_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::newRow("full disk") << "/dev/full";
        QTest::newRow("a folder in its place") << "";
    }

    void logThatCannotBeWrittenIsSaidOnce()
    {
        QFETCH(QString, blocker);
        const QString logFile = dir("tmp/vantora-kr71/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
        QVERIFY(QDir().mkpath(dir("tmp/vantora-kr71")));
        if (blocker.isEmpty())
            QVERIFY(QDir().mkpath(logFile));
        else
            QVERIFY(QFile::link(blocker, logFile));
        const Run r = run({"--inst", dir("inst")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.err.count("Log lines are lost: the log file \"" + logFile + "\" cannot be written (") == 1,
                 qPrintable(r.err));
    }

    // A slot that the screen calls throws: the critical line and box, then the orderly
    // shutdown with status 0.
    void exceptionFromASlotEndsInOrder_data()
    {
        add_thrown_rows();
    }

    void exceptionFromASlotEndsInOrder()
    {
        QFETCH(QString, kind);
        QFETCH(QString, line);
        QFETCH(QString, box);
        writeScreen(dir("inst"), QString(kSlotThrows).arg(kind).toUtf8().constData());
        const Run r = run({"--inst", dir("inst")});
        QVERIFY2(r.exitCode == 0, qPrintable(QString::number(r.exitCode) + ": " + r.err));
        QCOMPARE(r.err.count("critical box: " + box + "\n"), 1);
        const QString log = logText();
        QCOMPARE(log.count(" Critical, event_loop.cpp, "), 1);
        QVERIFY2(log.contains(", default -> " + line + "\n"), qPrintable(log.right(2000)));
        QVERIFY(!log.contains(" Fatal, "));
    }

    // The screen's submitContact() reaches the profile object through main's own connection.
    void contactFromTheScreen()
    {
        ProgService service;
        if (!service.start())
            QSKIP("no programming service on 127.0.0.1:8080 (port taken?)");
        QVERIFY(service.setReply("/api/v1/json/device/conf", 200, R"({"chip":"X42"})"));
        writeScreen(dir("inst"), kContact);
        const Run r = run({"--inst", dir("inst")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(service.requests().count("/api/v1/json/device/conf"), 1);
        QSettings profile(dir("data/vantora-kr71/VedaRid/settings.ini"), QSettings::IniFormat);
        QCOMPARE(profile.value("P7/chip").toString(), QString("X42"));
    }

    // The link thread is busy with an open port when the event loop ends: the process still
    // ends cleanly, and the quit closes the port as Close does: the simulator's terminal, which
    // outlives the program, can be opened again at once (a port left in exclusive use refuses
    // everyone).
    void quitsCleanlyWithThePortOpen()
    {
        PlcSim sim;
        QVERIFY(sim.isReady());
        usePort(sim.port());
        writeScreen(dir("inst"), kBusyLink);
        const Run r = run({"--inst", dir("inst")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(sim.requests().size() >= 5 * 7);
        QSerialPort again(sim.port());
        QVERIFY2(again.open(QIODevice::ReadWrite), qPrintable(again.errorString()));
    }

    // Without a display the offscreen platform has no OpenGL: the screen is drawn by the
    // software renderer instead of aborting the program.
    void noOpenGlDrawsWithSoftware()
    {
        const QString qml = dir("inst/qml/");
        for (const QString &name : QDir(KR71_SOURCE_QML_DIR).entryList({"*.qml", "*.js", "qmldir"}))
            QVERIFY(QFile::copy(KR71_SOURCE_QML_DIR "/" + name, qml + (name == "main.qml" ? "Operator.qml" : name)));
        QFile::remove(qml + "main.qml");
        writeScreen(dir("inst"), kShippedScreenOneFrame);

        const Run r = run({"--inst", dir("inst")},
                          {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI", "QSG_RHI_BACKEND", "DISPLAY",
                           "WAYLAND_DISPLAY"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err + logText()));
        const QString log = logText();
        QCOMPARE(log.count("-> No OpenGL context can be created: the screen is drawn by the software renderer."),
                 1);
        QVERIFY(!log.contains(" Fatal, "));
    }

    // The first start stores the dark template in the profile and writes "_templ.JPEG" in the
    // working folder; the camera is not opened by start-up.
    void firstStartStoresTheTemplate()
    {
        QCOMPARE(run({"--inst", dir("inst")}).exitCode, 0);
        QSettings profile(dir("data/vantora-kr71/VedaRid/settings.ini"), QSettings::IniFormat);
        const QByteArray stored = QByteArray::fromBase64(profile.value("VISION/templ").toByteArray());
        QImage templ;
        QVERIFY(templ.loadFromData(stored, "JPEG"));
        QCOMPARE(templ.size(), QSize(100, 100));
        QFile written(dir("work/_templ.JPEG"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), stored);
        QVERIFY(!logText().contains("mercurius"));
    }

    // Quitting while frames flow: the camera is closed on its thread before the program's
    // objects go, and the exit is clean (a frame arriving after main crashed the exit).
    void quitsCleanlyWithTheCameraOpen()
    {
        {
            QSettings global(dir("data/vantora-kr71/settings.ini"), QSettings::IniFormat);
            global.setValue("CONF/log_filter", "*.debug=true");
        }
        QFile scene(dir("scene.json"));
        QVERIFY(scene.open(QIODevice::WriteOnly));
        scene.write(R"({"fps": 50, "frames": "bad_status"})");
        scene.close();
        qputenv("KR71_CAMERA_SCENE", dir("scene.json").toLocal8Bit());
        writeScreen(dir("inst"), kCameraOpen);
        const Run r = run({"--inst", dir("inst")});
        qunsetenv("KR71_CAMERA_SCENE");
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(!r.err.contains("QThread: Destroyed"), qPrintable(r.err));
        const QString log = logText();
        const int halted = log.lastIndexOf("-> ~mercurius");
        QVERIFY2(halted > 0, qPrintable(log.right(2000)));
        // Frames flowed up to the end; one in flight while the camera closes may still land.
        QVERIFY(log.left(halted).count("errorFound:  \"failed to grab;\"") >= 5);
    }

    // Quitting while all five loops run: the site loops wait on a programming-service request
    // that would take 20 s; the program still ends at once, with every thread stopped. SIGTERM
    // and SIGINT take the same way out as the window's own quit, and the log says which came.
    // On a disk whose every sync takes 1 s longer (a slow flash card) it ends once the settings
    // writer has written what the close left it: the round under way and one more, each file
    // two syncs (its lock and itself) and the files at once, not a sync for each save.
    void quitsCleanlyWhileTheJobRuns_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("syncMs");   // how much longer each sync takes
        QTest::addColumn<int>("boundMs");
        QTest::newRow("window quits") << 0 << "" << 0 << 5000;
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM" << 0 << 5000;
        QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT" << 0 << 5000;
        QTest::newRow("SIGTERM, syncs 1 s slower") << int(SIGTERM) << "SIGTERM" << 1000 << 10000;
    }

    void quitsCleanlyWhileTheJobRuns()
    {
        QFETCH(int, signal);
        QFETCH(QString, name);
        QFETCH(int, syncMs);
        QFETCH(int, boundMs);
        slowSyncMs = syncMs;
        ProgService service;
        if (!service.start())
            QSKIP("no programming service on 127.0.0.1:8080 (port taken?)");
        QVERIFY(service.setReply("/api/v1/json/device/conf", 200, "{}", 20000));
        PlcSim sim({"--stars"});
        QVERIFY(sim.isReady());
        QVERIFY(sim.set("RW0025", 0x0011));
        usePort(sim.port());
        writeScreen(dir("inst"), QString(kRunningJob).arg(signal ? "" : "Qt.quit()").toUtf8().constData());
        QProcess p;
        prepare(p, {"--inst", dir("inst")});
        p.start();
        // Start's push writes its mark to the disk first: on a slow one that takes seconds.
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("job running"), 60000);
        if (signal) // the refresh has run once: the job is under way when the signal comes
            QTRY_VERIFY_WITH_TIMEOUT(sim.requests().contains("%01#RCCR00200020**\\r"), 20000);
        QElapsedTimer quitting;
        quitting.start();
        if (signal)
            QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
        QVERIFY(p.waitForFinished(30000));
        const qint64 tookMs = quitting.elapsed();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(tookMs < boundMs, qPrintable(QString::number(tookMs)));
        QVERIFY(!logText().contains("did not end"));
        const QString log = logText();
        if (signal)
            QVERIFY2(log.contains(" Info, quit_signals.cpp, ") && log.contains("-> " + name + " received: shutting down.\n"),
                     qPrintable(log.right(2000)));
        // The request in flight was cut short; the other sites never sent theirs.
        QCOMPARE(service.requests().count("/api/v1/json/device/conf"), 1);
        // The refresh ran against the PLC.
        QVERIFY(sim.requests().contains("%01#RCCR00200020**\\r"));
    }

    // Quitting while the screen waits for the vision service (window, SIGTERM, SIGINT): the
    // request is cut short, no failure box, and the program ends in order.
    void quitsCleanlyDuringAVisionWait_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("window quits") << 0;
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void quitsCleanlyDuringAVisionWait()
    {
        QFETCH(int, signal);
        FakeVision service;
        if (!service.isListening())
            QSKIP("no vision stand-in on 127.0.0.1:9001 (port taken?)");
        service.hold();
        writeScreen(dir("inst"), QString(kVisionWait).arg(signal ? "" : "Qt.quit()").toUtf8().constData());
        QProcess p;
        prepare(p, {"--inst", dir("inst")});
        p.start();
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("quitting in the vision wait"), 20000);
        QCOMPARE(service.requests().size(), 1);
        if (signal)
            QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
        QVERIFY(p.waitForFinished(20000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 0, qPrintable(err));
        QVERIFY2(!err.contains("critical box:"), qPrintable(err));
        const QString log = logText();
        QVERIFY2(log.contains("-> vision request: cancelled, the program is quitting.\n"), qPrintable(log.right(2000)));
        QVERIFY(!log.contains(" Fatal, "));
    }

    // SIGTERM while a command waits (Start's profile push on a line whose data-register writes
    // are answered slowly, each in pieces begun at once, Contact and Locate on a service that holds its answer): the close ends
    // the command (the push at its next write, a request cut short), waits for its thread and
    // only then returns: no thread runs on after main.
    void closeEndsTheCommandUnderWay_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("start's push") << "head.run([[\"head.start_srv\"]])";
        QTest::newRow("contact") << "root.submitContact()";
        QTest::newRow("locate") << "head.run([[\"vision.calc\"]])";
    }

    void closeEndsTheCommandUnderWay()
    {
        QFETCH(QString, command);
        ProgService service;
        if (!service.start())
            QSKIP("no programming service on 127.0.0.1:8080 (port taken?)");
        FakeVision vision;
        if (!vision.isListening())
            QSKIP("no vision stand-in on 127.0.0.1:9001 (port taken?)");
        vision.hold();
        QVERIFY(service.setReply("/api/v1/json/device/conf", 200, R"({"mode": "S4"})", 20000));
        PlcSim sim({"--stars"});
        QVERIFY(sim.isReady());
        QCOMPARE(sim.command("mode WDD pieces 40"), QString("ok"));
        usePort(sim.port());
        writeScreen(dir("inst"), QString(kCommandThenWait).arg(command).toUtf8().constData());
        QProcess p;
        const auto reap = qScopeGuard([&p] { end(p); });
        prepare(p, {"--inst", dir("inst")});
        p.start();
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("command asked"), 20000);
        // Under way: the push's writes have begun, or the service holds the request.
        QTRY_VERIFY_WITH_TIMEOUT(!sim.requests().filter("#WDD1200312003").isEmpty()
                                     || service.requests().contains("/api/v1/json/device/conf")
                                     || !vision.requests().isEmpty(),
                                 20000);
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
        QVERIFY(p.waitForFinished(30000));
        qInfo("ended %lld ms after SIGTERM", sinceSignal.elapsed());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString log = logText();
        QVERIFY2(!log.contains("did not end"), qPrintable(log.right(3000)));
        QVERIFY2(!log.contains("still running"), qPrintable(log.right(3000)));
        if (command.contains("start_srv"))
            QVERIFY(sim.requests().filter("#WDD1205912059").isEmpty());
    }

    // A quit signal while a site is in its cycle: the program first lets the cycle finish and
    // write its status word (the window says which site it waits for), then ends as usual. A
    // second signal ends it at once, the cycle abandoned. (The window's own close: tst_shutdown_wait.)
    void quitDuringACycle_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("twice");
        QTest::addColumn<QString>("interval");   // site_status_interval, in seconds
        QTest::newRow("SIGTERM") << int(SIGTERM) << false << "1";
        QTest::newRow("SIGINT") << int(SIGINT) << false << "1";
        QTest::newRow("SIGHUP") << int(SIGHUP) << false << "1";
        QTest::newRow("SIGTERM twice") << int(SIGTERM) << true << "1";
        // The close wakes the cycle's status pause: from then on it asks every second.
        QTest::newRow("SIGTERM, status asked hourly") << int(SIGTERM) << false << "3600";
    }

    void quitDuringACycle()
    {
        QFETCH(int, signal);
        QFETCH(bool, twice);
        QFETCH(QString, interval);
        ProgService service;
        if (!service.start())
            QSKIP("no programming service on 127.0.0.1:8080 (port taken?)");
        PlcSim sim({"--stars"});
        QProcess p;
        const auto reap = qScopeGuard([&p] { end(p); });
        startWithA1Asked(p, service, sim, kCycleThenClose, interval);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("cycle running"), 20000);
        // The cycle has asked for the site's status once: it is in its status pause now.
        QTRY_VERIFY_WITH_TIMEOUT(!service.requests().filter("/A1/status").isEmpty(), 20000);
        const auto send = [&] { QCOMPARE(::kill(pid_t(p.processId()), signal), 0); };
        send();
        const QString waiting = "Closing: waiting for the cycles of A1 to end and write their status words "
                                "(at most 60 s). Close again to quit at once.";
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("-> " + waiting + "\n"), 20000);
        // The log's writer thread may have written the one line and not yet the next.
        QTRY_VERIFY2_WITH_TIMEOUT(logText().contains("window shows: " + waiting),
                                  qPrintable(logText().split('\n').filter("window shows").join('\n')), 20000);
        if (twice)
            send();
        if (!twice)
            QVERIFY(service.setSite("A1", "run_ms=0"));   // the cycle may end now
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString log = logText();
        QCOMPARE(service.requests().filter("/A1/run/").size(), 1);
        QCOMPARE(sim.listing("site A1 history").size(), twice ? 0 : 1);
        QCOMPARE(log.contains("cycle abandoned ( quitting )"), twice);
        QCOMPARE(log.contains("-> Closing: the results of A1 were not written; their devices will be programmed again "
                              "at the next start.\n"),
                 twice);
        QVERIFY2(log.contains(twice ? "-> Closed again: quitting at once.\n"
                                    : "-> Closing: the site loops have ended; quitting.\n"),
                 qPrintable(log.right(2000)));
        if (signal == SIGHUP)
            QVERIFY(log.contains("-> SIGHUP received: shutting down.\n"));
    }

    // A result the PLC has not taken (the port closed during the cycle) holds the close as a
    // cycle does: the window says which site holds one and that the port must be open to write
    // it. Opened again, the result is written and the program ends; closed again, it quits at
    // once and says whose devices the next start programs again.
    void closeWaitsForAKeptResult_data()
    {
        QTest::addColumn<int>("reopenMs");
        QTest::addColumn<bool>("twice");
        QTest::newRow("port opened again") << 3000 << false;
        QTest::newRow("closed again") << -1 << true;
    }

    void closeWaitsForAKeptResult()
    {
        QFETCH(int, reopenMs);
        QFETCH(bool, twice);
        ProgService service;
        if (!service.start())
            QSKIP("no programming service on 127.0.0.1:8080 (port taken?)");
        PlcSim sim({"--stars"});
        QProcess p;
        const auto reap = qScopeGuard([&p] { end(p); });
        startWithA1Asked(p, service, sim, QString(kKeptThenClose).arg(reopenMs).toUtf8().constData(), "1");
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("cycle running, port closed"), 20000);
        QVERIFY(service.setSite("A1", "run_ms=0"));   // the cycle ends, its status word not sent
        QTRY_VERIFY_WITH_TIMEOUT(
            logText().contains("was not sent: the PLC's counters could not be read before it"), 20000);
        const auto send = [&] { QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0); };
        send();
        const QString waiting = "Closing: A1 still holds a result the PLC has not taken; the port must be open "
                                "to write it (at most 60 s). Close again to quit at once.";
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("window shows: " + waiting), 20000);
        QCOMPARE(p.state(), QProcess::Running);
        if (twice)
            send();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString log = logText();
        QCOMPARE(service.requests().filter("/A1/run/").size(), 1);
        QCOMPARE(sim.listing("site A1 history").size(), twice ? 0 : 1);
        const QString lost = "Closing: the results of A1 were not written; their devices will be programmed "
                             "again at the next start.";
        QCOMPARE(log.contains(lost), twice);
        QCOMPARE(log.contains("listed: error: " + lost), twice);
        if (!twice) {
            QVERIFY2(log.contains("-> Closing: the site loops have ended; quitting.\n"), qPrintable(log.right(2000)));
            qInfo("the close ended %d ms after the port opened again",
                  loggedAt(log, "port opened again").msecsTo(loggedAt(log, "Closing: the site loops have ended")));
        }
    }

    // The profile's folder takes no new file (said at the start-up's first save), the mode
    // switched. Closed (SIGTERM) once the disk is back, the file holds the new mode; closed while
    // the disk still refuses, the close says, in the log and in the message list, that the file
    // keeps changes that are not on disk. Either way a normal close.
    void theCloseWritesOrSaysWhatTheDiskRefused_data()
    {
        QTest::addColumn<bool>("back");   // the disk takes files again before the close
        QTest::newRow("the disk back") << true;
        QTest::newRow("the disk still refusing") << false;
    }

    void theCloseWritesOrSaysWhatTheDiskRefused()
    {
        QFETCH(bool, back);
        const QString profile = dir("data/vantora-kr71/VedaRid/settings.ini");
        QVERIFY(QDir().mkpath(QFileInfo(profile).absolutePath()));
        {
            QFile own(profile);
            QVERIFY(own.open(QIODevice::WriteOnly));
            own.write("[CONF]\nMode=S4\n");
        }
        const auto mode = [&profile] {
            QFile own(profile);
            return own.open(QIODevice::ReadOnly) ? own.readAll() : QByteArray("(none)");
        };
        RefusingFolder full(QFileInfo(profile).absolutePath());
        if (!full.refuses())
            QSKIP("this file system lets no folder refuse new files");
        writeScreen(dir("inst"), kModeS1);
        QProcess p;
        const auto reap = qScopeGuard([&p] { end(p); });
        prepare(p, {"--inst", dir("inst")});
        p.start();
        // Said as the start-up's own saves were refused, before the switch.
        QTRY_VERIFY2_WITH_TIMEOUT(logText().contains("mode S1 chosen")
                                      && logText().contains("Settings could not be saved: " + profile),
                                  qPrintable(saidLast(8)), 20000);
        if (back)
            full.back();
        QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
        QVERIFY(p.waitForFinished(30000));
        full.back();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString log = logText();
        const QString lost = "Closing: the changes to " + profile + " are not on disk: the disk did not take them, "
                             "so they are lost.";
        QCOMPARE(log.contains(lost), !back);
        QCOMPARE(log.contains("listed: error: " + lost), !back);
        QVERIFY2(mode().contains(back ? "Mode=S1" : "Mode=S4"), mode().constData());
    }

    // Production runs on a line that garbles every answer, or only those to the sites' status
    // words: the close waits for the cycles and says what holds them (the line, not the port,
    // which is open); closed again, it quits, and every thread ends within the shutdown's bound:
    // exit code 0.
    void aCloseGivenUpOnAGarbledLineEndsItsThreads_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("holds");
        QTest::newRow("every answer") << "mode * garbage"
                                      << "the line to the PLC answers nothing understood (garbled answers)";
        QTest::newRow("the status words' writes")
            << "mode WCCR garbage"
            << "the line to the PLC answers nothing understood to the writes of the relay words (RW...) "
               "(garbled answers)";
    }

    void aCloseGivenUpOnAGarbledLineEndsItsThreads()
    {
        QFETCH(QString, mode);
        QFETCH(QString, holds);
        ProgService service;
        if (!service.start())
            QSKIP("no programming service on 127.0.0.1:8080 (port taken?)");
        PlcSim sim({"--stars"});
        QProcess p;
        const auto reap = qScopeGuard([&p] { end(p); });
        startWithA1Asked(p, service, sim, kProductionThenClose, "1");
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("cycle running"), 30000);
        QCOMPARE(sim.command(mode), QString("ok"));
        QVERIFY(service.setSite("A1", "run_ms=0"));
        // Closed once A1 holds its result (not sent, or sent and not confirmed) and the line has
        // been heard since: its answer to the next request tells whether the status words fail
        // alone. The link records an exchange before it sends the next, so two more requests
        // must have come. A write in doubt is settled by the counters at the end of the loop's 4 s
        // pause, so the close must come before it.
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("A1: the PLC did not confirm the status word")
                                     || logText().contains("was not sent: the PLC's counters could not be read"),
                                 20000);
        const int heard = sim.requests().size();
        QTRY_VERIFY_WITH_TIMEOUT(sim.requests().size() >= heard + 2, 20000);
        QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(logText().contains(holds + " (at most 60 s). Close again to quit at once."),
                                  qPrintable(saidLast(8)), 20000);
        QVERIFY(!logText().contains("the port must be open to write it"));
        QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
        QVERIFY(p.waitForFinished(30000));
        const QString log = logText();
        QVERIFY2(!log.contains("did not end within"), qPrintable(log.right(3000)));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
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
