#pragma once
// Sets keys in the text of a settings file as it stands, the rest of it kept byte for byte. A
// write of the file made so takes one sync; the settings class takes a sync of its lock file
// first, which doubles the wait on a slow disk for a mark that must be on disk before a frame.
// Only what reads back the same without escaping is set here (`plain`); the rest goes through
// the settings class.
#include "app/settings_image.h"

#include <QByteArray>
#include <vector>

namespace settings_text {

// A change of "group/key", group and key of letters, digits and '_' (not the group the file
// keeps its top-level keys in): its removal, or a value of those and ".+-".
bool plain(const settings_image::Change &c);

// The text with the changes (all plain) made: a key set has its first line in its group
// rewritten and its other lines there dropped, or is added after the group's last key, or its
// group at the end; a key removed has its lines dropped, and its sub-keys'. Comments, quoted and
// continued values and other keys are left as they stand.
QByteArray with(const QByteArray &text, const std::vector<settings_image::Change> &changes);

}
