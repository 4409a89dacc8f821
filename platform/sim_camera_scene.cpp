/*
 * Reads a scene from JSON, or supplies the default one, and draws the part of it that a sensor
 * region shows as 8-bit grey. Positions are in PLC counts and are halved to pixels; background and
 * sockets are shifted by the same head position, so they move together. The noise follows from the
 * seed, so equal arguments give equal pictures.
 */
#include "platform/sim_camera_scene.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstring>

namespace sim_camera {

namespace {
constexpr int kSocketSize = 72;

// Rounds down for negatives too: -3 gives -2, where plain division gives -1. Rounding toward zero
// would put -1, 0 and 1 on the same pixel and make motion uneven there.
int floor_div2(int64_t v)
{
    return int(v >= 0 ? v / 2 : -((-v + 1) / 2));
}

uint32_t hash2(int32_t a, int32_t b)
{
    uint32_t h = uint32_t(a) * 0x9E3779B1u ^ (uint32_t(b) + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// The socket as the camera sees it: dark body, bright cavity outline, a grid of pads and a
// pin-1 mark in one corner, so that it has one orientation only.
uint8_t socket_pixel(int a, int b)
{
    const int da = a - 7, db = b - 7;
    if (da * da + db * db <= 16)
        return 250;                                   // pin-1 mark
    const bool inOutline = a >= 12 && a < 60 && b >= 12 && b < 60;
    const bool inInner = a >= 15 && a < 57 && b >= 15 && b < 57;
    if (inOutline && !inInner)
        return 215;                                   // cavity outline
    if (inInner) {
        // Pads are 5 pixels wide, starting at 19, 28, 37 and 46 on each axis, so 16 in all. The
        // lower limits matter because below 19 the remainder is negative and would pass the test
        // against 5.
        const int pa = (a - 19) % 9, pb = (b - 19) % 9;
        if (a >= 19 && b >= 19 && a < 55 && b < 55 && pa < 5 && pb < 5)
            return 165;                               // pads
        return 70;                                    // cavity floor
    }
    return 35;                                        // body
}

FrameKind frame_kind(const QString &text, QString *error)
{
    if (text == QLatin1String("good"))
        return FrameKind::Good;
    if (text == QLatin1String("bad_status"))
        return FrameKind::BadStatus;
    if (text == QLatin1String("bad_size"))
        return FrameKind::BadSize;
    if (text == QLatin1String("oversize"))
        return FrameKind::Oversize;
    if (text == QLatin1String("odd_width"))
        return FrameKind::OddWidth;
    *error = QStringLiteral("unknown frames kind: ") + text;
    return FrameKind::Good;
}

bool parse_fail_map(const QJsonObject &o, FailMap &out, QString *error)
{
    // Keys are "405" or "405:0x100003EE", the feature in hex with or without 0x. After a bad entry
    // out still holds the earlier ones, so the caller must discard it.
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char(':'));
        bool okOrdinal = false, okFeature = true;
        const int ordinal = parts.value(0).toInt(&okOrdinal);
        uint32_t feature = 0;
        if (parts.size() == 2) {
            QString hex = parts[1];
            if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
                hex = hex.mid(2);
            feature = hex.toUInt(&okFeature, 16);
        }
        if (!okOrdinal || !okFeature || parts.size() > 2 || !it.value().isDouble()) {
            *error = QStringLiteral("bad fail entry: ") + it.key();
            return false;
        }
        out[parts.size() == 2 ? fail_key(ordinal, feature) : uint64_t(ordinal)] = it.value().toInt();
    }
    return true;
}

Point point(const QJsonValue &v, Point def)
{
    const QJsonArray a = v.toArray();
    if (a.size() != 2)
        return def;
    return {a[0].toInt(), a[1].toInt()};
}
}

Scene default_scene()
{
    Scene s;
    for (int site = 0; site < 4; ++site)
        for (int k = 0; k < 4; ++k)
            s.sockets.push_back({4000 + 2000 * k, 3000 + 4000 * site});
    return s;
}

uint64_t fail_key(int ordinal, uint32_t feature)
{
    // The ordinal fills the upper half: 405 with feature 0x100003EE gives 0x195100003EE.
    return (uint64_t(uint32_t(ordinal)) << 32) | feature;
}

Scene parse_scene(const QByteArray &json, QString *error)
{
    Scene s = default_scene();
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (!doc.isObject()) {
        *error = pe.error != QJsonParseError::NoError ? pe.errorString() : QStringLiteral("not a JSON object");
        return s;
    }
    const QJsonObject o = doc.object();
    s.maxWidth = o.value(QStringLiteral("max_width")).toInt(int(s.maxWidth));
    s.maxHeight = o.value(QStringLiteral("max_height")).toInt(int(s.maxHeight));
    s.cameras = uint32_t(o.value(QStringLiteral("cameras")).toDouble(s.cameras));
    s.ready = o.value(QStringLiteral("ready")).toInt(int(s.ready));
    // The lower limit keeps the frame period finite, at most 2 seconds.
    s.fps = std::max(0.5, o.value(QStringLiteral("fps")).toDouble(s.fps));
    // render() takes a remainder by 2 * noise + 1, which must stay at least 1.
    s.noise = std::max(0, o.value(QStringLiteral("noise")).toInt(s.noise));
    s.head = point(o.value(QStringLiteral("head")), s.head);
    // A list that is present but empty means no sockets; a missing one keeps the default 16.
    if (o.contains(QStringLiteral("sockets"))) {
        s.sockets.clear();
        for (const QJsonValue &v : o.value(QStringLiteral("sockets")).toArray())
            s.sockets.push_back(point(v, {0, 0}));
    }
    const QJsonValue fail = o.value(QStringLiteral("fail"));
    // A single object counts as a list of one and so applies to every library initialisation.
    const QJsonArray fails = fail.isArray() ? fail.toArray() : fail.isUndefined() ? QJsonArray{} : QJsonArray{fail};
    for (const QJsonValue &v : fails) {
        FailMap m;
        // One bad entry discards the whole scene, whereas an unknown frames kind below keeps the
        // rest.
        if (!v.isObject() || !parse_fail_map(v.toObject(), m, error))
            return default_scene();
        s.fails.push_back(m);
    }
    if (o.contains(QStringLiteral("frames")))
        s.frames = frame_kind(o.value(QStringLiteral("frames")).toString(), error);
    return s;
}

void render(const Scene &scene, const Roi &roi, Point head, uint32_t seed, uint8_t *out)
{
    const int64_t cx = scene.maxWidth / 2, cy = scene.maxHeight / 2;
    const int hx = floor_div2(head.x), hy = floor_div2(head.y);
    uint32_t rnd = seed * 2654435761u + 1;
    const int span = 2 * scene.noise + 1;
    // Background: 8 x 8 blocks of grey fixed to the machine, so it moves with the head.
    for (int64_t j = 0; j < roi.height; ++j) {
        uint8_t *row = out + j * roi.width;
        const int mv = int(hy + cy - (roi.offsetY + j));
        for (int64_t i = 0; i < roi.width; ++i) {
            const int mu = int(hx + cx - (roi.offsetX + i));
            // The hash adds 0 to 40 to a base of 100, so greys run from 100 to 140 before noise.
            // The shift by 3 rounds down, so blocks stay 8 wide across zero.
            int v = 120 + int(hash2(mu >> 3, mv >> 3) % 41) - 20;
            rnd ^= rnd << 13;
            rnd ^= rnd >> 17;
            rnd ^= rnd << 5;
            v += int(rnd % uint32_t(span)) - scene.noise;
            row[i] = uint8_t(std::clamp(v, 0, 255));
        }
    }
    for (const Point &s : scene.sockets) {
        // A socket under the head lands in the sensor's centre: with width 1280, region offset 0
        // and both at x 4000, left is 640 + 2000 - 2000 - 36 = 604, covering 604 to 675. Moving
        // the head to 4100 shifts it 50 pixels right.
        const int64_t left = cx + hx - floor_div2(s.x) - kSocketSize / 2 - roi.offsetX;
        const int64_t top = cy + hy - floor_div2(s.y) - kSocketSize / 2 - roi.offsetY;
        for (int b = 0; b < kSocketSize; ++b) {
            const int64_t j = top + b;
            // Rows and columns outside the region are skipped, so a socket at the edge is cut off
            // instead of running into the next row.
            if (j < 0 || j >= roi.height)
                continue;
            for (int a = 0; a < kSocketSize; ++a) {
                const int64_t i = left + a;
                if (i >= 0 && i < roi.width)
                    out[j * roi.width + i] = socket_pixel(a, b);
            }
        }
    }
}

}
