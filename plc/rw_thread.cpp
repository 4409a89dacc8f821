/*
 * Runs a Qt event loop on its own thread until told to quit.
 */
#include "plc/rw_thread.h"

#include <QDebug>

RwThread::RwThread(QObject *parent) : QThread(parent) {}

RwThread::~RwThread() = default;

void RwThread::run()
{
    qDebug() << "thread started.";
    exec();
}
