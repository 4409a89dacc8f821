#include "app/settings_store.h"

#include "app/globals.h"
#include "app/own_files.h"
#include "app/qxmeat.h"
#include "app/raise_message.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSettings>

namespace {
const char *const kIni = own_files::settingsFile;

QMutex reportedMutex;
QSet<QString> reported; // files already reported as unsaved in this run

// Writes what s holds now. A file that cannot be saved is reported once per run, however
// often it is written, in the log and on the screen (through the profile object, from any
// thread); the caller goes on with the values it set.
void save(QSettings &s)
{
    s.sync();
    if (s.status() != QSettings::AccessError)
        return;
    const QString path = s.fileName();
    {
        QMutexLocker lock(&reportedMutex);
        if (reported.contains(path))
            return;
        reported.insert(path);
    }
    const QString text = QStringLiteral("Settings could not be saved: ") + path;
    qCritical().noquote() << text;
    if (!the_meat)
        return;
    raise_message(the_meat, text, Severity::Error, Logged::Yes);
}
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
    return QDir(settings_folder()).filePath(the_meat->getMeat() + QLatin1Char('/') + kIni);
}

QString db_get_g(const QString &group, const QString &key, const QString &def)
{
    QSettings s(global_settings_path(), QSettings::IniFormat);
    qDebug() << "settings: " << s.fileName();
    s.beginGroup(group);
    if (!s.allKeys().contains(key)) {
        s.setValue(key, def);
        save(s);
    }
    const QString value = s.value(key).toString();
    qDebug() << key << " = " << value;
    s.endGroup();
    return value;
}

QString db_get(const QString &group, const QString &key, const QString &def)
{
    QSettings s(profile_settings_path(), QSettings::IniFormat);
    qDebug() << "settings: " << s.fileName();
    s.beginGroup(group);
    if (!s.allKeys().contains(key)) {
        s.setValue(key, db_get_g(group, key, def));
        save(s);
    }
    const QString value = s.value(key).toString();
    qDebug() << key << " = " << value;
    s.endGroup();
    return value;
}

namespace {
QString peek_in(const QString &path, const QString &group, const QString &key, const QString &def)
{
    QSettings s(path, QSettings::IniFormat);
    return s.value(group + QLatin1Char('/') + key, def).toString();
}
}

QString db_peek(const QString &group, const QString &key, const QString &def)
{
    return peek_in(profile_settings_path(), group, key, def);
}

QString db_peek_g(const QString &group, const QString &key, const QString &def)
{
    return peek_in(global_settings_path(), group, key, def);
}

namespace {
void set_in(const QString &path, const QString &group, const std::map<QString, QString> &values)
{
    QSettings s(path, QSettings::IniFormat);
    qDebug() << "settings: " << s.fileName();
    s.beginGroup(group);
    for (const auto &entry : values)
        s.setValue(entry.first, entry.second);
    s.endGroup();
    save(s);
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

namespace {
QStringList keys_of(const QString &group, QStringList (QSettings::*list)() const)
{
    QSettings s(profile_settings_path(), QSettings::IniFormat);
    qDebug() << "settings: " << s.fileName();
    s.beginGroup(group);
    const QStringList keys = (s.*list)();
    s.endGroup();
    return keys;
}
}

QStringList db_get_keys(const QString &group)
{
    return keys_of(group, &QSettings::childKeys);
}

QStringList db_get_all_keys(const QString &group)
{
    return keys_of(group, &QSettings::allKeys);
}

void db_remove(const QString &group, const QString &key)
{
    db_remove_many(group, {key});
}

void db_remove_many(const QString &group, const QStringList &keys)
{
    QSettings s(profile_settings_path(), QSettings::IniFormat);
    qDebug() << "settings: " << s.fileName();
    s.beginGroup(group);
    for (const QString &key : keys)
        s.remove(key);
    s.endGroup();
    save(s);
    for (const QString &key : keys)
        qDebug() << "killed: " << key;
}

bool settings_keeps_key(const QString &key)
{
    const QChar slash = QLatin1Char('/');
    return !key.isEmpty() && !key.startsWith(slash) && !key.endsWith(slash)
           && !key.contains(QLatin1String("//"));
}
