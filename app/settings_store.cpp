#include "app/settings_store.h"

#include "app/globals.h"
#include "app/qxmeat.h"

#include <QDebug>
#include <QSettings>

namespace {
const char *const kIni = "settings.ini";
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
    if (!s.allKeys().contains(key))
        s.setValue(key, def);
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
    if (!s.allKeys().contains(key))
        s.setValue(key, db_get_g(group, key, def));
    const QString value = s.value(key).toString();
    qDebug() << key << " = " << value;
    s.endGroup();
    return value;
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
    s.sync();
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
    QSettings s(profile_settings_path(), QSettings::IniFormat);
    qDebug() << "settings: " << s.fileName();
    s.beginGroup(group);
    const QStringList keys = s.childKeys();
    s.endGroup();
    return keys;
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
    s.sync();
    for (const QString &key : keys)
        qDebug() << "killed: " << key;
}
