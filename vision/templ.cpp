/*
 * Answers a QML image request with the current vision template at the requested size, without
 * fetching the template when the size cannot be served.
 */
#include "vision/templ.h"

#include "app/globals.h"
#include "vision/provider_size.h"
#include "vision/qxvision.h"

#include <QDebug>

Templ::Templ() : QQuickImageProvider(QQuickImageProvider::Pixmap)
{
    qDebug() << "Templ";
}

Templ::~Templ()
{
    qDebug() << "~Templ";
}

QPixmap Templ::requestPixmap(const QString &, QSize *size, const QSize &requestedSize)
{
    qDebug() << "templ: " << requestedSize;
    return provide_scaled(servable(requestedSize) ? the_vision->templ() : QPixmap(), size, requestedSize);
}
