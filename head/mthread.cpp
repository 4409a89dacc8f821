/*
 * Logs its start, then serves queued events until told to quit.
 */
#include "head/mthread.h"

#include <QDebug>

MThread::~MThread() = default;

void MThread::run()
{
    qDebug() << "thread f started.";
    exec();
}
