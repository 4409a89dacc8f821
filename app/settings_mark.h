#pragma once
// The partial-profile mark: the PLC holds only part of a profile, as its last push ended early.
// It is the PLC's, whatever profile is current, so it is kept beside the global settings file,
// in a small file of its own (own_files.h) that is written whole in one sync: setting it waits
// for no write of another file. A mark that an earlier version kept in the global file
// (PLC/profile_partial) counts until the mark is cleared, which removes it.
#include <QString>

QString partial_mark_path();
// Whether the mark is set: as last saved in this run, or as the disk holds it. A file that does
// not hold a whole "partial=0" (empty, cut short, garbled, unreadable) may have held the mark: set.
bool partial_mark();
// Set, it is on disk before this returns, and a crash from then on leaves it; or it is not set,
// and this says why, for the push it guards to be held back. Cleared, it is written after the
// frames of the action, as any save (empty).
QString save_partial_mark(bool partial);
