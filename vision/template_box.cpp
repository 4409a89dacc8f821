#include "vision/template_box.h"

#include <algorithm>
#include <cmath>

namespace {
// Far beyond the largest frame (4 MiB in one row), well inside int.
constexpr double kLimit = double(1 << 24);

double tame(double v)
{
    return std::isfinite(v) ? std::clamp(v, -kLimit, kLimit) : 0.0;
}
}

QRect template_box(const QSize &frame, double width, double height)
{
    const double w = tame(width), h = tame(height);
    return QRect(int(std::trunc((frame.width() - w) * 0.5)), int(std::trunc((frame.height() - h) * 0.5)),
                 int(std::trunc(w)), int(std::trunc(h)));
}
