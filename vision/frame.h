#pragma once
// The last camera frame, shared by the camera driver (writer) and Eye::snap (reader).
#include "platform/camera_sdk.h"

#include <QImage>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

constexpr int64_t kFrameBufferBytes = 4194304;

// The pixel bytes of the last accepted frame.
extern uint8_t frame_buffer[kFrameBufferBytes];
// 8-bit grey over frame_buffer (no copy of its own); 512 x 512 and zero-filled until the first frame.
extern QImage frame_image;
// Guards frame_buffer and frame_image together (a standard mutex, so that ThreadSanitizer
// sees it; Qt's own is invisible to it in Debian's build).
extern std::mutex frame_mutex;
// Held for the whole of each camera driver slot.
extern std::mutex camera_mutex;
// Set by the camera driver: logs and emits a failure text.
extern std::function<void(const QString &)> error_sink;
// Whether a frame has been accepted since the camera was last opened; the driver clears it
// when it opens or closes the camera, the frame callback sets it.
extern std::atomic<bool> frame_since_open;
// Set by the camera driver: called once, on the callback's thread, for the first frame
// accepted after the camera was opened.
extern std::function<void()> first_frame_sink;

enum class FrameVerdict { FailedToGrab, InvalidBuffer, InvalidBufferSize, Accept };

// What the frame callback makes of a record: no record or a bad status is a failed grab; a
// missing image, a width or height not above 0, or a size other than width x height (taken in
// 64 bits) is an invalid buffer; a size above the frame buffer is an invalid buffer size.
FrameVerdict check_frame(const GX_FRAME_CALLBACK_PARAM *frame);
