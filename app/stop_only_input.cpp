#include "app/stop_only_input.h"

#include <QInputEvent>
#include <QQuickItem>
#include <QQuickWindow>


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

bool StopOnlyInput::stop_held()
{
    if (!stop && window)
        stop = find_stop(window);
    return stop && stop->property("pressed").toBool();
}

bool StopOnlyInput::keep_stop_points(QTouchEvent *touch)
{
    QList<QTouchEvent::TouchPoint> kept;
    Qt::TouchPointStates states;
    for (const QTouchEvent::TouchPoint &point : touch->touchPoints()) {
        // A finger on the Stop stays the Stop's until it is lifted, wherever it slides: its
        // release must reach the button.
        const bool stops = stop_points.contains(point.id()) || on_stop(point.pos());
        if (point.state() == Qt::TouchPointReleased)
            stop_points.remove(point.id());
        else if (stops)
            stop_points.insert(point.id());
        if (!stops)
            continue;
        kept << point;
        states |= point.state();
    }
    if (kept.isEmpty())
        return false;
    touch->setTouchPoints(kept);
    touch->setTouchPointStates(states);
    return true;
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
    // A panel PC's touch screen: the Stop's fingers pass, whatever the others do.
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return !keep_stop_points(static_cast<QTouchEvent *>(event));
    default:
        return dynamic_cast<QInputEvent *>(event) != nullptr;
    }
}
