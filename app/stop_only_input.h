#pragma once
// While the program closes, its screen takes the machine's Stop and nothing else: the mouse or a
// finger on the header's "Stop machine" passes (whatever other fingers do), every other input to
// the window is dropped, so that no other command starts and the port is not closed from the
// screen before the Stop has gone out.
#include <QObject>
#include <QPointer>
#include <QSet>

class QQuickItem;
class QQuickWindow;
class QTouchEvent;

class StopOnlyInput : public QObject
{
public:
    // Filters the window's input while it lives; a null window: nothing to filter.
    explicit StopOnlyInput(QQuickWindow *window);
    ~StopOnlyInput() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Whether the Stop is pressed and not yet released: its click is under way.
    bool stop_held();

private:
    bool on_stop(const QPointF &scenePos);
    // Leaves the event only the points on the Stop; false when none is.
    bool keep_stop_points(QTouchEvent *touch);

    QPointer<QQuickWindow> window;
    QPointer<QQuickItem> stop;
    QSet<int> stop_points;   // the ids of the fingers pressed on the Stop and not yet lifted
};
