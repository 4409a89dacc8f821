#include "app/event_loop.h"

#include "app/critical_box.h"

#include <QApplication>
#include <QDebug>
#include <QJSEngine>
#include <QQmlEngine>
#include <exception>

namespace {
// Drops every event for the objects of the screen that threw. Its handler unwound without Qt's
// bookkeeping (a watcher of the expression stays pointing into the unwound stack), so a second
// run of it, as a repeating timer's next tick, reads freed memory: not even an interrupted
// engine gets that far safely. The screen stands still; the box and the shutdown go on.
class StoppedScreen : public QObject
{
public:
    explicit StoppedScreen(QJSEngine *engine) : QObject(engine), engine(engine) {}

    bool eventFilter(QObject *receiver, QEvent *) override
    {
        return qmlEngine(receiver) == engine;
    }

private:
    QJSEngine *const engine;
};

// The box runs an event loop of its own while the screen that threw is still there: a handler
// that threw once (a repeating timer's, a binding's) would run again inside the box, past every
// catch. The screen's script stops here, for the box and for the shutdown after it.
void stop_screen(QJSEngine *engine)
{
    if (!engine)
        return;
    engine->setInterrupted(true);
    qApp->installEventFilter(new StoppedScreen(engine));
}
}

int run_event_loop(QJSEngine *engine, bool &thrown)
{
    thrown = true;
    try {
        const int result = QApplication::exec();
        thrown = false;
        return result;
    } catch (const std::exception &e) {
        stop_screen(engine);
        qCritical() << "Caught standard exception: " << e.what();
        critical_box(QStringLiteral("Caught standard exception."), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        stop_screen(engine);
        qCritical() << "Caught unknown exception";
        critical_box(QStringLiteral("Caught unknown exception."), QStringLiteral("Unknown"));
    }
    return 0;
}
