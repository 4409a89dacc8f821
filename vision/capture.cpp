/*
 * Answers Qt Quick's image requests with a frame from the_eye, marked in red with the template box
 * and a centre cross in the frame's own pixels before provide_scaled gets it.
 */
#include "vision/capture.h"

#include "app/globals.h"
#include "vision/eye.h"
#include "vision/provider_size.h"
#include "vision/qxvision.h"
#include "vision/template_box.h"

#include <QPainter>

Capture::Capture() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

Capture::~Capture() = default;

QPixmap Capture::requestPixmap(const QString &, QSize *size, const QSize &requestedSize)
{
    // Checked first, so a refused size costs no snap and gets a null pixmap.
    if (!servable(requestedSize))
        return provide_scaled(QPixmap(), size, requestedSize);
    QPixmap frame = the_eye->snap();
    const int w = frame.width(), h = frame.height();
    {
        // The painter's scope ends before the frame is passed on, because a pixmap should not be
        // copied while being painted.
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QBrush(Qt::red), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRect(template_box(frame.size(), the_vision->width(), the_vision->height()));
        painter.drawLine(int(w * 0.5), 0, int(w * 0.5), h);
        painter.drawLine(0, int(h * 0.5), w, int(h * 0.5));
    }
    return provide_scaled(frame, size, requestedSize);
}
