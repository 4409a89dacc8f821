#include "vision/capture.h"

Capture::Capture() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}
