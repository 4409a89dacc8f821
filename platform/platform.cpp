#include "platform/platform.h"

#include <QDir>
#include <QStandardPaths>

long platform_co_initialize()
{
    return 0; // no COM on Linux: nothing to initialise
}

unsigned long platform_keep_display_on()
{
    return 1; // no display idle timer to reset on Linux
}

QString platform_common_appdata()
{
    const QString chosen = qEnvironmentVariable("KR71_DATA_DIR");
    if (!chosen.isEmpty())
        return chosen;
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return user.isEmpty() ? QDir::homePath() : user;
}
