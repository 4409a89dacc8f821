#pragma once
// A register value as the settings keep it: signed decimal text. Pure functions.
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace value_text {
// The numbers a word's text may hold: the word as the program keeps and saves it, signed. Unsigned
// text above 32767 is no such number: the program never saved one, and taken it would show and
// be saved as another number than the file's.
constexpr qint16 lowest = -32768;
constexpr qint16 highest = 32767;

// What a file holds that no word can take, as it is said: `<file> holds values no register can
// take as its number: DD12011 "2,277", DD12012 "12ab"` ("a value" for one); `keys` and `texts`
// pair up.
QString unheld(const QString &file, const QStringList &keys, const QStringList &texts);
// Said once after one or more of those: the numbers a word can take.
QString range_clause();
}

// Base-10 text to a register value: a whole number from -32768 to 32767 (blanks around it and a
// sign allowed); nothing for any other text.
std::optional<qint16> value_from_text(const QString &text);

// The text a value is saved as ("-1", "4660").
QString text_from_value(qint16 v);
