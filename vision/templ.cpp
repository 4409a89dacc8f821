#include "vision/templ.h"

#include <QDebug>

Templ::Templ() : QQuickImageProvider(QQuickImageProvider::Pixmap)
{
    qDebug() << "Templ";
}

Templ::~Templ()
{
    qDebug() << "~Templ";
}
