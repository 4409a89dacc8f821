#pragma once
// A message as the interface and the screen both need it: the plain text on errorFound, and the
// same text with its kind on messageRaised (its severity, whether the daily log has it already,
// and, when its maker knows them, the plain words that say what happened). Every object that has
// both signals raises its messages through this one routine.
#include <QObject>
#include <QString>

enum class Severity { Info, Warning, Error };

// The severity as the screen names it: "info", "warning" or "error".
QString severity_name(Severity severity);

// Whether the text has been logged where it was made.
enum class Logged { No, Yes };

template <class Source>
void raise_message(Source *source, const QString &text, Severity severity, Logged logged,
                   const QString &plain = QString())
{
    emit source->errorFound(text);
    emit source->messageRaised(text, severity_name(severity), logged == Logged::Yes, plain);
}
