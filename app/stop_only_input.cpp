#include "app/stop_only_input.h"

#include <QInputEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace {
// The header's Stop anywhere under the window's root item.
QQuickItem *find_stop(QQuickWindow *window)
{
    QQuickItem *const content = window->contentItem();
    QList<QQuickItem *> todo{content->parentItem() ? content->parentItem() : content};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (item->objectName() == QLatin1String("stopButton"))
            return item;
        todo += item->childItems();
    }
    return nullptr;
}
}

StopOnlyInput::StopOnlyInput(QQuickWindow *window) : window(window)
{
    if (window)
        window->installEventFilter(this);
}

StopOnlyInput::~StopOnlyInput()
{
    if (window)
        window->removeEventFilter(this);
}

bool StopOnlyInput::on_stop(const QPointF &scenePos)
{
    if (!stop)
        stop = find_stop(window);
    return stop && stop->isVisible() && stop->contains(stop->mapFromScene(scenePos));
}

bool StopOnlyInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return !on_stop(static_cast<QMouseEvent *>(event)->localPos());
    // A panel PC's touch screen.
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        const QList<QTouchEvent::TouchPoint> points = static_cast<QTouchEvent *>(event)->touchPoints();
        return !std::all_of(points.begin(), points.end(),
                            [this](const QTouchEvent::TouchPoint &point) { return on_stop(point.pos()); });
    }
    default:
        return dynamic_cast<QInputEvent *>(event) != nullptr;
    }
}
