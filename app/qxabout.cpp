/*
 * Answers the version and build stamp from compiled-in constants, and the other texts from the
 * settings group CONF, with a default passed for each.
 */
#include "app/qxabout.h"

#include "app/settings_store.h"

QxAbout::QxAbout(QObject *parent) : QObject(parent) {}
QxAbout::~QxAbout() = default;

QString QxAbout::version() { return QStringLiteral("2.1.1"); }
// The day this file was compiled: a build that recompiles only other files leaves it unchanged.
QString QxAbout::date() { return QStringLiteral(__DATE__); }
QString QxAbout::time() { return QStringLiteral(__TIME__); }

QString QxAbout::company()
{
    return db_get_g(QStringLiteral("CONF"), QStringLiteral("company"), QStringLiteral("CORVANE"));
}

QString QxAbout::product()
{
    return db_get_g(QStringLiteral("CONF"), QStringLiteral("product"),
                    QStringLiteral("Automated Programming Machine"));
}

QString QxAbout::model()
{
    return db_get_g(QStringLiteral("CONF"), QStringLiteral("model"), QStringLiteral("vantora-kr71"));
}
