#pragma once
// The camera controller: owns the camera driver and the thread it runs on, turns the screen's
// calls into queued requests to the driver, relays its failures and hands out frame copies.
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QThread>

class Mercurius;

class EyeThread : public QThread
{
    Q_OBJECT
protected:
    void run() override;
};

class Eye : public QObject
{
    Q_OBJECT
public:
    explicit Eye(QObject *parent = nullptr);

    Q_INVOKABLE void setup();
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void init();
    Q_INVOKABLE void uninit();
    Q_INVOKABLE QPixmap snap();

signals:
    void start_camera();
    void stop_camera();
    void init_camera();
    void uninit_camera();
    void errorFound(QString text);
    // The first frame since init has arrived: the picture is live.
    void live();

private:
    Mercurius *driver = nullptr;
    EyeThread *thread = nullptr;
};
