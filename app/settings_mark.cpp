#include "app/settings_mark.h"

#include "app/own_files.h"
#include "app/settings_image.h"
#include "app/settings_store.h"

#include <QDebug>
#include <QDir>

namespace {
using settings_image::Change;
const QString markKey = QStringLiteral("partial");
const QString earlierKey = QStringLiteral("PLC/profile_partial");   // in the global file
const QString set = QStringLiteral("1");
}

QString partial_mark_path()
{
    return QDir(settings_folder()).filePath(QLatin1String(own_files::markFile));
}

bool partial_mark()
{
    return settings_image::value(partial_mark_path(), markKey) == set
           || settings_image::value(global_settings_path(), earlierKey) == set;
}

void save_partial_mark(bool partial)
{
    const QString path = partial_mark_path();
    qDebug() << "settings: " << path;
    if (partial) {
        settings_image::change_on_disk(path, {Change{markKey, set}});
    } else {
        settings_image::change(path, {Change{markKey, QStringLiteral("0")}});
        if (settings_image::value(global_settings_path(), earlierKey))
            settings_image::change(global_settings_path(), {Change{earlierKey, std::nullopt}});
    }
    qDebug() << markKey << " = " << partial;
}
