#include "vision/eye.h"

#include "app/shutdown.h"
#include "vision/frame.h"
#include "vision/mercurius.h"

#include <QDebug>

void EyeThread::run()
{
    qDebug() << "eye thread started.";
    exec();
}

Eye::Eye(QObject *parent) : QObject(parent) {}

void Eye::setup()
{
    thread = new EyeThread();
    driver = new Mercurius();
    connect(this, &Eye::start_camera, driver, &Mercurius::start);
    connect(this, &Eye::stop_camera, driver, &Mercurius::stop);
    connect(this, &Eye::init_camera, driver, &Mercurius::up);
    connect(this, &Eye::uninit_camera, driver, &Mercurius::halt);
    connect(driver, &Mercurius::errorFound, this, &Eye::errorFound);
    connect(driver, &Mercurius::live, this, &Eye::live);
    // At exit the camera is closed on its own thread once its event loop has ended, so no
    // frame arrives after the program's objects are gone.
    connect(thread, &QThread::finished, driver, &Mercurius::halt, Qt::DirectConnection);
    driver->moveToThread(thread);
    thread->start(QThread::InheritPriority);
    register_worker_thread(thread);
}

void Eye::start()
{
    emit start_camera();
}

void Eye::stop()
{
    emit stop_camera();
}

void Eye::init()
{
    emit init_camera();
}

void Eye::uninit()
{
    emit uninit_camera();
}

QPixmap Eye::snap()
{
    QPixmap pixmap;
    std::lock_guard<std::mutex> lock(frame_mutex);
    pixmap = QPixmap::fromImage(frame_image);
    return pixmap;
}
