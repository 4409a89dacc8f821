#pragma once
// The command line and the folders start-up fixes from it.
#include <QString>
#include <QStringList>

class QCommandLineParser;

// Declares the one option, "i"/"inst", and parses the arguments; false when they cannot be parsed.
bool parse_command_line(QCommandLineParser &parser, const QStringList &arguments);

// dirInst becomes the parent of the executable's folder, or the value of "inst" unchanged when
// the parser has it set and not empty; dirBin, dirLib, dirXip and dirRes lie below it (absolute) and dirData
// is the machine-wide data folder. Each folder is logged.
void fix_folders(const QString &executableDir, const QCommandLineParser &parser);
