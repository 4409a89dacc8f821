/*
 * Replaces a file by way of a temporary one in the same folder. The steps run in a fixed order:
 * write, sync, close, rename. The first failure fills the reason, which makes the later steps skip
 * themselves, and the temporary file is then removed with the target untouched.
 */
#include "app/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {
// A new file beside `path`, of a name no other file has, as a save's own (permissions as the
// process's mask leaves them); -1 and errno when none can be made.
int new_file_beside(const QByteArray &path, QByteArray &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        // O_EXCL makes the open fail if the name exists, so no other file is overwritten. Only
        // that failure earns another random name; any other error returns at once.
        name = path + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}
}

QString write_file_whole(const QString &path, const QByteArray &bytes)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("the folder %1 could not be made").arg(QDir::toNativeSeparators(folder));
    const QByteArray target = QFile::encodeName(path);
    QByteArray name;
    const int fd = new_file_beside(target, name);
    if (fd < 0) {
        const int error = errno;
        return QStringLiteral("no new file can be made in %1 (%2)").arg(QDir::toNativeSeparators(folder), qt_error_string(error));
    }
    QString why;
    qint64 done = 0;
    while (why.isEmpty() && done < bytes.size()) {
        // A short write continues where it stopped: if 1000 of 4096 bytes were taken, the next
        // call writes 3096 from offset 1000. Empty content skips the loop and yields an empty
        // file.
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
        const int error = errno;
        if (n > 0)
            done += n;
        else if (n < 0 && error == EINTR)
            continue;
        else
            why = QStringLiteral("the disk took only %1 of the %2 bytes of %3 (%4)")
                      .arg(done).arg(bytes.size())
                      .arg(shown, n < 0 ? qt_error_string(error) : QStringLiteral("it took no more"));
    }
    if (why.isEmpty() && ::fsync(fd) != 0) {
        const int error = errno;
        why = QStringLiteral("%1 could not be synced to the disk (%2)").arg(shown, qt_error_string(error));
    }
    // Closes after an earlier failure too, so the descriptor does not leak, but the first reason
    // is kept.
    if (::close(fd) != 0 && why.isEmpty()) {
        const int error = errno;
        why = QStringLiteral("%1 could not be written (%2)").arg(shown, qt_error_string(error));
    }
    // Being in the same folder keeps both names on one file system, which rename() needs to swap
    // them in one step.
    if (why.isEmpty() && ::rename(name.constData(), target.constData()) != 0) {
        const int error = errno;
        why = QStringLiteral("%1 could not be put in its place (%2)").arg(shown, qt_error_string(error));
    }
    if (!why.isEmpty())
        ::unlink(name.constData());
    return why;
}
