#pragma once
// The daily log: one Qt message handler writing every thread's messages into one file.
#include <QMutex>
#include <QString>
#include <QTextStream>
#include <QtGlobal>

extern QTextStream logStream;
extern QMutex logMutex;

// One log line without its line feed: "time level, file, line, category -> message".
QString format_log_line(QtMsgType type, const QMessageLogContext &context, const QString &msg,
                        const QTime &time);

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

// Attach and detach the stream under logMutex, so no write ever meets a half-detached stream.
void log_attach(QIODevice *device);
void log_detach();
