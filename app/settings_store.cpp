/*
 * Works out the paths of the global and the profile settings file and turns reads, writes and
 * removals by group and key into calls on the settings image. Reads with a default fall from the
 * profile file to the global one and then to the caller's default, storing what they found on the
 * way back. Writes become lists of Change handed over in one call.
 */
#include "app/settings_store.h"

#include "app/globals.h"
#include "app/own_files.h"
#include "app/qxmeat.h"
#include "app/settings_image.h"

#include <QDebug>

namespace {
const char *const kIni = own_files::settingsFile;
using settings_image::Change;
using settings_image::key_in;
}

QString settings_folder()
{
    return dirData.absoluteFilePath(QStringLiteral("vantora-kr71"));
}

QString global_settings_path()
{
    return QDir(settings_folder()).filePath(kIni);
}

QString profile_settings_path()
{
    // Needs the_meat to be set: it is dereferenced unchecked.
    return QDir(settings_folder()).filePath(the_meat->getMeat() + QLatin1Char('/') + kIni);
}

QString db_get_g(const QString &group, const QString &key, const QString &def)
{
    const QString path = global_settings_path();
    qDebug() << "settings: " << path;
    const QString full = key_in(group, key);
    std::optional<QString> value = settings_image::value(path, full);
    if (!value) {
        // So a read can queue a write: the next read finds the default stored, and another `def`
        // passed then has no effect.
        settings_image::change(path, {Change{full, def}});
        value = def;
    }
    qDebug() << key << " = " << *value;
    return *value;
}

QString db_get(const QString &group, const QString &key, const QString &def)
{
    const QString path = profile_settings_path();
    qDebug() << "settings: " << path;
    const QString full = key_in(group, key);
    std::optional<QString> value = settings_image::value(path, full);
    if (!value) {
        // The profile gets its own copy. With the key in neither file and def "5", "5" is queued
        // for the global file, then for the profile's; a later change of the global value no
        // longer reaches this profile.
        value = db_get_g(group, key, def);
        settings_image::change(path, {Change{full, *value}});
    }
    qDebug() << key << " = " << *value;
    return *value;
}

QString db_peek(const QString &group, const QString &key, const QString &def)
{
    // The global file is not consulted: a key only it holds gives `def` here, where db_get would
    // give the global value.
    return settings_image::value(profile_settings_path(), key_in(group, key)).value_or(def);
}

QString db_peek_g(const QString &group, const QString &key, const QString &def)
{
    return settings_image::value(global_settings_path(), key_in(group, key)).value_or(def);
}

namespace {
std::vector<Change> changes_of(const QString &group, const std::map<QString, QString> &values)
{
    std::vector<Change> changes;
    for (const auto &entry : values)
        changes.push_back(Change{key_in(group, entry.first), entry.second});
    return changes;
}

void set_in(const QString &path, const QString &group, const std::map<QString, QString> &values)
{
    qDebug() << "settings: " << path;
    settings_image::change(path, changes_of(group, values));
    for (const auto &entry : values)
        qDebug() << entry.first << " = " << entry.second;
}
}

void db_set(const QString &group, const QString &key, const QString &value)
{
    set_in(profile_settings_path(), group, {{key, value}});
}

void db_set_g(const QString &group, const QString &key, const QString &value)
{
    set_in(global_settings_path(), group, {{key, value}});
}

void db_set_many(const QString &group, const std::map<QString, QString> &values)
{
    set_in(profile_settings_path(), group, values);
}

QStringList db_get_keys(const QString &group)
{
    return settings_image::keys(profile_settings_path(), group, false);
}

QStringList db_get_all_keys(const QString &group)
{
    return settings_image::keys(profile_settings_path(), group, true);
}

void db_remove(const QString &group, const QString &key)
{
    db_remove_many(group, {key});
}

void db_remove_many(const QString &group, const QStringList &keys)
{
    // Taken once, so the path logged and the file changed are the same even if the profile
    // switches meanwhile.
    const QString path = profile_settings_path();
    qDebug() << "settings: " << path;
    std::vector<Change> changes;
    // No value means removal, which takes the keys under it too: removing "a" also removes "a/b".
    for (const QString &key : keys)
        changes.push_back(Change{key_in(group, key), std::nullopt});
    settings_image::change(path, std::move(changes));
    for (const QString &key : keys)
        qDebug() << "killed: " << key;
}

bool settings_keeps_key(const QString &key)
{
    const QChar slash = QLatin1Char('/');
    // Keys refused here can collide in the file: "a//b" and "a/b" end up as one entry.
    return !key.isEmpty() && !key.startsWith(slash) && !key.endsWith(slash)
           && !key.contains(QLatin1String("//"));
}
