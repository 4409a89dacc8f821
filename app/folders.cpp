/*
 * Turns the command line and the executable's folder into the global folder objects.
 * parse_command_line has to run first, because fix_folders asks the parser for the option declared
 * there. The installation folder is settled before its subfolders, which are resolved against it.
 */
#include "app/folders.h"

#include "app/globals.h"
#include "platform/platform.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>

bool parse_command_line(QCommandLineParser &parser, const QStringList &arguments)
{
    parser.addOption(QCommandLineOption(QStringList() << QStringLiteral("i") << QStringLiteral("inst"),
                                        QCoreApplication::translate("main", "installation directory"),
                                        QCoreApplication::translate("main", "directory")));
    // parse() reports an error by returning false, where process() would end the program.
    return parser.parse(arguments);
}

void fix_folders(const QString &executableDir, const QCommandLineParser &parser)
{
    dirInst = QDir(executableDir);
    // With /opt/app/bin as the executable's folder this gives /opt/app.
    dirInst.cdUp();
    // "--inst" without a value is reported set with an empty value, which would make the
    // working folder the installation.
    const QString inst = parser.isSet(QStringLiteral("inst")) ? parser.value(QStringLiteral("inst")) : QString();
    if (!inst.isEmpty())
        dirInst = QDir(inst);

    // A relative dirInst is resolved against the working folder at this moment, so the paths built
    // from it stay put if that changes later.
    dirBin = QDir(dirInst.absoluteFilePath(QStringLiteral("bin")));
    dirLib = QDir(dirInst.absoluteFilePath(QStringLiteral("shrub")));
    dirData = QDir(platform_common_appdata());
    dirXip = QDir(dirInst.absoluteFilePath(QStringLiteral("xip")));
    dirRes = QDir(dirInst.absoluteFilePath(QStringLiteral("qml")));
    qDebug() << "Inst dir: " << dirInst.absolutePath();
    qDebug() << "data dir: " << dirData.absolutePath();
    qDebug() << "bin dir: " << dirBin.absolutePath();
    qDebug() << "temp dir: " << dirTemp.absolutePath();
    qDebug() << "lib dir: " << dirLib.absolutePath();
    qDebug() << "xip dir: " << dirXip.absolutePath();
    qDebug() << "res dir: " << dirRes.absolutePath();
}
