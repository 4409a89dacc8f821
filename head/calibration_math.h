#pragma once
// The numbers of one calibration measurement: the vision result turned into head counts, the
// distance between head and socket, and the 40 % correction step.
#include <QVariantList>
#include <cstdint>

struct CalibrationMeasure
{
    bool usable = false;   // a located socket with counts that fit the head's 16-bit positions
    int dx = 0;            // head error in counts, x right
    int dy = 0;            // head error in counts, y down
};

// The vision result list [result, x, y, angle, quality] as counts (25 counts a user unit, 0.08
// user units a unit of the offset, truncated). Usable when it has five entries, result is true,
// quality is strictly below 0.05 and both offsets are finite with counts in -32768..32767.
CalibrationMeasure calibration_measure(const QVariantList &r);
// The integer part of the length of (dx, dy), in 64 bits: both may be -32768.
int64_t calibration_distance(int dx, int dy);
// 40 % of an offset, truncated toward zero.
short calibration_step(int d);
// Whether an offset counts as settled (within 3 counts).
inline bool calibration_settled(int dx, int dy)
{
    return dx >= -3 && dx <= 3 && dy >= -3 && dy <= 3;
}
