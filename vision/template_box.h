#pragma once
// The template box: the centred rectangle of a frame from which a template is cut and which
// the capture view outlines.
#include <QRect>
#include <QSize>

// x = trunc((W - width) / 2), y likewise, size trunc(width) x trunc(height). A size that is not
// finite counts as 0 (an empty box); sizes far beyond any frame are clamped first, so that no
// conversion to int is undefined.
QRect template_box(const QSize &frame, double width, double height);
