#pragma once
// A register's saved value: group "PLC", key = the register's name, signed decimal text,
// in the profile file or, for the few shared registers, in the global file.
#include "plc/registers/value_text.h"

struct RegisterDescriptor;

// The saved value as the load takes it (a profile key missing there is the global file's, and
// written into the profile); nothing when the text is no register's number, which is said with
// its file, key and text (app/settings_number.h).
std::optional<qint16> load_saved_value(const RegisterDescriptor &d);
// The same as the load would read it, with no default written to either file.
std::optional<qint16> peek_saved_value(const RegisterDescriptor &d);
// Where the value peek_saved_value() reads lies, and its text there: `file` empty when neither
// file holds one (it reads as 0).
struct SavedText
{
    QString file;
    QString text;
};
SavedText peek_saved_text(const RegisterDescriptor &d);
// Whether its file (the profile's, or the global one for a shared register) holds a value for
// it: none before the first load in a new profile.
bool saved_text_held(const RegisterDescriptor &d);
void save_value(const RegisterDescriptor &d, qint16 v);
// Puts back the text the file held (one that may be no number: a write that came to nothing
// leaves the file as it was).
void save_text(const RegisterDescriptor &d, const QString &text);
