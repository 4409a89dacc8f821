#pragma once
#include <QQuickImageProvider>

// Serves the last camera frame to the operator screen.
class Capture : public QQuickImageProvider
{
public:
    Capture();
};
