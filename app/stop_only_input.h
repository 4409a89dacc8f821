#pragma once
// While the program closes, its screen takes the machine's Stop and nothing else: the mouse or a
// touch on the header's "Stop machine" passes, every other input to the window is dropped, so
// that no other command starts and the port is not closed from the screen before the Stop has
// gone out.
#include <QObject>
#include <QPointer>

class QQuickItem;
class QQuickWindow;

class StopOnlyInput : public QObject
{
public:
    // Filters the window's input while it lives; a null window: nothing to filter.
    explicit StopOnlyInput(QQuickWindow *window);
    ~StopOnlyInput() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool on_stop(const QPointF &scenePos);

    QPointer<QQuickWindow> window;
    QPointer<QQuickItem> stop;
};
