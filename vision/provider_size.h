#pragma once
#include <QPixmap>
#include <QSize>

// Requests larger than this in either dimension are refused like empty ones.
constexpr int kMaxProvidedSide = 8192;

// The picture scaled to exactly the requested size (aspect ignored, nearest pixel); an empty or
// oversized request gives an empty pixmap. *size (when given) is set to the result's size.
QPixmap provide_scaled(const QPixmap &picture, QSize *size, const QSize &requested);
// Whether a request can be served at all (so a provider need not build its picture).
bool servable(const QSize &requested);
