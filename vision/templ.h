#pragma once
#include <QQuickImageProvider>

// Serves the vision template to the operator screen ("image://templ/...").
class Templ : public QQuickImageProvider
{
public:
    Templ();
    ~Templ() override;
    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;
};
