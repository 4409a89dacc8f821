#pragma once
// The names of the program's own files in its settings folder, beside the profile folders:
// a profile may not take one of them.
#include <QString>
#include <QStringList>

namespace own_files {
// The global settings file; each profile folder holds one of the same name.
inline constexpr char settingsFile[] = "settings.ini";
// The partial-profile mark's file, beside the global settings file.
inline constexpr char markFile[] = "partial-profile.mark";
// The single-instance guard's key in the settings folder.
inline constexpr char instanceName[] = "mem";
// What a lock file is named after: the settings library's beside a settings file while it
// writes it, and the single-instance guard's.
inline constexpr char lockSuffix[] = ".lock";

// Each name with what it is, for a refusal text.
struct OwnFile
{
    QString name;
    QString what;
};
inline QList<OwnFile> all()
{
    const QString settings = QLatin1String(settingsFile);
    return {{settings, QStringLiteral("the settings file's own name")},
            {settings + QLatin1String(lockSuffix), QStringLiteral("the name of the settings file's lock")},
            {QLatin1String(markFile), QStringLiteral("the name of the partial-profile mark's file")},
            {QLatin1String(instanceName) + QLatin1String(lockSuffix),
             QStringLiteral("the name of the single-instance lock")}};
}
}
