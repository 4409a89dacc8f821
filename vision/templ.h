#pragma once
#include <QQuickImageProvider>

// Published to the operator screen as the image provider "templ". It holds no template image
// yet, so it gives the screen no image.
class Templ : public QQuickImageProvider
{
public:
    Templ();
    ~Templ() override;
};
