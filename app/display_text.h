#pragma once
// Texts from outside the program (names, service answers) shown in a log line or a message.
#include <QString>

// text with nothing that could break a log line or be taken as markup: control and line
// separator characters as \n, \r, \t, \xNN or \uNNNN, a backslash doubled, and <, > and & as
// HTML entities.
QString escaped_text(const QString &text);

// A control character, or a line or paragraph separator that a viewer may break a line at.
bool is_control_char(QChar c);
