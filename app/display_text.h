#pragma once
// Texts from outside the program (names, service answers) shown in a log line or a message.
#include <QString>

// text on one line and read as it is stored: control, line separator and format characters
// (such as a right-to-left override) and lone surrogates as \n, \r, \t, \xNN or \uNNNN, a
// backslash doubled. For plain-text displays.
QString one_line_text(const QString &text);

// one_line_text with <, > and & as HTML entities as well, for the log.
QString escaped_text(const QString &text);

// A control character, or a line or paragraph separator that a viewer may break a line at.
bool is_control_char(QChar c);

// A character that is not shown but changes how the text around it is shown (U+202E, U+200B,
// U+FEFF and the like).
bool is_format_char(QChar c);

// Index of the first surrogate in text that is not part of a pair, or -1.
int lone_surrogate_at(const QString &text);
