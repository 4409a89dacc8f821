#pragma once
// What the simulated camera shows: the scene (sensor, sockets, noise, failures) and the
// rendering of one frame of it.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim_camera {

struct Point
{
    int x;
    int y;
};

// Injected statuses: key = ordinal, or ordinal * 2^32 + feature.
using FailMap = std::map<uint64_t, int32_t>;

enum class FrameKind { Good, BadStatus, BadSize, Oversize, OddWidth };

struct Scene
{
    int64_t maxWidth = 1280;
    int64_t maxHeight = 1024;
    uint32_t cameras = 1;
    int64_t ready = 1;
    double fps = 10.0;
    int noise = 2;
    Point head{0, 0};             // counts, when no PLC is named
    std::vector<Point> sockets;   // counts, A1/S1 .. B2/S4
    std::vector<FailMap> fails;   // the n-th for the n-th library initialisation, the last repeating
    FrameKind frames = FrameKind::Good;
};

Scene default_scene();
// Parses a scene; fields missing keep their defaults. A text that is no scene gives the
// defaults and an error text.
Scene parse_scene(const QByteArray &json, QString *error);
uint64_t fail_key(int ordinal, uint32_t feature);

struct Roi
{
    int64_t offsetX;
    int64_t offsetY;
    int64_t width;
    int64_t height;
};

// Renders the region of the sensor into out (width x height bytes, rows packed) with the
// head at head (counts). seed varies the noise from frame to frame.
void render(const Scene &scene, const Roi &roi, Point head, uint32_t seed, uint8_t *out);

}
