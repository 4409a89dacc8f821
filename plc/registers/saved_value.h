#pragma once
// A register's saved value: group "PLC", key = the register's name, signed decimal text,
// in the profile file or, for the few shared registers, in the global file.
#include "plc/registers/value_text.h"

struct RegisterDescriptor;

QString load_saved_text(const RegisterDescriptor &d);
void save_value(const RegisterDescriptor &d, qint16 v);
