#pragma once
// The settings store: the global INI file and the current profile's INI file.
// Every call names its file anew, so a profile switch redirects the very next call. A call
// never waits for the disk: what is set is read back at once, and written by the writer after
// the frames of the action that set it (app/settings_image.h, app/disk_after.h).
#include <QString>
#include <QStringList>
#include <map>

QString settings_folder();
QString global_settings_path();
QString profile_settings_path();

QString db_get(const QString &group, const QString &key, const QString &def);
void db_set(const QString &group, const QString &key, const QString &value);
QString db_get_g(const QString &group, const QString &key, const QString &def);
void db_set_g(const QString &group, const QString &key, const QString &value);
// What the profile file, or the global file, holds under the key; `def` when it holds nothing.
// Unlike db_get and db_get_g they write no default, to either file.
QString db_peek(const QString &group, const QString &key, const QString &def);
QString db_peek_g(const QString &group, const QString &key, const QString &def);
QStringList db_get_keys(const QString &group);
// Every key of the group, a key holding '/' too (the file keeps it as a sub-group, which
// db_get_keys does not list).
QStringList db_get_all_keys(const QString &group);
void db_remove(const QString &group, const QString &key);

// Whether the file keeps key as it is: it drops an empty key, and reads a key with a leading
// or trailing '/' or with "//" back without them ("/a" as "a", "a//b" as "a/b").
bool settings_keeps_key(const QString &key);

// Many keys of one group of the profile file in one change: written in one sync.
void db_set_many(const QString &group, const std::map<QString, QString> &values);
void db_remove_many(const QString &group, const QStringList &keys);
