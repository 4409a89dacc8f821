#pragma once
// A register value as the settings keep it: signed decimal text. Pure functions.
#include <QString>
#include <QtGlobal>

// Base-10 text to a register value: text that is no 32-bit integer gives 0, and only the
// low 16 bits count (70000 gives 4464, 65535 gives -1).
qint16 value_from_text(const QString &text);

// The text a value is saved as ("-1", "4660").
QString text_from_value(qint16 v);
