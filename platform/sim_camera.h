#pragma once
// A simulated camera serving the SDK table on Linux. It renders the simulated machine: sockets
// seen at an offset that depends on where the head stands, 2 PLC counts per pixel, x right and
// y down (see sim/README.md). The head's position comes from the PLC simulator's control socket
// named by KR71_CAMERA_PLC, else from the scene. A JSON scene named by KR71_CAMERA_SCENE (re-read
// at every library initialisation) sets the sensor, the sockets, noise, frame rate and injected
// failures. Tests steer it in-process through the functions below.
#include "platform/camera_sdk.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace sim_camera {

// One SDK call as the camera saw it: ordinal, feature (or command) and value written.
struct Call
{
    int ordinal;
    uint32_t feature;
    int64_t value;
};

const CameraSdk &table();

// A scene given as JSON text; used by the next library initialisations in place of the file.
// An empty text goes back to the file.
void set_scene(const QByteArray &json);
// Closes the camera (joining its frame thread), forgets the journal, the scene override and
// the injected records.
void reset();
std::vector<Call> journal();
void clear_journal();
// Holds the frame thread between frames (true), returning once no frame is on its way to the
// callback, or lets it go on (false).
void pause_frames(bool paused);
// Calls the registered frame callback with this record (may be null) on the calling thread;
// false when no callback is registered.
bool inject(GX_FRAME_CALLBACK_PARAM *record);
// Frames handed to the callback by the frame thread since the library was last initialised.
uint64_t frames_delivered();
// The head position (counts) that the last delivered frame shows: a position query to the PLC
// simulator that fails keeps an older one.
void last_frame_head(int *x, int *y);
// Whether the frame thread runs.
bool delivering();

}
