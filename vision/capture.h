#pragma once
#include <QQuickImageProvider>

// Serves the last camera frame with the template box and a centre cross drawn over it
// ("image://capture/...").
class Capture : public QQuickImageProvider
{
public:
    Capture();
    ~Capture() override;
    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;
};
