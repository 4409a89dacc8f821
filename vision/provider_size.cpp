/*
 * Scales a picture to exactly the requested size, or gives a null pixmap and 0 x 0 when the
 * request is refused.
 */
#include "vision/provider_size.h"

bool servable(const QSize &requested)
{
    // A default QSize is -1 x -1 and is refused too.
    return requested.width() > 0 && requested.height() > 0 && requested.width() <= kMaxProvidedSide
           && requested.height() <= kMaxProvidedSide;
}

QPixmap provide_scaled(const QPixmap &picture, QSize *size, const QSize &requested)
{
    QPixmap result;
    if (servable(requested))
        result = picture.scaled(requested, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (size)
        *size = result.isNull() ? QSize(0, 0) : result.size();
    return result;
}
