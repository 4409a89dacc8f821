#pragma once
// The head and job controller. Its workers and motion arrive with the head's own work;
// for now it only takes its place in start-up.
#include <QObject>

class QxHead : public QObject
{
    Q_OBJECT
public:
    explicit QxHead(QObject *parent = nullptr);

public slots:
    void init_workers();
};
