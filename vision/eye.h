#pragma once
// The camera controller. Acquisition arrives with the camera work; for now it only takes
// its place in start-up.
#include <QObject>
#include <QString>

class Eye : public QObject
{
    Q_OBJECT
public:
    explicit Eye(QObject *parent = nullptr);

    void setup();

signals:
    void errorFound(QString text);
};
