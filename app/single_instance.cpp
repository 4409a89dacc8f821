#include "app/single_instance.h"

SingleInstance::SingleInstance(const QString &key) : key(key), memory(key) {}

bool SingleInstance::acquire()
{
    // A segment left behind by a crashed run has no one attached: attaching and detaching
    // removes it. A live instance stays attached, so its segment survives this.
    {
        QSharedMemory stale(key);
        if (stale.attach())
            stale.detach();
    }
    return memory.create(1, QSharedMemory::ReadWrite);
}
