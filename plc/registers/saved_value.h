#pragma once
// A register's saved value: group "PLC", key = the register's name, signed decimal text,
// in the profile file or, for the few shared registers, in the global file.
#include "plc/registers/value_text.h"

struct RegisterDescriptor;

QString load_saved_text(const RegisterDescriptor &d);
// The same text as the load would read it (a profile key missing there is the global file's),
// with no default written to either file.
QString peek_saved_text(const RegisterDescriptor &d);
// Whether its file (the profile's, or the global one for a shared register) holds a value for
// it: none before the first load in a new profile.
bool saved_text_held(const RegisterDescriptor &d);
void save_value(const RegisterDescriptor &d, qint16 v);
