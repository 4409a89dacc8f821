/*
 * Holds the picture state shared between the camera's callback thread and its readers, and judges
 * each camera record before its pixels may be copied in.
 */
#include "vision/frame.h"

namespace {
QImage startup_image()
{
    QImage image(512, 512, QImage::Format_Indexed8);
    image.fill(0);   // a reader before the first frame sees black, never stale memory
    return image;
}
}

uint8_t frame_buffer[kFrameBufferBytes];
QImage frame_image = startup_image();
std::mutex frame_mutex;
std::mutex camera_mutex;
std::function<void(const QString &)> error_sink;
std::atomic<bool> frame_since_open{false};
std::function<void()> first_frame_sink;

FrameVerdict check_frame(const GX_FRAME_CALLBACK_PARAM *frame)
{
    // The null test must come first, as the later ones read through the pointer.
    if (!frame || frame->status != 0)
        return FrameVerdict::FailedToGrab;
    if (!frame->image || frame->width <= 0 || frame->height <= 0
        || int64_t(frame->size) != int64_t(frame->width) * int64_t(frame->height))
        return FrameVerdict::InvalidBuffer;
    // A 2048 x 2048 frame is 4194304 bytes and just fits.
    if (int64_t(frame->size) > kFrameBufferBytes)
        return FrameVerdict::InvalidBufferSize;
    return FrameVerdict::Accept;
}
