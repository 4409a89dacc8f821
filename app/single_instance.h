#pragma once
// The single-instance guard: an exclusive lock on a key file held for the life of main.
//
// The key file lies in the data folder, the folder whose settings a second instance would
// overwrite, and so it does not move with TMPDIR. The kernel drops the lock when the process
// ends, however it ends: a file left by a killed instance locks nobody out, and a removed one
// is made again.
#include <QString>

class SingleInstance
{
public:
    // key names the file below folder: "vantora-kr71/mem" is folder/vantora-kr71/mem.lock.
    SingleInstance(const QString &key, const QString &folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    enum class Outcome {
        Held,          // this instance holds the key
        HeldElsewhere, // another running instance holds it
        Unusable,      // the key file cannot be used; problem() says why
    };
    Outcome acquire();

    // Why the guard could not be used, as a line for the log.
    QString problem() const { return why; }

private:
    Outcome unusable(const QString &cause);

    QString path;
    QString why;
    int fd = -1;
};
