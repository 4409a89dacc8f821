#pragma once
// The daily log: one Qt message handler for every thread's messages. The thread that logs only
// makes its line and hands it to the log's writer (app/log_writer.h), which alone writes the file.
#include "app/log_writer.h"

#include <QString>
#include <QtGlobal>

class QTime;

// One log line without its line feed: "time level, file, line, category -> message".
QString format_log_line(QtMsgType type, const QMessageLogContext &context, const QString &msg,
                        const QTime &time);

// A fatal message waits until its line is written (within a bound): the process ends after it.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

// The log's filter unless the global settings name another (CONF/log_filter): no Debug lines, so
// what the operator must be able to read later is logged at Info or above.
inline const char *const default_log_filter = "*.debug=false";
