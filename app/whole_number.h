#pragma once
// A whole number as a settings file holds it. Pure.
#include <QString>
#include <QtGlobal>
#include <optional>

// Plain base-10 text, blanks around it and one '+' or '-' before it allowed, within low to high;
// nothing for any other text: separators, fractions, exponents and other bases are not guessed at.
std::optional<qlonglong> whole_number(const QString &text, qlonglong low, qlonglong high);
