#pragma once
// The camera driver: the only code that talks to the camera SDK. Lives on EyeThread; frames
// arrive on the SDK's own thread in OnFrameCallbackFun.
#include "platform/camera_sdk.h"

#include <QObject>
#include <QString>

class Mercurius : public QObject
{
    Q_OBJECT
public:
    explicit Mercurius(QObject *parent = nullptr);
    ~Mercurius() override;

    static void OnFrameCallbackFun(GX_FRAME_CALLBACK_PARAM *frame);

signals:
    void errorFound(QString text);
    // The first frame after the camera was opened has arrived: the picture is live.
    void live();

public slots:
    int up();
    void halt();
    void start();
    void stop();

private:
    int setup_camera();
    int fail(const char *logLine, const char *text);

    CameraHandle device = nullptr;
};
