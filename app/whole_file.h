#pragma once
// A file written whole, or not at all: a new file beside it, written in full and synced, then
// put in its place. Whatever happens on the way, the file is the old one or the new one.
#include <QByteArray>
#include <QString>

// Empty once the file holds the bytes on disk; otherwise why it does not, in words for a
// message. Every step's outcome is checked: a write the disk took only part of, a failed sync.
QString write_file_whole(const QString &path, const QByteArray &bytes);
