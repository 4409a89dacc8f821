#pragma once
#include <QQuickImageProvider>

// Serves the vision template to the operator screen.
class Templ : public QQuickImageProvider
{
public:
    Templ();
    ~Templ() override;
};
