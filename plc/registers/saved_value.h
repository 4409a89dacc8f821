#pragma once
// A register's saved value: group "PLC", key = the register's name, signed decimal text,
// in the profile file or, for the few shared registers, in the global file.
#include <QString>
#include <QtGlobal>

struct RegisterDescriptor;

// Base-10 text to a register value: text that is no 32-bit integer gives 0, and only the
// low 16 bits count (70000 gives 4464, 65535 gives -1).
qint16 value_from_text(const QString &text);

QString load_saved_text(const RegisterDescriptor &d);
void save_value(const RegisterDescriptor &d, qint16 v);
