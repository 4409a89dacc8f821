/*
 * An event filter on the window that sorts input by whether it belongs to the Stop button.
 * eventFilter() hands mouse, touch and key events to one helper each and inverts the answer,
 * because returning true drops an event. The helpers share the button, looked up when first
 * needed, the record of presses still down, and the count of presses and releases let through.
 * That record is what lets a press keep its later moves and release after it has slid off the
 * button.
 */
#include "app/stop_only_input.h"

#include <QDebug>
#include <QInputEvent>
#include <QQuickItem>
#include <QQuickWindow>


namespace {
// The header's Stop anywhere under the window's root item.
QQuickItem *find_stop(QQuickWindow *window)
{
    QQuickItem *const content = window->contentItem();
    // Starts from the content item's parent if there is one, so that items beside the content are
    // searched too.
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

void StopOnlyInput::window_goes()
{
    if (window)
        window->hide();
}

bool StopOnlyInput::on_stop(const QPointF &scenePos)
{
    // The pointer turns null when the button is destroyed, and the next call searches again. The
    // window is not tested here: callers come from eventFilter(), which has already matched it.
    if (!stop)
        stop = find_stop(window);
    return stop && stop->isVisible() && stop->contains(stop->mapFromScene(scenePos));
}

void StopOnlyInput::lifted_at(const QPointF &scenePos)
{
    if (!on_stop(scenePos))
        qInfo().noquote() << QStringLiteral("Closing: Stop machine was pressed but released off the button, so no "
                                            "Stop was sent.");
}

bool StopOnlyInput::mouse_on_stop(const QMouseEvent *mouse)
{
    // With no press held, a move over the Stop passes as well, but is not counted.
    if (!stop_mouse && !on_stop(mouse->localPos()))
        return false;
    if (mouse->type() == QEvent::MouseButtonPress) {
        stop_mouse = true;
        ++taken_count;
    } else if (mouse->type() == QEvent::MouseButtonRelease) {
        ++taken_count;
        // buttons() holds what is still down after this release. With left and right both pressed
        // on the Stop, letting go of left counts one release but keeps the press; letting go of
        // right ends it.
        if (stop_mouse && mouse->buttons() == Qt::NoButton) {
            stop_mouse = false;
            lifted_at(mouse->localPos());
        }
    }
    return true;
}

bool StopOnlyInput::stop_held()
{
    if (stop_mouse || !stop_points.isEmpty())
        return true;
    // Pressed before the close began.
    if (!stop && window)
        stop = find_stop(window);
    // Falls back on the button's own state, as this filter saw no press that came before it was
    // installed.
    return stop && stop->property("pressed").toBool();
}

// Space clicks a focused button; any other key would go on to the items around it.
bool StopOnlyInput::key_to_stop(const QKeyEvent *key)
{
    if (!stop && window)
        stop = find_stop(window);
    return key->key() == Qt::Key_Space && stop && stop->hasActiveFocus();
}

bool StopOnlyInput::keep_stop_points(QTouchEvent *touch)
{
    QList<QTouchEvent::TouchPoint> kept;
    Qt::TouchPointStates states;
    for (const QTouchEvent::TouchPoint &point : touch->touchPoints()) {
        // A finger on the Stop stays the Stop's until it is lifted, wherever it slides: its
        // release must reach the button.
        const bool stops = stop_points.contains(point.id()) || on_stop(point.pos());
        if (!stops)
            continue;
        // Moving and resting fingers are kept but not counted.
        if (point.state() == Qt::TouchPointPressed || point.state() == Qt::TouchPointReleased)
            ++taken_count;
        if (point.state() == Qt::TouchPointReleased) {
            stop_points.remove(point.id());
            lifted_at(point.pos());
        } else {
            stop_points.insert(point.id());
        }
        kept << point;
        states |= point.state();
    }
    if (kept.isEmpty())
        return false;
    // The event is rewritten in place, and its states must match the points left. If one finger
    // rests on the Stop while another lifts elsewhere, one stationary point remains and the
    // release is gone.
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
        return !mouse_on_stop(static_cast<QMouseEvent *>(event));
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key_to_stop(key))
            return true;
        // Holding Space down sends repeats, which pass uncounted, so one long press adds two: its
        // press and its release.
        if (!key->isAutoRepeat())
            ++taken_count;
        return false;
    }
    // A panel PC's touch screen: the Stop's fingers pass, whatever the others do.
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return !keep_stop_points(static_cast<QTouchEvent *>(event));
    default:
        // Drops other input such as the wheel, while events that are not input, such as paint and
        // close, go through.
        return dynamic_cast<QInputEvent *>(event) != nullptr;
    }
}
