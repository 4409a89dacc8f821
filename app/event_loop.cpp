#include "app/event_loop.h"

#include "app/critical_box.h"

#include <QApplication>
#include <QDebug>
#include <QJSEngine>
#include <exception>

namespace {
// The box runs an event loop of its own while the screen that threw is still there: a handler
// that threw once (a repeating timer's, a binding's) would throw again inside the box, past
// every catch. The screen's script stops here, for the box and for the shutdown after it.
void stop_screen(QJSEngine *engine)
{
    if (engine)
        engine->setInterrupted(true);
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
