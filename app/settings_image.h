#pragma once
// What each settings file holds for this run: read from the file once (again only when the file
// changed on disk) and kept here together with the changes made since, which the writer has yet
// to write. Reads are served from it: a read sees every change made before it, and never waits
// for a save, nor for a file that a save holds.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace settings_image {

// One change of a file: the key's new value, or its removal with every key under it. Keys are
// whole ("group/key") and normalised as the file keeps them.
struct Change
{
    QString key;
    std::optional<QString> value;
};

// The key as the file keeps it: no leading, trailing or doubled '/'.
QString normalised(const QString &key);
QString key_in(const QString &group, const QString &key);

std::optional<QString> value(const QString &path, const QString &key);
// Whether the file was there when it was last read or written here; one there that cannot be
// read, or is not whole, counts as there.
bool there(const QString &path);
// The keys under the group, without it: its own (`all` false), or its sub-groups' too.
QStringList keys(const QString &path, const QString &group, bool all);

// The changes are in the image at once, in order, and queued for the file. The writer writes
// them after the frames of the action that made them (app/disk_after.h), all that is queued for
// one file in one sync; where no writer runs, they are written here, after those frames.
void change(const QString &path, std::vector<Change> changes);
// For a file of the program's own (the partial-profile mark's, own_files.h), the same, and on
// disk before it returns (a mark that must be there before the change it guards): the file as it
// stands on disk, with what this thread's action changed before in it and these, written whole in
// one sync, waiting for no other file. What other actions hold (an outer one on this thread too)
// still waits for their frames, and this action's changes of other files for its own.
// Empty when done; otherwise why not, and these changes are dropped: the change they guard must
// not begin, so nothing of them is owed. The caller says it.
QString change_on_disk(const QString &path, std::vector<Change> changes);

// Writes what is queued and no longer waits for frames, each file in one write, the files at
// once; the writer's job. Each file has this one writer: the settings class writes the settings
// files, the partial-profile mark's is written whole here.
// What the disk refused is owed: it stays queued, in front of what came since, and the writer
// tries it again by itself after a short pause until the disk takes it (app/disk_after.h); the
// next call tries it too. A file is said, in the log and in the message list, each time it goes
// from saved to refused, not again on every try while it stays refused.
void write_queued();

// The close, once the writer has ended: what is owed is tried once more, for `bound_ms` at most
// (the try is left under way past it), and each file that still keeps changes the disk did not
// take is said, in the log and in the message list. Whether the try ended within the bound.
bool write_last(int bound_ms);

// The close, when the writer did not end in time: each file whose changes are not known to be on
// disk is said, as write_last says it.
void say_owed();

}
