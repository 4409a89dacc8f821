#pragma once
// The vision template and the vision-service client. For now it only takes its place in start-up.
#include <QObject>

class QxVision : public QObject
{
    Q_OBJECT
public:
    explicit QxVision(QObject *parent = nullptr);

public slots:
    void register_templ();
};
