/*
 * Turns a severity into the screen's word for it; a value outside the enum gives "error" too.
 */
#include "app/raise_message.h"

QString severity_name(Severity severity)
{
    switch (severity) {
    case Severity::Info: return QStringLiteral("info");
    case Severity::Warning: return QStringLiteral("warning");
    case Severity::Error: break;
    }
    return QStringLiteral("error");
}
