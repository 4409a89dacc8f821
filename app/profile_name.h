#pragma once
// A profile name names the folder of the profile's settings file: it must stay inside the
// settings folder and be a folder name on every system the program runs on.
#include <QString>

// Why name cannot be a profile name ("a profile name must not ..."); empty when it can.
QString profile_name_refusal(const QString &name);

// The text shown and logged for a refused name, the name escaped.
QString profile_name_refusal_text(const QString &name);
