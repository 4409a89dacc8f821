#pragma once
// A profile name names the folder of the profile's settings file: it must stay inside the
// settings folder and be a folder name on every system the program runs on.
#include <QString>

// Why name cannot be a profile name ("a profile name must not ..."); empty when it can.
QString profile_name_refusal(const QString &name);

// The text shown for a refused name in a plain-text list: the name on one line, as typed.
QString profile_name_refusal_text(const QString &name);

// The same for the log, the name's markup escaped as well.
QString profile_name_refusal_log(const QString &name);
