/*
 * Takes a non-blocking flock on the key file and keeps the descriptor open as long as the object
 * lives, since closing it gives up the lock.
 */
#include "app/single_instance.h"

#include "app/own_files.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstance::SingleInstance(const QString &key, const QString &folder)
    : path(QDir(folder).absoluteFilePath(key + QLatin1String(own_files::lockSuffix)))
{
}

SingleInstance::~SingleInstance()
{
    if (fd >= 0)
        ::close(fd);
}

SingleInstance::Outcome SingleInstance::unusable(const QString &cause)
{
    why = QStringLiteral("The single-instance guard %1 cannot be used (%2): starting without it.").arg(path, cause);
    return Outcome::Unusable;
}

SingleInstance::Outcome SingleInstance::acquire()
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return unusable(QStringLiteral("its folder cannot be made"));
    // O_CLOEXEC keeps the descriptor out of programs this process executes; an inherited copy
    // would hold the lock after the process had ended.
    fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return unusable(QString::fromLocal8Bit(std::strerror(errno)));
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Outcome::Held;
    // Saved first, as close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    // Keeps the destructor from closing a number that may since belong to another file.
    fd = -1;
    if (error == EWOULDBLOCK)
        return Outcome::HeldElsewhere;
    return unusable(QString::fromLocal8Bit(std::strerror(error)));
}
