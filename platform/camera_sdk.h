#pragma once
// The camera maker's SDK as the camera driver uses it: one entry per ordinal the driver imports,
// written from what the driver needs of each call. Every call returns a status, 0 = success.
// On Linux a simulated camera serves the table (platform/sim_camera.h).
#include <cstdint>

// The frame record handed to the frame callback; the driver reads these five fields.
struct GX_FRAME_CALLBACK_PARAM
{
    int32_t status = 0;              // 0 = a complete frame
    const void *image = nullptr;     // the pixel bytes, one byte per pixel, rows packed
    int32_t size = 0;                // bytes at image
    int32_t width = 0;               // pixels
    int32_t height = 0;              // pixels
};

using CameraHandle = void *;
using FrameCallback = void (*)(GX_FRAME_CALLBACK_PARAM *frame);

// What the open call is told: which camera ("1" = the first) and two modes.
struct CameraOpenParam
{
    const char *content;
    int32_t mode;
    int32_t access;
};

struct CameraSdk
{
    int32_t (*init_lib)();                                                        // 100
    int32_t (*close_lib)();                                                       // 101
    int32_t (*update_device_list)(uint32_t *count, uint32_t timeout);             // 200
    int32_t (*get_all_device_base_info)(void *buffer, uint32_t *size);            // 201
    int32_t (*open_device)(const CameraOpenParam *param, CameraHandle *handle);   // 301
    int32_t (*close_device)(CameraHandle handle);                                 // 302
    int32_t (*get_int)(CameraHandle handle, uint32_t feature, int64_t *value);    // 404
    int32_t (*set_int)(CameraHandle handle, uint32_t feature, int64_t value);     // 405
    int32_t (*get_enum)(CameraHandle handle, uint32_t feature, int64_t *value);   // 411
    int32_t (*send_command)(CameraHandle handle, uint32_t command);               // 421
    int32_t (*register_capture_callback)(CameraHandle handle, void *user, FrameCallback cb); // 500
};

// Bytes of device information per camera that ordinal 201 fills.
constexpr uint32_t kCameraInfoBytes = 672;

// Feature and command identifiers the driver uses.
namespace camera_feature {
constexpr uint32_t kUnused1 = 0x30000BB8;       // read once after opening, not used
constexpr uint32_t kUnused2 = 0x30000BBD;       // read once after opening, not used
constexpr uint32_t kReady = 0x100007D0;         // > 0 when the camera is ready
constexpr uint32_t kMaxWidth = 0x100003E8;
constexpr uint32_t kMaxHeight = 0x100003E9;
constexpr uint32_t kOffsetX = 0x100003EC;
constexpr uint32_t kOffsetY = 0x100003ED;
constexpr uint32_t kWidth = 0x100003EE;
constexpr uint32_t kHeight = 0x100003EF;
constexpr uint32_t kStartAcquisition = 0x70000BB9;
}

// The table the driver calls through.
const CameraSdk &camera_sdk();
