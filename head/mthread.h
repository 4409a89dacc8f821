#pragma once
// A worker's home thread: it only runs an event loop.
#include <QThread>

class MThread : public QThread
{
    Q_OBJECT
public:
    ~MThread() override;

protected:
    void run() override;
};
