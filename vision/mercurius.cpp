#include "vision/mercurius.h"

#include "app/globals.h"
#include "app/qxwitchdoctor.h"
#include "vision/frame.h"

#include <QDebug>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

namespace {
const char *const kOperate = "Failed to operate camera.";
const char *const kSetInt = "Camera GXSetInt() failed.";
// More cameras than this in the device list is a broken answer, not a machine.
constexpr uint32_t kMaxCameras = 64;

// The region's offset: centred, rounded down to a multiple of 16.
int64_t roi_offset(int64_t maximum, int64_t preferred)
{
    return ((maximum - preferred) / 2) & ~int64_t(15);
}
}

Mercurius::Mercurius(QObject *parent) : QObject(parent)
{
    error_sink = [this](const QString &text) {
        qCritical() << "errorFound: " << text;
        emit errorFound(text);
    };
    first_frame_sink = [this] { emit live(); };
}

Mercurius::~Mercurius() = default;

int Mercurius::fail(const char *logLine, const char *text)
{
    qCritical() << logLine;
    emit errorFound(QString::fromLatin1(text));
    return -1;
}

int Mercurius::up()
{
    std::lock_guard<std::mutex> lock(camera_mutex);
    try {
        return setup_camera();
    } catch (const std::exception &e) {
        qCritical() << "camera set-up ended by an exception:" << e.what();
        emit errorFound(QString::fromLatin1(kOperate));
        return -1;
    }
}

int Mercurius::setup_camera()
{
    namespace f = camera_feature;
    const CameraSdk &sdk = camera_sdk();
    qDebug() << "start mercurius.";
    if (sdk.init_lib() != 0)
        return fail("GXInitLib() failed.", kOperate);

    uint32_t count = 0;
    sdk.update_device_list(&count, 1000);   // its status is not needed: the count says it
    qDebug() << "found camera:" << count;

    if (device) {
        sdk.close_device(device);
        device = nullptr;
    }
    // Only a frame of the camera about to be opened makes the picture live again.
    frame_since_open = false;
    const CameraOpenParam open{"1", 3, 4};
    if (sdk.open_device(&open, &device) != 0)
        return fail("GXOpenDevice() failed.", kOperate);

    // The information is not used, but the camera must give it; the size is taken in 64 bits
    // and a count beyond any real machine is refused before anything is allocated.
    if (count > kMaxCameras)
        return fail("GXGetAllDeviceBaseInfo() failed.", kOperate);
    uint32_t infoSize = uint32_t(uint64_t(count) * kCameraInfoBytes);
    std::unique_ptr<uint8_t[]> info(new uint8_t[infoSize ? infoSize : 1]);
    if (sdk.get_all_device_base_info(info.get(), &infoSize) != 0)
        return fail("GXGetAllDeviceBaseInfo() failed.", kOperate);

    int64_t unused = -1;
    sdk.get_enum(device, f::kUnused1, &unused);
    unused = -1;
    sdk.get_enum(device, f::kUnused2, &unused);

    int64_t ready = 0;
    if (sdk.get_int(device, f::kReady, &ready) != 0 || ready <= 0) {
        qCritical() << kOperate;
        return fail("GXGetInt() failed.", kOperate);
    }

    int64_t maxWidth = 0, maxHeight = 0;
    if (sdk.get_int(device, f::kMaxWidth, &maxWidth) != 0 || sdk.get_int(device, f::kMaxHeight, &maxHeight) != 0) {
        error_sink(QStringLiteral("Camera Init() failed."));
        return -1;
    }

    const int64_t width = the_wd->getCamWidth();
    const int64_t height = the_wd->getCamHeight();
    const int64_t offsetX = roi_offset(maxWidth, width);
    const int64_t offsetY = roi_offset(maxHeight, height);
    qDebug() << "prefer width:" << width;
    qDebug() << "prefer height:" << height;
    qDebug() << "max width:" << maxWidth << "/" << offsetX;
    qDebug() << "max height:" << maxHeight << "/" << offsetY;

    // Offsets go to 0 first so that any size fits, then the size, then the offsets.
    const std::pair<uint32_t, int64_t> writes[] = {{f::kOffsetX, 0},      {f::kOffsetY, 0},
                                                   {f::kWidth, width},     {f::kHeight, height},
                                                   {f::kOffsetX, offsetX}, {f::kOffsetY, offsetY}};
    for (const auto &w : writes) {
        if (sdk.set_int(device, w.first, w.second) != 0) {
            error_sink(QString::fromLatin1(kSetInt));
            return -1;
        }
    }

    if (sdk.register_capture_callback(device, nullptr, &Mercurius::OnFrameCallbackFun) != 0)
        return fail("GXRegisterCaptureCallback() failed.", kSetInt);
    if (sdk.send_command(device, f::kStartAcquisition) != 0)
        return fail("GXSendCommand() failed.", kSetInt);
    return 0;
}

void Mercurius::halt()
{
    std::lock_guard<std::mutex> lock(camera_mutex);
    qDebug() << "~mercurius";
    if (!device)
        return;
    const CameraSdk &sdk = camera_sdk();
    if (sdk.close_device(device) != 0)
        fail(kOperate, kOperate);
    device = nullptr;
    frame_since_open = false;
    if (sdk.close_lib() != 0)
        fail(kOperate, kOperate);
}

void Mercurius::start()
{
    std::lock_guard<std::mutex> lock(camera_mutex);
    qDebug() << "start";
}

void Mercurius::stop()
{
    std::lock_guard<std::mutex> lock(camera_mutex);
    qDebug() << "stop";
}

void Mercurius::OnFrameCallbackFun(GX_FRAME_CALLBACK_PARAM *frame)
{
    const FrameVerdict verdict = check_frame(frame);
    if (verdict == FrameVerdict::FailedToGrab) {
        if (error_sink)
            error_sink(QStringLiteral("failed to grab;"));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(frame_mutex);
        if (verdict == FrameVerdict::InvalidBuffer) {
            qCritical() << "wtf, invalid buffer";
            return;
        }
        if (verdict == FrameVerdict::InvalidBufferSize) {
            qCritical() << "wtf, invalid buffer size";
            return;
        }
        std::memcpy(frame_buffer, frame->image, size_t(frame->size));
        // Rows are packed: the row length is the frame's width, whatever its alignment.
        frame_image = QImage(frame_buffer, frame->width, frame->height, frame->width, QImage::Format_Indexed8);
    }
    if (!frame_since_open.exchange(true) && first_frame_sink)
        first_frame_sink();
}
