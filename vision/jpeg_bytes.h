#pragma once
#include <QByteArray>
#include <QPixmap>

// The pixmap encoded in format ("jpg" or "JPEG"), default quality; empty when it does not encode.
QByteArray jpeg_bytes(const QPixmap &pixmap, const char *format);
