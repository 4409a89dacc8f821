#pragma once
#include <QObject>

class QxPlc : public QObject
{
    Q_OBJECT
public:
    explicit QxPlc(QObject *parent = nullptr);
    void init();
};
