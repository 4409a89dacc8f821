/*
 * Stateless arithmetic behind each pass of the calibration loop: a vision result becomes counts,
 * their length shows whether the head is getting closer, and a fraction of them is the next move.
 */
#include "head/calibration_math.h"

#include <cmath>

namespace {
constexpr double kCountsPerUnit = 25.0;
constexpr double kUnitsPerOffset = 0.08;

// One offset as counts; false when it is not finite or does not fit 16 bits.
bool to_counts(double offset, int *counts)
{
    const double c = std::trunc(offset * kCountsPerUnit * kUnitsPerOffset);
    // Checked before the cast, since converting an out-of-range double to int is undefined.
    if (!std::isfinite(c) || c < -32768.0 || c > 32767.0)
        return false;
    *counts = static_cast<int>(c);
    return true;
}
}

CalibrationMeasure calibration_measure(const QVariantList &r)
{
    CalibrationMeasure m;
    if (r.size() < 5)
        return m;
    const bool located = r.at(0).toBool() && r.at(4).toDouble() < 0.05;
    // A refused x skips y and leaves both counts 0, which would pass as settled, so usable must be
    // tested first.
    const bool fits = to_counts(r.at(1).toDouble(), &m.dx) && to_counts(r.at(2).toDouble(), &m.dy);
    m.usable = located && fits;
    return m;
}

int64_t calibration_distance(int dx, int dy)
{
    // At -32768 twice the sum is 2147483648, one more than a 32-bit int holds.
    const int64_t sum = int64_t(dx) * dx + int64_t(dy) * dy;
    return static_cast<int64_t>(std::sqrt(static_cast<double>(sum)));
}

short calibration_step(int d)
{
    // 3 counts give 1.2, so a step of 1; 2 counts give 0.8, so no move.
    return static_cast<short>(std::trunc(0.4 * d));
}
