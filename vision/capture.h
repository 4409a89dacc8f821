#pragma once
#include <QQuickImageProvider>

// Published to the operator screen as the image provider "capture". There is no camera
// acquisition yet, so it holds no frame and gives the screen no image.
class Capture : public QQuickImageProvider
{
public:
    Capture();
};
