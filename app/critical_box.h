#pragma once
// Every critical message box of the program goes through here, so tests can replace it.
#include <QString>
#include <functional>

using CriticalBoxFn = std::function<void(const QString &title, const QString &text)>;

void critical_box(const QString &title, const QString &text);

// Replaces the box (nullptr restores the real one). With KR71_NO_BOXES set in the
// environment the box is written to stderr instead of shown.
void set_critical_box(CriticalBoxFn fn);
