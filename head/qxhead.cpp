#include "head/qxhead.h"

#include <QDebug>

QxHead::QxHead(QObject *parent) : QObject(parent)
{
    qDebug() << "in head constructor";
}

void QxHead::init_workers() {}
