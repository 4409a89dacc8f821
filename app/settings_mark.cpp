#include "app/settings_mark.h"

#include "app/own_files.h"
#include "app/settings_image.h"
#include "app/settings_store.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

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
    const QString path = partial_mark_path();
    // A full disk or a crash may have cut a file that held the mark.
    const std::optional<QString> own = settings_image::value(path, markKey);
    return (own ? *own != QLatin1String("0") : settings_image::there(path))
           || settings_image::value(global_settings_path(), earlierKey) == set;
}

QString save_partial_mark(bool partial)
{
    const QString path = partial_mark_path();
    qDebug() << "settings: " << path;
    QString why;
    if (partial) {
        // Earlier versions let a profile take the file's name: said so that the operator can act.
        const QFileInfo at(path);
        why = at.isDir() ? QStringLiteral("a folder named \"%1\" stands in %2 where the mark's own file is kept "
                                             "(earlier versions let a profile take that name): move or rename that "
                                             "folder")
                                  .arg(at.fileName(), QDir::toNativeSeparators(at.absolutePath()))
                            : settings_image::change_on_disk(path, {Change{markKey, set}});
    } else {
        settings_image::change(path, {Change{markKey, QStringLiteral("0")}});
        if (settings_image::value(global_settings_path(), earlierKey))
            settings_image::change(global_settings_path(), {Change{earlierKey, std::nullopt}});
    }
    qDebug() << markKey << " = " << partial;
    return why;
}
