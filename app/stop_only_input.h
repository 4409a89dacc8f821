#pragma once
// While the program closes, its screen takes the machine's Stop and nothing else: the mouse or a
// finger on the header's "Stop machine" passes (whatever other fingers do), and so does Space
// while the Stop has the focus; every other input to the window is dropped, so that no other
// command starts and the port is not closed from the screen before the Stop has gone out. A
// press on the Stop stays the Stop's until it is lifted, wherever it slides: the button ends it
// as at any other time, and one let go off the button, so no click, is logged.
#include <QObject>
#include <QPointer>
#include <QSet>

class QQuickItem;
class QQuickWindow;
class QKeyEvent;
class QMouseEvent;
class QTouchEvent;

class StopOnlyInput : public QObject
{
public:
    // Filters the window's input while it lives; a null window: nothing to filter.
    explicit StopOnlyInput(QQuickWindow *window);
    ~StopOnlyInput() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Whether the Stop is pressed and not yet released, wherever the press has slid: its click
    // is under way.
    bool stop_held();
    // How many presses and releases of the Stop it has let through: a click is taken with its
    // release.
    int taken() const { return taken_count; }
    // The window leaves the screen: no click can reach it from then on, and one that came
    // before waits in its queue for a last look.
    void window_goes();

private:
    bool on_stop(const QPointF &scenePos);
    // Leaves the event only the points on the Stop; false when none is.
    bool keep_stop_points(QTouchEvent *touch);
    // Whether the mouse event is the Stop's: a press on it, and all that follows until the last
    // button is up.
    bool mouse_on_stop(const QMouseEvent *mouse);
    // Whether the key clicks the Stop, which has the focus.
    bool key_to_stop(const QKeyEvent *key);
    // A press of the Stop ends at `scenePos`: off the button, it was no click.
    void lifted_at(const QPointF &scenePos);

    QPointer<QQuickWindow> window;
    QPointer<QQuickItem> stop;
    QSet<int> stop_points;   // the ids of the fingers pressed on the Stop and not yet lifted
    bool stop_mouse = false;   // a mouse press on the Stop, its last button not yet up
    int taken_count = 0;
};
