#pragma once
// The single-instance guard: a one-byte shared-memory segment held for the life of main.
#include <QSharedMemory>
#include <QString>

class SingleInstance
{
public:
    explicit SingleInstance(const QString &key);

    // False when another running instance holds the key.
    bool acquire();

private:
    QString key;
    QSharedMemory memory;
};
