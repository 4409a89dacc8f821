#include "app/log_handler.h"

#include "app/disk_after.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTime>
#include <cstdio>

QTextStream logStream;
QMutex logMutex;

namespace {
bool lossReported = false; // under logMutex

// Said once on standard error (the log itself cannot say it): a full disk, a file that did
// not open. Called under logMutex.
void report_lost_lines(const QIODevice *device)
{
    if (lossReported)
        return;
    lossReported = true;
    const auto *file = qobject_cast<const QFileDevice *>(device);
    const QString text = QStringLiteral("Log lines are lost: the log file \"%1\" cannot be written (%2).\n")
                             .arg(file ? file->fileName() : QString(), device->errorString());
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

QString level_word(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("Debug");
    case QtWarningMsg: return QStringLiteral("Warning");
    case QtCriticalMsg: return QStringLiteral("Critical");
    case QtFatalMsg: return QStringLiteral("Fatal");
    case QtInfoMsg: return QStringLiteral("Info");
    }
    return QString();
}
}

QString format_log_line(QtMsgType type, const QMessageLogContext &context, const QString &msg,
                        const QTime &time)
{
    const QString category = context.category ? QString::fromUtf8(context.category) : QString();
    const QString file = context.file ? QFileInfo(QString::fromUtf8(context.file)).fileName() : QString();
    // The multi-argument arg() fills all placeholders in one pass, so a "%1" in the
    // message or the file name is written as it is.
    return QStringLiteral("%1 %2, %3, %4, %5 -> %6")
        .arg(time.toString(QStringLiteral("hh:mm:ss.zzz")), level_word(type), file,
             QString::number(context.line), category, msg);
}

namespace {
void write_line(const QString &line)
{
    QMutexLocker lock(&logMutex);
    QIODevice *device = logStream.device();
    if (!device)
        return;
    if (!device->isOpen()) {
        report_lost_lines(device);
        return;
    }
    logStream << line << '\n';
    logStream.flush();
    if (logStream.status() != QTextStream::Ok) {
        report_lost_lines(device);
        logStream.resetStatus();
    }
}
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    const QString line = format_log_line(type, context, msg, QTime::currentTime());
    // On the lane of what stops the machine the line is written once its frame is out, with the
    // time it was made. A fatal one is written now: the process ends after it.
    if (type != QtFatalMsg && DiskAfterFrame::defer([line] { write_line(line); }))
        return;
    write_line(line);
}

void log_attach(QIODevice *device)
{
    QMutexLocker lock(&logMutex);
    logStream.setDevice(device);
    lossReported = false;
}

void log_detach()
{
    QMutexLocker lock(&logMutex);
    logStream.flush();
    logStream.setDevice(nullptr);
}
