/*
 * Encodes a pixmap through an in-memory buffer, discarding partial output when saving fails.
 */
#include "vision/jpeg_bytes.h"

#include <QBuffer>

QByteArray jpeg_bytes(const QPixmap &pixmap, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!pixmap.save(&buffer, format))
        return QByteArray();
    return bytes;
}
