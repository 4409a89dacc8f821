#pragma once
// A number read from a settings file, checked where it is read: a text that is no whole number
// in its range is said, in the log and the message list, with the file, the key and the text and
// what is done instead, and gives nothing. Said once for each file, key and text in a run (again
// after the key held a number).
#include <QString>
#include <QtGlobal>
#include <optional>

// `key` as the file names it ("CONF/machine_port"); `instead` ends the saying ("1000 is used
// instead").
std::optional<qlonglong> settings_number(const QString &path, const QString &key, const QString &text,
                                         qlonglong low, qlonglong high, const QString &instead);

// The same for a configuration number of the global file's group "CONF" (its default written
// there when it holds none): its default when refused.
int conf_number(const QString &key, int def, qlonglong low, qlonglong high);
