#pragma once
// Every critical message box of the program goes through here, so tests can replace it.
#include <QString>
#include <functional>

using CriticalBoxFn = std::function<void(const QString &title, const QString &text)>;

// Shown until the operator answers it, the rest of the program waiting.
void critical_box(const QString &title, const QString &text);
// Shown beside the screen while the program goes on: the screen, the machine's Stop on it
// included, keeps taking the operator's clicks.
void critical_note(const QString &title, const QString &text);
// Closes every note still shown (the machine's Stop closes what it interrupts). GUI thread.
void close_critical_notes();

// Replaces both boxes (nullptr restores the real ones). With KR71_NO_BOXES set in the
// environment the box is written to stderr instead of shown.
void set_critical_box(CriticalBoxFn fn);
