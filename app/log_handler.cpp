#include "app/log_handler.h"

#include <QFileInfo>
#include <QTime>

namespace {
// How long a fatal message waits for its line to be written before the process ends.
constexpr int kFatalWaitMs = 10000;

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

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    log_write(format_log_line(type, context, msg, QTime::currentTime()), type == QtFatalMsg ? kFatalWaitMs : 0);
}
