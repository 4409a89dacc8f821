/*
 * Brings the machine controller up in a fixed order, runs its QML screen and takes it down again.
 * run_app claims the single instance, opens the log, settles folders and translation, creates the
 * global objects and then the engine. publish hands the globals to QML before load_screen loads
 * main.qml, because bindings look them up by name while loading. run_until_closed ties the window
 * and the quit signals to one ShutdownWait, runs the event loop, and calls shutdown_app even when
 * no window loaded. The number of threads left then decides between an ordinary return and a hard
 * exit.
 */
#include "app/app_main.h"

#include "app/critical_box.h"
#include "app/event_loop.h"
#include "app/folders.h"
#include "app/globals.h"
#include "app/log_handler.h"
#include "app/own_files.h"
#include "app/qxabout.h"
#include "app/qxmeat.h"
#include "app/qxpolaris.h"
#include "app/quit_signals.h"
#include "app/qxwitchdoctor.h"
#include "app/scene_backend.h"
#include "app/settings_store.h"
#include "app/shutdown.h"
#include "app/shutdown_wait.h"
#include "app/single_instance.h"
#include "head/fl.h"
#include "head/qxhead.h"
#include "platform/platform.h"
#include "plc/qxplc.h"
#include "vision/capture.h"
#include "vision/eye.h"
#include "vision/qxvision.h"
#include "vision/templ.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDate>
#include <QFile>
#include <QHostInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTranslator>
#include <curl/curl.h>
#include <cstdio>
#include <cstdlib>

namespace {
// The name takes the day the program starts: runs of one day append to one file, and a run past
// midnight stays in its first. If the folder cannot be made, the name stays empty, open() fails
// and the box reports it.
void open_log(QFile &logFile)
{
    QDir logDir(dirTemp.filePath(QStringLiteral("vantora-kr71")));
    if (logDir.mkpath(QStringLiteral(".")))
        logFile.setFileName(logDir.filePath(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + ".log"));
    if (!logFile.open(QIODevice::WriteOnly | QIODevice::Append))
        critical_box(QStringLiteral("Fail to open log file"),
                     QStringLiteral("Error code: %1.").arg(int(logFile.error())));
    log_attach(&logFile);
    qInstallMessageHandler(logMessageHandler);
}

void load_translation(QTranslator &translator)
{
    const QString folder = dirInst.filePath(QStringLiteral("translations"));
    const QString locale = QLocale::system().name();
    qDebug() << "i18n/locale: " << locale;
    qDebug() << "using translation folder: " << folder;
    // For locale de_DE Qt tries kr71.de_DE.qm, then shorter names such as kr71.de.qm. When none
    // loads, the program goes on with the source texts.
    if (!translator.load(QStringLiteral("kr71.") + locale, folder))
        qWarning() << "failed to load qm for locale: " << locale;
    QCoreApplication::installTranslator(&translator);
}

void create_objects()
{
    the_eye = new Eye();
    the_head = new QxHead();
    the_templ = new Templ();
    the_capture = new Capture();
    the_plc = new QxPlc();
    the_vision = new QxVision();

    // Started only now that all six pointers above are set, so that one object's start may reach
    // another through its global.
    the_eye->setup();
    the_plc->init();
    the_head->init_workers();
    the_vision->register_templ();
}

}

void publish(QQmlApplicationEngine &engine)
{
    QQmlContext *root = engine.rootContext();
    // Defined as null, so QML can test the name without a ReferenceError.
    root->setContextProperty(QStringLiteral("debug"), nullptr);
    root->setContextProperty(QStringLiteral("polaris"), the_polaris);
    root->setContextProperty(QStringLiteral("wd"), the_wd);
    root->setContextProperty(QStringLiteral("meat"), the_meat);
    root->setContextProperty(QStringLiteral("head"), the_head);
    root->setContextProperty(QStringLiteral("vision"), the_vision);
    root->setContextProperty(QStringLiteral("eye"), the_eye);
    root->setContextProperty(QStringLiteral("plc"), the_plc);
    // The engine takes ownership of image providers, unlike context properties: deleting it
    // deletes the_templ and the_capture, so nothing else may.
    engine.addImageProvider(QStringLiteral("templ"), the_templ);
    engine.addImageProvider(QStringLiteral("capture"), the_capture);
}

namespace {

// A missing or broken screen would leave an invisible event loop that never ends.
QQuickWindow *load_screen(QQmlApplicationEngine &engine)
{
    const QString mainQml = dirRes.filePath(QStringLiteral("main.qml"));
    engine.load(QUrl::fromLocalFile(mainQml));
    const QList<QObject *> roots = engine.rootObjects();
    // Null in both failures: a QML error leaves the list empty, and the cast fails when the root
    // is another type, such as a plain Item.
    QQuickWindow *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!window) {
        const QString text = QStringLiteral("The operator screen %1 did not load as a window.").arg(mainQml);
        qCritical().noquote() << text;
        critical_box(QStringLiteral("Critical"), text);
        return nullptr;
    }
    // Connected by name, as a signal declared in QML has no C++ member pointer; a renamed signal
    // or slot shows up only at run time, as a warning.
    QObject::connect(window, SIGNAL(submitContact()), the_meat, SLOT(handleContact()));
    return window;
}

}

int run_until_closed(QQmlApplicationEngine *engine, QQuickWindow *window, QFile &logFile, int &left)
{
    int result = -1;
    bool thrown = false;
    if (window) {
        ShutdownWait closing([] { the_head->begin_close(); }, [] { return the_head->close_step(); }, closing_wait_ms);
        QObject::connect(&closing, &ShutdownWait::quitNow, qApp, &QCoreApplication::quit);
        QObject::connect(&closing, &ShutdownWait::messageRaised, the_head, &QxHead::messageRaised);
        QObject::connect(&closing, &ShutdownWait::shown, window,
                         [window](const QString &text) { window->setProperty("closingWait", text); });
        window->installEventFilter(&closing);
        // Declared after closing, which its handler holds by reference, so that it is destroyed
        // first.
        QuitSignals quitSignals([&closing] { closing.request(); });
        result = run_event_loop(engine, thrown);
        window->removeEventFilter(&closing);
    }

    // The port the shutdown closes is the program's close, not a lost link.
    if (window && !thrown)
        window->setProperty("programCloses", true);
    // An exception that left a QML handler skipped the engine's own bookkeeping: the handler
    // stays marked as running for good, and deleting its object is a fatal error in Qt. The
    // scene is then left to the end of the process; everything else shuts down as usual.
    left = shutdown_app(thrown ? nullptr : engine, logFile);
    return result;
}

int run_app(int argc, char **argv)
{
    qDebug() << "begin main.";
    QApplication app(argc, argv);
    // Lets queued connections between threads carry an FL by that name; registered before the
    // objects that could send one exist.
    qRegisterMetaType<FL>("FL");

    SingleInstance guard(QStringLiteral("vantora-kr71/") + QLatin1String(own_files::instanceName),
                         platform_common_appdata());
    const SingleInstance::Outcome guarded = guard.acquire();
    if (guarded == SingleInstance::Outcome::HeldElsewhere) {
        critical_box(QStringLiteral("Critical"), QStringLiteral("only one instance allowed."));
        return -1;
    }

    // Tested as an HRESULT: only negative values are failures, so S_FALSE (1), COM already
    // initialised on this thread, passes.
    if (platform_co_initialize() < 0) {
        critical_box(QStringLiteral("failed to CoInitializeEx"), QStringLiteral("CoInitializeEx failure."));
        std::_Exit(-1);
    }

    host_name = QHostInfo::localHostName();
    qDebug() << "host name: " << host_name;

    // Must come before open_log, which builds its path from it.
    dirTemp = QDir::temp();

    QFile logFile;
    open_log(logFile);
    // Held back until the message handler is installed. An unusable guard does not stop the start;
    // only HeldElsewhere does.
    if (guarded == SingleInstance::Outcome::Unusable)
        qWarning().noquote() << guard.problem();

    if (platform_keep_display_on() == 0)
        qFatal("SetThreadExecutionState() failed.");

    start_time = QDateTime::currentDateTime();
    qDebug() << start_time.toString(Qt::TextDate);

    QCommandLineParser parser;
    if (!parse_command_line(parser, QCoreApplication::arguments()))
        critical_box(QStringLiteral("Fatal"), QStringLiteral("arguments parser failed."));
    fix_folders(QCoreApplication::applicationDirPath(), parser);

    // Qt keeps only a pointer to it, so it must live as long as the screen does; declared after
    // app, it is destroyed before it.
    QTranslator translator;
    load_translation(translator);

    create_objects();

    curl_global_init(CURL_GLOBAL_DEFAULT);
    the_curl = curl_easy_init();

    qmlRegisterType<QxAbout>("about", 1, 0, "Aix");

    choose_scene_backend();
    // On the heap because it must sometimes outlive this function: after an exception
    // run_until_closed withholds it from shutdown_app, and a local would be destroyed on return
    // regardless.
    auto *engine = new QQmlApplicationEngine();
    QLoggingCategory::setFilterRules(
        db_get_g(QStringLiteral("CONF"), QStringLiteral("log_filter"), QString::fromLatin1(default_log_filter)));
    publish(*engine);

    int left = 0;
    const int result = run_until_closed(engine, load_screen(*engine), logFile, left);
    // With 2 threads left, result 0 becomes threads_left_exit_code, while -1 stays -1. _Exit skips
    // the destructors of objects those threads may still use; it need not flush stdio either,
    // hence the fflush.
    if (left > 0) {
        std::fflush(nullptr);
        std::_Exit(result != 0 ? result : threads_left_exit_code);
    }
    return result;
}
