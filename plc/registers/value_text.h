#pragma once
// A register value as the settings keep it: signed decimal text. Pure functions.
#include <QString>
#include <QtGlobal>
#include <optional>

namespace value_text {
// The numbers a word's text may hold: the word as the program keeps and saves it, signed. Unsigned
// text above 32767 is no such number: the program never saved one, and taken it would show and
// be saved as another number than the file's.
constexpr qint16 lowest = -32768;
constexpr qint16 highest = 32767;
}

// Base-10 text to a register value: a whole number from -32768 to 32767 (blanks around it and a
// sign allowed); nothing for any other text.
std::optional<qint16> value_from_text(const QString &text);

// The text a value is saved as ("-1", "4660").
QString text_from_value(qint16 v);
