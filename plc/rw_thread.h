#pragma once
// The link thread: nothing but an event loop for the Plc that lives on it.
#include <QThread>

class RwThread : public QThread
{
    Q_OBJECT
public:
    explicit RwThread(QObject *parent = nullptr);
    ~RwThread() override;

protected:
    void run() override;
};
